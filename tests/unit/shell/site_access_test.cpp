/*
 * Exercises SiteAccessGate, which decides whether a page may use the camera, microphone, location,
 * screen or clipboard. The page's script first announces the kinds it is about to use; the
 * engine's request then consumes a matching announcement, and without one it is refused as a
 * frame's. An admitted request is settled by a remembered answer, or waits while the user is
 * asked, one question at a time. Fixture replaces the clock and the question, so a test drives
 * announce, request and answer in that order. Answers are kept by origin and kind, in a file if
 * one is given.
 */
#include "shell/site_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dorvi::shell {
namespace {

using platform::SiteAccess;
using test_support::TempDir;

constexpr const char* kDashboard = "https://dorvi.example/dashboard";
// Answers are filed under this form of the address, without path or trailing slash.
constexpr const char* kOrigin = "https://dorvi.example";

// A gate with a fake clock and a fake question: the questions it asks wait in `asked` for
// the test to answer them.
struct Fixture {
  // A question the gate has put, with the callback that answers it; nullopt stands for a question
  // closed without a choice.
  struct Asked {
    SiteAccessQuestion question;
    std::function<void(std::optional<SiteAnswer>)> answered;
  };

  // The callbacks capture `this`, so a fixture must stay where it was built. The page prefixes end
  // in a slash, which keeps a longer host that merely starts with the service's name from
  // matching. With no file given, answers live only in the gate.
  explicit Fixture(std::filesystem::path file = {}) {
    gate = SiteAccessGate::create(
        {.is_service_page =
             [](std::string_view url) {
               return url.starts_with("https://dorvi.example/") ||
                      url.starts_with("https://app.dorvi.example/");
             },
         .file = std::move(file),
         .ask =
             [this](const SiteAccessQuestion& question,
                    std::function<void(std::optional<SiteAnswer>)> answered) {
               asked.push_back({question, std::move(answered)});
             },
         .now_us = [this] { return now; }});
  }

  // The page announces `kinds` (by their names) under call number `call`.
  void announce(std::uint64_t call, std::vector<std::string> kinds,
                const std::string& url = kDashboard) {
    // Success means only that the message was well formed: a page outside the service gets it too,
    // though its announcement admits nothing. A failed assertion here leaves this helper, not the
    // test that called it.
    ASSERT_TRUE(gate->page_call(url, {{"announce", call}, {"kinds", kinds}}));
  }
  void settled(std::uint64_t call) {
    ASSERT_TRUE(gate->page_call(kDashboard, {{"settled", call}}));
  }

  // The engine asks; the decision lands in the returned slot.
  std::shared_ptr<std::optional<bool>> request(std::vector<SiteAccess> kinds,
                                               const std::string& url = kDashboard) {
    // Three states: empty while the request waits, then true or false. It is shared because the
    // gate may hold the callback after the test has dropped its own pointer.
    auto decision = std::make_shared<std::optional<bool>>();
    gate->request(kinds, url, [decision](bool allowed) {
      EXPECT_FALSE(decision->has_value()) << "decided twice";
      *decision = allowed;
    });
    return decision;
  }

  // Answers the oldest open question.
  void answer(std::optional<SiteAnswer> answer) {
    ASSERT_FALSE(asked.empty());
    // The callback is moved out and its entry erased before the call, because answering can make
    // the gate ask the next question at once, which appends to `asked`.
    auto answered = std::move(asked.front().answered);
    asked.erase(asked.begin());
    answered(answer);
  }

  std::int64_t now = 1'000'000;
  std::vector<Asked> asked;
  // Declared last, so it is released first, while `now` and `asked`, which its callbacks use,
  // still exist.
  std::shared_ptr<SiteAccessGate> gate;
};

TEST(SiteAccess, TheServicesOwnRequestIsAskedOnceAndTheAnswerRemembered) {
  Fixture f;
  f.announce(1, {"camera", "microphone"});
  auto first = f.request({SiteAccess::camera});
  EXPECT_FALSE(first->has_value());  // waits for the user
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].question.origin, kOrigin);
  EXPECT_EQ(f.asked[0].question.host, "dorvi.example");
  // The page announced two kinds, but the question names only what the engine requested.
  EXPECT_EQ(f.asked[0].question.kinds, std::vector<SiteAccess>{SiteAccess::camera});
  f.answer(SiteAnswer::allow);
  EXPECT_EQ(*first, std::optional(true));

  // The next call is granted without a question.
  f.announce(2, {"camera", "microphone"});
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(true));
  EXPECT_TRUE(f.asked.empty());
  EXPECT_EQ(f.gate->answers().find(kOrigin, SiteAccess::camera), SiteAnswer::allow);
}

