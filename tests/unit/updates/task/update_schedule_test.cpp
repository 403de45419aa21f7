// The update schedule and its passes against fakes: a manual blocking pool whose jobs the
// test runs one by one, a fake clock that the schedule's waits advance, and scripted server
// answers, user answers and installation results.
#include "updates/task/update_schedule.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dorvi::updates::task {
namespace {

using std::chrono::seconds;

// The actions capture this object by pointer, so it must stay in place and outlive the queued
// jobs. Scripted results are keyed by pass index, which is the number of checks recorded so far,
// whether the schedule or the user caused them.
class FakeWorld {
 public:
  // What the server offers at each pass (by pass index); missing passes offer nothing.
  std::map<int, std::string> offers;
  // Looked up before `offers`, so a pass listed in both fails its check.
  std::map<int, UpdateError> check_errors;
  // The rollout percentage of the offer at each pass; missing passes offer to everyone.
  std::map<int, int> rollouts;
  // This install's rollout bucket; none: reading it throws, like a state folder that fails.
  std::optional<int> bucket;
  // Counted before the throw, so a read that fails is counted too.
  int bucket_reads = 0;
  // The user's answers, in order; an empty queue throws, like a dialog that failed.
  std::deque<Answer> answers;
  // How long the user takes to answer.
  seconds answer_delay{0};
  // Stays set once set: each download fails until the test clears it. `install_error` works the
  // same way.
  std::optional<UpdateError> download_error;
  std::optional<std::string> install_error;
  std::string locale = "en-US";

  // Moved only by the schedule's waits and by `answer_delay`, so a test can name exact check times
  // without real waiting.
  seconds now{0};
  // Also serves as the pass counter: its size is the index the next check will get, and
  // `run_passes` stops on it.
  std::vector<seconds> check_times;
  // Waits the schedule asked for. Time spent on an open question moves `now` but is not listed
  // here.
  std::vector<seconds> sleeps;
  std::vector<Question> questions;
  std::vector<Notice> notices;
  std::vector<std::string> events;  // check, ask, tell, download, install, restart, in order
  // Run inside the check or the question, as a user choosing Check for Updates… then.
  std::function<void()> during_check, during_question;
  // Empty until `start()` has run. A hook may capture the world earlier and call this later,
  // because hooks run inside jobs.
  CheckNow check_now;

  UpdateActions actions() {
    UpdateActions a;
    a.check = [this]() -> std::expected<std::optional<OfferedUpdate>, UpdateError> {
      // Taken before the push, so the first check is pass 0. The push comes before any return, so
      // a failed check uses up an index as well.
      const int pass = static_cast<int>(check_times.size());
      check_times.push_back(now);
      events.push_back("check");
      // The hook is cleared before it is called, so it runs once and later checks are undisturbed.
      if (during_check) std::exchange(during_check, nullptr)();
      if (auto e = check_errors.find(pass); e != check_errors.end())
        return std::unexpected(e->second);
      auto o = offers.find(pass);
      if (o == offers.end()) return std::nullopt;
      OfferedUpdate update;
      update.version = o->second;
      if (auto r = rollouts.find(pass); r != rollouts.end()) update.rollout_percentage = r->second;
      return update;
    };
    a.rollout_bucket = [this] {
      ++bucket_reads;
      if (!bucket) throw std::runtime_error("no state folder");
      return *bucket;
    };
    a.ask = [this](const Question& q) {
      // Recorded before the hook, the delay and the throw, so a question whose dialog fails still
      // counts in `questions_asked()`.
      events.push_back("ask " + q.message);
      questions.push_back(q);
      if (during_question) std::exchange(during_question, nullptr)();
      // The user's time passes before the answer returns, so a wait that follows starts from the
      // later clock.
      now += answer_delay;
      if (answers.empty()) throw std::runtime_error("the dialog went away");
      Answer answer = answers.front();
      answers.pop_front();
      return answer;
    };
    a.download =
        [this](const OfferedUpdate& u) -> std::expected<std::vector<std::uint8_t>, UpdateError> {
      events.push_back("download " + u.version);
      if (download_error) return std::unexpected(*download_error);
      // These bytes show up again in the install event as "pkg", which proves that the downloaded
      // package is the one handed to the installer.
      return std::vector<std::uint8_t>{'p', 'k', 'g'};
    };
    a.install = [this](const OfferedUpdate& u,
                       std::span<const std::uint8_t> package) -> std::expected<void, std::string> {
      events.push_back("install " + u.version + " " + std::string(package.begin(), package.end()));
      if (install_error) return std::unexpected(*install_error);
      return {};
    };
    // Returns to the caller, so the tests can see whether the schedule does anything more after a
    // restart.
    a.restart = [this] { events.push_back("restart"); };
    a.tell = [this](const Notice& n) {
      events.push_back("tell " + n.message);
      notices.push_back(n);
    };
    a.locale = [this] { return locale; };
    // Appears in the "up to date" notice. `offer_restart` and `installed_version` are left unset,
    // so these passes run without the on-disk steps.
    a.running_version = "1.4.0";
    return a;
  }

