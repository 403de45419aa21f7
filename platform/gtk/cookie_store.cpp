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

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kCookieFile = "cookies.sqlite";

using Database = base::CHandle<sqlite3, sqlite3_close>;

std::string sqlite_error(sqlite3* db, int code) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

// The file exists, belongs to the user alone, and is a database the engine can write: it
// must read every page (a damaged file fails here, not later in the network process, which
// would only warn at every cookie) and write a journal beside it (which a read-only folder
// refuses). The test write is rolled back.
std::expected<void, std::string> check_store(const std::string& folder, const std::string& path) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::unexpected(std::strerror(errno));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  // An older file may have been made with the default mode; cookies are secrets.
  struct stat info{};
  const bool narrowed =
      fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || fchmod(fd, 0600) == 0);
  const int saved = errno;
  close(fd);
  if (!narrowed) return std::unexpected(std::strerror(saved));

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK) return std::unexpected(sqlite_error(db.get(), opened));
  // A running instance may be writing a cookie this moment.
  sqlite3_busy_timeout(db.get(), 2000);
  sqlite3_stmt* check = nullptr;
  int status = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &check, nullptr);
  std::string verdict;
  if (status == SQLITE_OK && sqlite3_step(check) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(check, 0);
    verdict = text ? reinterpret_cast<const char*>(text) : "";
  } else {
    verdict = sqlite_error(db.get(), status);
  }
  sqlite3_finalize(check);
  if (verdict != "ok") return std::unexpected(verdict);
  status = sqlite3_exec(db.get(), "BEGIN IMMEDIATE; CREATE TABLE dorvi_write_check (x); ROLLBACK;",
                        nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) {
    std::string message = sqlite_error(db.get(), status);
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace

void keep_cookies(WebKitNetworkSession* session) {
  WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(session);
  const char* folder = data ? webkit_website_data_manager_get_base_data_directory(data) : nullptr;
  if (!folder) return;  // an ephemeral session keeps nothing anyway
  const std::string path = std::string(folder) + "/" + kCookieFile;
  if (auto usable = check_store(folder, path); !usable) {
    std::fprintf(stderr, "Cookies are kept in memory only, %s cannot be used: %s\n", path.c_str(),
                 usable.error().c_str());
    return;
  }
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                               path.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace dorvi::platform::gtk
