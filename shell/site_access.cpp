/*
 * Matches the engine's permission requests with announcements made by the page, then decides them
 * from stored answers or by asking the user. page_call fills announcements_, and request uses one
 * up and puts itself in pending_. settle_pending is the one place that decides queued requests and
 * opens questions; it runs after each new request and each answer. document_committed must be
 * called at every commit, because announcements and the grant flag belong to a single document.
 */
#include "shell/site_access.h"

#include <algorithm>

#include "permissions/url.h"

namespace dorvi::shell {

namespace {

bool contains(const std::vector<platform::SiteAccess>& kinds, platform::SiteAccess kind) {
  return std::ranges::find(kinds, kind) != kinds.end();
}

// The announcement may be wider than the request but not narrower: camera and microphone cover a
// request for camera alone, not the reverse. An empty request would be covered by anything, so
// request refuses it beforehand.
bool covers(const std::vector<platform::SiteAccess>& announced,
            const std::vector<platform::SiteAccess>& asked) {
  return std::ranges::all_of(asked,
                             [&](platform::SiteAccess kind) { return contains(announced, kind); });
}

std::string host_of(std::string_view url) {
  const auto parsed = permissions::parse_url(url);
  return parsed ? parsed->hostname : std::string();
}

}  // namespace

std::shared_ptr<SiteAccessGate> SiteAccessGate::create(Settings settings) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, since
  // settle_pending hands out weak_from_this().
  return std::shared_ptr<SiteAccessGate>(new SiteAccessGate(std::move(settings)));
}

SiteAccessGate::SiteAccessGate(Settings settings) : settings_(std::move(settings)) {
  if (!settings_.file.empty()) answers_ = load_site_answers(settings_.file);
}

std::expected<void, std::string> SiteAccessGate::page_call(const std::string& document_url,
                                                           const nlohmann::json& args) {
  if (!args.is_object()) return std::unexpected("invalid args: expected an object");
  if (args.contains("settled")) {
    if (!args["settled"].is_number_unsigned()) {
      return std::unexpected("invalid args: settled must be a call number");
    }
    const auto call = args["settled"].get<std::uint64_t>();
    // Removes the announcement if no request used it up. A number that is no longer listed removes
    // nothing and still succeeds.
    std::erase_if(announcements_, [call](const Announcement& a) { return a.call == call; });
    return {};
  }
  if (!args.contains("announce") || !args["announce"].is_number_unsigned() ||
      !args.contains("kinds") || !args["kinds"].is_array()) {
    return std::unexpected("invalid args: expected announce and kinds");
  }
  std::vector<platform::SiteAccess> kinds;
  for (const auto& name : args["kinds"]) {
    const auto kind = name.is_string() ? site_access_from_name(name.get<std::string>())
                                       : std::optional<platform::SiteAccess>();
    // One unknown name rejects the whole call, and nothing of it is stored.
    if (!kind) return std::unexpected("invalid args: unknown kind of site access");
    if (!contains(kinds, *kind)) kinds.push_back(*kind);
  }
  // Only the service's own pages are ever granted anything; an announcement from any other
  // page (the app's own, which has the bridge too) is no use and is not kept.
  if (kinds.empty() || !settings_.is_service_page(document_url)) return {};
  const std::int64_t now = settings_.now_us();
  // Expired entries go first, so the limit then pushes out a live one only when 64 live ones
  // remain: the 65th replaces the oldest.
  forget_expired(now);
  if (announcements_.size() == kMaxAnnouncements) announcements_.pop_front();
  announcements_.push_back({args["announce"].get<std::uint64_t>(), std::move(kinds), now});
  return {};
}

void SiteAccessGate::forget_expired(std::int64_t now_us) {
  // Entries are appended in clock order, so checking from the front is enough. One aged exactly
  // 60,000,000 microseconds stays; one microsecond more and it goes.
  while (!announcements_.empty() &&
         now_us - announcements_.front().at_us > kAnnouncementLifetimeUs) {
    announcements_.pop_front();
  }
}

bool SiteAccessGate::take_announcement(const std::vector<platform::SiteAccess>& kinds) {
  forget_expired(settings_.now_us());
  const auto found = std::ranges::find_if(
      announcements_, [&](const Announcement& a) { return covers(a.kinds, kinds); });
  if (found == announcements_.end()) return false;
  // The entry is used up whole, even when it was wider than the request: after camera and
  // microphone were announced together, a request for camera leaves nothing for a later one for
  // microphone.
  announcements_.erase(found);
  return true;
}

