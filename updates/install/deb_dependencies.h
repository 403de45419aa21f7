#pragma once

// Whether the packages installed on the system satisfy a .deb's Depends and Pre-Depends,
// judged before dpkg is asked to install it. `dpkg -i` unpacks a package whose dependencies
// are missing and then leaves it unconfigured: the old version is gone by then, and dpkg keeps
// no copy of it to go back to. Refusing such an update beforehand keeps the installed version
// as it was.
//
// Nothing on a user's machine answers "would `dpkg -i` configure this?" without trying it, so
// the matching of relations is done here; what is installed comes from dpkg itself. The rules
// are dpkg's: a relation is met by a configured package of that name, or by one
// that provides the name, of a fitting architecture and, for a versioned relation, version.
//
// Pure functions apart from `VersionTest`; any thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/install/dpkg_database.h"

namespace dorvi::updates::install {

// True when Debian version `version` stands in `relation` ("<<", "<=", "=", ">=", ">>") to
// `wanted`, as `dpkg --compare-versions` judges it.
using VersionTest = std::function<bool(std::string_view version, std::string_view relation,
                                       std::string_view wanted)>;

// The relations of a Depends or Pre-Depends `field` (of a package for `architecture`) that
// no configured package of `installed` (dpkg's answer) satisfies, each as written in the
// field, in its order. A relation that cannot be read counts as unmet: nothing could vouch
// for it.
std::vector<std::string> unmet_dependencies(std::string_view field,
                                            const std::vector<DpkgPackage>& installed,
                                            std::string_view architecture,
                                            const VersionTest& version_test);

}  // namespace dorvi::updates::install
