#pragma once

// JSON parsing that remembers duplicate object keys.
//
// nlohmann::json keeps only one value per key, so `{"version":"1.0.0","version":"9.0.0"}`
// would quietly read as one of them. The manifest reader must refuse such a document
// ("duplicate field"), so the body is parsed with a SAX handler that records every key
// that repeats inside one object, with the JSON pointer of that object.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "updates/update_error.h"

namespace dorvi::updates {

struct DuplicateKey {
  std::string object_pointer;  // JSON pointer of the object ("" for the root)
  std::string key;

  bool operator==(const DuplicateKey&) const = default;
};

struct JsonDocument {
  nlohmann::json value;                  // later duplicates replace earlier ones
  std::vector<DuplicateKey> duplicates;  // in document order
};

// Parses one JSON text. A syntax error (or invalid UTF-8) gives kind Json with the JSON
// reader's message.
std::expected<JsonDocument, UpdateError> parse_json_document(std::string_view text);

}  // namespace dorvi::updates
