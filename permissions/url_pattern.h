// URL patterns as the WHATWG URL Pattern standard defines them for a pattern string, for
// the syntax the capabilities use: literal text, "*" (any run, also empty) and ":name"
// (one or more characters up to the component's delimiter) in every component, with an
// explicit protocol. Regular-expression groups, "{...}" groups and modifiers are refused
// when the pattern is compiled, so a pattern never means more than it says.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/url.h"

namespace dorvi::permissions {

class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

  // Whether the address matches in every component. An address that does not parse
  // never matches.
  bool test(std::string_view url) const;
  bool test(const ParsedUrl& url) const;

  const std::string& text() const { return text_; }

  // The component patterns after defaulting and canonicalisation, in the order protocol,
  // username, password, hostname, port, pathname, search, hash (for tests and messages).
  std::array<std::string, 8> component_patterns() const;

 private:
  struct Part {
    enum class Kind { literal, any, segment } kind;
    std::string text;  // literal text
  };
  struct Component {
    std::string source;
    std::vector<Part> parts;
    char delimiter = 0;  // what a ":name" segment stops at; 0 for none
    bool matches(std::string_view value) const;
  };

  std::string text_;
  std::array<Component, 8> components_;
};

}  // namespace dorvi::permissions
