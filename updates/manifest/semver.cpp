/*
 * Parses, prints and orders versions. Parsing moves one shared position through the three dotted
 * numbers, then splits what is left at the first '+' into pre-release and build identifiers.
 * Comparison goes from major down to build metadata and stops at the first difference. It relies
 * on what parsing has enforced: identifiers are not empty, and numeric pre-release identifiers
 * have no leading zeros.
 */
#include "updates/manifest/semver.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace dorvi::updates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The empty test is needed because all_of is true for an empty range.
bool is_numeric(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

UpdateError semver_error(std::string message) {
  return {UpdateErrorKind::ManifestInvalid, std::move(message)};
}

// Printable ASCII is quoted as it stands; control and non-ASCII bytes are written as hex, so the
// message text stays readable.
std::string describe_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return {'\'', c, '\''};
  return "byte 0x" + base::hex_upper(u);
}

// Reads one numeric component and the position after it.
std::expected<std::uint64_t, UpdateError> parse_number(std::string_view text, std::size_t& pos,
                                                       std::string_view what) {
  // On success `pos` rests on the first character that is not a digit, which the caller examines
  // next.
  if (pos >= text.size())
    return std::unexpected(
        semver_error("unexpected end of input while parsing " + std::string(what)));
  if (!is_digit(text[pos]))
    return std::unexpected(semver_error("unexpected character " + describe_char(text[pos]) +
                                        " while parsing " + std::string(what)));
  std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. With
    // the digit 5 the limit is 1844674407370955161, which gives exactly the 64-bit maximum; with
    // the digit 6 the limit drops to 1844674407370955160, so the same value is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return std::unexpected(
          semver_error("value of " + std::string(what) + " exceeds the 64-bit range"));
    value = value * 10 + digit;
    ++pos;
  }
  // A lone "0" has length 1 and passes, while "01" is refused. The check needs the whole digit
  // run, so it comes after the loop, and a number that is too large reports the range error first.
  if (pos - start > 1 && text[start] == '0')
    return std::unexpected(semver_error("invalid leading zero in " + std::string(what)));
  return value;
}

// Splits at dots and validates each piece in turn; the first bad piece ends the reading. An empty
// `part` is an error too, so "1.0.0-" and "1.0.0+" are refused.
std::expected<std::vector<std::string>, UpdateError> parse_identifiers(std::string_view part,
                                                                       bool numeric_leading_zero_ok,
                                                                       std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty())
      return std::unexpected(semver_error("empty identifier segment in " + std::string(what)));
    for (char c : id)
      if (!is_identifier_char(c))
        return std::unexpected(
            semver_error("unexpected character " + describe_char(c) + " in " + std::string(what)));
    // Applies to purely numeric identifiers: "01" is refused in a pre-release, while "0" and "0a"
    // pass. Build metadata allows "01", which is why compare_build has to rank leading zeros.
    if (!numeric_leading_zero_ok && is_numeric(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected(semver_error("invalid leading zero in " + std::string(what)));
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    // After a trailing dot `start` equals the length of `part`; the next round then finds an empty
    // identifier and refuses it.
    start = dot + 1;
  }
  return out;
}

// Compares two digit strings by value; equal values compare equal here.
std::strong_ordering compare_numeric_value(std::string_view a, std::string_view b) {
  // "007" becomes "7", and a string of zeros becomes empty, so "0" and "00" have equal value.
  auto strip = [](std::string_view s) {
    std::size_t i = s.find_first_not_of('0');
    return i == std::string_view::npos ? std::string_view{} : s.substr(i);
  };
  std::string_view x = strip(a), y = strip(b);
  // Without leading zeros the longer digit string is the larger number, and at equal length byte
  // order is numeric order. Nothing is converted to an integer, so identifiers of any length
  // compare without overflow.
  if (x.size() != y.size()) return x.size() <=> y.size();
  int c = x.compare(y);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

// Byte order puts upper-case letters before lower-case ones, so "RC" is below "alpha".
std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

// Pre-release precedence as in Semantic Versioning 2.0.0 (numeric identifiers there
// have no leading zeros, so comparing by value is comparing by text length then bytes).
std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  // A version without pre-release identifiers ranks above one with them.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    bool an = is_numeric(a[i]), bn = is_numeric(b[i]);
    // A numeric identifier ranks below an alphanumeric one: 1.0.0-alpha.1 comes before
    // 1.0.0-alpha.beta.
    std::strong_ordering c = an && bn ? compare_numeric_value(a[i], b[i])
                             : an     ? std::strong_ordering::less
                             : bn     ? std::strong_ordering::greater
                                      : compare_bytes(a[i], b[i]);
    if (c != 0) return c;
  }
  // When the shared identifiers are all equal, the longer list is greater: "alpha" is below
  // "alpha.1".
  return a.size() <=> b.size();
}

