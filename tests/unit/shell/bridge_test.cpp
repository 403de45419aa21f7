#include "shell/bridge.h"

#include <gtest/gtest.h>

namespace dorvi::shell {
namespace {

struct Call {
  CallOrigin origin;
  std::string command;
  nlohmann::json args;
};

struct Harness {
  std::vector<Call> calls;
  std::vector<std::expected<std::string, std::string>> replies;
  std::expected<nlohmann::json, std::string> answer = nlohmann::json{{"ok", true}};

  void post(const std::string& json, const std::string& key, bool with_dispatch = true) {
    CommandDispatch dispatch;
    if (with_dispatch) {
      dispatch = [this](const CallOrigin& origin, const std::string& command,
                        const nlohmann::json& args, CommandReply reply) {
        calls.push_back({origin, command, args});
        reply(answer);
      };
    }
    handle_bridge_message({json, "https://dorvi.test/dashboard"}, key, "main", dispatch,
                          [this](std::expected<std::string, std::string> r) {
                            replies.push_back(std::move(r));
                          });
  }
};

const std::string kKey = make_invoke_key();

TEST(Bridge, KeysAreLongRandomAndDistinct) {
  EXPECT_EQ(kKey.size(), 64u);
  EXPECT_EQ(kKey.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(make_invoke_key(), kKey);
  EXPECT_NE(bridge_script(kKey).find(kKey), std::string::npos);
}

TEST(Bridge, DropsCallsWithoutTheKeyUnansweredAndNeverPrintsAKey) {
  const std::string forged = std::string(64, 'a');
  const std::string messages[] = {
      R"({"cmd":"plugin:opener|open_url","args":{"url":"https://x"}})",
      R"({"cmd":"plugin:opener|open_url","key":")" + forged + R"("})",
      R"({"cmd":"plugin:opener|open_url","key":")" + kKey.substr(0, 63) + R"("})",
      R"({"cmd":"plugin:opener|open_url","key":42})",
      "not json",
      "[]",
  };
  for (const auto& message : messages) {
    Harness h;
    ::testing::internal::CaptureStderr();
    h.post(message, kKey);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(h.calls.empty()) << message;
    EXPECT_TRUE(h.replies.empty()) << message;
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(err.find(kKey), std::string::npos);
    EXPECT_EQ(err.find(forged), std::string::npos);
  }
}

TEST(Bridge, PassesKeyedCallsOnWithTheCommittedOrigin) {
  Harness h;
  h.post(R"({"cmd":"plugin:dialog|message","args":{"message":"hi"},"key":")" + kKey + R"("})",
         kKey);
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0].command, "plugin:dialog|message");
  EXPECT_EQ(h.calls[0].args, (nlohmann::json{{"message", "hi"}}));
  EXPECT_EQ(h.calls[0].origin.url, "https://dorvi.test/dashboard");
  EXPECT_EQ(h.calls[0].origin.window_label, "main");
  ASSERT_EQ(h.replies.size(), 1u);
  ASSERT_TRUE(h.replies[0].has_value());
  EXPECT_EQ(*h.replies[0], R"({"ok":true})");
}

TEST(Bridge, RejectionsReachThePageAsText) {
  Harness h;
  h.answer = std::unexpected("Command plugin:window|title not allowed by ACL");
  h.post(R"({"cmd":"plugin:window|title","key":")" + kKey + R"("})", kKey);
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_EQ(h.replies[0].error(), "Command plugin:window|title not allowed by ACL");

  Harness none;
  none.post(R"({"cmd":"plugin:x|y","key":")" + kKey + R"("})", kKey, false);
  EXPECT_EQ(none.replies.at(0).error(), "Command plugin:x|y not found");
}

}  // namespace
}  // namespace dorvi::shell
