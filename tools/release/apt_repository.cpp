/*
 * Adds .deb files to the pool of an APT repository folder and rebuilds its signed indexes over
 * everything in that pool. Facts read from each package decide its pool path, and
 * update_apt_repository copies the files there before it makes Packages, Release and the two
 * signatures in a staging folder. The signatures are verified there, and then the results are
 * renamed into dists. Two guard objects clean up on an early return: one takes this run's packages
 * out of the pool again, the other deletes the staging folder. The steps cannot be reordered,
 * since Release holds checksums of the indexes and the signatures cover Release.
 */
#include "tools/release/apt_repository.h"

#include <sstream>
#include <system_error>

#include "dorvi/build_settings.h"
#include "tools/release/release_files.h"
#include "tools/release/run_program.h"

namespace dorvi::tools {

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the six X's added after this prefix. The folder lies beside pool, not in it, so
// the index run over "pool" never sees staged files.
constexpr std::string_view kStagingPrefix = ".apt-repo-new-";

// Call this only for a run that failed: without a result it gives the launch error, otherwise it
// quotes the program's error output without looking at the status. The apt-utils hint depends on
// the launch error ending in "not found", so it is lost if run_program words that differently.
std::string apt_tool_failed(const std::string& program,
                            const std::expected<ProgramResult, std::string>& ran) {
  if (!ran) {
    return ran.error() + (ran.error().ends_with("not found") && program == "apt-ftparchive"
                              ? " (it comes with the Debian package apt-utils)"
                              : "");
  }
  return program + " failed: " + first_lines(ran->err);
}

// Removes the files this run added to the pool when the run fails, so that a later run
// does not list a package the operator never published.
class AddedToPool {
 public:
  // Runs on every early return, so it uses the error_code form of remove, which reports failure
  // without throwing. Only files are removed; pool folders made for them stay behind.
  ~AddedToPool() {
    std::error_code ignored;
    for (const fs::path& file : added_) fs::remove(file, ignored);
  }
  void added(fs::path file) { added_.push_back(std::move(file)); }
  // Forgetting the paths is what makes the copies permanent, since the destructor then has nothing
  // to delete.
  void keep() { added_.clear(); }

 private:
  std::vector<fs::path> added_;
};

// A folder beside the indexes, so that putting the new ones in place is a rename on one
// file system; removed with what it holds.
class Staging {
 public:
  static std::expected<Staging, std::string> make(const fs::path& top) {
    // mkdtemp writes the real name into this buffer, so it must be a writable string; afterwards
    // it holds the path that is returned. The folder gets mode 0700, which does not reach dists,
    // because only single files are moved out of it.
    std::string pattern = (top / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      return std::unexpected("cannot make a folder in " + top.string() + ": " +
                             std::error_code(errno, std::generic_category()).message());
    }
    return Staging(pattern);
  }
  // Emptying the source matters: its destructor runs too, and with the path still set it would
  // delete the folder that the new object owns.
  Staging(Staging&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }

 private:
  explicit Staging(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

// Leaves `to` with the bytes of `from`, or fails. An existing file is only compared and never
// overwritten; a missing one is copied and recorded in `added`.
std::expected<void, std::string> same_bytes_or_copy(const fs::path& from, const fs::path& to,
                                                    AddedToPool& added) {
  std::error_code ec;
  if (fs::exists(to, ec)) {
    auto old_bytes = read_whole_file(to);
    auto new_bytes = read_whole_file(from);
    if (!old_bytes) return std::unexpected(old_bytes.error());
    if (!new_bytes) return std::unexpected(new_bytes.error());
    // Running the command again with the same package succeeds here. The file is not recorded in
    // `added`, so a later failure does not delete a package that was in the pool before.
    if (*old_bytes == *new_bytes) return {};
    return std::unexpected(
        "the repository already holds " + to.filename().string() +
        " with other bytes; a published package never changes (apt would refuse its checksum "
        "on machines that read the earlier index), so build the release under a new version");
  }
  fs::create_directories(to.parent_path(), ec);
  if (ec) return std::unexpected("cannot make " + to.parent_path().string() + ": " + ec.message());
  // Built by appending: GCC 12 warns (-Wrestrict, falsely) on "literal" + std::string.
  std::string temp_name = ".";
  temp_name += to.filename().string();
  temp_name += ".part";
  const fs::path temp = to.parent_path() / temp_name;
  // The copy goes to a hidden ".part" name first, and overwrite_existing replaces one left by an
  // interrupted run. Mode 0644 lets a web server read the package whatever the source's mode was.
  // The rename stays within one folder, so the final name never shows a half-written file.
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(temp, fs::perms(0644), ec);
  if (!ec) fs::rename(temp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected("cannot copy " + from.string() + " into " + to.parent_path().string() +
                           ": " + ec.message());
  }
  // Recorded only once the rename has succeeded, so the guard deletes nothing but files this run
  // put there.
  added.added(to);
  return {};
}

// Collects the version of each package in the order of the index. "Version: " has 9 characters, so
// "Version: 1:2.0" gives "1:2.0", epoch included. Continuation lines start with a space, so text
// inside a description cannot match.
std::vector<std::string> versions_in(const std::string& packages) {
  std::vector<std::string> versions;
  std::istringstream lines(packages);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("Version: ")) versions.push_back(line.substr(9));
  }
  return versions;
}

std::expected<void, std::string> put_in_place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (!ec) fs::rename(from, to, ec);
  if (ec) return std::unexpected("cannot write " + to.string() + ": " + ec.message());
  return {};
}

}  // namespace