  // Only queues work: the pool callback stores jobs without running them, so a test can still
  // change the script after this returns.
  void start(seconds interval = kCheckInterval) {
    check_now = start_update_schedule(
        actions(), [this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
        {[this](seconds s) {
           // The fake wait returns at once after moving the clock, so a job that waits six hours
           // finishes immediately.
           sleeps.push_back(s);
           now += s;
         },
         interval});
  }

  // Runs queued jobs, one at a time, until the job that made check number `passes` has
  // finished, or nothing is left to run.
  void run_passes(std::size_t passes) {
    // `passes` is a total since the start, not a number of further passes: after `run_passes(1)`,
    // `run_passes(2)` runs one more. Checks the user asked for count too.
    while (check_times.size() < passes && !jobs_.empty()) {
      // The job leaves the queue before it runs, because it may queue its successor, and
      // `pending_jobs()` should count only waiting work.
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }

  // Runs the job queued last, as a free thread of the pool would while older jobs sleep.
  void run_newest() {
    // Needs a non-empty queue, since `back()` on an empty deque is undefined. Popping must come
    // before the call: a job that queues another would otherwise have that new one removed by
    // `pop_back()`.
    auto job = std::move(jobs_.back());
    jobs_.pop_back();
    job();
  }

  // Runs the next queued job; false when none is left.
  bool run_one() {
    if (jobs_.empty()) return false;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
    return true;
  }

  std::size_t pending_jobs() const { return jobs_.size(); }
  std::size_t questions_asked() const { return questions.size(); }

 private:
  // Oldest job at the front. `run_newest` takes from the back, which lets a user's request
  // overtake a pending wait.
  std::deque<std::function<void()>> jobs_;
};

TEST(UpdateSchedule, FirstCheckAtOnceThenEverySixHours) {
  FakeWorld world;
  world.start();
  world.run_passes(3);
  ASSERT_EQ(world.check_times, (std::vector<seconds>{seconds(0), seconds(21600), seconds(43200)}));
  // Three checks but two waits: nothing is waited for before the first check, and the wait after
  // the third is still queued when `run_passes` stops.
  EXPECT_EQ(world.sleeps, (std::vector<seconds>{seconds(21600), seconds(21600)}));
  EXPECT_EQ(world.questions_asked(), 0u) << "no update offered: the user sees nothing";
}

// The clock reads 300 when the question closes, and the wait of 21600 is added to that, so the
// second check comes at 21900 rather than 21600.
TEST(UpdateSchedule, WaitBeginsWhenThePassEnds) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}};
  world.answers = {Answer::Later};
  world.answer_delay = seconds(300);  // the question stayed open five minutes
  world.start();
  world.run_passes(2);
  EXPECT_EQ(world.check_times, (std::vector<seconds>{seconds(0), seconds(300 + 21600)}));
}

