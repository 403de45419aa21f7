// What the native commands need from the platform. The GTK backend implements it; tests
// use a fake. Every function is called on the main thread, and every callback must be
// called on the main thread, exactly once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::platform {

enum class DialogKind { info, warning, error };

struct MessageDialogRequest {
  std::string window_label;  // the calling window; the dialog is attached to it
  std::string title;
  std::string message;  // plain text, never markup
  DialogKind kind = DialogKind::info;
  std::vector<std::string> buttons;  // labels, left to right; the last one cancels
  // The labels are the standard "OK", "Cancel", "Yes" and "No" (not the page's own), shown
  // in the user's language.
  bool standard_buttons = false;
};

struct NotificationRequest {
  std::string app_id;  // the application's identifier, in whose name it is posted
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> icon;  // absent: the system picks the icon
  std::optional<std::string> sound;
};

struct WindowInfo {
  struct Size {
    std::int64_t width = 0, height = 0;  // physical pixels
  };
  struct Position {
    std::int64_t x = 0, y = 0;  // physical pixels
  };
  std::string title;
  bool focused = false, maximized = false, minimized = false, fullscreen = false, visible = false;
  bool resizable = false, decorated = false, closable = false, maximizable = false,
       minimizable = false;
  bool always_on_top = false, enabled = false;
  Size inner_size, outer_size;
  Position inner_position, outer_position;
  double scale_factor = 1.0;
  std::optional<std::string> theme;  // "light" or "dark"; absent when unknown
};

class NativeServices {
 public:
  virtual ~NativeServices() = default;

  // Shows a message dialog and waits for the user without blocking the main loop.
  // `chosen` gets the index of the pressed button, or nothing when the dialog was
  // dismissed without one (the caller then takes the last, cancelling button).
  virtual void show_message_dialog(
      const MessageDialogRequest& request,
      std::function<void(std::optional<std::size_t> chosen)> chosen) = 0;

  // Posts a system notification in the background; failures are not reported.
  virtual void show_notification(const NotificationRequest& request) = 0;

  // Hands the address to the system's default handler for it, or to the named
  // application; starts it without waiting. The error is the system's message.
  virtual std::expected<void, std::string> open_url(std::string_view url,
                                                    std::optional<std::string_view> with) = 0;

  // Shows the files (canonical absolute paths, at least one) selected in the file manager.
  virtual std::expected<void, std::string> reveal_in_file_manager(
      std::span<const std::filesystem::path> paths) = 0;

  // Sets the badge count shown for the application, 0 and negative numbers included;
  // nothing (null from the page) removes the badge.
  virtual std::expected<void, std::string> set_badge_count(std::string_view window_label,
                                                           std::optional<std::int64_t> count) = 0;

  // Facts about a window by label; nothing when there is no such window.
  virtual std::optional<WindowInfo> window_info(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Registers the calling document of the window `window_label` for the shell's own event
  // `event` (such as files dragged onto the window); the page's callback is `handler`.
  // Returns the listener's id. Registrations end with the document.
  virtual std::expected<std::uint32_t, std::string> listen_event(std::string_view window_label,
                                                                 std::string_view event,
                                                                 std::uint32_t handler) {
    (void)window_label, (void)event, (void)handler;
    return std::unexpected("events are not supported here");
  }
  virtual void unlisten_event(std::string_view window_label, std::uint32_t event_id) {
    (void)window_label, (void)event_id;
  }
};

}  // namespace dorvi::platform