TEST(SiteAccess, ADeniedKindIsRefusedWithoutAskingAgain) {
  Fixture f;
  f.announce(1, {"location"});
  auto first = f.request({SiteAccess::location});
  f.answer(SiteAnswer::deny);
  EXPECT_EQ(*first, std::optional(false));
  // Needed although the answer is known: the first request used up its announcement, and without a
  // new one the refusal would prove nothing about the remembered answer.
  f.announce(2, {"location"});
  EXPECT_EQ(*f.request({SiteAccess::location}), std::optional(false));
  EXPECT_TRUE(f.asked.empty());
}

TEST(SiteAccess, CameraAndMicrophoneAreOneQuestionAndOnlyTheMissingKindIsAsked) {
  Fixture f;
  f.announce(1, {"camera", "microphone"});
  auto both = f.request({SiteAccess::camera, SiteAccess::microphone});
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].question.kinds,
            (std::vector<SiteAccess>{SiteAccess::camera, SiteAccess::microphone}));
  f.answer(SiteAnswer::allow);
  EXPECT_EQ(*both, std::optional(true));

  Fixture g;
  g.announce(1, {"camera", "microphone"});
  auto camera = g.request({SiteAccess::camera});
  g.answer(SiteAnswer::allow);
  EXPECT_EQ(*camera, std::optional(true));
  g.announce(2, {"camera", "microphone"});
  // Camera is already allowed, so the question is cut down to the microphone.
  auto later = g.request({SiteAccess::camera, SiteAccess::microphone});
  ASSERT_EQ(g.asked.size(), 1u);
  EXPECT_EQ(g.asked[0].question.kinds, std::vector<SiteAccess>{SiteAccess::microphone});
  g.answer(SiteAnswer::deny);
  EXPECT_EQ(*later, std::optional(false));  // one kind refused refuses the request
}

TEST(SiteAccess, OtherPagesAreRefusedWithoutAQuestion) {
  Fixture f;
  // A foreign top page, the app's own page, the service over plain HTTP: no bridge
  // announcement counts there, and nothing is asked.
  for (const char* page : {"https://elsewhere.example/", "dorvi://localhost/index.html",
                           "http://dorvi.example/dashboard", "about:blank", ""}) {
    SCOPED_TRACE(page);
    // The announcement is accepted as a message, yet the request that follows on the same page is
    // still refused.
    f.announce(1, {"camera"}, page);
    EXPECT_EQ(*f.request({SiteAccess::camera}, page), std::optional(false));
  }
  EXPECT_TRUE(f.asked.empty());
}

TEST(SiteAccess, ARequestThePageDidNotAnnounceIsAFramesAndIsRefusedWithoutAQuestion) {
  Fixture f;
  // Another site's frame on the service's page: the engine asks while the service's page is
  // on screen, but the page's own script announced nothing.
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));
  EXPECT_EQ(*f.request({SiteAccess::location}), std::optional(false));
  EXPECT_TRUE(f.asked.empty());

  // Even with the camera allowed for the service, a frame gets nothing.
  f.announce(1, {"camera", "microphone"});
  // This request consumes announcement 1. The next one finds none left and is refused although the
  // camera is now allowed.
  f.request({SiteAccess::camera});
  f.answer(SiteAnswer::allow);
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));

  // An announcement admits one request, of the kinds it names only.
  f.announce(2, {"location"});
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));
  // Announcement 2 named only the location and did not serve the camera. This one does, once: the
  // first request passes and the second is refused.
  f.announce(3, {"camera", "microphone"});
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(true));
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));
}