TEST(UpdateSchedule, LaterSkipsThatVersionUntilANewerOneIsOffered) {
  FakeWorld world;
  // Pass 1 repeats the version just refused and is skipped, so four passes give three questions.
  // The refusal of 2.2.0 then overwrites the one of 2.1.0, which makes pass 3 ask again.
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}, {2, "2.2.0"}, {3, "2.1.0"}};
  world.answers = {Answer::Later, Answer::Later, Answer::Later};
  world.start();
  world.run_passes(4);
  ASSERT_EQ(world.check_times.size(), 4u);
  ASSERT_EQ(world.questions_asked(), 3u);
  EXPECT_EQ(world.questions[0].message,
            "Dorvi 2.1.0 is available. Install it now? The app will restart.");
  EXPECT_EQ(world.questions[1].message,
            "Dorvi 2.2.0 is available. Install it now? The app will restart.");
  // Only the last refusal is remembered: 2.1.0 comes back after 2.2.0 was turned down.
  EXPECT_EQ(world.questions[2].message,
            "Dorvi 2.1.0 is available. Install it now? The app will restart.");
  // The two neighbouring "check" entries are passes 1 and 2: pass 1 added nothing after its check.
  EXPECT_EQ(world.events,
            (std::vector<std::string>{"check", "ask " + world.questions[0].message, "check",
                                      "check", "ask " + world.questions[1].message, "check",
                                      "ask " + world.questions[2].message}));
}

// Both worlds live in one process, so the refusal has to be held per schedule. Kept in a static,
// it would silence the second question.
TEST(UpdateSchedule, AFreshStartAsksAgainAboutTheVersionTurnedDown) {
  FakeWorld first_run;
  first_run.offers = {{0, "2.1.0"}};
  first_run.answers = {Answer::Later};
  first_run.start();
  first_run.run_passes(1);
  ASSERT_EQ(first_run.questions_asked(), 1u);

  FakeWorld second_run;  // the application started anew: nothing was kept
  second_run.offers = {{0, "2.1.0"}};
  second_run.answers = {Answer::Later};
  second_run.start();
  second_run.run_passes(1);
  EXPECT_EQ(second_run.questions_asked(), 1u);
}

TEST(UpdateSchedule, VersionsCompareByteForByte) {
  FakeWorld world;
  // Semantic versioning gives these two equal precedence, since build metadata is ignored there.
  // The refusal is matched on the text, so the second one is a new question.
  world.offers = {{0, "2.1.0"}, {1, "2.1.0+build.2"}};
  world.answers = {Answer::Later, Answer::Later};
  world.start();
  world.run_passes(2);
  EXPECT_EQ(world.questions_asked(), 2u);
}

TEST(UpdateSchedule, AQuestionThatFailsCountsAsLater) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}};
  // No answers queued: the fake dialog throws.
  world.start();
  world.run_passes(2);
  // The second pass offers the same version without asking: the exception was remembered as a
  // refusal, not as an unanswered question.
  EXPECT_EQ(world.questions_asked(), 1u);
  EXPECT_EQ(world.check_times.size(), 2u) << "a failed question does not stop the schedule";
  // `rfind` with position 0 matches only at the start of the string, so this is a prefix test: no
  // event may begin with "download".
  for (const auto& event : world.events) EXPECT_EQ(event.rfind("download", 0), std::string::npos);
}

// Each case sets one of the two errors. Events are recorded before the fake fails, so the failing
// step itself is the last entry of the tail.
struct InstallFailureCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string name;
  std::optional<UpdateError> download_error;
  std::optional<std::string> install_error;
  std::vector<std::string> first_pass_tail;  // events after the question
};

class UpdateScheduleInstallFailure : public testing::TestWithParam<InstallFailureCase> {};

