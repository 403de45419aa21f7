/*
 * Compiles a pattern string into one small matcher per URL component and tests parsed addresses
 * against them. UrlPattern::parse works in three stages: tokenize marks wildcards and escapes,
 * split_components assigns index ranges of tokens to components, and the last stage turns each
 * range into literal, any and segment parts. The first two can fail with an error text. A
 * component without a range matches anything, while one with an empty range matches only an empty
 * value, and the defaulting rests on this difference. An address passes when every component
 * matches.
 */
#include "permissions/url_pattern.h"

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace dorvi::permissions {
namespace {

// The order is that of components_, of the values in test and of what component_patterns returns,
// so these change together.
enum class Index { protocol, username, password, hostname, port, pathname, search, hash };
constexpr std::size_t at(Index i) { return static_cast<std::size_t>(i); }

struct Token {
  enum class Kind { character, asterisk, name } kind;
  std::string text;  // the character, or the group name
  bool escaped = false;
};

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

std::expected<std::vector<Token>, std::string> tokenize(std::string_view pattern) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A '?' or '*' right after a wildcard is taken as a modifier and refused; elsewhere an
    // unescaped '?' can start the search and '*' is a wildcard. So "/:id?" fails, but "/a?b=*" is
    // accepted.
    const bool after_wildcard = !tokens.empty() && tokens.back().kind != Token::Kind::character;
    if (c == '\\') {
      if (i + 1 == pattern.size()) return std::unexpected("trailing escape character");
      tokens.push_back({Token::Kind::character, std::string(1, pattern[++i]), true});
    } else if (c == '*') {
      if (after_wildcard) return std::unexpected("modifiers are not supported");
      tokens.push_back({Token::Kind::asterisk, "*"});
    } else if (c == ':' && i + 1 < pattern.size() && is_name_start(pattern[i + 1])) {
      std::size_t end = i + 1;
      while (end < pattern.size() && is_name_char(pattern[end])) ++end;
      tokens.push_back({Token::Kind::name, std::string(pattern.substr(i + 1, end - i - 1))});
      i = end - 1;
    } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' ||
               (c == '?' && after_wildcard)) {
      return std::unexpected(std::string("unsupported pattern syntax '") + c + "'");
    } else {
      tokens.push_back({Token::Kind::character, std::string(1, c)});
    }
  }
  return tokens;
}

// False past the end, so callers may look ahead freely, and false for an escaped character, so
// "\?" is text and never a delimiter.
bool is_char(const std::vector<Token>& tokens, std::size_t i, char c) {
  return i < tokens.size() && tokens[i].kind == Token::Kind::character && !tokens[i].escaped &&
         tokens[i].text[0] == c;
}

using TokenRange = std::optional<std::pair<std::size_t, std::size_t>>;  // [begin, end) or absent

struct Components {
  std::array<TokenRange, 8> ranges;
  bool pathname_is_slash = false;  // a skipped pathname of a standard URL means "/"
};

