// The page reports are checked in a real JavaScript engine: the scripts the hook writes are
// evaluated by node against a stub of the toast object, and node's own UTF-8 decoder says
// what a name with ill-formed bytes must arrive as.
#include "downloads/page_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "downloads/download_hook.h"
#include "downloads/text.h"
#include "tests/support/temp_dir.h"

namespace dorvi::downloads {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Runs node on the file (bounded to 30 s) and returns what it printed.
std::string run_node(const fs::path& script) {
  const std::string command = "timeout 30 node '" + script.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "popen failed";
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

// Each report is evaluated as its own script, as the web view does, and the stub prints one
// JSON line per call: the function, and the UTF-8 bytes of the arguments in hex. "expected"
// is node's decoding of the raw file-name bytes.
constexpr std::string_view stub_prelude = R"js(
const vm = require('vm');
const hex = (s) => (typeof s === 'string' ? Buffer.from(s, 'utf8').toString('hex') : s);
const call = (fn) => function (name, path) {
  console.log(JSON.stringify({ fn, name: hex(name), path: hex(path), argc: arguments.length,
    expected: current && hex(new TextDecoder().decode(Buffer.from(current, 'hex'))) }));
};
const context = vm.createContext({ window: { __dorviDownload: { start: call('start'), done: call('done'), fail: call('fail') } } });
let current = null;
function report(rawHex, script) {
  current = rawHex;
  try { vm.runInContext(script, context); } catch (e) { console.log(JSON.stringify({ error: String(e) })); }
}
)js";

std::string js_literal(std::string_view text) { return json_string_literal(text, "\"<bad>\""); }

TEST(PageReportInJavaScript, NamesArriveExactlyAsTheNativeSideSentThem) {
  const std::vector<std::string> raw_names = {
      "invoice (1).pdf",
      "say \"hi\".pdf",
      "back\\slash.pdf",
      std::string("ctl\x01\x1f\x7f\b\t\n\f\r.txt"),
      "para\xE2\x80\xA8line\xE2\x80\xA9sep.txt",
      "bad\xFF\xC3(\xE6\x97.txt",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD0\xA1\xD1\x87\xD1\x91\xD1\x82 \xC3\xBC"
      "ber \xF0\x9F\x93\x84.pdf",
      "<img src=x onerror=alert(1)>');alert(1);('.html",
  };
  TempDir downloads;
  DownloadHook hook([&] { return std::optional<fs::path>(downloads.path()); });

  std::ostringstream js;
  js << stub_prelude;
  for (const std::string& raw : raw_names) {
    const auto decision = hook.decide(fs::path("/proposed") / raw);
    ASSERT_TRUE(decision) << raw;
    js << "report(" << js_literal(hex(raw)) << "," << js_literal(decision->script) << ");\n";
  }
  const fs::path file = downloads.path() / "reports.js";
  std::ofstream(file) << js.str();

  std::istringstream lines(run_node(file));
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(index, raw_names.size()) << line;
    SCOPED_TRACE(raw_names[index]);
    const auto seen = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(seen.is_discarded()) << line;
    ASSERT_FALSE(seen.contains("error")) << line;
    EXPECT_EQ(seen["fn"], "start");
    EXPECT_EQ(seen["argc"], 2);
    EXPECT_TRUE(seen["path"].is_null());
    EXPECT_EQ(seen["name"], seen["expected"]) << "node decodes the raw bytes differently";
    ++index;
  }
  EXPECT_EQ(index, raw_names.size()) << "node printed fewer reports than were sent";
}

TEST(PageReportInJavaScript, DoneAndFailCarryThePathAndTheGuardIsHarmless) {
  TempDir downloads;
  DownloadHook hook([&] { return std::optional<fs::path>(downloads.path()); });
  const fs::path saved = downloads.path() / "a \"b\" \\ c\xE2\x80\xA8.pdf";
  const std::string scripts[] = {hook.finished(saved, platform::DownloadEnd::succeeded),
                                 hook.finished(saved, platform::DownloadEnd::failed),
                                 hook.finished(std::nullopt, platform::DownloadEnd::failed)};

  std::ostringstream js;
  js << stub_prelude;
  for (const std::string& script : scripts) js << "report(null," << js_literal(script) << ");\n";
  // Without the toast object the report is a false value and throws nothing.
  js << "console.log(JSON.stringify({ guard: String(vm.runInContext(" << js_literal(scripts[0])
     << ", vm.createContext({ window: {} }))) }));\n";
  const fs::path file = downloads.path() / "reports.js";
  std::ofstream(file) << js.str();

  std::istringstream lines(run_node(file));
  std::vector<nlohmann::json> seen;
  for (std::string line; std::getline(lines, line);)
    seen.push_back(nlohmann::json::parse(line, nullptr, false));
  ASSERT_EQ(seen.size(), 4u);
  const std::string name = hex("a \"b\" \\ c\xE2\x80\xA8.pdf");
  EXPECT_EQ(seen[0], nlohmann::json({{"fn", "done"},
                                     {"name", name},
                                     {"path", hex(saved.string())},
                                     {"argc", 2},
                                     {"expected", nullptr}}));
  EXPECT_EQ(seen[1]["fn"], "fail");
  EXPECT_EQ(seen[1]["path"], hex(saved.string()));
  EXPECT_EQ(seen[2]["name"], hex("download"));
  EXPECT_TRUE(seen[2]["path"].is_null());
  EXPECT_EQ(seen[3]["guard"], "undefined");
}

}  // namespace
}  // namespace dorvi::downloads