// Unlike Later, a failed installation leaves no refusal behind, so the same version is asked about
// again after the normal wait.
TEST_P(UpdateScheduleInstallFailure, IsSilentAndAsksAgainAtTheNextPass) {
  const auto& c = GetParam();
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}};
  world.answers = {Answer::Install, Answer::Later};
  // The errors stay set for the second pass too, but its answer is Later, so no second download
  // starts.
  world.download_error = c.download_error;
  world.install_error = c.install_error;
  world.start();
  world.run_passes(2);

  const std::string question =
      "ask Dorvi 2.1.0 is available. Install it now? The app will restart.";
  std::vector<std::string> expected{"check", question};
  expected.insert(expected.end(), c.first_pass_tail.begin(), c.first_pass_tail.end());
  expected.insert(expected.end(), {"check", question});
  // Comparing the whole list also proves the silence: a notice would add a "tell" entry.
  EXPECT_EQ(world.events, expected);
  EXPECT_EQ(world.check_times, (std::vector<seconds>{seconds(0), seconds(21600)}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateScheduleInstallFailure,
    testing::Values(InstallFailureCase{"DownloadStatus",
                                       UpdateError{
                                           UpdateErrorKind::DownloadStatus,
                                           "Download request failed with status: `404 Not Found`"},
                                       std::nullopt,
                                       {"download 2.1.0"}},
                    InstallFailureCase{"BadSignature",
                                       UpdateError{UpdateErrorKind::SignatureInvalid,
                                                   "The signature verification failed"},
                                       std::nullopt,
                                       {"download 2.1.0"}},
                    InstallFailureCase{"InstallRefused",
                                       std::nullopt,
                                       "Failed to move the new app into place",
                                       {"download 2.1.0", "install 2.1.0 pkg"}}),
    [](const testing::TestParamInfo<InstallFailureCase>& info) { return info.param.name; });

TEST(UpdateSchedule, InstallThenRestartOnceAndNothingAfter) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}};
  world.answers = {Answer::Install};
  world.start();
  // Asking for two passes while a second offer is scripted would expose a pass after the restart.
  // The loop ends because the queue runs dry.
  world.run_passes(2);
  EXPECT_EQ(world.events,
            (std::vector<std::string>{
                "check", "ask Dorvi 2.1.0 is available. Install it now? The app will restart.",
                "download 2.1.0", "install 2.1.0 pkg", "restart"}));
  EXPECT_EQ(world.pending_jobs(), 0u) << "no wait and no further pass after the restart";
  EXPECT_TRUE(world.sleeps.empty());
}

TEST(UpdateSchedule, FailedChecksAreSilentAndRetriedAfterTheWait) {
  FakeWorld world;
  // Two different kinds of failure, each followed by the full interval: no shortened retry, and no
  // growing delay either.
  world.check_errors = {{0, release_unavailable_error()}, {1, no_endpoints_error()}};
  world.offers = {{2, "2.1.0"}};
  world.answers = {Answer::Later};
  world.start();
  world.run_passes(3);
  EXPECT_EQ(world.check_times, (std::vector<seconds>{seconds(0), seconds(21600), seconds(43200)}));
  EXPECT_EQ(world.questions_asked(), 1u);
}

TEST(UpdateSchedule, ThrowingActionsNeitherStopTheTaskNorEscape) {
  FakeWorld world;
  world.offers = {{1, "2.1.0"}, {2, "2.1.0"}};
  world.answers = {Answer::Install, Answer::Later};
  UpdateActions actions = world.actions();
  // A copy taken before the member is replaced, so the wrapper below can fall back to the scripted
  // check without calling itself.
  auto check = actions.check;
  actions.check = [&world, check]() -> std::expected<std::optional<OfferedUpdate>, UpdateError> {
    if (world.check_times.empty()) {
      // The scripted check is not reached on this path, so the pass is recorded here. Without it
      // the indexes would not advance and each later check would throw as well.
      world.check_times.push_back(world.now);
      throw std::runtime_error("malformed answer");
    }
    return check();
  };
  actions.download =
      [](const OfferedUpdate&) -> std::expected<std::vector<std::uint8_t>, UpdateError> {
    // Thrown instead of returned as an `UpdateError`, so it takes the exception path out of a
    // download.
    throw std::bad_alloc();
  };
  std::deque<std::function<void()>> jobs;
  // Started by hand because `start()` would use the unaltered actions. The returned handle is
  // dropped, and the schedule must go on without it.
  start_update_schedule(std::move(actions),
                        [&](std::function<void()> job) { jobs.push_back(std::move(job)); },
                        {[&](seconds s) { world.now += s; }, kCheckInterval});
  while (world.check_times.size() < 3 && !jobs.empty()) {
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job();
  }
  ASSERT_EQ(world.check_times.size(), 3u);
  // Pass 1 threw, pass 2 failed its download (asked again at pass 3).
  EXPECT_EQ(world.questions_asked(), 2u);
}

