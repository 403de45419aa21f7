#include "downloads/text.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace dorvi::downloads {

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

std::string json_string_literal(std::string_view text, std::string_view fallback) {
  try {
    // ensure_ascii off keeps non-ASCII text as UTF-8; the strict error handler throws on
    // ill-formed input instead of writing something the page would misread.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::string(fallback);
  }
}

}  // namespace dorvi::downloads