// Splits the pattern string into its components the way the standard's constructor string
// parser does for an absolute pattern. Components that the string does not name stay
// absent; the caller applies the standard's defaults.
std::expected<Components, std::string> split_components(const std::vector<Token>& t) {
  Components result;
  auto& c = result.ranges;
  std::size_t i = 0;
  while (i < t.size() && !is_char(t, i, ':')) {
    if (is_char(t, i, '/') || is_char(t, i, '?') || is_char(t, i, '#')) break;
    ++i;
  }
  if (!is_char(t, i, ':') || i == 0) return std::unexpected("a pattern must start with a protocol");
  c[at(Index::protocol)] = {{0, i}};
  ++i;

  std::string protocol;
  for (std::size_t k = 0; k < c[at(Index::protocol)]->second; ++k) protocol += t[k].text;
  // A wildcard adds its own text to the protocol, so "http*" is not a standard scheme and needs
  // "//" before a host.
  const bool standard = is_special_scheme(protocol);
  auto ends_authority = [&](std::size_t k) {
    return is_char(t, k, '/') || is_char(t, k, '?') || is_char(t, k, '#');
  };

  bool authority = false;
  if (is_char(t, i, '/') && is_char(t, i + 1, '/')) {
    authority = true;
    i += 2;
  } else if (standard) {
    authority = true;
  }
  if (authority) {
    std::size_t end = i;
    while (end < t.size() && !ends_authority(end)) ++end;
    std::size_t host_begin = i;
    for (std::size_t k = i; k < end; ++k) {
      if (is_char(t, k, '@')) {
        std::size_t colon = i;
        while (colon < k && !is_char(t, colon, ':')) ++colon;
        // Without an '@' both credentials stay absent and match anything. With an '@' but no ':'
        // before it, only the password does.
        c[at(Index::username)] = {{i, colon}};
        if (colon < k) c[at(Index::password)] = {{colon + 1, k}};
        host_begin = k + 1;
        break;
      }
    }
    std::size_t host_end = host_begin;
    while (host_end < end && !is_char(t, host_end, ':')) ++host_end;
    if (is_char(t, host_begin, '[')) {
      return std::unexpected("IPv6 host patterns are not supported");
    }
    c[at(Index::hostname)] = {{host_begin, host_end}};
    if (host_end < end) c[at(Index::port)] = {{host_end + 1, end}};
    i = end;
  } else {
    c[at(Index::hostname)] = {{i, i}};  // a URL without authority has an empty host
  }
  // A hostname without a port means the default port.
  if (c[at(Index::hostname)] && !c[at(Index::port)]) c[at(Index::port)] = {{i, i}};

  std::size_t end = i;
  while (end < t.size() && !is_char(t, end, '?') && !is_char(t, end, '#')) ++end;
  if (end > i || !authority) c[at(Index::pathname)] = {{i, end}};
  i = end;
  if (is_char(t, i, '?')) {
    std::size_t search_end = i + 1;
    while (search_end < t.size() && !is_char(t, search_end, '#')) ++search_end;
    c[at(Index::search)] = {{i + 1, search_end}};
    i = search_end;
  }
  if (is_char(t, i, '#')) {
    c[at(Index::hash)] = {{i + 1, t.size()}};
    if (!c[at(Index::search)]) c[at(Index::search)] = {{i, i}};
  }
  // Components that the string skips but that come before a named one take their empty
  // (or, for a standard pathname, "/") value; those after the last named one stay
  // wildcards.
  if (c[at(Index::search)] || c[at(Index::hash)]) {
    if (!c[at(Index::pathname)]) {
      c[at(Index::pathname)] = {{i, i}};
      result.pathname_is_slash = standard;
    }
  }
  return result;
}

}  // namespace