TEST(UpdateSchedule, TextsFollowTheLocaleAtEachQuestion) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.2.0"}};
  world.answers = {Answer::Later, Answer::Later};
  world.locale = "de-DE";
  world.start();
  world.run_passes(1);
  // Changed between two passes of the same schedule, so a locale read once at the start would
  // leave the second question in German.
  world.locale = "tr-TR";
  world.run_passes(2);
  ASSERT_EQ(world.questions_asked(), 2u);
  EXPECT_EQ(world.questions[0],
            (Question{"Update verfügbar",
                      "Dorvi 2.1.0 ist verfügbar. Jetzt installieren? Die App startet danach neu.",
                      "Installieren", "Später"}));
  EXPECT_EQ(
      world.questions[1],
      (Question{"Güncelleme mevcut",
                "Dorvi 2.2.0 kullanıma hazır. Şimdi yüklensin mi? Uygulama yeniden başlayacak.",
                "Yükle", "Sonra"}));
}

// Check for Updates…: one pass at once, answered in every case, beside the six-hour rhythm.
struct UserCheckCase {
  const char* name;
  std::optional<std::string> offer;  // nothing: no update
  // Wins over `offer`, because the fake looks up errors first.
  bool check_fails;
  std::string locale;
  std::string expected;  // the answer told, or the question asked ("ask …")
};

class UpdateScheduleUserCheck : public ::testing::TestWithParam<UserCheckCase> {};

TEST_P(UpdateScheduleUserCheck, AnswersTheUserAndLeavesTheRhythmAlone) {
  const auto& c = GetParam();
  FakeWorld world;
  world.locale = c.locale;
  world.answers = {Answer::Later};
  world.start();
  world.run_passes(1);  // the silent first pass: nothing offered
  ASSERT_TRUE(world.notices.empty());
  // Index 1, because the user's check will be the second one recorded, ahead of the next scheduled
  // pass.
  if (c.offer) world.offers[1] = *c.offer;
  if (c.check_fails) world.check_errors[1] = release_unavailable_error();

  // The user's request runs at once, ahead of the pending six-hour wait.
  world.check_now();
  // The six-hour wait is at the front and the request at the back, which is why `run_newest` picks
  // the request.
  ASSERT_EQ(world.pending_jobs(), 2u);
  world.run_newest();  // the request, beside the pending wait
  world.run_passes(3);
  ASSERT_EQ(world.check_times.size(), 3u);
  EXPECT_EQ(world.check_times[1], seconds(0)) << "the user's check does not wait";
  EXPECT_EQ(world.check_times[2], seconds(21600)) << "the rhythm is not moved";
  ASSERT_GE(world.events.size(), 3u);
  // Entries 0 and 1 are the silent first check and the user's check, so entry 2 is the first thing
  // the user gets to see.
  EXPECT_EQ(world.events[2], c.expected);
  // None when the user was asked a question, one when a result was told. A second would come from
  // the scheduled pass.
  EXPECT_LE(world.notices.size(), 1u) << "scheduled passes stay silent";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateScheduleUserCheck,
    ::testing::Values(
        UserCheckCase{"UpToDate", std::nullopt, false, "en-US",
                      "tell Dorvi is up to date (version 1.4.0)."},
        UserCheckCase{"CheckFailed", std::nullopt, true, "en-US",
                      "tell Dorvi could not check for updates. Check your connection and try "
                      "again later."},
        UserCheckCase{"UpToDateGerman", std::nullopt, false, "de-DE",
                      "tell Dorvi ist auf dem neuesten Stand (Version 1.4.0)."},
        UserCheckCase{"UpToDateHungarian", std::nullopt, false, "hu-HU",
                      "tell A Dorvi naprakész (verzió: 1.4.0)."},
        UserCheckCase{"FailedGerman", std::nullopt, true, "de-AT",
                      "tell Dorvi konnte nicht nach Updates suchen. Prüfe deine Verbindung und "
                      "versuche es später noch einmal."},
        UserCheckCase{"FailedTurkish", std::nullopt, true, "tr-TR",
                      "tell Dorvi güncellemeleri denetleyemedi. Bağlantınızı kontrol edip daha "
                      "sonra tekrar deneyin."},
        UserCheckCase{"Newer", std::string("2.1.0"), false, "en-US",
                      "ask Dorvi 2.1.0 is available. Install it now? The app will restart."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateSchedule, UserCheckAsksAgainAboutAVersionTurnedDownInThisRun) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}, {2, "2.1.0"}};
  // Two answers for three offers: the scheduled pass at the end must not ask. A third question
  // would be counted even though its dialog throws.
  world.answers = {Answer::Later, Answer::Later};
  world.start();
  world.run_passes(1);
  ASSERT_EQ(world.questions_asked(), 1u);

  world.check_now();
  world.run_newest();
  EXPECT_EQ(world.questions_asked(), 2u) << "the user asked, so the user is asked";
  EXPECT_TRUE(world.notices.empty());

  world.run_passes(3);  // the next scheduled pass remembers the second Later
  EXPECT_EQ(world.questions_asked(), 2u);
}

