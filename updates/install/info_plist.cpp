// macOS only (a bundle's Info.plist); compiled on every platform so its tests run on Linux.
#include "updates/install/info_plist.h"

#include <cstdint>
#include <vector>

namespace dorvi::updates::install {

namespace {

// The lead byte tells the sequence length and each following byte carries six bits: 0x20AC becomes
// E2 82 AC. The caller must have ruled out surrogates and values above 0x10FFFF, as nothing is
// checked here.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Copies plain characters and replaces each reference, so "a&#x26;b" gives "a&b". An unknown name
// or a missing semicolon rejects the whole text rather than passing it through raw.
std::optional<std::string> decode_text(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = raw.substr(i + 1, end - i - 1);
    if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "amp")
      out += '&';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      // Eight digits at most keep the sum within 32 bits (FFFFFFFF in hex), so the range check
      // below sees the true value and not a wrapped one.
      if (digits.empty() || digits.size() > 8) return std::nullopt;
      std::uint32_t cp = 0;
      for (char c : digits) {
        int v = (c >= '0' && c <= '9')          ? c - '0'
                : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : -1;
        if (v < 0) return std::nullopt;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      append_utf8(out, cp);
    } else {
      return std::nullopt;
    }
    // Resumes after the semicolon once the loop adds one, so a decoded "&" is not read again as
    // the start of another reference.
    i = end;
  }
  return out;
}

// A forward-only reader over tags and text.
class XmlScanner {
 public:
  explicit XmlScanner(std::string_view doc) : doc_(doc) {}

  struct Tag {
    std::string name;
    bool closing = false;
    bool self_closing = false;
  };

  // The next element tag, skipping text, comments, declarations and processing instructions.
  std::optional<Tag> next_tag() {
    for (;;) {
      std::size_t lt = doc_.find('<', pos_);
      if (lt == std::string_view::npos) return std::nullopt;
      pos_ = lt;
      // These go before the search for ">" because their contents may hold angle brackets. They
      // also precede the general "<!" case, which would end a comment at its first ">".
      if (skip_markup("<?", "?>") || skip_markup("<!--", "-->") || skip_markup("<![CDATA[", "]]>"))
        continue;
      if (doc_.substr(pos_, 2) == "<!") {
        if (!skip_markup("<!", ">")) return std::nullopt;
        continue;
      }
      std::size_t gt = doc_.find('>', pos_);
      if (gt == std::string_view::npos) return std::nullopt;
      std::string_view inner = doc_.substr(pos_ + 1, gt - pos_ - 1);
      pos_ = gt + 1;
      Tag tag;
      if (!inner.empty() && inner.front() == '/') {
        tag.closing = true;
        inner.remove_prefix(1);
      }
      // The slash is cut off before the name is taken, so "<true/>" yields the name "true".
      if (!inner.empty() && inner.back() == '/') {
        tag.self_closing = true;
        inner.remove_suffix(1);
      }
      // Attributes are dropped; without white space name_end is npos and substr takes everything.
      std::size_t name_end = inner.find_first_of(" \t\r\n");
      tag.name = std::string(inner.substr(0, name_end));
      return tag;
    }
  }

  // The decoded text up to the closing tag `name`, with CDATA sections taken literally.
  std::optional<std::string> text_until_close(std::string_view name) {
    const std::string close = "</" + std::string(name) + ">";
    std::string out;
    // Expects pos_ just past the opening tag and leaves it just past the closing one, so next_tag
    // never reports that closing tag.
    for (;;) {
      if (doc_.substr(pos_, 9) == "<![CDATA[") {
        std::size_t end = doc_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return std::nullopt;
        out += doc_.substr(pos_ + 9, end - pos_ - 9);
        pos_ = end + 3;
        continue;
      }
      if (doc_.substr(pos_, close.size()) == close) {
        pos_ += close.size();
        return out;
      }
      // Each run up to the next "<" is decoded by itself, which keeps references inside CDATA
      // sections untouched.
      std::size_t lt = doc_.find('<', pos_);
      if (lt == std::string_view::npos) return std::nullopt;
      auto decoded = decode_text(doc_.substr(pos_, lt - pos_));
      if (!decoded) return std::nullopt;
      out += *decoded;
      pos_ = lt;
      // Any other markup here, such as a nested element or a comment, makes the text unusable.
      if (doc_.substr(pos_, 9) != "<![CDATA[" && doc_.substr(pos_, close.size()) != close)
        return std::nullopt;
    }
  }

 private:
  bool skip_markup(std::string_view open, std::string_view close) {
    if (doc_.substr(pos_, open.size()) != open) return false;
    std::size_t end = doc_.find(close, pos_ + open.size());
    // An unterminated construct moves to the end of the document, where the next search finds no
    // tag and the scan stops.
    pos_ = end == std::string_view::npos ? doc_.size() : end + close.size();
    return true;
  }

  // Not owned: the document must outlive the scanner.
  std::string_view doc_;
  // Never passes doc_.size(), since substr throws beyond it.
  std::size_t pos_ = 0;
};

}  // namespace

// Tracks nesting on a stack and returns at the first matching key, so later duplicates and the
// rest of the document are not examined.
std::optional<std::string> plist_top_level_string(std::string_view xml, std::string_view key) {
  XmlScanner scanner(xml);
  std::vector<std::string> open;  // element names from the root inwards
  bool want_value = false;        // the previous top-level key matched
  while (auto tag = scanner.next_tag()) {
    if (tag->closing) {
      if (open.empty() || open.back() != tag->name) return std::nullopt;
      open.pop_back();
      continue;
    }
    // Depth two means directly inside the root dictionary; the same key in a nested dictionary
    // sees a depth of three or more and is ignored.
    const bool top_level_dict = open.size() == 2 && open[0] == "plist" && open[1] == "dict";
    if (top_level_dict && want_value) {
      if (tag->name != "string") return std::nullopt;
      if (tag->self_closing) return std::string();
      return scanner.text_until_close("string");
    }
    if (top_level_dict && tag->name == "key" && !tag->self_closing) {
      auto text = scanner.text_until_close("key");
      if (!text) return std::nullopt;
      // The value is the next opening tag at this level. After a different key the flag stays
      // false and the value is merely pushed and popped.
      want_value = *text == key;
      continue;
    }
    // A self-closing element has no closing tag to pop it later.
    if (!tag->self_closing) open.push_back(tag->name);
  }
  return std::nullopt;
}

}  // namespace dorvi::updates::install
