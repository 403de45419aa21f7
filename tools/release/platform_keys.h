#pragma once

#include <string>
#include <vector>

namespace dorvi::tools {

// The platform keys an app of this build looks for in a manifest, in the order it tries
// them: OS-architecture-bundle type, then OS-architecture. Empty on a system the updater
// does not support.
std::vector<std::string> this_build_platform_keys();

}  // namespace dorvi::tools
