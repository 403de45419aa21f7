#include "updates/install/extract_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include "updates/install/archive_handles.h"
#include "updates/install/entry_paths.h"

namespace dorvi::updates::install {

namespace fs = std::filesystem;

namespace {

// libarchive's own guards on top of the checks below: no "..", no extraction through a
// symbolic link. ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS cannot be used: every target is
// rewritten to an absolute path below the canonical extraction directory (changing the
// working directory instead would affect every thread of the process). The archive's own
// absolute paths are refused before libarchive sees them. PERM applies the permission bits
// exactly as given (set-id and sticky bits are masked off beforehand); owners are never
// restored.
constexpr int kWriteFlags = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                            ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME;

constexpr mode_t kDefaultBundleMode = 0755;
// Read and execute bits as packed, but never group or other write: an installed app that
// others may change would run their code the next time the user starts it.
constexpr mode_t kAllowedPermissions = 0755;

std::string archive_message(archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string(fallback);
}

bool is_gzip_compressed(archive* a) {
  for (int i = 0; i < archive_filter_count(a); ++i) {
    if (archive_filter_code(a, i) == ARCHIVE_FILTER_GZIP) return true;
  }
  return false;
}

std::optional<std::string> entry_text(const char* mbs, const char* utf8) {
  if (mbs != nullptr) return std::string(mbs);
  if (utf8 != nullptr) return std::string(utf8);
  return std::nullopt;
}

bool is_device_fifo_or_socket(mode_t type) {
  return type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK;
}

class Extractor {
 public:
  explicit Extractor(fs::path root) : root_(std::move(root)) {}

  std::expected<void, InstallError> run(std::span<const std::byte> package) {
    ArchiveReader reader(archive_read_new());
    ArchiveDiskWriter writer(archive_write_disk_new());
    if (!reader || !writer)
      return std::unexpected(archive_error("Cannot create the archive reader"));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_write_disk_set_options(writer.get(), kWriteFlags);
    if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
      return std::unexpected(
          archive_error(archive_message(reader.get(), "Cannot read the update package")));
    }

    for (bool first = true;; first = false) {
      archive_entry* entry = nullptr;
      int r = archive_read_next_header(reader.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        return std::unexpected(
            archive_error(archive_message(reader.get(), "Cannot read the update package")));
      }
      if (first && !is_gzip_compressed(reader.get())) {
        return std::unexpected(archive_error("The update package is not gzip-compressed"));
      }
      if (auto done = unpack(reader.get(), writer.get(), entry); !done) return done;
    }
    // Closing applies the directories' deferred permissions and times.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
      return std::unexpected(
          archive_error(archive_message(writer.get(), "Cannot finish unpacking")));
    }
    if (auto link = find_link_leaving_root(root_)) {
      return std::unexpected(
          unsafe_entry_error(*link, "symbolic link resolves outside the package"));
    }
    if (::chmod(root_.c_str(), bundle_mode_.value_or(kDefaultBundleMode)) != 0) {
      return std::unexpected(file_system_error("Cannot set permissions of", root_.string(),
                                               {errno, std::system_category()}));
    }
    return {};
  }

 private:
  std::expected<void, InstallError> unpack(archive* reader, archive* writer, archive_entry* entry) {
    auto path = entry_text(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry));
    if (!path) return std::unexpected(archive_error("Cannot read the path of a package entry"));
    auto components = bundle_relative_components(*path);
    if (!components) return std::unexpected(unsafe_entry_error(*path, components.error()));
    if (auto outside = check_top_level(*path); !outside) return outside;

