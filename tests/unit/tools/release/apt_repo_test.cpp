// dorvi-release apt-repo as operators run it: real gpg keys, real .deb files made by
// dpkg-deb, the tool as a real process, and gpgv and apt itself as the judges of what it
// writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace dorvi::tools::testing {
namespace {

namespace fs = std::filesystem;
using namespace test_support;  // temporary folders, files and processes

constexpr const char* kTool = DORVI_RELEASE_TOOL;
const fs::path kSuite = "dists/stable";
const fs::path kBinary = "dists/stable/main/binary-amd64";
const fs::path kPool = "pool/main/d/dorvi";

// Every file under `top` with its bytes, to show that a refused run changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> files;
  if (!fs::exists(top)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const auto name = fs::relative(entry.path(), top).string();
    files[name] = entry.is_regular_file() ? read_file(entry.path()) : "<dir>";
  }
  return files;
}

std::string field(const std::string& paragraph, const std::string& name) {
  std::istringstream lines(paragraph);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
  }
  return {};
}

// An operator's gpg home with one signing key, and .deb files of the app's package.
class AptRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(home_.path() / "gnupg");
    fs::permissions(gnupg(), fs::perms::owner_all);
    fingerprint_ = make_key("Dorvi releases <releases@dorvi.test>");
  }

  void TearDown() override {
    (void)run_process({"gpgconf", "--kill", "gpg-agent"}, {{"GNUPGHOME", gnupg().string()}});
  }

  fs::path gnupg() const { return home_.path() / "gnupg"; }

  // A new ed25519 signing key without a passphrase; returns its fingerprint.
  std::string make_key(const std::string& user) {
    auto made = gpg({"--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"});
    EXPECT_EQ(made.status, 0) << made.err;
    auto listed = gpg({"--with-colons", "--list-secret-keys", "--", user});
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("fpr:")) return line.substr(12, 40);
    }
    ADD_FAILURE() << "no fingerprint for " << user << ":\n" << listed.out;
    return {};
  }

  ProcessResult gpg(std::vector<std::string> args) const {
    args.insert(args.begin(), {"gpg", "--batch", "--no-tty"});
    return run_process(args, {{"GNUPGHOME", gnupg().string()}});
  }

  ProcessResult apt_repo(std::vector<std::string> args) const {
    args.insert(args.begin(), {kTool, "apt-repo"});
    return run_process(args, {{"GNUPGHOME", gnupg().string()}});
  }

  // A .deb with the given control fields; `payload` makes packages of one version differ.
  fs::path make_deb(const std::string& version, const std::string& package = "dorvi",
                    const std::string& architecture = "amd64",
                    const std::string& payload = "bundle") {
    const fs::path tree = work_ / ("tree-" + package + "-" + version + "-" + architecture);
    fs::remove_all(tree);
    write_file(tree / "DEBIAN" / "control",
               "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + architecture +
                   "\nMaintainer: Dorvi <desktop@dorvi.test>\n" + "Description: test package\n");
    write_file(tree / "opt" / "dorvi.test.desktop" / "Dorvi" / "release.txt",
               version + " " + payload + "\n");
    const fs::path deb =
        work_ / (package + "_" + version + "_" + architecture + "-" + payload + ".deb");
    auto built =
        run_process({"dpkg-deb", "--root-owner-group", "--build", tree.string(), deb.string()});
    EXPECT_EQ(built.status, 0) << built.err;
    return deb;
  }

  // The public half of `fingerprint` as apt reads a Signed-By keyring.
  fs::path keyring(const std::string& fingerprint) {
    const fs::path file = work_ / (fingerprint + ".gpg");
    auto exported = gpg({"--export", "--output", file.string(), "--", fingerprint});
    EXPECT_EQ(exported.status, 0) << exported.err;
    return file;
  }

  // apt's own reading of the repository through a deb822 source like the one the package
  // installs, in private state folders: what `apt-cache madison dorvi` lists, or apt's error.
  ProcessResult apt_reads(const fs::path& signed_by) {
    const fs::path state = work_ / "apt";
    fs::remove_all(state);
    for (const char* dir : {"lists/partial", "cache/archives/partial", "sources"})
      fs::create_directories(state / dir);
    write_file(state / "sources" / "dorvi.sources",
               "Types: deb\nURIs: file://" + repo_.string() +
                   "\nSuites: stable\nComponents: main\nArchitectures: amd64\nSigned-By: " +
                   signed_by.string() + "\n");
    const std::vector<std::string> options = {
        "-o", "Dir::Etc::SourceList=/dev/null",
        "-o", "Dir::Etc::SourceParts=" + (state / "sources").string(),
        "-o", "Dir::State::Lists=" + (state / "lists").string(),
        "-o", "Dir::Cache=" + (state / "cache").string(),
        "-o", "Dir::State::status=/dev/null",
        "-o", "APT::Sandbox::User=root",
        "-o", "Debug::NoLocking=1"};
    std::vector<std::string> update = {"apt-get", "-q", "update"};
    update.insert(update.end(), options.begin(), options.end());
    auto updated = run_process(update);
    if (updated.status != 0 || updated.out.find("W: ") != std::string::npos || !updated.err.empty())
      return updated;
    std::vector<std::string> madison = {"apt-cache", "madison", "dorvi"};
    madison.insert(madison.end(), options.begin(), options.end());
    return run_process(madison);
  }

  TempDir home_;
  TempDir work_dir_;
  fs::path work_ = work_dir_.path();
  fs::path repo_ = work_dir_.path() / "repo";
  std::string fingerprint_;
};

