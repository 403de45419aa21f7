/*
 * Chooses the media type of served content from its bytes or, separately, from its path. The byte
 * check tries the signature table first and HTML tags second, and gives nothing when neither
 * matches, which leaves the caller free to ask for the type by extension. The extension check
 * always gives an answer. The returned views point at string literals, so they stay valid after
 * the body or path is gone.
 */
#include "assets/sniff.h"

#include <array>
#include <cctype>

namespace dorvi::assets {

namespace {

struct Signature {
  std::size_t offset;
  // The literals carry the sv suffix so that zero bytes count: the icon signature is four bytes
  // long, though its first byte is zero.
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Signatures of binary formats worth recognising in served content.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/x-icon"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1f\x8b\x08"sv, "application/gzip"},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1a\x07"sv, "application/vnd.rar"},
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{8, "WAVE"sv, "audio/wav"},
    Signature{4, "ftyp"sv, "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0,
              "\x7f"
              "ELF"sv,
              "application/x-executable"},
    Signature{0, "MZ"sv, "application/x-msdownload"},
    Signature{0, "\xca\xfe\xba\xbe"sv, "application/x-mach-binary"},
    Signature{0, "\xcf\xfa\xed\xfe"sv, "application/x-mach-binary"},
    Signature{0, "\0asm"sv, "application/wasm"},
};

// HTML is recognised by one of these tags after leading white space, case-insensitively,
// when a space or ">" follows it.
constexpr std::array<std::string_view, 17> kHtmlTags{"<!DOCTYPE HTML",
                                                     "<HTML",
                                                     "<HEAD",
                                                     "<SCRIPT",
                                                     "<IFRAME",
                                                     "<H1",
                                                     "<DIV",
                                                     "<FONT",
                                                     "<TABLE",
                                                     "<A",
                                                     "<STYLE",
                                                     "<TITLE",
                                                     "<B",
                                                     "<BODY",
                                                     "<BR",
                                                     "<P",
                                                     "<!--"};

bool starts_with(std::span<const std::uint8_t> body, std::size_t offset, std::string_view magic) {
  // The whole signature must fit: "WEBP" at offset 8 needs at least 12 bytes. This also keeps the
  // loop's reads in range for short or empty bodies.
  if (body.size() < offset + magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    // Plain char may be signed, so without the cast a signature byte such as 0x89 would be
    // negative and never equal the body's 137.
    if (body[offset + i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

bool is_html(std::span<const std::uint8_t> body) {
  std::size_t start = 0;
  while (start < body.size() && (body[start] == ' ' || body[start] == '\t' || body[start] == '\n' ||
                                 body[start] == '\f' || body[start] == '\r')) {
    ++start;
  }
  for (std::string_view tag : kHtmlTags) {
    // The extra 1 reserves the byte after the tag, which is read below. The shortest body that can
    // match is therefore three bytes, such as "<P>".
    if (body.size() < start + tag.size() + 1) continue;
    bool match = true;
    for (std::size_t i = 0; i < tag.size() && match; ++i) {
      // Only the body's byte is raised to upper case, so the entries of the tag table must be
      // written in upper case.
      match = std::toupper(body[start + i]) == static_cast<unsigned char>(tag[i]);
    }
    const std::uint8_t after = body[start + tag.size()];
    // The byte after the tag keeps a short tag from matching a longer name: "<br>" fails against
    // "<B" because "r" follows, then matches "<BR".
    if (match && (after == ' ' || after == '>')) return true;
  }
  return false;
}

}  // namespace

// The first matching signature wins, so table order matters if one signature is the beginning of
// another.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body) {
  for (const auto& signature : kSignatures) {
    // For example, "RIFF", four size bytes and "WEBP" give image/webp. The same "WEBP" without
    // "RIFF" in front is passed over and the search goes on.
    if (starts_with(body, signature.offset, signature.magic)) {
      // RIFF containers name their kind at offset 8; make sure it is one.
      if (signature.offset == 8 && !starts_with(body, 0, "RIFF")) continue;
      return signature.type;
    }
  }
  if (is_html(body)) return "text/html";
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  // Without a dot the whole path is the extension, so a path of just "js" counts as JavaScript.
  // With several dots the last decides: "app.min.css" gives "css".
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTable[] = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  };
  for (const auto& entry : kTable) {
    // The comparison is exact, so "JS" is not found and takes the default below.
    if (entry.extension == extension) return entry.type;
  }
  // Suits page links without an extension: "about", answered from about.html, still gets the HTML
  // type.
  return "text/html";
}

}  // namespace dorvi::assets