    const mode_t type = archive_entry_filetype(entry);
    const auto hardlink =
        entry_text(archive_entry_hardlink(entry), archive_entry_hardlink_utf8(entry));
    if (is_device_fifo_or_socket(type) ||
        (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      return std::unexpected(
          unsafe_entry_error(*path, "devices, FIFOs and sockets are not allowed"));
    }
    if (components->empty()) {
      // The bundle directory itself: it becomes the extraction directory, which takes its
      // permission bits at the end. A file or link in its place is no bundle.
      if (type != AE_IFDIR || hardlink)
        return std::unexpected(unsafe_entry_error(*path, "the top-level entry is not a folder"));
      // The first entry of the folder decides; a repeated one ("Dorvi//") cannot change it.
      if (!bundle_mode_) bundle_mode_ = archive_entry_perm(entry) & kAllowedPermissions;
      archive_read_data_skip(reader);
      return {};
    }
    if (path_passes_through_symlink(root_, *components)) {
      return std::unexpected(
          unsafe_entry_error(*path, "it would be written through a symbolic link"));
    }

    if (hardlink) {
      auto target = hardlink_target(*path, *hardlink);
      if (!target) return std::unexpected(target.error());
      archive_entry_set_hardlink(entry, target->c_str());
    } else if (type == AE_IFLNK) {
      auto text = entry_text(archive_entry_symlink(entry), archive_entry_symlink_utf8(entry));
      if (!text || !symlink_text_stays_inside(*components, *text)) {
        return std::unexpected(
            unsafe_entry_error(*path, "symbolic link points outside the package"));
      }
    }

    archive_entry_set_pathname(entry, join_components(root_, *components).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kAllowedPermissions);

    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
      return std::unexpected(archive_error(archive_message(writer, "Cannot unpack " + *path)));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader, writer, *path); !copied) return copied;
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
      return std::unexpected(archive_error(archive_message(writer, "Cannot unpack " + *path)));
    }
    return {};
  }

  // Every entry lies in the folder named by the first one; a second top-level folder
  // would otherwise be merged into the bundle.
  std::expected<void, InstallError> check_top_level(const std::string& path) {
    std::string top = top_level_name(path);
    if (!top_)
      top_ = std::move(top);
    else if (top != *top_)
      return std::unexpected(
          unsafe_entry_error(path, "it lies outside the package's one top-level folder"));
    return {};
  }

  // A hard link may only join a regular file that this package already unpacked.
  std::expected<fs::path, InstallError> hardlink_target(const std::string& path,
                                                        const std::string& link_text) {
    if (top_level_name(link_text) != top_.value_or(""))
      return std::unexpected(unsafe_entry_error(path, "hard link target is outside the bundle"));
    auto components = bundle_relative_components(link_text);
    if (!components)
      return std::unexpected(unsafe_entry_error(path, "hard link target: " + components.error()));
    if (components->empty())
      return std::unexpected(unsafe_entry_error(path, "hard link target is outside the bundle"));
    PathComponents with_leaf = *components;
    with_leaf.emplace_back("-");  // so that the target's own last component is checked as well
    fs::path target = join_components(root_, *components);
    struct stat st{};
    if (path_passes_through_symlink(root_, with_leaf) || ::lstat(target.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      return std::unexpected(
          unsafe_entry_error(path, "hard link target is not a file unpacked from the package"));
    }
    return target;
  }

  static std::expected<void, InstallError> copy_data(archive* reader, archive* writer,
                                                     const std::string& path) {
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r = archive_read_data_block(reader, &block, &size, &offset);
      if (r == ARCHIVE_EOF) return {};
      if (r < ARCHIVE_WARN) {
        return std::unexpected(archive_error(archive_message(reader, "Cannot read " + path)));
      }
      if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
        return std::unexpected(archive_error(archive_message(writer, "Cannot write " + path)));
      }
    }
  }

  fs::path root_;
  std::optional<mode_t> bundle_mode_;
  std::optional<std::string> top_;
};

}  // namespace

std::expected<void, InstallError> extract_package(std::span<const std::byte> package,
                                                  const fs::path& destination) {
  std::error_code ec;
  fs::path root = fs::canonical(destination, ec);
  if (ec)
    return std::unexpected(
        file_system_error("Cannot open the extraction directory", destination.string(), ec));
  return Extractor(std::move(root)).run(package);
}

}  // namespace dorvi::updates::install
