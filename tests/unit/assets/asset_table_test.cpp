/*
 * Compares the asset table built into the program with the page files in the build folder, which
 * serve as the reference. asset_entries gives keys and Brotli streams, lookup decodes one entry by
 * key, and resolve_app_request serves it for a URL; each stage is checked against the bytes on
 * disk. The scripts meant for injection must equal the served ones, and the recorded hashes must
 * fit them.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "assets/resolver.h"
#include "dorvi/build_settings.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dorvi::assets {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Has to be generated before the tests run: directory_iterator throws when the folder is missing.
const fs::path kPages = fs::path(DORVI_BINARY_DIR) / "generated" / "pages";

std::string as_string(const std::vector<std::uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// Decodes with the reference `brotli` command-line tool, independent of our decoder.
std::string brotli_tool_decode(std::span<const unsigned char> stored) {
  const test_support::TempDir dir;
  const fs::path in = dir / "asset.br", out = dir / "asset";
  write_file(in, std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  // The single quotes keep a path with spaces in one piece in the shell that std::system starts.
  const std::string command = "brotli -d -f -o '" + out.string() + "' '" + in.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return read_file(out);
}

TEST(AssetTable, HoldsEveryFileOfThePageFolderInKeyOrder) {
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(kPages)) {
    expected.push_back("/" + entry.path().filename().string());
  }
  // directory_iterator promises no order, so only the expected side is sorted; the table's own
  // order is left alone and thereby tested.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> keys;
  for (const auto& entry : asset_entries()) keys.emplace_back(entry.key);
  EXPECT_EQ(keys, expected);
  // The spelled-out list catches a file added to or lost from both the folder and the table, which
  // the comparison above cannot notice.
  EXPECT_EQ(keys, (std::vector<std::string>{"/downloads.js", "/index.html", "/logo-dark.png",
                                            "/logo.png", "/offline.js"}));
}

TEST(AssetTable, StreamsDecodeWithTheReferenceToolAndOurDecoderToTheSameBytes) {
  for (const auto& entry : asset_entries()) {
    SCOPED_TRACE(std::string(entry.key));
    // substr(1) turns "/logo.png" into "logo.png". With the slash kept, the path operator would
    // take the key as absolute and drop kPages.
    const std::string original = read_file(kPages / std::string(entry.key.substr(1)));
    // Checking the stored stream with the outside tool first separates a bad stream from a fault
    // in our own decoder.
    EXPECT_EQ(brotli_tool_decode(entry.stored), original);
    const auto ours = lookup(entry.key);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(as_string(*ours), original);
  }
}

TEST(AssetTable, InjectedScriptsAreByteIdenticalToTheServedAssets) {
  const auto origin = std::string(build::app_scheme) + "://localhost";
  const auto serve = [&](std::string_view path) {
    return resolve_app_request(origin + std::string(path), origin, origin, lookup);
  };
  const Response guard = serve("/offline.js");
  EXPECT_EQ(guard.header("Content-Type"), "text/javascript");
  EXPECT_EQ(as_string(guard.body), page_scripts::offline_js);
  const Response downloads = serve("/downloads.js");
  EXPECT_EQ(as_string(downloads.body), page_scripts::downloads_js);
  EXPECT_FALSE(page_scripts::offline_js.empty());
  // Build settings are written into the scripts, never left as placeholders.
  EXPECT_EQ(page_scripts::offline_js.find("@DORVI_"), std::string_view::npos);
  EXPECT_NE(page_scripts::offline_js.find(build::service_host), std::string_view::npos);
}

TEST(AssetTable, ServesTheRealStartupPageAndLogo) {
  const auto origin = std::string(build::app_scheme) + "://localhost";
  const Response page = resolve_app_request(origin, origin, origin, lookup);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_EQ(as_string(page.body), read_file(kPages / "index.html"));
  const Response logo = resolve_app_request(origin + "/logo.png", origin, origin, lookup);
  EXPECT_EQ(logo.header("Content-Type"), "image/png");
  EXPECT_EQ(as_string(logo.body), read_file(kPages / "logo.png"));
}

TEST(AssetTable, RecordsAHashForEachScriptGuardFirst) {
  const auto hashes = script_hashes();
  ASSERT_EQ(hashes.size(), 2u);
  for (const auto& h : hashes) {
    // 53 is 8 characters for the opening quote and "sha256-", 44 for the Base64 text of a 32-byte
    // digest, and 1 for the closing quote. 32 bytes leave a last group of two, hence the single
    // "=" at the end.
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
  }
  // sha256 of the guard, computed by the reference tool.
  const std::string command =
      "openssl dgst -sha256 -binary '" + (kPages / "offline.js").string() + "' | openssl base64 -A";
  // A popen stream must be closed with pclose; as the deleter it also runs when the ASSERT below
  // leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[128] = {};
  // With -A the Base64 text comes on one line without a line break, so one fgets reads it whole
  // and nothing has to be trimmed before comparing.
  ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe.get()), nullptr);
  EXPECT_EQ(hashes[0], "'sha256-" + std::string(buffer) + "'");
}

TEST(Decompress, TreatsBrokenStreamsAsAbsent) {
  const auto& entry = asset_entries().front();
  // One byte short: the decoder must answer nullopt, not the part it could decode.
  std::vector<unsigned char> cut(entry.stored.begin(), entry.stored.end() - 1);
  EXPECT_EQ(decompress(cut), std::nullopt);
  std::vector<unsigned char> garbage(5000, 0xAB);
  EXPECT_EQ(decompress(garbage), std::nullopt);
  EXPECT_EQ(decompress({}), std::nullopt);
  EXPECT_EQ(lookup("/nope"), std::nullopt);
  EXPECT_EQ(lookup("/INDEX.HTML"), std::nullopt);
}

}  // namespace
}  // namespace dorvi::assets
