#include "platform/gtk/cookie_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>

#include "base/c_deleter.h"
#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kCookieFile = "cookies.sqlite";

using Database = base::CHandle<sqlite3, sqlite3_close>;

std::string sqlite_error(sqlite3* db, int code) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

void set_store(WebKitNetworkSession* session, const std::string& path) {
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                               path.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

// Why a store cannot be used: a damaged file can be moved aside and a new store started, a
// folder that refuses writes (read-only, full) cannot be helped.
enum class StoreProblem { Damaged, Unusable };

struct StoreError {
  StoreProblem problem;
  std::string message;
};

bool is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The file exists, belongs to the user alone, and is a database the engine can write: it
// must read every page (a damaged file fails here, not later in the network process, which
// would only warn at every cookie) and write a journal beside it (which a read-only folder
// refuses). The test write is rolled back.
std::expected<void, StoreError> check_store(const std::string& folder, const std::string& path) {
  const auto unusable = [](std::string message) {
    return std::unexpected(StoreError{StoreProblem::Unusable, std::move(message)});
  };
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return unusable(std::strerror(errno));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unusable(std::strerror(errno));
  // An older file may have been made with the default mode; cookies are secrets.
  struct stat info{};
  const bool narrowed =
      fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || fchmod(fd, 0600) == 0);
  const int saved = errno;
  close(fd);
  if (!narrowed) return unusable(std::strerror(saved));

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK)
    return std::unexpected(
        StoreError{is_damage(opened) ? StoreProblem::Damaged : StoreProblem::Unusable,
                   sqlite_error(db.get(), opened)});
  // A running instance may be writing a cookie this moment.
  sqlite3_busy_timeout(db.get(), 2000);
  sqlite3_stmt* check = nullptr;
  int status = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &check, nullptr);
  std::string verdict;
  bool damaged = false;
  if (status == SQLITE_OK && (status = sqlite3_step(check)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(check, 0);
    verdict = text ? reinterpret_cast<const char*>(text) : "";
    damaged = verdict != "ok";  // the check ran and found damage
  } else {
    verdict = sqlite_error(db.get(), status);
    damaged = is_damage(sqlite3_extended_errcode(db.get()));
  }
  sqlite3_finalize(check);
  if (verdict != "ok")
    return std::unexpected(
        StoreError{damaged ? StoreProblem::Damaged : StoreProblem::Unusable, verdict});
  status = sqlite3_exec(db.get(), "BEGIN IMMEDIATE; CREATE TABLE dorvi_write_check (x); ROLLBACK;",
                        nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) {
    std::string message = sqlite_error(db.get(), status);
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return unusable(std::move(message));
  }
  return {};
}

// Moves a damaged store, and the journal files SQLite may keep beside it, out of the way under
// one new name, so a new store can start and the old one is kept for whoever wants to look.
// The new name of the store, or the reason it could not be moved.
std::expected<std::string, std::string> move_aside(const std::string& path) {
  const base::CHandle<GDateTime, g_date_time_unref> now(g_date_time_new_now_local());
  GCharPtr stamp(now ? g_date_time_format(now.get(), "%Y%m%d-%H%M%S") : nullptr);
  const std::string aside = path + ".damaged-" + (stamp ? stamp.get() : "unknown");
  // The journals first: a journal left behind would be rolled into the new store.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string from = path + suffix;
    if (rename(from.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT)
      return std::unexpected(std::strerror(errno));
  }
  if (rename(path.c_str(), aside.c_str()) != 0) return std::unexpected(std::strerror(errno));
  return aside;
}

}  // namespace

void keep_cookies(WebKitNetworkSession* session) {
  WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(session);
  const char* folder = data ? webkit_website_data_manager_get_base_data_directory(data) : nullptr;
  if (!folder) return;  // an ephemeral session keeps nothing anyway
  const std::string path = std::string(folder) + "/" + kCookieFile;
  auto usable = check_store(folder, path);
  if (!usable && usable.error().problem == StoreProblem::Damaged) {
    // A damaged store would otherwise keep every later run from remembering a sign-in.
    auto aside = move_aside(path);
    if (aside) {
      std::fprintf(stderr,
                   "The cookie store %s was damaged (%s); it was moved to %s and a new "
                   "one started\n",
                   path.c_str(), usable.error().message.c_str(), aside->c_str());
      usable = check_store(folder, path);
      if (usable) return set_store(session, path);
    }
  }
  if (!usable) {
    std::fprintf(stderr, "Cookies are kept in memory only, %s cannot be used: %s\n", path.c_str(),
                 usable.error().message.c_str());
    return;
  }
  set_store(session, path);
}

}  // namespace dorvi::platform::gtk
