#include "downloads/fit_name.h"

namespace dorvi::downloads {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back up to the first byte of the character that would be cut.
  while (end > 0 && is_continuation_byte(text[end])) --end;
  return text.substr(0, end);
}

std::string fit_file_name(std::string_view stem, std::string_view suffix,
                          std::string_view extension, std::size_t max_bytes) {
  const std::size_t fixed = suffix.size() + extension.size();
  if (stem.size() + fixed <= max_bytes) {
    return std::string(stem).append(suffix).append(extension);
  }
  // Keep at least one byte of the stem beside the extension; otherwise the extension is not
  // a real one (a name of dots and a long tail) and the name is cut as a whole.
  if (fixed < max_bytes) {
    return std::string(utf8_prefix(stem, max_bytes - fixed)).append(suffix).append(extension);
  }
  const std::string joined = std::string(stem).append(extension);
  const std::string_view kept = utf8_prefix(joined, max_bytes - std::min(max_bytes, suffix.size()));
  return std::string(kept).append(suffix);
}

}  // namespace dorvi::downloads
