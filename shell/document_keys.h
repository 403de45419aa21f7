#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dorvi::shell {

// The invoke keys of one window's page bridge. Every document gets a key of its own: the
// bridge script that the next document will receive carries the "upcoming" key, and when a
// document commits, that key becomes the one calls must carry and a new upcoming key is
// made for the documents after it. Calls still in flight from an earlier document hold a
// key that is no longer accepted, so they can never be judged by a later document.
//
// A document whose first element is parsed only after the script was swapped at its commit
// holds the new upcoming key instead; that key is accepted too, and the origin check of the
// bridge keeps it from speaking for a document of another origin. Main thread only.
class DocumentKeys {
 public:
  explicit DocumentKeys(std::function<std::string()> make_key);

  // The key the bridge script for the next document carries.
  const std::string& upcoming() const { return upcoming_; }

  // The key of the document after the next one, made now and handed out ahead: a page
  // asked for while the next document is still on its way holds the key it will be
  // accepted with once that document has committed. It becomes the upcoming key then.
  const std::string& after_upcoming();

  // A document committed: its key is accepted from now on, earlier ones no longer.
  // Returns the new upcoming key, for the bridge script of the documents after it.
  const std::string& document_committed();

  // Whether `key` belongs to the committed document (compared in constant time).
  bool accepts(std::string_view key) const;

  // True once per document: whether a dropped call should be reported.
  bool first_drop_of_document();

 private:
  std::function<std::string()> make_key_;
  std::string committed_;  // empty until the first document commits
  std::string upcoming_;
  std::string after_upcoming_;  // empty until handed out
  bool dropped_ = false;
};

}  // namespace dorvi::shell
