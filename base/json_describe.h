#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace dorvi::base {

// How a decoder names an unexpected JSON value in its error text: `integer \`5\``,
// `string "x"`, `map`, `sequence`... The page bridge and the update manifest word their
// type errors the same way, so both read it from here.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace dorvi::base
