/*
 * Builds the script that calls one function of the page's download object with a name and a path.
 * Both go through json_string_literal, so a quotation mark or backslash in a file name cannot end
 * the literal early.
 */
#include "downloads/page_report.h"

#include "downloads/file_name.h"
#include "downloads/text.h"

namespace dorvi::downloads {
namespace {

std::string_view function_name(Report report) {
  switch (report) {
    case Report::start:
      return "start";
    case Report::done:
      return "done";
    case Report::fail:
      return "fail";
  }
  return "fail";
}

}  // namespace

std::string notify_download_script(Report report, std::string_view name,
                                   std::optional<std::string_view> path) {
  // Built by appending: GCC 12 warns (-Wrestrict, falsely) on "literal" + std::string.
  std::string fallback_name(1, '"');
  // The fallback goes into the script as it stands, so it must carry its own quotation marks.
  fallback_name += fallback_file_name;
  fallback_name += '"';
  std::string script = "window.__dorviDownload&&window.__dorviDownload.";
  script += function_name(report);
  script += '(';
  script += json_string_literal(name, fallback_name);
  script += ',';
  script += path ? json_string_literal(*path, "null") : std::string("null");
  script += ')';
  return script;
}

}  // namespace dorvi::downloads