TEST(SiteAccess, AnAnnouncementEndsWhenThePagesCallSettlesWithItsDocumentOrInAMinute) {
  Fixture f;
  f.announce(1, {"camera", "microphone"});
  // Gets the camera allowed up front. From here a refusal can come only from a lost announcement,
  // not from the lack of an answer.
  f.request({SiteAccess::camera});
  f.answer(SiteAnswer::allow);

  // The engine granted a second call by itself: its announcement must not be left for a
  // frame to use.
  f.announce(2, {"camera", "microphone"});
  f.settled(2);
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));

  f.announce(3, {"camera", "microphone"});
  f.gate->document_committed();
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));

  f.announce(4, {"camera", "microphone"});
  // One microsecond past the lifetime is too late; the case below, one microsecond short of it,
  // still passes. The clock moves only when the test moves it.
  f.now += SiteAccessGate::kAnnouncementLifetimeUs + 1;
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));

  f.announce(5, {"camera", "microphone"});
  f.now += SiteAccessGate::kAnnouncementLifetimeUs - 1;
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(true));
}

TEST(SiteAccess, APageThatAnnouncesWithoutEndKeepsABoundedList) {
  Fixture f;
  // Announcements beyond the limit still report success; they just do not add to the number of
  // requests that can be admitted.
  for (std::uint64_t call = 1; call <= 1000; ++call) f.announce(call, {"location"});
  std::size_t admitted = 0;
  for (int i = 0; i < 1000; ++i) {
    auto decision = f.request({SiteAccess::location});
    // Only the first admitted request raises a question, and it is answered before its decision is
    // read. The later ones are settled from the remembered answer, so `admitted` counts the
    // announcements that were held.
    if (f.asked.size() == 1 && admitted == 0) f.answer(SiteAnswer::allow);
    if (*decision == std::optional(true)) ++admitted;
  }
  EXPECT_EQ(admitted, SiteAccessGate::kMaxAnnouncements);
}

// In turn: not an object, no known field, no kinds, a negative call number, kinds as plain text,
// an unknown kind, a kind that is not text, and a settled number that is text.
TEST(SiteAccess, BadAnnouncementsAreRejected) {
  Fixture f;
  for (const nlohmann::json& args :
       {nlohmann::json("announce"), nlohmann::json::object(), nlohmann::json{{"announce", 1}},
        nlohmann::json{{"announce", -1}, {"kinds", {"camera"}}},
        nlohmann::json{{"announce", 1}, {"kinds", "camera"}},
        nlohmann::json{{"announce", 1}, {"kinds", {"notifications"}}},
        nlohmann::json{{"announce", 1}, {"kinds", {1}}}, nlohmann::json{{"settled", "x"}}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_FALSE(f.gate->page_call(kDashboard, args));
  }
  // None of the rejected messages left an announcement behind.
  EXPECT_EQ(*f.request({SiteAccess::camera}), std::optional(false));
}

TEST(SiteAccess, RequestsWaitForTheOneOpenQuestionAndAreDecidedInOrder) {
  Fixture f;
  f.announce(1, {"camera", "microphone"});
  f.announce(2, {"camera", "microphone"});
  f.announce(3, {"location"});
  // The first request opens the question, and the other two queue behind it, even the second,
  // which wants the same kind.
  auto first = f.request({SiteAccess::camera});
  auto second = f.request({SiteAccess::camera});
  auto third = f.request({SiteAccess::location});
  ASSERT_EQ(f.asked.size(), 1u);  // one question at a time
  f.answer(SiteAnswer::allow);
  EXPECT_EQ(*first, std::optional(true));
  EXPECT_EQ(*second, std::optional(true));  // the same answer, not asked twice
  EXPECT_FALSE(third->has_value());
  // The location question was asked from within the answer to the camera one.
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].question.kinds, std::vector<SiteAccess>{SiteAccess::location});
  f.answer(SiteAnswer::deny);
  EXPECT_EQ(*third, std::optional(false));
}