TEST_F(AptRepoTest, EachReleaseIsAddedAndAptListsEveryVersionSignedByTheKey) {
  const auto first = make_deb("1.0.0");
  const auto second = make_deb("1.1.0~beta.1");
  auto made = apt_repo({"--key", fingerprint_, "--out", repo_.string(), first.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  made = apt_repo({"--out", repo_.string(), "--key", "releases@dorvi.test", second.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("lists dorvi 1.0.0, 1.1.0~beta.1"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find(fingerprint_), std::string::npos) << made.out;

  // The pool holds both packages byte for byte, the index names both with their paths.
  EXPECT_EQ(read_file(repo_ / kPool / "dorvi_1.0.0_amd64.deb"), read_file(first));
  EXPECT_EQ(read_file(repo_ / kPool / "dorvi_1.1.0~beta.1_amd64.deb"), read_file(second));
  const std::string packages = read_file(repo_ / kBinary / "Packages");
  EXPECT_NE(packages.find("Filename: pool/main/d/dorvi/dorvi_1.0.0_amd64.deb"), std::string::npos)
      << packages;
  auto gunzipped = run_process({"gzip", "-d", "-c", (repo_ / kBinary / "Packages.gz").string()});
  EXPECT_EQ(gunzipped.out, packages);

  // Release describes the suite and carries the checksums of both indexes.
  const std::string release = read_file(repo_ / kSuite / "Release");
  EXPECT_EQ(field(release, "Suite"), "stable");
  EXPECT_EQ(field(release, "Components"), "main");
  EXPECT_EQ(field(release, "Architectures"), "amd64");
  for (const char* index : {"Packages", "Packages.gz"}) {
    auto sum = run_process({"sha256sum", (repo_ / kBinary / index).string()});
    const std::string digest = sum.out.substr(0, 64);
    EXPECT_NE(release.find(digest), std::string::npos) << index << "\n" << release;
  }

  // Both signatures verify against the public half alone, as apt checks them.
  const auto public_key = keyring(fingerprint_);
  auto inline_signed = run_process(
      {"gpgv", "--keyring", public_key.string(), (repo_ / kSuite / "InRelease").string()});
  EXPECT_EQ(inline_signed.status, 0) << inline_signed.err;
  auto detached = run_process({"gpgv", "--keyring", public_key.string(),
                               (repo_ / kSuite / "Release.gpg").string(),
                               (repo_ / kSuite / "Release").string()});
  EXPECT_EQ(detached.status, 0) << detached.err;

  // apt reads it through a deb822 source and offers both versions.
  auto listed = apt_reads(public_key);
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("dorvi |      1.0.0 |"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("dorvi | 1.1.0~beta.1 |"), std::string::npos) << listed.out;

  // Adding the same package again changes no package and leaves apt reading the same list.
  made = apt_repo({"--key", fingerprint_, "--out", repo_.string(), first.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("lists dorvi 1.0.0, 1.1.0~beta.1"), std::string::npos) << made.out;
  // Nothing but the repository's own files is left at its top.
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(repo_)) top.push_back(entry.path().filename());
  std::ranges::sort(top);
  EXPECT_EQ(top, (std::vector<std::string>{"dists", "pool"}));
}

// apt refuses a repository whose signature is not by the key the source trusts.
TEST_F(AptRepoTest, AptRefusesTheRepositoryWithAnotherKeysKeyring) {
  const auto other = make_key("Someone else <else@dorvi.test>");
  auto made =
      apt_repo({"--key", fingerprint_, "--out", repo_.string(), make_deb("1.0.0").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  auto refused = apt_reads(keyring(other));
  // gpgv's word for it (apt 2.x) or sqv's (apt 3.x, Debian 13).
  const std::string said = refused.out + refused.err;
  EXPECT_TRUE(said.find("NO_PUBKEY") != std::string::npos ||
              said.find("Missing key") != std::string::npos)
      << said;
  EXPECT_EQ(refused.out.find("dorvi |"), std::string::npos) << refused.out;
}

// A key file (gpg --export-secret-keys) signs without entering the operator's keyring.
TEST_F(AptRepoTest, AKeyFileSignsWithoutChangingTheOperatorsKeyring) {
  const fs::path key_file = work_ / "release-key.asc";
  auto exported =
      gpg({"--armor", "--export-secret-keys", "--output", key_file.string(), "--", fingerprint_});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto public_key = keyring(fingerprint_);
  // The operator's own gpg home here is an empty one; the tool's temporary folders go to a
  // folder of this test's own.
  TempDir empty_home;
  TempDir temporary;
  fs::permissions(empty_home.path(), fs::perms::owner_all);
  const std::map<std::string, std::string> env = {{"GNUPGHOME", empty_home.path().string()},
                                                  {"TMPDIR", temporary.path().string()}};
  auto made = run_process({kTool, "apt-repo", "--key", key_file.string(), "--out", repo_.string(),
                           make_deb("1.0.0").string()},
                          env);
  ASSERT_EQ(made.status, 0) << made.err;
  auto verified = run_process(
      {"gpgv", "--keyring", public_key.string(), (repo_ / kSuite / "InRelease").string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  auto keys = run_process({"gpg", "--batch", "--list-secret-keys"}, env);
  EXPECT_EQ(keys.out, "");
  (void)run_process({"gpgconf", "--kill", "gpg-agent"}, env);
  // The temporary home the key was imported into is gone, its agent with it.
  EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// Each bad input: its status, a message that says what is wrong, and a repository that
// is exactly as it was (no package added, no index changed, nothing left over).
TEST_F(AptRepoTest, RefusedInputLeavesTheRepositoryAsItWas) {
  auto made =
      apt_repo({"--key", fingerprint_, "--out", repo_.string(), make_deb("1.0.0").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto before = snapshot(repo_);
  const fs::path public_only = work_ / "public.gpg";
  ASSERT_EQ(gpg({"--export", "--output", public_only.string(), "--", fingerprint_}).status, 0);
  write_file(work_ / "not-a.deb", "this is no Debian package\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string newer = make_deb("1.1.0").string();
  const std::vector<Case> cases = {
      {"another package",
       {"--key", fingerprint_, make_deb("1.1.0", "dorvi-tools").string()},
       1,
       "is the package 'dorvi-tools', not 'dorvi'"},
      {"another architecture",
       {"--key", fingerprint_, make_deb("1.1.0", "dorvi", "arm64").string()},
       1,
       "is built for arm64, not amd64"},
      {"a published version with other bytes",
       {"--key", fingerprint_, newer, make_deb("1.0.0", "dorvi", "amd64", "rebuilt").string()},
       1,
       "already holds dorvi_1.0.0_amd64.deb with other bytes"},
      {"one version twice",
       {"--key", fingerprint_, newer, make_deb("1.1.0", "dorvi", "amd64", "again").string()},
       1,
       "version 1.1.0 is given twice"},
      {"no Debian package",
       {"--key", fingerprint_, (work_ / "not-a.deb").string()},
       1,
       "is no Debian package"},
      {"unknown key",
       {"--key", "nobody@dorvi.test", newer},
       1,
       "gpg has no secret key nobody@dorvi.test"},
      {"a key file without a secret key",
       {"--key", public_only.string(), newer},
       1,
       "holds no secret key"},
      {"no package", {"--key", fingerprint_}, 2, "at least one .deb"},
      {"no key", {newer}, 2, "give --key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", repo_.string()});
    auto result = apt_repo(args);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
    EXPECT_EQ(snapshot(repo_), before) << c.name;
  }
}

}  // namespace
}  // namespace dorvi::tools::testing
