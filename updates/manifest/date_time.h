#pragma once

// RFC 3339 date-times with a UTC offset, as the manifest's "pub_date" carries them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dorvi::updates {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC

  bool operator==(const DateTime&) const = default;

  // RFC 3339 text; "Z" for a zero offset, fractional seconds only when present.
  std::string to_string() const;
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)". The error is a short text
// naming the component that failed.
std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

}  // namespace dorvi::updates
