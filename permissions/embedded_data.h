// Data files compiled into the library at build time (see embed_files.cmake).
#pragma once

#include <span>
#include <string_view>

namespace dorvi::permissions {

struct EmbeddedFile {
  std::string_view name;  // file name without folder, e.g. "service-site.json"
  std::string_view text;
};

// The capability files, in resolution order. The plugins' permission manifests are the
// plugins' own (plugins/plugin.h).
std::span<const EmbeddedFile> capability_files();

}  // namespace dorvi::permissions
