#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvi::downloads {

// The longest file name most Linux file systems accept, in bytes (ext4, btrfs, xfs, tmpfs).
inline constexpr std::size_t max_file_name_bytes = 255;

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 character. Any thread.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// `stem` + `suffix` + `extension` made to fit `max_bytes`: the stem is shortened to whole
// UTF-8 characters, so the numbering suffix and the extension survive. When even an empty
// stem leaves too little room (an absurdly long extension), the whole joined name is cut
// instead, as a name without an extension. Any thread.
std::string fit_file_name(std::string_view stem, std::string_view suffix,
                          std::string_view extension, std::size_t max_bytes);

}  // namespace dorvi::downloads