TEST(SiteAccess, AQuestionClosedWithoutAnAnswerRefusesForThisRunOnly) {
  TempDir state;
  const auto file = state / "site-permissions.ini";
  {
    // The inner scope destroys the first gate, so the next fixture on the same file acts as a new
    // start of the application.
    Fixture f(file);
    f.announce(1, {"screen"});
    auto first = f.request({SiteAccess::screen});
    // Closing the question refuses the request and is remembered only in memory: answers() stays
    // empty, so the next run asks again.
    f.answer(std::nullopt);
    EXPECT_EQ(*first, std::optional(false));
    f.announce(2, {"screen"});
    EXPECT_EQ(*f.request({SiteAccess::screen}), std::optional(false));
    EXPECT_TRUE(f.asked.empty());  // nothing asks twice in one run
    EXPECT_TRUE(f.gate->answers().empty());
  }
  Fixture next_run(file);
  next_run.announce(1, {"screen"});
  next_run.request({SiteAccess::screen});
  EXPECT_EQ(next_run.asked.size(), 1u);
}

TEST(SiteAccess, AnswersAreKeptAcrossRunsPerOriginAndKind) {
  TempDir state;
  // The test does not create the "id" folder, so saving the first answer has to.
  const auto file = state / "id" / "site-permissions.ini";
  {
    Fixture f(file);
    f.announce(1, {"camera", "microphone"});
    f.request({SiteAccess::camera});
    f.answer(SiteAnswer::allow);
    f.announce(2, {"clipboard"});
    f.request({SiteAccess::clipboard});
    f.answer(SiteAnswer::deny);
  }
  Fixture next_run(file);
  next_run.announce(1, {"camera", "microphone"});
  EXPECT_EQ(*next_run.request({SiteAccess::camera}), std::optional(true));
  next_run.announce(2, {"clipboard"});
  EXPECT_EQ(*next_run.request({SiteAccess::clipboard}), std::optional(false));
  EXPECT_TRUE(next_run.asked.empty());
  // Another origin of the service is asked for itself.
  next_run.announce(3, {"camera", "microphone"}, "https://app.dorvi.example/scan");
  next_run.request({SiteAccess::camera}, "https://app.dorvi.example/scan");
  ASSERT_EQ(next_run.asked.size(), 1u);
  EXPECT_EQ(next_run.asked[0].question.origin, "https://app.dorvi.example");
}

TEST(SiteAccess, ResetForgetsEveryAnswerAndSaysWhetherTheDocumentOnScreenHoldsAGrant) {
  TempDir state;
  const auto file = state / "site-permissions.ini";
  Fixture f(file);
  // The result tells the caller whether a reload is needed to take a grant away from the page on
  // screen.
  EXPECT_FALSE(f.gate->reset());  // nothing granted yet
  f.announce(1, {"camera", "microphone"});
  f.request({SiteAccess::camera});
  f.answer(SiteAnswer::allow);
  f.announce(2, {"location"});
  f.request({SiteAccess::location});
  // A closed question counts as remembered too, and reset has to clear it along with the stored
  // answers.
  f.answer(std::nullopt);
  EXPECT_TRUE(f.gate->reset());
  EXPECT_TRUE(f.gate->answers().empty());
  // Read back from disk, because clearing memory alone would bring the answers back in the next
  // run.
  EXPECT_TRUE(load_site_answers(file).empty());

  // Both are asked again.
  f.announce(3, {"camera", "microphone"});
  f.request({SiteAccess::camera});
  f.announce(4, {"location"});
  f.request({SiteAccess::location});
  // Answers the camera question. The location request was waiting behind it, so one question is
  // open again afterwards, which shows that the closed one was forgotten.
  f.answer(SiteAnswer::allow);
  EXPECT_EQ(f.asked.size(), 1u);
  f.answer(SiteAnswer::allow);

  // A grant made to a document that has gone needs no reload.
  f.gate->document_committed();
  EXPECT_FALSE(f.gate->reset());
}

TEST(SiteAccess, AnAnswerGivenAfterTheGateWentIsDropped) {
  Fixture f;
  f.announce(1, {"camera", "microphone"});
  auto decision = f.request({SiteAccess::camera});
  auto answered = std::move(f.asked[0].answered);
  // This resets the shared pointer and so drops the gate; it is not the gate's own reset(). The
  // callback still held by the test must cope with that, and the request stays undecided.
  f.gate.reset();
  answered(SiteAnswer::allow);
  EXPECT_FALSE(decision->has_value());
}

}  // namespace
}  // namespace dorvi::shell
