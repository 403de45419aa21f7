#pragma once

// Extra request headers, kept in the order they were set. Names compare without regard
// to case; setting a name again replaces its earlier value.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvi::updates {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

void set_header(HttpHeaders& headers, std::string_view name, std::string_view value);
bool has_header(const HttpHeaders& headers, std::string_view name);

// Header checks: a name must be an HTTP token; a value may hold visible characters,
// spaces and tabs but no CR, LF or NUL (which would smuggle extra header lines).
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

}  // namespace dorvi::updates
