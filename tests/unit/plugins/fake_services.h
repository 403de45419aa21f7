// A platform::NativeServices that records what the commands asked for and answers as told.
#pragma once

#include <map>

#include "platform/native_services.h"

namespace dorvi::plugins {

using platform::DialogKind;
using platform::MessageDialogRequest;
using platform::NotificationRequest;
using platform::WindowInfo;

// A call on this fake leaves its trace in a public container, and no thread or window system is
// involved. A test fills `windows` and `open_result` first, runs the command, then reads the
// records; there is no locking, so both sides must share one thread.
class FakeServices : public platform::NativeServices {
 public:
  std::vector<MessageDialogRequest> dialogs;
  // Holds the callback for the request at the same index in `dialogs`. The fake never calls it: a
  // dialog stays open until the test invokes the entry, with a button index or nullopt.
  std::vector<std::function<void(std::optional<std::size_t>)>> pending_dialogs;
  std::vector<NotificationRequest> notifications;
  std::vector<std::pair<std::string, std::optional<std::string>>> opened;
  // Default construction means success, so a test sets this only to make open_url fail.
  std::expected<void, std::string> open_result;
  std::vector<std::vector<std::filesystem::path>> revealed;
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> badges;
  // std::less<> lets find and contains take a string_view without building a std::string key.
  std::map<std::string, WindowInfo, std::less<>> windows;
  struct Listener {
    std::string window, event;
    std::uint32_t handler;
    bool operator==(const Listener&) const = default;
  };
  std::map<std::uint32_t, Listener> listeners;  // by listener id

  void show_message_dialog(const MessageDialogRequest& request,
                           std::function<void(std::optional<std::size_t>)> chosen) override {
    dialogs.push_back(request);
    pending_dialogs.push_back(std::move(chosen));
  }
  void show_notification(const NotificationRequest& request) override {
    notifications.push_back(request);
  }
  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> with) override {
    // Both views are copied because the record outlives the call. A missing handler stays nullopt,
    // distinct from an empty name.
    opened.emplace_back(std::string(url), with ? std::optional<std::string>(*with) : std::nullopt);
    return open_result;
  }
  std::expected<void, std::string> reveal_in_file_manager(
      std::span<const std::filesystem::path> paths) override {
    revealed.emplace_back(paths.begin(), paths.end());
    return {};
  }
  std::expected<void, std::string> set_badge_count(std::string_view label,
                                                   std::optional<std::int64_t> count) override {
    // The label is checked before recording, so `badges` lists accepted calls only.
    if (!windows.contains(label)) return std::unexpected("window not found");
    badges.emplace_back(std::string(label), count);
    return {};
  }
  std::optional<WindowInfo> window_info(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
  std::expected<std::uint32_t, std::string> listen_event(std::string_view window,
                                                         std::string_view event,
                                                         std::uint32_t handler) override {
    const auto id = static_cast<std::uint32_t>(listeners.size() + 1);
    listeners[id] = {std::string(window), std::string(event), handler};
    return id;
  }
  // The window name is ignored, and erasing an unknown id does nothing.
  void unlisten_event(std::string_view, std::uint32_t id) override { listeners.erase(id); }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    // Labels come out in the map's sorted order, not in the order the test added them.
    for (const auto& [label, info] : windows) labels.push_back(label);
    return labels;
  }
};

}  // namespace dorvi::plugins
