/*
 * Hands the install helper the updater key setting of its build.
 */
#include "tools/install-helper/trusted_keys.h"

#include "dorvi/build_settings.h"

namespace dorvi::install_helper {

std::string_view trusted_keys() { return build::updater_pubkey; }

}  // namespace dorvi::install_helper
