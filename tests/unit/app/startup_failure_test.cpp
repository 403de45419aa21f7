/*
 * Starts the app on a fake backend with one fault arranged, and checks the exit status, the error
 * text and, for faults after the context is built, how many windows were recorded. The table cases
 * run in the test process through run_app, which captures stderr. The failing context ends the
 * process itself, so that case runs as a death test.
 */
#include <gtest/gtest.h>

#include "app/configuration.h"
#include "app/run.h"
#include "fake_backend.h"

namespace dorvi {
namespace {

using testing::FakeBackend;

struct Outcome {
  int status;
  std::string err;
  std::shared_ptr<FakeBackend::Record> record;
};

// `arrange` changes the record before the run starts, and the backend shares that record, so it
// can still be inspected after the backend is gone. `configure` changes the built context before
// the app sees it.
Outcome run_app(std::function<void(FakeBackend::Record&)> arrange,
                std::function<void(shell::AppContext&)> configure = {}) {
  auto record = std::make_shared<FakeBackend::Record>();
  arrange(*record);
  ::testing::internal::CaptureStderr();
  const int status = app::run_with([record] { return std::make_unique<FakeBackend>(record); },
                                   [configure]() -> std::expected<shell::AppContext, std::string> {
                                     auto context = app::build_context();
                                     // An empty `configure` tests false, so cases that pass {} run
                                     // with the context as built.
                                     if (context && configure) configure(*context);
                                     return context;
                                   });
  return {status, ::testing::internal::GetCapturedStderr(), record};
}

TEST(StartupFailure, EachFailureEndsWithStatus101AndOneLine) {
  struct Case {
    std::string name;
    std::function<void(FakeBackend::Record&)> arrange;
    std::function<void(shell::AppContext&)> configure;
    std::string message;
    // Windows the backend recorded; a refused one is not recorded, so it counts as 0.
    int windows;
  };
  const Case cases[] = {
      {"window cannot be built",
       [](auto& r) { r.fail_windows = true; },
       {},
       "Failed to setup app: error encountered during setup hook: the web view could not be "
       "created\n",
       0},
      {"no display",
       [](auto& r) { r.fail_init = "cannot open a display"; },
       {},
       "error while running application: Runtime(\"cannot open a display\")\n",
       0},
      {"updater endpoint not https", [](auto&) {},
       [](shell::AppContext& c) {
         c.config.plugins["updater"]["endpoints"][0] = "http://dorvi.test/desktop/latest.json";
       },
       "error while running application: PluginInitialization(\"updater\", \"The configured "
       "updater endpoint must use a secure protocol like `https`.\")\n",
       0},
      {"updater without public key", [](auto&) {},
       [](shell::AppContext& c) { c.config.plugins["updater"].erase("pubkey"); },
       "error while running application: PluginInitialization(\"updater\", \"missing field "
       "`pubkey`\")\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run_app(c.arrange, c.configure);
    EXPECT_EQ(outcome.status, 101);
    // The whole captured text is compared, so one extra line on stderr fails the case.
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(static_cast<int>(outcome.record->windows.size()), c.windows);
  }
}

TEST(StartupFailure, AFailingContextEndsTheProcessBeforeAnyWindow) {
  // EXPECT_EXIT runs the statement in a child process and searches its stderr for the pattern, so
  // other output around the message is accepted here.
  EXPECT_EXIT(app::run_with([] { return std::unique_ptr<platform::Backend>(); },
                            []() -> std::expected<shell::AppContext, std::string> {
                              return std::unexpected("the version is not a semantic version");
                            }),
              ::testing::ExitedWithCode(101),
              "the generated application context failed during its creation: the version is "
              "not a semantic version");
}

}  // namespace
}  // namespace dorvi
