/*
 * Joins this build's system, architecture and bundle type names with hyphens, giving a specific
 * key first and its shorter fallback second.
 */
#include "tools/release/platform_keys.h"

#include "updates/manifest/platform_names.h"

namespace dorvi::tools {

std::vector<std::string> this_build_platform_keys() {
  auto os = updates::os_name();
  auto arch = updates::architecture_name();
  if (!os || !arch) return {};
  const std::string short_key = std::string(*os) + "-" + std::string(*arch);
  return {short_key + "-" + std::string(updates::bundle_type_name()), short_key};
}

}  // namespace dorvi::tools
