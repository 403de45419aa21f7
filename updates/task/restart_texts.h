#pragma once

// The texts of the restart question, asked when a newer version was installed under the
// running app (apt upgrade, dpkg -i, another user's install), in the user's language by the
// same rule as the update question (update_texts.h).

#include <optional>
#include <string>
#include <string_view>

namespace dorvi::updates::task {

struct RestartTexts {
  std::string title;
  // The question with "{}" where the installed version goes; see message().
  std::string message_template;
  // The question when the installed version cannot be read.
  std::string message_without_version;
  std::string restart_label;  // the accepting button
  std::string later_label;    // the cancelling button

  // The full question for `version`, which is inserted unchanged.
  std::string message(const std::optional<std::string>& version) const;

  bool operator==(const RestartTexts&) const = default;
};

// The texts for a locale given as a language tag ("de-AT", "tr_TR.UTF-8", "C", "").
RestartTexts restart_strings(std::string_view locale);

}  // namespace dorvi::updates::task
