#include "shell/bridge.h"

#include <gtest/gtest.h>

namespace dorvi::shell {
namespace {

struct Call {
  CallOrigin origin;
  std::string command;
  nlohmann::json args;
};

constexpr const char* kDashboard = "https://dorvi.test/dashboard";

struct Harness {
  DocumentKeys keys{make_invoke_key};
  std::string committed = kDashboard;
  std::vector<Call> calls;
  std::vector<std::expected<std::string, std::string>> replies;
  // What the dispatch replies for any command; a test overwrites it before posting to play a
  // rejection.
  std::expected<nlohmann::json, std::string> answer = nlohmann::json{{"ok", true}};

  // One commit puts a document on screen. The key from upcoming() is accepted from then on too,
  // and the tests send that one.
  Harness() { keys.document_committed(); }

  // Without `with_dispatch` the dispatch stays empty, which is how a shell with no command
  // handling looks to the bridge.
  void post(const std::string& json, bool with_dispatch = true) {
    CommandDispatch dispatch;
    if (with_dispatch) {
      dispatch = [this](const CallOrigin& origin, const std::string& command,
                        const nlohmann::json& args, CommandReply reply) {
        calls.push_back({origin, command, args});
        reply(answer);
      };
    }
    handle_bridge_message(
        {json, committed}, keys, "main", dispatch,
        [this](std::expected<std::string, std::string> r) { replies.push_back(std::move(r)); });
  }
};

// The parts are joined without escaping: `cmd`, `key` and `doc` must hold no quotes or
// backslashes, and `args` must itself be valid JSON.
std::string call(std::string_view cmd, std::string_view key, std::string_view doc = kDashboard,
                 std::string_view args = "{}") {
  return R"({"cmd":")" + std::string(cmd) + R"(","args":)" + std::string(args) + R"(,"key":")" +
         std::string(key) + R"(","doc":")" + std::string(doc) + R"("})";
}

TEST(Bridge, KeysAreLongRandomAndDistinct) {
  const std::string key = make_invoke_key();
  EXPECT_EQ(key.size(), 64u);
  // No character outside lower-case hex: the 64 digits can carry 256 bits, and such a key needs no
  // escaping in the script or in JSON.
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(make_invoke_key(), key);
  EXPECT_NE(bridge_script(key).find(key), std::string::npos);
}

// Each document gets its own key: the one its script was given before it committed. Calls
// still in flight from an earlier document are refused once the next one has committed.
TEST(DocumentKeys, OnlyTheCommittedDocumentsKeyIsAccepted) {
  DocumentKeys keys(make_invoke_key);
  const std::string first = keys.upcoming();
  // Nothing has been committed yet, and an empty key must not pass in that state either.
  EXPECT_FALSE(keys.accepts(""));
  const std::string second = keys.document_committed();  // the first document commits
  EXPECT_TRUE(keys.accepts(first));
  // Now `second` belongs to the document on screen and `third` is upcoming, so two keys are valid
  // at once and `first` has been retired.
  const std::string third = keys.document_committed();  // the second document commits
  EXPECT_FALSE(keys.accepts(first));
  EXPECT_TRUE(keys.accepts(second));
  // A document parsed after the swap at its own commit holds the new upcoming key.
  EXPECT_TRUE(keys.accepts(third));
  // A key lasts for two commits after the one that made it upcoming: the first of these makes
  // `third` current, the second retires it.
  keys.document_committed();
  keys.document_committed();
  for (const auto& old : {first, second, third}) EXPECT_FALSE(keys.accepts(old)) << old;
  EXPECT_FALSE(keys.accepts(second.substr(0, 63)));
}

// A page asked for while the next document is still loading gets the key after the next:
// refused while that document has not committed, the one accepted once it has, and gone
// with the commit after that like any other.
TEST(DocumentKeys, AKeyHandedOutAheadIsAcceptedOnlyFromTheNextCommitOn) {
  DocumentKeys keys(make_invoke_key);
  const std::string first = keys.upcoming();
  const std::string ahead = keys.after_upcoming();
  EXPECT_EQ(keys.after_upcoming(), ahead);  // asked twice, one key
  EXPECT_NE(ahead, first);
  EXPECT_FALSE(keys.accepts(ahead));
  EXPECT_EQ(keys.document_committed(), ahead);  // the first document commits
  EXPECT_TRUE(keys.accepts(first));
  EXPECT_TRUE(keys.accepts(ahead));
  const std::string next = keys.document_committed();  // the page asked ahead commits
  EXPECT_NE(next, ahead);
  EXPECT_TRUE(keys.accepts(ahead));
  EXPECT_FALSE(keys.accepts(first));
  keys.document_committed();
  EXPECT_FALSE(keys.accepts(ahead));
  // Without a key handed out ahead, every commit makes a fresh one.
  const std::string later = keys.document_committed();
  EXPECT_NE(keys.document_committed(), later);
}

