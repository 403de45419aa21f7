#include "updates/manifest/json_document.h"

#include <set>

namespace dorvi::updates {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxDepth = 128;

// Builds the DOM like nlohmann's own builder, with an explicit stack (no recursion, so
// deep nesting cannot exhaust the thread's stack) and a key set per open object.
class RecordingBuilder {
 public:
  explicit RecordingBuilder(JsonDocument& doc) : doc_(doc) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    std::string token = child_token();
    frames_.push_back({place(json::object()), {}, std::move(token)});
    return true;
  }
  bool key(json::string_t& k) {
    Frame& f = frames_.back();
    if (!f.keys.insert(k).second) doc_.duplicates.push_back({current_pointer(), k});
    pending_key_ = k;
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    std::string token = child_token();
    frames_.push_back({place(json::array()), {}, std::move(token)});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Nesting deeper than any manifest needs is refused, which keeps memory and the time
  // spent on pointers of duplicate keys bounded for hostile input.
  bool enter() {
    if (frames_.size() < kMaxDepth) return true;
    error_ = "recursion limit exceeded: JSON nesting deeper than " + std::to_string(kMaxDepth) +
             " levels";
    return false;
  }

  struct Frame {
    json* value;
    std::set<std::string> keys;
    std::string token;  // this container's key or index in its parent
  };

  bool put(json v) {
    place(std::move(v));
    return true;
  }

  // The key or index of the container that is about to be placed. Only this one token
  // is kept per level: the full pointer is built when a duplicate needs it, so deep
  // nesting costs linear, not quadratic, memory.
  std::string child_token() const {
    if (frames_.empty()) return {};
    const Frame& f = frames_.back();
    return f.value->is_object() ? pending_key_ : std::to_string(f.value->size());
  }

  std::string current_pointer() const {
    json::json_pointer pointer;
    for (std::size_t i = 1; i < frames_.size(); ++i) pointer /= frames_[i].token;
    return pointer.to_string();
  }

  // Stores a value where the parser currently is and returns its address (stable: the
  // parent container is not touched again until this value is complete).
  json* place(json v) {
    if (frames_.empty()) {
      doc_.value = std::move(v);
      return &doc_.value;
    }
    Frame& f = frames_.back();
    if (f.value->is_object()) {
      json& slot = (*f.value)[pending_key_];
      slot = std::move(v);
      return &slot;
    }
    f.value->push_back(std::move(v));
    return &f.value->back();
  }

  JsonDocument& doc_;
  std::vector<Frame> frames_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

std::expected<JsonDocument, UpdateError> parse_json_document(std::string_view text) {
  JsonDocument doc;
  RecordingBuilder builder(doc);
  bool ok =
      json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  if (!ok) return std::unexpected(UpdateError{UpdateErrorKind::Json, builder.error()});
  return doc;
}

}  // namespace dorvi::updates
