#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace dorvi::shell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `work` on a new thread named `name` with a stack of `stack_size` bytes and waits
// for it. Fails only when the thread cannot be started; the text then carries the
// system's error.
std::expected<void, std::string> run_on_thread_with_stack(const std::string& name,
                                                          std::size_t stack_size,
                                                          std::function<void()> work);

}  // namespace dorvi::shell