std::expected<DebFacts, std::string> read_deb_facts(const fs::path& deb) {
  // The doubled backslashes pass a literal \n to dpkg-deb, which turns it into a line break, so
  // each field comes out on its own line. The "--" keeps a file name that starts with a dash from
  // being read as an option.
  auto ran =
      run_program(ProgramRun({"dpkg-deb", "--show", "--showformat",
                              "${Package}\\n${Version}\\n${Architecture}\\n", "--", deb.string()}));
  if (!ran) return std::unexpected(ran.error());
  if (ran->status != 0) {
    return std::unexpected(deb.string() + " is no Debian package: " + first_lines(ran->err, 2));
  }
  std::istringstream lines(ran->out);
  DebFacts facts;
  facts.file = deb;
  std::getline(lines, facts.package);
  std::getline(lines, facts.version);
  std::getline(lines, facts.architecture);
  // A line that is missing or blank leaves its string empty, so this one test covers both. Later
  // code builds file names from all three fields.
  if (facts.package.empty() || facts.version.empty() || facts.architecture.empty()) {
    return std::unexpected(deb.string() + " names no package, version or architecture");
  }
  return facts;
}

fs::path pool_path(const DebFacts& deb) {
  // The file name drops an epoch ("1:2.0" becomes "2.0"), as Debian's archives do.
  const auto colon = deb.version.find(':');
  // Package "dorvi", version "1:2.0" and architecture "amd64" give
  // pool/main/d/dorvi/dorvi_2.0_amd64.deb. Versions that differ only in their epoch share a path,
  // so the second is refused unless its bytes are the same.
  const std::string version =
      colon == std::string::npos ? deb.version : deb.version.substr(colon + 1);
  return fs::path("pool") / kAptComponent / deb.package.substr(0, 1) / deb.package /
         (deb.package + "_" + version + "_" + deb.architecture + ".deb");
}

