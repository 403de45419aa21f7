#include "updates/install/privileged_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "updates/install/bundle.h"
#include "updates/install/deb_package.h"
#include "updates/install/extract_package.h"
#include "updates/install/removal_guard.h"
#include "updates/install/swap.h"
#include "updates/manifest/semver.h"
#include "updates/protocol/transfer_limits.h"
#include "updates/verification/mapped_file.h"
#include "updates/verification/verify.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagedPackage = "package.tar.gz";
constexpr std::string_view kStagedBundle = "bundle";
constexpr std::string_view kStagedPrevious = "current_app";
// A base64 minisign signature is well under a kilobyte; anything far larger is not one.
constexpr std::size_t kMaxSignatureSize = 64 * 1024;

std::error_code last_error() { return {errno, std::system_category()}; }

InstallError refused(std::string_view why) {
  return {InstallErrorKind::MoveFailed, std::string(why)};
}

// The descriptor of a file the user named, opened without following a final symbolic link
// and without blocking on a FIFO; only regular files are accepted.
class UserFile {
 public:
  explicit UserFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
  ~UserFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  bool is_regular() const {
    struct stat st{};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }
  std::uint64_t size() const {
    struct stat st{};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string too_large(std::uint64_t limit) {
  return "the package is larger than " + std::to_string(limit) + " bytes";
}

// Copies the user's package into root's staging folder. Nothing larger than an update can be
// is copied: the user could otherwise fill root's file system (a sparse file costs the user
// nothing), and the file is judged both before the copy and while it is read, as it may grow.
std::expected<void, InstallError> copy_user_file(const fs::path& from, const fs::path& to) {
  UserFile in(from);
  if (!in.is_regular())
    return std::unexpected(refused("the package is not a regular file: " + from.string()));
  if (in.size() > kMaxPackageBytes) return std::unexpected(refused(too_large(kMaxPackageBytes)));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0)
    return std::unexpected(file_system_error("Cannot create", to.string(), last_error()));
  std::array<char, 1 << 16> block{};
  std::error_code ec;
  std::uint64_t copied = 0;
  bool grew_too_large = false;
  for (;;) {
    const ssize_t n = ::read(in.fd(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = last_error();
      break;
    }
    if (n == 0) break;
    copied += static_cast<std::uint64_t>(n);
    if (copied > kMaxPackageBytes) {
      grew_too_large = true;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, block.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ec = last_error();
        break;
      }
      done += w;
    }
    if (ec) break;
  }
  if (::close(out) != 0 && !ec) ec = last_error();
  if (grew_too_large) {
    ::unlink(to.c_str());
    return std::unexpected(refused(too_large(kMaxPackageBytes)));
  }
  if (ec) return std::unexpected(file_system_error("Cannot copy the package to", to.string(), ec));
  return {};
}

std::expected<std::string, InstallError> read_user_signature(const fs::path& path) {
  UserFile in(path);
  if (!in.is_regular())
    return std::unexpected(refused("the signature is not a regular file: " + path.string()));
  std::string text(kMaxSignatureSize + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(in.fd(), text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return std::unexpected(file_system_error("Cannot read", path.string(), last_error()));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxSignatureSize) return std::unexpected(refused("the signature file is too large"));
  text.resize(size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The folder that holds the bundle must be root's alone: the staging folder lives in it,
// and anyone who may write there could rename the staging folder and put their own in its
// place between the helper's steps.
bool writable_only_by_us(const fs::path& dir) {
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool is_plain_directory(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives every entry of the unpacked tree the owner of the bundle it replaces, without
// following links.
std::expected<void, InstallError> give_owner(const fs::path& root, uid_t uid, gid_t gid) {
  if (::lchown(root.c_str(), uid, gid) != 0)
    return std::unexpected(
        file_system_error("Cannot change the owner of", root.string(), last_error()));
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (::lchown(it->path().c_str(), uid, gid) != 0)
      return std::unexpected(
          file_system_error("Cannot change the owner of", it->path().string(), last_error()));
  }
  if (ec) return std::unexpected(file_system_error("Cannot walk", root.string(), ec));
  return {};
}

std::expected<void, InstallError> check_request(const PrivilegedRequest& request,
                                                const InstalledTrust& trust) {
  for (const fs::path* p : {&request.installed, &request.package_file, &request.signature_file}) {
    if (!p->is_absolute() || p->lexically_normal() != *p || !p->has_filename())
      return std::unexpected(refused("not a plain absolute path: " + p->string()));
  }
  if (!is_plain_directory(request.installed) ||
      !is_linux_bundle(request.installed, trust.identifier))
    return std::unexpected(not_a_bundle_error("The install location", request.installed.string()));
  // The staging folder is made beside the bundle, and the swap renames within that folder:
  // it, and every folder above it, must be beyond the reach of other users, by the same
  // rule the app applies before it asks for the password.
  if (!writable_only_by_us(request.installed.parent_path()) ||
      !only_owner_can_change(request.installed.parent_path().parent_path(), ::geteuid()))
    return std::unexpected(
        refused("others may change a folder above " + request.installed.string()));
  // Only a newer version: a signed package of an older release must not come back.
  const auto offered = parse_semver(strip_leading_v(request.version));
  const auto installed = parse_semver(strip_leading_v(trust.version));
  if (!offered || !installed || compare(*installed, *offered) != std::strong_ordering::less)
    return std::unexpected(refused("version " + request.version +
                                   " is not newer than the installed " +
                                   std::string(trust.version)));
  return {};
}

}  // namespace

std::expected<void, InstallError> privileged_install(const PrivilegedRequest& request,
                                                     const InstalledTrust& trust, FileOps& files) {
  if (auto ok = check_request(request, trust); !ok) return ok;
  struct stat owner{};
  if (::lstat(request.installed.c_str(), &owner) != 0)
    return std::unexpected(
        file_system_error("Cannot read the owner of", request.installed.string(), last_error()));

  remove_stale_staging(files, request.installed);
  auto made = files.make_temp_dir(request.installed.parent_path(), extraction_prefix());
  if (!made)
    return std::unexpected(file_system_error(
        "Cannot create a directory in", request.installed.parent_path().string(), made.error()));
  // Kept only when it holds the previous application that could not be put back.
  RemovalGuard staging(files, *made);

  // From here on only root's copies are read.
  const fs::path package_copy = staging.path() / kStagedPackage;
  if (auto copied = copy_user_file(request.package_file, package_copy); !copied) return copied;
  auto signature = read_user_signature(request.signature_file);
  if (!signature) return std::unexpected(signature.error());
  auto package = MappedFile::open(package_copy);
  if (!package)
    return std::unexpected(file_system_error("Cannot map the package copy", package.error(), {}));

  const auto bytes = package->bytes();
  const VerifyRequest verify{
      .package = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
      .signature_base64 = *signature,
      .public_key_base64 = trust.public_keys,
      .announced_version = request.version,
      // The root side always insists on the signed version: the version is an argument
      // anyone may choose, so only the signature may vouch for it.
      .require_signed_version = true,
      .package_digest = std::nullopt,
  };
  if (auto verified = verify_package(verify); !verified)
    return std::unexpected(refused("the package failed verification: " + verified.error().message));
  // An installation that dpkg made is updated by dpkg, so that its database stays right.
  if (is_deb_bundle(request.installed))
    return install_deb(package_copy, request.version, staging.path());

  const fs::path unpacked = staging.path() / kStagedBundle;
  if (::mkdir(unpacked.c_str(), 0700) != 0)
    return std::unexpected(file_system_error("Cannot create", unpacked.string(), last_error()));
  if (auto extracted = extract_package(bytes, unpacked); !extracted) return extracted;
  if (!is_linux_bundle(unpacked, trust.identifier))
    return std::unexpected(
        not_a_bundle_error("The update package", "it lacks the bundle marker of this application"));
  if (auto owned = give_owner(unpacked, owner.st_uid, owner.st_gid); !owned) return owned;
  files.checkpoint("unpacked");

  auto swapped =
      swap_into_place(files, unpacked, request.installed, staging.path() / kStagedPrevious);
  if (!swapped) {
    if (swapped.error().previous_kept_at) staging.keep();
    return std::unexpected(swapped.error().error);
  }
  files.checkpoint("swapped");
  files.touch(request.installed);
  return {};
}

}  // namespace dorvi::updates::install
