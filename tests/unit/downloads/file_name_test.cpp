/*
 * Pins two helpers that take names apart: one gives the last component of a path as valid UTF-8,
 * the other splits a name so that stem and extension joined give the name back.
 */
#include "downloads/file_name.h"

#include <gtest/gtest.h>

namespace dorvi::downloads {
namespace {

TEST(LastComponentText, TakesTheLastNormalComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // A closing slash or "." is passed over, so "/tmp/x/./" gives "x". A closing ".." gives nothing,
  // not the "tmp" before it.
  const Case cases[] = {
      {"/tmp/x/invoice.pdf", "invoice.pdf"},
      {"invoice.pdf", "invoice.pdf"},
      {"/tmp/x/", "x"},
      {"/tmp/x/.", "x"},
      {"/tmp/x/./", "x"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {".", std::nullopt},
      {"/tmp/..", std::nullopt},
      {"..", std::nullopt},
      {"/tmp/.env", ".env"},
      {"/tmp/bad\xFFname", "bad\xEF\xBF\xBDname"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(last_component_text(c.path), c.name) << '"' << c.path << '"';
}

TEST(SplitAtLastDot, KeepsTheDotWithTheExtension) {
  struct Case {
    std::string name, stem, extension;
  };
  // ".env" has its only dot in front and so is all extension, unlike in std::filesystem, where it
  // is all stem.
  const Case cases[] = {
      {"report.pdf", "report", ".pdf"}, {"archive.tar.gz", "archive.tar", ".gz"},
      {"README", "README", ""},         {".env", "", ".env"},
      {"notes.", "notes", "."},         {"", "", ""},
  };
  for (const Case& c : cases) {
    const SplitName split = split_at_last_dot(c.name);
    EXPECT_EQ(split.stem, c.stem) << c.name;
    EXPECT_EQ(split.extension, c.extension) << c.name;
  }
}

}  // namespace
}  // namespace dorvi::downloads