TEST(UpdateSchedule, ARequestDuringACheckIsAnsweredByThatPass) {
  FakeWorld world;
  world.start();
  // The request arrives while the pass is inside its check, so the pass has to look for requests
  // after the server has answered, not just when it starts.
  world.during_check = [&] { world.check_now(); };
  world.run_one();  // the first pass; the user asks while it waits for the server
  EXPECT_EQ(world.events,
            (std::vector<std::string>{"check", "tell Dorvi is up to date (version 1.4.0)."}));
  EXPECT_EQ(world.pending_jobs(), 1u) << "only the six-hour wait";
  world.run_passes(2);
  EXPECT_EQ(world.check_times.size(), 2u);
  // The request was used up by the first pass, so the second is silent again.
  EXPECT_EQ(world.notices.size(), 1u);
}

TEST(UpdateSchedule, ARequestWhileTheQuestionIsOpenIsAnsweredByTheQuestion) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}};
  world.answers = {Answer::Later};
  world.during_question = [&] { world.check_now(); };
  world.start();
  // The request made during the question may leave an extra job behind. The loop after this runs
  // such jobs until one is left, so the check count below covers them too.
  world.run_one();
  while (world.pending_jobs() > 1) world.run_one();  // all but the six-hour wait
  EXPECT_EQ(world.check_times.size(), 1u) << "no second check right after Later";
  EXPECT_EQ(world.questions_asked(), 1u);
  EXPECT_TRUE(world.notices.empty());
}

TEST(UpdateSchedule, RequestsAfterTheRestartAreIgnored) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}};
  world.answers = {Answer::Install};
  world.start();
  world.run_passes(1);
  ASSERT_EQ(world.events.back(), "restart");
  // The handle must stay callable after the schedule has ended; the call simply queues nothing.
  world.check_now();
  EXPECT_EQ(world.pending_jobs(), 0u);
}

}  // namespace
}  // namespace dorvi::updates::task

namespace dorvi::updates::task {
namespace {

// Staged rollout: a pass of its own accord asks only installs whose bucket is below the
// release's percentage; the bucket is read only when the percentage leaves it to the bucket.
struct RolloutCase {
  const char* name;
  std::optional<int> bucket;  // none: the bucket cannot be had
  // At 0 and 100 the outcome does not depend on the bucket, so no read is expected.
  int percentage;
  bool asked;
  // Total over two passes. A 2 means one read per pass, so neither a bucket nor a failure to get
  // one is cached by the pass, and a version already turned down still has its bucket read.
  int bucket_reads;
};

class UpdateScheduleRollout : public ::testing::TestWithParam<RolloutCase> {};

// The comparison is strict: at 10 percent, bucket 9 is asked and bucket 10 is not, which makes ten
// buckets, 0 to 9.
TEST_P(UpdateScheduleRollout, AsksOnlyBucketsBelowThePercentage) {
  const auto& c = GetParam();
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}};
  world.rollouts = {{0, c.percentage}, {1, c.percentage}};
  world.bucket = c.bucket;
  // One answer is enough: where the first pass asks, its Later keeps the second quiet.
  world.answers = {Answer::Later};
  world.start();
  world.run_passes(2);
  EXPECT_EQ(world.questions_asked(), c.asked ? 1u : 0u);
  EXPECT_TRUE(world.notices.empty()) << "a pass the user did not ask for stays silent";
  EXPECT_EQ(world.bucket_reads, c.bucket_reads);
  EXPECT_EQ(world.check_times, (std::vector<seconds>{seconds(0), seconds(21600)}))
      << "the six-hour rhythm is the same";
}

