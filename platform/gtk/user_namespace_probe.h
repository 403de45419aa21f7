#pragma once

// Whether the web engine's sandbox can start here. The engine runs each web process inside
// a sandbox made of an unprivileged user namespace with its own mount namespace; where the
// system refuses those (a chroot, user.max_user_namespaces = 0, Ubuntu's AppArmor rule for
// programs without a profile that allows them), the engine aborts the whole process at its
// first web view, without a word to the user. This finds it out beforehand, in a
// short-lived child that takes the same first steps. Linux only; no GTK.

#include <expected>
#include <string>

namespace dorvi::platform::gtk {

// Nothing when a child could make the namespaces and act in them; else which step the
// system refused and why ("unshare: Operation not permitted"). Blocks for the few
// milliseconds the child lives. Any thread.
std::expected<void, std::string> try_user_namespace();

}  // namespace dorvi::platform::gtk
