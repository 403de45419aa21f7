#include "platform/gtk/sandbox_notice.h"

#include <glib.h>
#include <unistd.h>

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/message_window.h"
#include "platform/gtk/user_namespace_probe.h"
#include "platform/sandbox_refused_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

// Holds the application running for as long as it lives, and then tells `closed`.
class HeldOpen {
 public:
  HeldOpen(GtkApplication* app, std::function<void()> closed)
      : app_(ref(G_APPLICATION(app))), closed_(std::move(closed)) {
    g_application_hold(app_.get());
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    if (closed_) closed_();
    g_application_release(app_.get());
  }

 private:
  GObjectPtr<GApplication> app_;
  std::function<void()> closed_;
};

}  // namespace

std::expected<void, std::string> check_web_sandbox() {
  // Where the engine makes no namespaces of its own, there is nothing to find out: the user
  // turned its sandbox off, or it runs in a Flatpak, whose own sandbox the engine asks
  // for the web processes (and which refuses a plain user namespace by design).
  if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) return {};
  if (::access("/.flatpak-info", F_OK) == 0) return {};
  return try_user_namespace();
}

void show_sandbox_refused(GtkApplication* app, std::function<void()> closed) {
  const SandboxRefusedTexts texts = sandbox_refused_texts(system_locale());
  const MessageWindowSpec spec{.title = std::string(texts.title),
                               .message = std::string(texts.body),
                               .buttons = {std::string(texts.quit)},
                               .kind_icon = "dialog-error",
                               .parent = nullptr,
                               .modality = Modality::modeless,
                               .standard_buttons = false};
  auto held = std::make_shared<HeldOpen>(app, std::move(closed));
  // The dialog keeps the hold until it goes away, whichever way that is.
  show_message_window(spec, [held](std::optional<std::size_t>) {});
}

}  // namespace dorvi::platform::gtk