// The negative case needs a range check of its own, since -1 is below 50 and a bare comparison
// would let it through. An unusable bucket counts as not chosen.
INSTANTIATE_TEST_SUITE_P(
    Buckets, UpdateScheduleRollout,
    ::testing::Values(RolloutCase{"Bucket9At10Percent", 9, 10, true, 2},
                      RolloutCase{"Bucket10At10Percent", 10, 10, false, 2},
                      RolloutCase{"Bucket0At0Percent", 0, 0, false, 0},
                      RolloutCase{"Bucket99AtFull", 99, 100, true, 0},
                      RolloutCase{"NoBucketAtFull", std::nullopt, 100, true, 0},
                      RolloutCase{"NoBucketAt50Percent", std::nullopt, 50, false, 2},
                      RolloutCase{"BucketOutOfRange", 100, 50, false, 2},
                      RolloutCase{"NegativeBucket", -1, 50, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateScheduleRollout, TheUserIsOfferedAStagedReleaseWhateverTheBucket) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}, {2, "2.1.0"}};
  // At 0 percent no scheduled pass may ask, so the one question in this test can come only from
  // the user's request.
  world.rollouts = {{0, 0}, {1, 0}, {2, 0}};
  world.bucket = 5;
  world.answers = {Answer::Later};
  world.start();
  world.run_passes(1);
  ASSERT_EQ(world.questions_asked(), 0u);

  world.check_now();
  world.run_newest();
  ASSERT_EQ(world.questions_asked(), 1u) << "Check for Updates… offers it";
  EXPECT_EQ(world.questions[0].message,
            "Dorvi 2.1.0 is available. Install it now? The app will restart.");

  // The user's Later holds for the rest of the run, as for any release.
  world.rollouts[2] = 100;
  // With the rollout now at 100 percent, the refusal alone keeps this pass quiet. Left at 0, the
  // pass would be silent even if the refusal had been lost.
  world.run_passes(3);
  EXPECT_EQ(world.questions_asked(), 1u);
}

TEST(UpdateScheduleRollout, ARequestDuringASilentCheckIsAnsweredWithTheQuestion) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}};
  // The pass starts as a scheduled one that would stay silent at 0 percent. The request must
  // therefore be noticed before the rollout decides.
  world.rollouts = {{0, 0}};
  world.answers = {Answer::Later};
  world.during_check = [&] { world.check_now(); };
  world.start();
  world.run_one();
  EXPECT_EQ(world.events,
            (std::vector<std::string>{"check",
                                      "ask Dorvi 2.1.0 is available. Install it now? The app "
                                      "will restart."}));
}

TEST(UpdateScheduleRollout, LaterHoldsWhenTheRolloutWidens) {
  FakeWorld world;
  world.offers = {{0, "2.1.0"}, {1, "2.1.0"}, {2, "2.2.0"}};
  // Bucket 7 is below all three percentages, so the rollout lets each pass through and pass 1 is
  // quiet only because 2.1.0 was refused. The new version 2.2.0 is asked about and installed.
  world.rollouts = {{0, 10}, {1, 50}, {2, 10}};
  world.bucket = 7;
  world.answers = {Answer::Later, Answer::Install};
  world.start();
  world.run_passes(3);
  ASSERT_EQ(world.questions_asked(), 2u) << "2.1.0 once, then 2.2.0";
  EXPECT_EQ(world.events.back(), "restart");
}

}  // namespace
}  // namespace dorvi::updates::task
