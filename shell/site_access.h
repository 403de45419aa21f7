#pragma once

// Who may use the camera, the microphone, the screen, the location and the clipboard: the
// decision behind the web engine's permission requests of one window. Portable; main
// thread only.
//
// Security: the engine's request says neither which frame asks nor from which origin, only
// which page is on screen. A request is therefore granted only when all of this holds:
//   1. the committed top document is a page of the service (its host or a subdomain, over
//      HTTPS); any other page, the app's own among them, is refused without a question;
//   2. that very document announced, through the page bridge, that it is about to call the
//      feature (shell/scripts/site-access.js wraps the features for it). Only the top
//      document of a service page holds the bridge and its per-document key, so a frame
//      (another site's, or even the service's own) cannot announce, and its request is
//      refused without a question. Each announcement admits one request and ends when the
//      page's call settles, with its document, or after kAnnouncementLifetimeUs;
//   3. the user allowed it for the page's origin: asked once per origin and kind, the answer
//      remembered in a file (site_answers.h). A question that the user closed without an
//      answer refuses the request and is not asked again in this run.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "shell/site_answers.h"

namespace dorvi::shell {

// The bridge command of site-access.js. Not a plugin's command: the window's bridge answers
// it itself, after the same key and origin checks as any call.
inline constexpr std::string_view kSiteAccessCommand = "dorvi:site-access";

// What the user is asked: may the page of `origin` (on `host`) use `kinds`?
struct SiteAccessQuestion {
  std::string origin;
  std::string host;
  std::vector<platform::SiteAccess> kinds;  // camera, microphone or both; or one other kind
};

class SiteAccessGate : public std::enable_shared_from_this<SiteAccessGate> {
 public:
  // How long an announcement waits for the engine's request: the request follows at once
  // unless the page is hidden, and the page's call settling ends it earlier anyway.
  static constexpr std::int64_t kAnnouncementLifetimeUs = 60'000'000;
  // A page that announces without end cannot make the list grow.
  static constexpr std::size_t kMaxAnnouncements = 64;

  // `answered` gets the user's answer, or nothing when the question was closed without
  // one; it may be dropped unanswered (the window went away). Called on the main thread.
  using Ask = std::function<void(const SiteAccessQuestion& question,
                                 std::function<void(std::optional<SiteAnswer>)> answered)>;

  struct Settings {
    // Whether an address is a page of the service (rule 1).
    std::function<bool(std::string_view url)> is_service_page;
    // Where the answers are remembered; empty: for this run only.
    std::filesystem::path file;
    Ask ask;
    // A monotonic clock in microseconds.
    std::function<std::int64_t()> now_us;
  };

  // Reads the remembered answers from the settings' file.
  static std::shared_ptr<SiteAccessGate> create(Settings settings);

  // A call of kSiteAccessCommand from the committed top document `document_url`, whose key
  // and origin the bridge has checked: {"announce": n, "kinds": ["camera", ...]} before the
  // page calls a feature, {"settled": n} once that call has settled.
  std::expected<void, std::string> page_call(const std::string& document_url,
                                             const nlohmann::json& args);

  // The engine asks for `kinds` while `top_document_url` is on screen; `decide` is called
  // once, at once or after the user's answer.
  void request(const std::vector<platform::SiteAccess>& kinds, const std::string& top_document_url,
               std::function<void(bool)> decide);

  // A new top document committed: the announcements of the one before it end, and nothing
  // is granted to the new one yet.
  void document_committed();

  // Forgets every answer, in the file as well. Returns whether the document on screen was
  // granted something: the engine keeps such a grant until that document goes, so it must
  // be loaded again to end it.
  bool reset();

  // The answers as remembered now.
  const SiteAnswers& answers() const { return answers_; }

 private:
  struct Announcement {
    std::uint64_t call;
    std::vector<platform::SiteAccess> kinds;
    std::int64_t at_us;
  };
  struct Pending {
    SiteAccessQuestion question;  // the kinds the engine asked for
    std::function<void(bool)> decide;
    std::uint64_t document;  // the document it was asked for, by number
  };
  enum class Verdict { allow, deny, ask };

  explicit SiteAccessGate(Settings settings);
  void forget_expired(std::int64_t now_us);
  // Takes an announcement that covers `kinds`, the oldest first; false when there is none.
  bool take_announcement(const std::vector<platform::SiteAccess>& kinds);
  std::optional<SiteAnswer> answer_for(const std::string& origin, platform::SiteAccess kind) const;
  Verdict verdict(const Pending& pending) const;
  // Decides every pending request that the answers now decide, and asks about the first one
  // that they do not, unless a question is open.
  void settle_pending();
  void answered(const SiteAccessQuestion& question, std::optional<SiteAnswer> answer);
  void save();

  Settings settings_;
  SiteAnswers answers_;
  SiteAnswers closed_;  // questions closed without an answer: refused for this run
  std::deque<Announcement> announcements_;
  std::deque<Pending> pending_;
  bool asking_ = false;
  std::uint64_t document_ = 0;
  bool granted_in_document_ = false;
};

}  // namespace dorvi::shell
