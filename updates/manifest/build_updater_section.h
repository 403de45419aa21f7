#pragma once

// The updater plugin's configuration section of this build: the update endpoint and the
// public keys from the build settings, and the rules the app holds every release to. The
// app runs with it and dorvi-release judges releases by it, so the tool can never accept
// what the app would refuse. Any thread.

#include <nlohmann/json.hpp>

namespace dorvi::updates {

nlohmann::json build_updater_section();

}  // namespace dorvi::updates