// Each step handles one part and passes the rest of the value on; a wildcard tries ever longer
// runs until the remainder fits. The value must be used up entirely, so a literal alone never
// matches a mere prefix.
bool UrlPattern::Component::matches(std::string_view value) const {
  // Backtracking over the parts; the patterns are ours and hold one or two wildcards.
  auto match = [&](auto& self, std::size_t index, std::string_view rest) -> bool {
    if (index == parts.size()) return rest.empty();
    const Part& part = parts[index];
    switch (part.kind) {
      case Part::Kind::literal:
        return rest.starts_with(part.text) && self(self, index + 1, rest.substr(part.text.size()));
      case Part::Kind::any:
        for (std::size_t n = 0; n <= rest.size(); ++n) {
          if (self(self, index + 1, rest.substr(n))) return true;
        }
        return false;
      case Part::Kind::segment:
        // A name takes at least one character, and once a run would include the delimiter no
        // longer run can work. For "/:id/edit" on "/42/edit", "4" fails because "2/edit" does not
        // start with "/edit", then "42" succeeds.
        for (std::size_t n = 1; n <= rest.size(); ++n) {
          if (delimiter != 0 && rest[n - 1] == delimiter) return false;
          if (self(self, index + 1, rest.substr(n))) return true;
        }
        return false;
    }
    return false;
  };
  return match(match, 0, value);
}

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view pattern) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("invalid URL pattern \"" + std::string(pattern) +
                           "\": " + std::string(why));
  };
  auto tokens = tokenize(pattern);
  if (!tokens) return fail(tokens.error());
  auto split = split_components(*tokens);
  if (!split) return fail(split.error());
  const auto& ranges = split->ranges;

  UrlPattern result;
  result.text_ = pattern;
  for (std::size_t index = 0; index < 8; ++index) {
    Component& component = result.components_[index];
    // A name covers one label of a hostname or one segment of a path: the host ":sub.example.com"
    // takes "a.example.com" but not "a.b.example.com", which "*.example.com" does take. Elsewhere
    // a name may run over any characters.
    component.delimiter = index == at(Index::hostname)   ? '.'
                          : index == at(Index::pathname) ? '/'
                                                         : 0;
    const bool lower_case = index == at(Index::protocol) || index == at(Index::hostname);
    if (!ranges[index]) {
      component.parts.push_back({Part::Kind::any, {}});
      component.source.assign(1, '*');  // not `= "*"`: a false -Wrestrict in GCC 12
      continue;
    }
    if (index == at(Index::pathname) && split->pathname_is_slash) {
      component.parts.push_back({Part::Kind::literal, "/"});
      component.source.assign(1, '/');
      continue;
    }
    auto [begin, end] = *ranges[index];
    for (std::size_t k = begin; k < end; ++k) {
      const Token& token = (*tokens)[k];
      if (token.kind == Token::Kind::asterisk) {
        component.parts.push_back({Part::Kind::any, {}});
        component.source += '*';
      } else if (token.kind == Token::Kind::name) {
        component.parts.push_back({Part::Kind::segment, {}});
        component.source += ':' + token.text;
      } else {
        const char c = lower_case ? base::ascii_lower(token.text[0]) : token.text[0];
        // Neighbouring characters join one literal: "/a*b" becomes the literal "/a", an any part
        // and the literal "b".
        if (component.parts.empty() || component.parts.back().kind != Part::Kind::literal) {
          component.parts.push_back({Part::Kind::literal, {}});
        }
        component.parts.back().text.push_back(c);
        // The backslash is kept in source only, where it tells a literal "\*" from a wildcard.
        if (token.escaped) component.source += '\\';
        component.source += c;
      }
    }
  }
  // The default port of the protocol is written as no port, as in parsed addresses.
  Component& port = result.components_[at(Index::port)];
  const Component& protocol = result.components_[at(Index::protocol)];
  if (protocol.parts.size() == 1 && protocol.parts[0].kind == Part::Kind::literal &&
      port.parts.size() == 1 && port.parts[0].kind == Part::Kind::literal &&
      default_port(protocol.parts[0].text) == port.parts[0].text) {
    port.parts.clear();
    port.source.clear();
  }
  return result;
}

bool UrlPattern::test(const ParsedUrl& url) const {
  const std::array<const std::string*, 8> values{&url.protocol, &url.username, &url.password,
                                                 &url.hostname, &url.port,     &url.pathname,
                                                 &url.search,   &url.hash};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!components_[i].matches(*values[i])) return false;
  }
  return true;
}

bool UrlPattern::test(std::string_view url) const {
  auto parsed = parse_url(url);
  return parsed && test(*parsed);
}

std::array<std::string, 8> UrlPattern::component_patterns() const {
  std::array<std::string, 8> out;
  // source is what parse built up: "*" for a component left open, empty for one that must be
  // empty.
  std::ranges::transform(components_, out.begin(), [](const Component& c) { return c.source; });
  return out;
}

}  // namespace dorvi::permissions