// The conditions run left to right with take_announcement last, because it uses up an entry; a
// request that fails an earlier test leaves the announcements as they were.
void SiteAccessGate::request(const std::vector<platform::SiteAccess>& kinds,
                             const std::string& top_document_url,
                             std::function<void(bool)> decide) {
  const auto origin = site_origin(top_document_url);
  // Rules 1 and 2 of the header: a page of the service, and the request is its top
  // document's own. Either failing refuses at once, without a question.
  if (kinds.empty() || !origin || !settings_.is_service_page(top_document_url) ||
      !take_announcement(kinds)) {
    decide(false);
    return;
  }
  pending_.push_back({SiteAccessQuestion{*origin, host_of(top_document_url), kinds},
                      std::move(decide), document_});
  settle_pending();
}

std::optional<SiteAnswer> SiteAccessGate::answer_for(const std::string& origin,
                                                     platform::SiteAccess kind) const {
  if (auto answer = answers_.find(origin, kind)) return answer;
  return closed_.find(origin, kind);
}

// A deny for any kind decides the whole request, so the loop goes on past an unanswered kind: with
// camera unanswered and microphone denied the result is deny, and no question is opened.
SiteAccessGate::Verdict SiteAccessGate::verdict(const Pending& pending) const {
  bool unanswered = false;
  for (platform::SiteAccess kind : pending.question.kinds) {
    const auto answer = answer_for(pending.question.origin, kind);
    if (answer == SiteAnswer::deny) return Verdict::deny;
    if (!answer) unanswered = true;
  }
  return unanswered ? Verdict::ask : Verdict::allow;
}

void SiteAccessGate::settle_pending() {
  // Decided requests leave the queue first; their callbacks may not call back in here.
  std::vector<std::pair<std::function<void(bool)>, bool>> decided;
  std::erase_if(pending_, [&](Pending& pending) {
    const Verdict v = verdict(pending);
    if (v == Verdict::ask) return false;
    // The page may have changed while the question was open; a grant to an earlier document must
    // not make reset report one for the current document.
    if (v == Verdict::allow && pending.document == document_) granted_in_document_ = true;
    decided.emplace_back(std::move(pending.decide), v == Verdict::allow);
    return true;
  });
  if (!asking_ && !pending_.empty()) {
    // One question at a time, about the kinds the first waiting request still lacks; other
    // requests for the same kinds wait for the same answer.
    SiteAccessQuestion question = pending_.front().question;
    // With camera already allowed and microphone unanswered, only microphone is asked about. At
    // least one kind remains, as the verdict was ask.
    std::erase_if(question.kinds, [&](platform::SiteAccess kind) {
      return answer_for(question.origin, kind).has_value();
    });
    // Set before the call, so that an ask which answers at once can clear it again in answered;
    // set afterwards, it would stay true and block later questions.
    asking_ = true;
    settings_.ask(question, [weak = weak_from_this(), question](std::optional<SiteAnswer> answer) {
      if (auto self = weak.lock()) self->answered(question, answer);
    });
  }
  for (auto& [decide, allowed] : decided) decide(allowed);
}

void SiteAccessGate::answered(const SiteAccessQuestion& question,
                              std::optional<SiteAnswer> answer) {
  // Cleared first, so the settle_pending at the end can open the next question.
  asking_ = false;
  for (platform::SiteAccess kind : question.kinds) {
    if (answer) {
      answers_.set(question.origin, kind, *answer);
    } else {
      // Kept apart from answers_, so this refusal is never written to the file.
      closed_.set(question.origin, kind, SiteAnswer::deny);
    }
  }
  if (answer) save();
  settle_pending();
}

void SiteAccessGate::save() {
  if (settings_.file.empty()) return;
  // A file that cannot be written costs the next start its answers; this run keeps them.
  (void)save_site_answers(settings_.file, answers_);
}

void SiteAccessGate::document_committed() {
  ++document_;
  announcements_.clear();
  granted_in_document_ = false;
}

bool SiteAccessGate::reset() {
  answers_.clear();
  closed_.clear();
  save();
  // Reads and clears the flag in one step, so a second reset without a new grant returns false.
  return std::exchange(granted_in_document_, false);
}

}  // namespace dorvi::shell
