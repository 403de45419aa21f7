#pragma once

// The web engine's permission requests in terms of the shell's site access
// (platform/backend.h). Main thread only.

#include <webkit/webkit.h>

#include <vector>

#include "platform/backend.h"

namespace dorvi::platform::gtk {

struct RequestedAccess {
  enum class Handling {
    // Site access that the window's SiteAccessEvents decide: `kinds` says which.
    decide,
    // Refused at once, whoever asks.
    refuse,
    // Not site access: left to the engine's own answer.
    engine,
  };
  Handling handling = Handling::engine;
  std::vector<SiteAccess> kinds;
};

// What `request` asks for:
// - the camera and/or the microphone (getUserMedia), or the screen (getDisplayMedia, with or
//   without its sound), the location, and reading the clipboard are decided;
// - notifications are refused: a page of the service shows them through the notification
//   plugin's own Notification (granted to the service's pages by the page permission set),
//   which never reaches the engine; the engine's own, which frames and other sites would
//   use, stay refused as they were;
// - device information (device names before anything was granted) is refused: the engine
//   shows a page its devices once it has been granted one;
// - the rest (pointer lock, media keys, missing media plugins, storage access) keeps the
//   engine's own answer.
RequestedAccess requested_access(WebKitPermissionRequest* request);

// Enables the engine's media capture and WebRTC, and, for test builds, its fake devices.
void enable_media_capture(WebKitSettings* settings, bool mock_capture_devices);

}  // namespace dorvi::platform::gtk
