#pragma once

#include <string_view>

namespace dorvi::install_helper {

// The update keys the helper verifies packages with: the build's updater key setting, so
// the helper of an installed bundle trusts exactly what that bundle's app trusts.
std::string_view trusted_keys();

}  // namespace dorvi::install_helper
