#include "minisign_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "updates/text_codecs.h"

namespace dorvi::updates::testing_support {
namespace {

// Runs minisign with an argument vector (no shell), stdin from /dev/null, and returns
// its exit status.
int run_minisign(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("minisign"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    execv("/usr/bin/minisign", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string base64_encode(const std::string& bytes) { return encode_base64(bytes); }

MinisignPeer::MinisignPeer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dorvi-minisign-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

MinisignPeer::~MinisignPeer() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string MinisignPeer::make_key(const std::string& name) {
  auto pub = dir_ / (name + ".pub");
  auto sec = dir_ / (name + ".sec");
  int rc = run_minisign({"-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()});
  EXPECT_EQ(rc, 0) << "minisign -G failed";
  return base64_encode(read_file(pub));
}

std::string MinisignPeer::sign(const std::string& key_name,
                               const std::vector<std::uint8_t>& package, SignMode mode,
                               const std::string& trusted_comment) {
  auto file = dir_ / ("package-" + std::to_string(++counter_));
  auto sig = dir_ / ("package-" + std::to_string(counter_) + ".minisig");
  write_file(file, std::string(package.begin(), package.end()));
  std::vector<std::string> args{"-S",         "-s",          (dir_ / (key_name + ".sec")).string(),
                                "-m",         file.string(), "-x",
                                sig.string(), "-t",          trusted_comment};
  if (mode == SignMode::Legacy) args.push_back("-l");
  int rc = run_minisign(args);
  EXPECT_EQ(rc, 0) << "minisign -S failed";
  last_signature_file_ = read_file(sig);
  return base64_encode(last_signature_file_);
}

}  // namespace dorvi::updates::testing_support