// The messages cover a missing key, a wrong one, a valid one cut by a character, an empty one, a
// number, broken JSON and a non-object. They get the same reply, so a page cannot learn from it
// which check failed.
TEST(Bridge, RefusesCallsWithoutAValidKeyWithOneFixedAnswerAndNeverPrintsAKey) {
  Harness h;
  const std::string valid = h.keys.upcoming();  // held by a document parsed after the swap
  const std::string forged = std::string(64, 'a');
  const std::string messages[] = {
      R"({"cmd":"plugin:opener|open_url","args":{"url":"https://x"}})",
      call("plugin:opener|open_url", forged),
      call("plugin:opener|open_url", valid.substr(0, 63)),
      call("plugin:opener|open_url", ""),
      R"({"cmd":"plugin:opener|open_url","key":42})",
      "not json",
      "[]",
  };
  ::testing::internal::CaptureStderr();
  for (const auto& message : messages) h.post(message);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.calls.empty());
  // The count must match before the replies are read: a refused call still gets its answer, so no
  // page promise is left hanging.
  ASSERT_EQ(h.replies.size(), std::size(messages));
  for (const auto& reply : h.replies) EXPECT_EQ(reply.error(), kRefusedCall);
  // One line per document, however many calls: a flood costs no log.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(err.find(valid), std::string::npos);
  EXPECT_EQ(err.find(forged), std::string::npos);
}

// A document's calls are judged by that document: calls that a page of one origin sent
// before another origin's document committed never run as the new document's.
TEST(Bridge, RefusesCallsFromADocumentOfAnotherOrigin) {
  struct Case {
    const char* doc;
    const char* committed;
    bool runs;
  };
  const Case cases[] = {
      {"https://dorvi.test/a", "https://dorvi.test/dashboard", true},
      {"https://dorvi.test/a#x", "https://dorvi.test/b?q=1", true},
      {"https://dorvi.test:443/a", "https://dorvi.test/b", true},
      {"dorvi://localhost/index.html", "dorvi://localhost/other.html", true},
      {"https://app.dorvi.test/", "https://dorvi.test/dashboard", false},
      {"https://dorvi.test:8443/", "https://dorvi.test/dashboard", false},
      {"http://dorvi.test/", "https://dorvi.test/dashboard", false},
      {"https://dorvi.test/", "dorvi://localhost/index.html", false},
      {"https://elsewhere.test/", "https://dorvi.test/", false},
      {"about:blank", "https://dorvi.test/", false},
      {"", "https://dorvi.test/", false},
  };
  for (const auto& c : cases) {
    Harness h;
    h.committed = c.committed;
    // The key is valid in each row, so the origin alone decides the outcome.
    h.post(call("plugin:dialog|message", h.keys.upcoming(), c.doc));
    EXPECT_EQ(h.calls.size(), c.runs ? 1u : 0u) << c.doc << " on " << c.committed;
  }
  // With no "doc" field at all the call is refused, not taken to come from the committed page.
  Harness missing;
  missing.post(R"({"cmd":"plugin:dialog|message","key":")" + missing.keys.upcoming() + R"("})");
  EXPECT_TRUE(missing.calls.empty());
}

TEST(Bridge, PassesKeyedCallsOnWithTheCommittedOrigin) {
  Harness h;
  h.post(call("plugin:dialog|message", h.keys.upcoming(), kDashboard, R"({"message":"hi"})"));
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0].command, "plugin:dialog|message");
  EXPECT_EQ(h.calls[0].args, (nlohmann::json{{"message", "hi"}}));
  EXPECT_EQ(h.calls[0].origin.url, kDashboard);
  EXPECT_EQ(h.calls[0].origin.window_label, "main");
  ASSERT_EQ(h.replies.size(), 1u);
  ASSERT_TRUE(h.replies[0].has_value());
  // The page receives the answer as compact JSON text.
  EXPECT_EQ(*h.replies[0], R"({"ok":true})");
}

TEST(Bridge, RejectionsReachThePageAsText) {
  Harness h;
  h.answer = std::unexpected("Command plugin:window|title not allowed by ACL");
  h.post(call("plugin:window|title", h.keys.upcoming()));
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_EQ(h.replies[0].error(), "Command plugin:window|title not allowed by ACL");

  Harness none;
  // With no dispatch the bridge answers by itself and names the command, so the caller is not left
  // waiting.
  none.post(call("plugin:x|y", none.keys.upcoming()), false);
  EXPECT_EQ(none.replies.at(0).error(), "Command plugin:x|y not found");
}

}  // namespace
}  // namespace dorvi::shell
