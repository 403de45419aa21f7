// Decoding of a command's named arguments, with the rejection texts pages rely on:
//   missing key:   invalid args `{key}` for command `{cmd}`: command {cmd} missing required key
//   {key} wrong type:    invalid args `{key}` for command `{cmd}`: invalid type: {found}, expected
//   {what} bytes payload: command {cmd} expected a value for key {key} but the IPC call used a
//   bytes payload
// A raw byte payload arrives as a JSON binary value in place of the argument object.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvi::plugins {

class Args {
 public:
  // `command` is the bare command name ("message"), as the texts use it.
  Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // The value of a key that must be present (null counts as present).
  std::expected<const nlohmann::json*, std::string> required(std::string_view key) const;
  // The value of an optional key; absent and null both give nullptr.
  std::expected<const nlohmann::json*, std::string> optional(std::string_view key) const;

  std::expected<std::string, std::string> required_string(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_string(
      std::string_view key) const;
  std::expected<std::optional<std::int64_t>, std::string> optional_integer(
      std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> required_string_list(
      std::string_view key) const;

  // "invalid args `{key}` for command `{cmd}`: {message}"
  std::string invalid(std::string_view key, std::string_view message) const;
  // "invalid type: {found}, expected {what}"
  static std::string invalid_type(const nlohmann::json& found, std::string_view what);

  std::string_view command() const { return command_; }

 private:
  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace dorvi::plugins
