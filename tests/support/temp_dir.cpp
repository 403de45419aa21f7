#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace dorvi::test_support {

namespace fs = std::filesystem;

TempDir::TempDir(const fs::path& parent) {
  std::string pattern = (parent / "dorvi-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp in " + parent.string());
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  // Something the test left cannot be removed as it is: make the tree writable again (and,
  // where the test made files immutable, mutable), then try once more. The path is ours,
  // made by mkdtemp, so it needs no quoting beyond the single quotes.
  const std::string quoted = "'" + path_.string() + "'";
  (void)std::system(
      ("chattr -R -i " + quoted + " 2>/dev/null; chmod -R u+rwx " + quoted + " 2>/dev/null")
          .c_str());
  fs::remove_all(path_, ec);
}

}  // namespace dorvi::test_support
