#pragma once

// The texts of the update question, in the user's language: English, German, Hungarian or
// Turkish, English being the fallback.

#include <string>
#include <string_view>

namespace dorvi::updates::task {

struct DialogTexts {
  std::string title;
  // The question with "{}" where the offered version goes; see message().
  std::string message_template;
  std::string install_label;  // the accepting button
  std::string later_label;    // the cancelling button

  // The full question for `version`, which is inserted unchanged.
  std::string message(std::string_view version) const;

  bool operator==(const DialogTexts&) const = default;
};

// The answers to a check the user asked for (Check for Updates…) when no question follows.
struct CheckAnswerTexts {
  std::string title;
  // "{}" is where the running version goes; see up_to_date().
  std::string up_to_date_template;
  std::string check_failed;
  std::string ok_label;

  std::string up_to_date(std::string_view running_version) const;

  bool operator==(const CheckAnswerTexts&) const = default;
};

// The texts for a locale given as a language tag ("de-AT", "tr_TR.UTF-8", "C", ""). Only
// the first two bytes count, compared without regard to ASCII case: "de" German, "hu"
// Hungarian, "tr" Turkish; anything else, and a tag shorter than two bytes, English.
DialogTexts strings(std::string_view locale);

// The answers for a locale, chosen by the same rule as strings().
CheckAnswerTexts check_answer_strings(std::string_view locale);

}  // namespace dorvi::updates::task
