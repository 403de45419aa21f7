// dorvi-install-helper INSTALLED PACKAGE SIGNATURE VERSION
//
// Installs a signed update over an application bundle that the user may not write. Shipped
// in every bundle as tools/dorvi-install-helper and run as root through pkexec, with each
// value as its own argument (never a shell string):
//
//   INSTALLED  the installed bundle (absolute path; a directory holding .dorvi-bundle)
//   PACKAGE    the downloaded update package (absolute path to a regular file)
//   SIGNATURE  the update manifest's base64 minisign signature text (absolute path)
//   VERSION    the version the update server announced
//
// The helper trusts none of the files: it copies them into a root-only folder beside the
// bundle and verifies the copy with the update keys built into itself. The helper that runs
// is the one of the installed, root-owned bundle, so those are the installed bundle's keys.
// Exit status 0 when the new version is in place, 1 otherwise (the installed bundle is then
// unchanged), 2 for wrong usage.

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "dorvi/build_settings.h"
#include "tools/install-helper/trusted_keys.h"
#include "updates/install/privileged_install.h"

int main(int argc, char** argv) {
  ::umask(022);
  if (argc != 5) {
    std::fputs("usage: dorvi-install-helper INSTALLED PACKAGE SIGNATURE VERSION\n", stderr);
    return 2;
  }
  using namespace dorvi::updates::install;
  const PrivilegedRequest request{argv[1], argv[2], argv[3], argv[4]};
  const InstalledTrust trust{dorvi::install_helper::trusted_keys(), dorvi::build::identifier,
                             dorvi::build::version};
  SystemFileOps files;
  if (auto installed = privileged_install(request, trust, files); !installed) {
    std::fprintf(stderr, "dorvi-install-helper: %s\n", installed.error().message.c_str());
    return 1;
  }
  return 0;
}
