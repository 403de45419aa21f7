#pragma once

// A message dialog that belongs to no window, for questions the application itself asks
// (the update question), as opposed to dialogs that a page asks for on its window.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorvi::platform {

struct FreeStandingDialog {
  std::string title;
  std::string message;               // plain text, never markup
  std::vector<std::string> buttons;  // labels, left to right; the first is the default
};

// Shows an informational dialog without a parent window and returns at once. `chosen` is
// called on the main thread exactly once with the index of the pressed button, or nothing
// when the dialog was closed without one; if the dialog is destroyed unanswered (the
// application quits), `chosen` is destroyed without being called. Main thread.
void show_free_standing_dialog(const FreeStandingDialog& dialog,
                               std::function<void(std::optional<std::size_t>)> chosen);

}  // namespace dorvi::platform
