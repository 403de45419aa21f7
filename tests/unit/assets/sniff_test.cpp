/*
 * Pins two ways to find a content type: from the first bytes of a body and from the extension of a
 * path. Sniffing may answer nothing, while the extension lookup falls back to text/html for what
 * it does not know, so it suits as the second step after sniffing.
 */
#include "assets/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvi::assets {
namespace {

// Takes a std::string so that the size travels with the bytes and a case may contain NUL.
std::optional<std::string_view> sniff(const std::string& s) {
  return sniff_content_type({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(Sniff, RecognisesHtmlMarkupAfterWhiteSpace) {
  const std::string html[] = {"<!DOCTYPE html>",
                              " \t\n\f\r<html>",
                              "<HEAD ",
                              "<script>",
                              "<iframe ",
                              "<h1>",
                              "<div>",
                              "<font ",
                              "<table>",
                              "<a href=x>",
                              "<style>",
                              "<title>",
                              "<b>",
                              "<body>",
                              "<br>",
                              "<p>",
                              "<!-- x -->"};
  for (const auto& s : html) EXPECT_EQ(sniff(s), "text/html") << s;
  // The tag must end with a space or ">": these are not markup.
  const std::string other[] = {"<abbr>", "<pre>", "<html", "<bold>", "text <p>", "", "<"};
  for (const auto& s : other) EXPECT_EQ(sniff(s), std::nullopt) << s;
}

TEST(Sniff, RecognisesBinarySignatures) {
  // Literals with NUL bytes need an explicit length, or the string would end at the first one: the
  // RIFF case would shrink from 15 bytes to 5. The MP4 literal is split because "\x18" followed
  // directly by "f" would be read as one longer escape.
  const std::pair<std::string, std::string_view> cases[] = {
      {std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a..", "image/gif"},
      {"%PDF-1.7", "application/pdf"},
      {std::string("PK\x03\x04", 4), "application/zip"},
      {std::string("RIFF\x10\0\0\0WEBPVP8", 15), "image/webp"},
      {"wOF2....", "font/woff2"},
      {std::string("\0\0\0\x18"
                   "ftypmp42",
                   12),
       "video/mp4"},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff(bytes), type);
  EXPECT_EQ(sniff("....WEBP"), std::nullopt);  // a RIFF kind needs the RIFF header
}

TEST(ContentTypeForExtension, FollowsTheTextAfterTheLastDot) {
  // Only the text after the last dot counts, so "a.tar.gz" is looked up as "gz", which is unknown.
  // Without a dot the whole text is the extension: "js" matches, "README" does not. Case matters,
  // so "a.JS" gets the fallback.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.csv", "text/csv"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.bin", "application/octet-stream"},
      {"a.tar.gz", "text/html"},
      {"js", "text/javascript"},
      {"README", "text/html"},
      {"a.JS", "text/html"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_extension(path), type) << path;
}

}  // namespace
}  // namespace dorvi::assets
