/*
 * Turns a JSON value into a short phrase for error texts: scalars show their kind and value, while
 * arrays and objects give only their kind, however large they are.
 */
#include "base/json_describe.h"

namespace dorvi::base {

std::string describe_json_value(const nlohmann::json& value) {
  using json = nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    // The parser stores 5 as unsigned and -5 as signed; both read as "integer".
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // dump() already adds the quotes and escapes.
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    // Neither comes out of parsing JSON text; named for completeness.
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

}  // namespace dorvi::base