// Build metadata: numeric by value, more leading zeros wins at equal value; numeric below
// alphanumeric; alphanumeric byte by byte; the shorter list is smaller; absent is smallest.
std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    bool an = is_numeric(a[i]), bn = is_numeric(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (an && bn) {
      c = compare_numeric_value(a[i], b[i]);
      // "01" and "1" have the same value, so length decides and "01" is greater. This keeps the
      // order in step with operator==, which treats the two as different.
      if (c == 0) c = a[i].size() <=> b[i].size();
    } else if (an) {
      c = std::strong_ordering::less;
    } else if (bn) {
      c = std::strong_ordering::greater;
    } else {
      c = compare_bytes(a[i], b[i]);
    }
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // An empty `out` marks the first identifier, which works because parsed identifiers have at
    // least one character.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

// Pieces are appended one by one: GCC 12 warns (-Wrestrict, falsely) on "literal" + string.
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) {
    out += '-';
    out += join(pre_release);
  }
  if (!build.empty()) {
    out += '+';
    out += join(build);
  }
  return out;
}

std::expected<SemVer, UpdateError> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected(semver_error("empty string, expected a semver version"));
  SemVer v;
  std::size_t pos = 0;
  // Steps over one dot, or names the component before it in the error: "1.2" fails with
  // "unexpected end of input after minor version number".
  auto expect_dot = [&](std::string_view after) -> std::expected<void, UpdateError> {
    if (pos >= text.size())
      return std::unexpected(semver_error("unexpected end of input after " + std::string(after)));
    if (text[pos] != '.')
      return std::unexpected(semver_error("unexpected character " + describe_char(text[pos]) +
                                          " after " + std::string(after)));
    ++pos;
    return {};
  };
  auto major = parse_number(text, pos, "major version number");
  if (!major) return std::unexpected(major.error());
  if (auto d = expect_dot("major version number"); !d) return std::unexpected(d.error());
  auto minor = parse_number(text, pos, "minor version number");
  if (!minor) return std::unexpected(minor.error());
  if (auto d = expect_dot("minor version number"); !d) return std::unexpected(d.error());
  auto patch = parse_number(text, pos, "patch version number");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;

  std::string_view rest = text.substr(pos);
  // The '+' is found before any '-' is considered, because build metadata may contain hyphens:
  // 1.0.0+a-b has no pre-release. A second '+' falls into the build part and is refused there as
  // an invalid character.
  std::size_t plus = rest.find('+');
  // Without a '+', `plus` is npos and this takes the whole remainder.
  std::string_view pre = rest.substr(0, plus);
  if (!pre.empty()) {
    if (pre[0] != '-')
      return std::unexpected(semver_error("unexpected character " + describe_char(pre[0]) +
                                          " after patch version number"));
    auto ids = parse_identifiers(pre.substr(1), false, "pre-release identifier");
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (plus != std::string_view::npos) {
    auto ids = parse_identifiers(rest.substr(plus + 1), true, "build metadata");
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

// Only lower-case "v" is removed. Text made up solely of "v" becomes empty, which parse_semver
// refuses.
std::string_view strip_leading_v(std::string_view text) {
  std::size_t i = text.find_first_not_of('v');
  return i == std::string_view::npos ? std::string_view{} : text.substr(i);
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (auto c = compare_pre_release(a.pre_release, b.pre_release); c != 0) return c;
  // The negations make absent build metadata the smaller side, the reverse of the pre-release
  // rule: 1.0.0 is below 1.0.0+1. Two absent lists compare equal.
  if (a.build.empty() || b.build.empty()) return !a.build.empty() <=> !b.build.empty();
  return compare_build(a.build, b.build);
}

}  // namespace dorvi::updates