std::expected<AptRepositoryResult, std::string> update_apt_repository(
    const fs::path& top, std::span<const DebFacts> debs, const SigningKey& key) {
  std::error_code ec;
  fs::create_directories(top, ec);
  if (ec) return std::unexpected("cannot make " + top.string() + ": " + ec.message());

  // Every package is checked against the pool before any is copied.
  for (const DebFacts& deb : debs) {
    const fs::path target = top / pool_path(deb);
    // Skipping absent targets means the call below can only compare, never copy, so `none` stays
    // empty. A conflict in the last package is thus found before the first one is copied.
    if (!fs::exists(target, ec)) continue;
    AddedToPool none;
    if (auto same = same_bytes_or_copy(deb.file, target, none); !same)
      return std::unexpected(same.error());
  }
  // From here until keep(), any return takes this run's copies out of the pool again. If the third
  // copy fails, the first two go as well.
  AddedToPool added;
  for (const DebFacts& deb : debs) {
    if (auto copied = same_bytes_or_copy(deb.file, top / pool_path(deb), added); !copied)
      return std::unexpected(copied.error());
  }

  auto staging = Staging::make(top);
  if (!staging) return std::unexpected(staging.error());
  // These relative paths are used under the staging folder and again under `top`, so the staged
  // tree mirrors the published one and each file keeps its place when moved.
  const fs::path suite = fs::path("dists") / kAptSuite;
  const fs::path binary = fs::path(kAptComponent) / ("binary-" + std::string(kAptArchitecture));
  const fs::path staged_suite = staging->dir() / suite;
  fs::create_directories(staged_suite / binary, ec);
  if (ec) return std::unexpected("cannot make " + staged_suite.string() + ": " + ec.message());

  // The index of the whole pool, with each package's path relative to the top.
  auto packages = run_program(ProgramRun({"apt-ftparchive", "packages", "pool"}).in(top));
  if (!packages || packages->status != 0)
    return std::unexpected(apt_tool_failed("apt-ftparchive", packages));
  const auto versions = versions_in(packages->out);
  // Stops before an index that offers nothing is signed and replaces the current one. With an
  // empty `debs` the function still re-indexes and signs a pool that has packages.
  if (versions.empty()) return std::unexpected("apt-ftparchive found no package in the pool");
  if (auto written = write_file_atomically(staged_suite / binary / "Packages", packages->out);
      !written)
    return std::unexpected(written.error());
  // -c writes to the output file and leaves Packages in place, since both forms are published. -n
  // leaves out the name and time, so they do not alter the compressed bytes.
  auto gzipped = run_program(ProgramRun({"gzip", "-9", "-n", "-c", "Packages"})
                                 .in(staged_suite / binary)
                                 .output_to(staged_suite / binary / "Packages.gz"));
  if (!gzipped || gzipped->status != 0) return std::unexpected(apt_tool_failed("gzip", gzipped));

  const std::string product(build::product_name);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"Origin", product},
      {"Label", product},
      {"Suite", std::string(kAptSuite)},
      {"Codename", std::string(kAptSuite)},
      {"Architectures", std::string(kAptArchitecture)},
      {"Components", std::string(kAptComponent)},
      {"Description", product + " desktop app"},
  };
  // Each field becomes two arguments, such as "-o" and "APT::FTPArchive::Release::Suite=stable". A
  // product name with spaces stays within one argument.
  std::vector<std::string> release_argv = {"apt-ftparchive"};
  for (const auto& [name, value] : fields) {
    release_argv.push_back("-o");
    release_argv.push_back("APT::FTPArchive::Release::" + name + "=" + value);
  }
  // Running on "." inside the staged suite makes the listed paths relative to it, such as
  // main/binary-amd64/Packages. Both index files must exist by now to be listed. Release is
  // written from the captured output afterwards, so it is not among the files being hashed.
  release_argv.insert(release_argv.end(), {"release", "."});
  auto release = run_program(ProgramRun(release_argv).in(staged_suite));
  if (!release || release->status != 0)
    return std::unexpected(apt_tool_failed("apt-ftparchive", release));
  if (auto written = write_file_atomically(staged_suite / "Release", release->out); !written)
    return std::unexpected(written.error());

  // InRelease holds the text and its signature together, while Release.gpg is only the signature
  // for the separate Release. Both are made from the same file, which must not change after this
  // point.
  if (auto signed_inline = key.clearsign(staged_suite / "Release", staged_suite / "InRelease");
      !signed_inline)
    return std::unexpected(signed_inline.error());
  if (auto detached = key.detach_sign(staged_suite / "Release", staged_suite / "Release.gpg");
      !detached)
    return std::unexpected(detached.error());
  // What apt will check, checked here with the public half alone.
  const fs::path keyring = staging->dir() / "signing-key.gpg";
  // The keyring lies outside the staged suite and is not in the list of files to move, so it goes
  // away with the staging folder.
  if (auto exported = key.export_public(keyring); !exported)
    return std::unexpected(exported.error());
  if (auto verified = verify_with_keyring(keyring, staged_suite / "InRelease"); !verified)
    return std::unexpected(verified.error());
  if (auto verified =
          verify_with_keyring(keyring, staged_suite / "Release", staged_suite / "Release.gpg");
      !verified)
    return std::unexpected(verified.error());

  // The indexes before the files that name their checksums, InRelease (which apt reads
  // first) last, so a reader of the folder never meets a signature over indexes that are not
  // there yet.
  for (const fs::path& file : {binary / "Packages", binary / "Packages.gz", fs::path("Release"),
                               fs::path("Release.gpg"), fs::path("InRelease")}) {
    if (auto moved = put_in_place(staged_suite / file, top / suite / file); !moved)
      return std::unexpected(moved.error());
  }
  // Must come after the last move: the indexes now in place list these packages, and without this
  // call the guard would delete them on return.
  added.keep();
  return AptRepositoryResult{versions};
}

}  // namespace dorvi::tools
