// The check that every call from a page passes before its command runs.
#include <algorithm>

#include "dorvi/build_settings.h"
#include "permissions/permission_set.h"

namespace dorvi::permissions {
namespace {

// Remembers, for one call, which URL patterns the page's address matched, so each
// pattern is evaluated at most once however many entries share it.
class PatternMemo {
 public:
  explicit PatternMemo(const ParsedUrl* url) : url_(url) {}

  // An index of 64 or more skips the memo, because one 64-bit word has no bit for it and a shift
  // that far is undefined. A null url, as from an address that did not parse, matches nothing.
  bool matches(const ResolvedEntry& entry) {
    if (url_ == nullptr) return false;
    if (entry.remote_index >= 64) return entry.remote->test(*url_);
    // Two words are needed to tell "tested and failed" from "not tested yet". Index 3 uses the bit
    // with value 8: after a failed test known_bits_ has it and match_bits_ does not, so the next
    // entry sharing the pattern gets false without a new test.
    const std::uint64_t bit = std::uint64_t{1} << entry.remote_index;
    if (!(known_bits_ & bit)) {
      known_bits_ |= bit;
      if (entry.remote->test(*url_)) match_bits_ |= bit;
    }
    return match_bits_ & bit;
  }

 private:
  const ParsedUrl* url_;
  std::uint64_t known_bits_ = 0;
  std::uint64_t match_bits_ = 0;
};

// Local pages match local entries and remote pages match entries with a pattern, with no crossing
// over. Testing is_local() first also keeps the memo from dereferencing a null remote.
bool context_matches(const ResolvedEntry& entry, const CallOrigin& origin, PatternMemo& memo) {
  if (origin.is_local()) return entry.is_local();
  return !entry.is_local() && memo.matches(entry);
}

// One matching glob in either list is enough. A capability with both lists empty matches no
// caller.
bool labels_match(const ResolvedEntry& entry, const Caller& caller) {
  auto any = [](const std::vector<Glob>& globs, std::string_view label) {
    return std::ranges::any_of(globs, [&](const Glob& g) { return g.matches(label); });
  };
  return any(entry.targets->webviews, caller.webview_label) ||
         any(entry.targets->windows, caller.window_label);
}

}  // namespace

CallOrigin CallOrigin::remote(std::string_view url) {
  CallOrigin origin;
  origin.local_ = false;
  origin.url_ = parse_url(url);
  return origin;
}

std::vector<std::uint32_t> Grant::scope_ids() const {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A matched value of 5 selects entries 0 and 2. An id can appear twice when one scoped
    // reference produced several matching entries.
    if ((matched >> i & 1) && entries[i].scope_id) ids.push_back(*entries[i].scope_id);
  }
  return ids;
}

std::expected<Grant, std::string> PermissionSet::check(std::string_view command,
                                                       const Caller& caller) const {
  PatternMemo memo(caller.origin.url());
  // Labels play no part here: a deny entry refuses the command in all windows of a matching
  // origin, even if its capability names just one.
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    const bool refused = std::ranges::any_of(denied->second, [&](const ResolvedEntry& e) {
      return context_matches(e, caller.origin, memo);
    });
    if (refused) return std::unexpected(not_allowed_message(command));
  }
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return std::unexpected(not_allowed_message(command));
  Grant grant{allowed->second, 0};
  for (std::size_t i = 0; i < allowed->second.size(); ++i) {
    const ResolvedEntry& entry = allowed->second[i];
    if (context_matches(entry, caller.origin, memo) && labels_match(entry, caller)) {
      // The shift stays in range because resolution rejects a command with more than 64 allowed
      // entries.
      grant.matched |= std::uint64_t{1} << i;
    }
  }
  if (grant.matched == 0) return std::unexpected(not_allowed_message(command));
  return grant;
}

const Scope* PermissionSet::command_scope(std::uint32_t id) const {
  auto it = command_scopes_.find(id);
  return it == command_scopes_.end() ? nullptr : &it->second;
}

const Scope* PermissionSet::global_scope(std::string_view plugin) const {
  auto it = global_scopes_.find(plugin);
  return it == global_scopes_.end() ? nullptr : &it->second;
}

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

bool is_app_url(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && parsed->protocol == build::app_scheme && parsed->hostname == "localhost";
}

CallOrigin CallOrigin::of_document(std::string_view url) {
  return is_app_url(url) ? local() : remote(url);
}

}  // namespace dorvi::permissions
