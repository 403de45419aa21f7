#pragma once

// The root side of a privileged installation: what the install helper does after pkexec
// started it.
//
// Security invariant: nothing the user can write after verification is installed. The
// package file and signature come from the user; they are copied into a new folder that
// only root can enter, beside the installed bundle (so on its file system), verified there
// with the update keys of the installed bundle (built into the helper that runs, which lives
// in that root-owned bundle), unpacked by the same safe extractor as every installation,
// given the installed bundle's owner, and swapped in. The folder holding the bundle must be
// writable by root alone, or a user could rename the staging folder away under the helper.
//
// Blocking file-system work on the calling thread (the helper's only thread).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "updates/install/file_ops.h"
#include "updates/install/install_error.h"
#include "updates/install/privileged_replace.h"

namespace dorvi::updates::install {

// What the installed bundle vouches for: its update keys, its identifier, its version.
struct InstalledTrust {
  std::string_view public_keys;  // base64 minisign public key(s), as in the configuration
  std::string_view identifier;   // the bundle marker's first line
  std::string_view version;      // the installed version; only newer ones are installed
};

std::expected<void, InstallError> privileged_install(const PrivilegedRequest& request,
                                                     const InstalledTrust& trust, FileOps& files);

}  // namespace dorvi::updates::install
