/*
 * Converts between RFC 3339 text and DateTime, refusing dates and times that cannot exist. Parsing
 * moves a Cursor from left to right and returns at the first check that fails. Range checks come
 * right after the field they concern, except that second 60 also has to wait for the offset.
 * Printing gives one normal form, so the text may differ from what was parsed while the value
 * stays equal.
 */
#include "updates/manifest/date_time.h"

#include <cstdio>
#include <optional>

namespace dorvi::updates {
namespace {

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m in 1 to 12, since it indexes the table with m - 1; the parser checks the month before it
// calls this.
int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// A forward-only reading position in text it does not own, so the text must outlive it. The
// literal functions advance only on a match, which lets the parser try one alternative after
// another at the same place.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Reads exactly `digits` decimal digits.
  std::expected<int, std::string> number(int digits, std::string_view name) {
    int value = 0;
    for (int i = 0; i < digits; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
        return std::unexpected("the '" + std::string(name) + "' component could not be parsed");
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }

  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool literal_any(std::string_view set) {
    if (pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::optional<char> peek() const {
    return pos_ < text_.size() ? std::optional<char>(text_[pos_]) : std::nullopt;
  }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string invalid_literal(std::string_view what) {
  return "a character literal was not valid (" + std::string(what) + ")";
}
std::string out_of_range(std::string_view name) {
  return "the '" + std::string(name) + "' component is out of range";
}

}  // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  DateTime dt;
  // Copies a number into `out` only on success and passes the cursor's error on otherwise; the
  // range check is left to the caller.
  auto field = [&](int digits, std::string_view name,
                   int& out) -> std::expected<void, std::string> {
    auto v = in.number(digits, name);
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
  };
  if (auto r = field(4, "year", dt.year); !r) return std::unexpected(r.error());
  if (!in.literal('-')) return std::unexpected(invalid_literal("expected '-' after the year"));
  if (auto r = field(2, "month", dt.month); !r) return std::unexpected(r.error());
  if (dt.month < 1 || dt.month > 12) return std::unexpected(out_of_range("month"));
  if (!in.literal('-')) return std::unexpected(invalid_literal("expected '-' after the month"));
  if (auto r = field(2, "day", dt.day); !r) return std::unexpected(r.error());
  if (dt.day < 1 || dt.day > days_in_month(dt.year, dt.month))
    return std::unexpected(out_of_range("day"));
  if (!in.literal_any("Tt")) {
    if (in.at_end())
      return std::unexpected(std::string("unexpected end of input: a time is required"));
    return std::unexpected(invalid_literal("expected 'T' between date and time"));
  }
  if (auto r = field(2, "hour", dt.hour); !r) return std::unexpected(r.error());
  if (dt.hour > 23) return std::unexpected(out_of_range("hour"));
  if (!in.literal(':')) return std::unexpected(invalid_literal("expected ':' after the hour"));
  if (auto r = field(2, "minute", dt.minute); !r) return std::unexpected(r.error());
  if (dt.minute > 59) return std::unexpected(out_of_range("minute"));
  if (!in.literal(':')) return std::unexpected(invalid_literal("expected ':' after the minute"));
  if (auto r = field(2, "second", dt.second); !r) return std::unexpected(r.error());
  // Second 60 (a leap second) is checked once the offset is known, below.
  if (dt.second > 60) return std::unexpected(out_of_range("second"));
  if (in.literal('.')) {
    int digits = 0;
    std::uint32_t nanos = 0;
    while (in.peek() && *in.peek() >= '0' && *in.peek() <= '9') {
      // Dereferenced without a check because the loop condition has just seen a digit at this
      // position.
      int d = *in.number(1, "subsecond");
      // Digits after the ninth are consumed but dropped, so the fraction is cut off, not rounded,
      // and nanos stays below 1,000,000,000.
      if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(d);
      ++digits;
    }
    if (digits == 0)
      return std::unexpected(std::string("the 'subsecond' component could not be parsed"));
    // Scales a short fraction up to nanoseconds: ".25" gives 25 after two digits, and seven more
    // factors of ten make 250000000. With nine or more digits the loop does not run.
    for (int i = digits; i < 9; ++i) nanos *= 10;
    dt.nanosecond = nanos;
  }
  if (in.literal_any("Zz")) {
    dt.offset_minutes = 0;
  } else {
    auto sign = in.peek();
    if (!sign || (*sign != '+' && *sign != '-'))
      return std::unexpected(in.at_end()
                                 ? std::string("unexpected end of input: an offset is required")
                                 : invalid_literal("expected 'Z' or a signed offset"));
    in.literal(*sign);
    int oh = 0, om = 0;
    if (auto r = field(2, "offset hour", oh); !r) return std::unexpected(r.error());
    if (oh > 23) return std::unexpected(out_of_range("offset hour"));
    if (!in.literal(':')) return std::unexpected(invalid_literal("expected ':' in the offset"));
    if (auto r = field(2, "offset minute", om); !r) return std::unexpected(r.error());
    if (om > 59) return std::unexpected(out_of_range("offset minute"));
    // The sign covers hours and minutes together: "-05:30" becomes -(5 * 60 + 30) = -330. "-00:00"
    // becomes 0, the same as "Z".
    dt.offset_minutes = (*sign == '-' ? -1 : 1) * (oh * 60 + om);
  }
  if (!in.at_end()) return std::unexpected(std::string("unexpected trailing characters"));
  if (dt.second == 60) {
    // A leap second is accepted only in the last minute of the UTC day, whatever the date. For
    // 08:59:60+09:00 this is 539 - 540 = -1.
    int utc_minutes = dt.hour * 60 + dt.minute - dt.offset_minutes;
    // The remainder of a negative number is negative in C++, so a day is added before the second
    // remainder: -1 becomes 1439, which is 23:59.
    utc_minutes = ((utc_minutes % 1440) + 1440) % 1440;
    if (utc_minutes != 23 * 60 + 59) return std::unexpected(out_of_range("second"));
  }
  return dt;
}

std::string DateTime::to_string() const {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                        minute, second);
  std::string out(buf, static_cast<std::size_t>(n));
  // Trailing zeros are trimmed, so 250000000 prints as ".25". The value is not zero here, so the
  // trimming stops at a digit before it can reach the point.
  if (nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", nanosecond);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    // The sign is printed separately because -30 / 60 is 0 and would lose it: -30 has to come out
    // as "-00:30".
    int m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
    out += buf;
  }
  return out;
}

}  // namespace dorvi::updates
