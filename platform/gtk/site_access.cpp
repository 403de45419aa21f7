/*
 * Sorts a permission request by its WebKit type and hands back a verdict without answering the
 * request itself, so the caller has to act on the handling it gets. The settings half turns on the
 * media stream and WebRTC support that capture in pages depends on.
 */
#include "platform/gtk/site_access.h"

namespace dorvi::platform::gtk {

RequestedAccess requested_access(WebKitPermissionRequest* request) {
  using Handling = RequestedAccess::Handling;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A screen shared with its sound is still one question: the sound is the screen's, not
    // the microphone's.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return {Handling::decide, {SiteAccess::screen}};
    }
    // Both device checks can hold for one request: asking for video and audio together gives
    // camera, then microphone.
    RequestedAccess access{Handling::decide, {}};
    if (webkit_user_media_permission_is_for_video_device(media)) {
      access.kinds.push_back(SiteAccess::camera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      access.kinds.push_back(SiteAccess::microphone);
    }
    // With neither device named there would be nothing to decide, so an empty list becomes a
    // refusal.
    if (access.kinds.empty()) access.handling = Handling::refuse;
    return access;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return {Handling::decide, {SiteAccess::location}};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return {Handling::decide, {SiteAccess::clipboard}};
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
      WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    return {Handling::refuse, {}};
  }
  // The defaults of RequestedAccess apply here: handling engine, no kinds.
  return {};
}

void enable_media_capture(WebKitSettings* settings, bool mock_capture_devices) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, mock_capture_devices);
}

}  // namespace dorvi::platform::gtk
