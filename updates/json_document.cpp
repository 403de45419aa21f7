#include "updates/json_document.h"

#include <set>

namespace dorvi::updates {
namespace {

using json = nlohmann::json;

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
    json::json_pointer pointer = child_pointer();
    frames_.push_back({place(json::object()), {}, std::move(pointer)});
    return true;
  }
  bool key(json::string_t& k) {
    Frame& f = frames_.back();
    if (!f.keys.insert(k).second) doc_.duplicates.push_back({f.pointer.to_string(), k});
    pending_key_ = k;
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    json::json_pointer pointer = child_pointer();
    frames_.push_back({place(json::array()), {}, std::move(pointer)});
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
  struct Frame {
    json* value;
    std::set<std::string> keys;
    json::json_pointer pointer;
  };

  bool put(json v) {
    place(std::move(v));
    return true;
  }

  // The pointer of the container that is about to be placed.
  json::json_pointer child_pointer() const {
    if (frames_.empty()) return json::json_pointer();
    const Frame& f = frames_.back();
    return f.value->is_object() ? f.pointer / pending_key_ : f.pointer / f.value->size();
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
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  if (!ok) return std::unexpected(UpdateError{UpdateErrorKind::Json, builder.error()});
  return doc;
}

}  // namespace dorvi::updates
