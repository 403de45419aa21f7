#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dorvi::downloads {

// A path's text form: its bytes (file names on Linux are bytes, not text) through
// base::lossy_utf8, so the page and the native side agree on what a name looks like.
std::string path_text(const std::filesystem::path& path);

// The text as a JSON string literal, which is also a JavaScript string literal: quotation
// mark and backslash escaped, b t n f r for their control characters, \u00xx (lower-case
// hex) for the other characters below U+0020, everything else (the slash, U+007F, U+2028
// and all non-ASCII text) copied as UTF-8. Returns `fallback` if the text is not valid
// UTF-8, which path_text never produces.
std::string json_string_literal(std::string_view text, std::string_view fallback);

}  // namespace dorvi::downloads
