/*
 * Turns a window's size, flags and zoom into a short key file and reads it back. Saving formats
 * the state and hands the text to an atomic write. Loading reads at most a small file, collects
 * the keys of one section into a map, then converts and range-checks them. A state is accepted
 * whole or not at all, so a caller gets either values it can apply as they are or nothing. The
 * functions share no state.
 */
#include "shell/window_state.h"

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

#include "base/small_file.h"
#include "base/text.h"

namespace dorvi::shell {

namespace {

constexpr std::string_view kSection = "[window]";
constexpr int kMaxSide = 32767;  // the largest window size X11 and Wayland can describe

// The whole text must be the number: "900" gives 900, while "900px", an empty string and a value
// too large for int give nothing.
std::optional<int> parse_int(std::string_view s) {
  int value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// from_chars also accepts "inf" and "nan", hence the finite check. A NaN would otherwise pass the
// zoom limits in parse_window_state, because each comparison with it is false.
std::optional<double> parse_double(std::string_view s) {
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> parse_bool(std::string_view s) {
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

}  // namespace

std::string format_window_state(const platform::WindowState& state) {
  std::ostringstream out;
  out << kSection << "\n"
      << "width=" << state.inner_size.width << "\n"
      << "height=" << state.inner_size.height << "\n"
      << "maximized=" << (state.maximized ? "true" : "false") << "\n"
      << "fullscreen=" << (state.fullscreen ? "true" : "false") << "\n";
  // Shortest text that reads back as the same number, in the C locale.
  char zoom[32];
  auto [end, error] = std::to_chars(zoom, zoom + sizeof zoom, state.zoom);
  out << "zoom=" << (error == std::errc() ? std::string(zoom, end) : std::string("1")) << "\n";
  return out.str();
}

std::optional<platform::WindowState> parse_window_state(std::string_view text,
                                                        platform::Size minimum) {
  std::map<std::string, std::string, std::less<>> values;
  bool in_section = false, seen_section = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = base::trim_ascii_space(text.substr(0, newline));
    // A last line without a newline leaves the text empty, which ends the loop after that line is
    // handled.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Another header closes the section; a second [window] reopens it and adds to the same map.
      in_section = line == kSection;
      seen_section = seen_section || in_section;
      continue;
    }
    if (!in_section) continue;
    const std::size_t equals = line.find('=');
    // Inside the section, one line without "=" rejects the file; in other sections such lines are
    // skipped.
    if (equals == std::string_view::npos) return std::nullopt;
    // A repeated key keeps its last value.
    values[std::string(base::trim_ascii_space(line.substr(0, equals)))] =
        std::string(base::trim_ascii_space(line.substr(equals + 1)));
  }
  if (!seen_section) return std::nullopt;

  // The returned views point into the map, so it must stay unchanged while they are in use.
  const auto get = [&](std::string_view key) -> std::optional<std::string_view> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  const auto width = get("width").and_then(parse_int);
  const auto height = get("height").and_then(parse_int);
  const auto maximized = get("maximized").and_then(parse_bool);
  const auto fullscreen = get("fullscreen").and_then(parse_bool);
  // The zoom came later than the rest: a file without it keeps the default level.
  const auto zoom = get("zoom") ? get("zoom").and_then(parse_double) : std::optional(1.0);
  // A missing zoom has become 1.0 by now, but one that is present and malformed, such as
  // "zoom=big", rejects the state.
  if (!width || !height || !maximized || !fullscreen || !zoom) return std::nullopt;
  // Both ends of each range are allowed and nothing is clamped: with a minimum width of 800, 800
  // passes and 799 discards the state.
  if (*width < minimum.width || *height < minimum.height || *width > kMaxSide ||
      *height > kMaxSide || *zoom < kMinZoom || *zoom > kMaxZoom) {
    return std::nullopt;
  }
  return platform::WindowState{{*width, *height}, *maximized, *fullscreen, *zoom};
}

std::filesystem::path window_state_file(const std::filesystem::path& state_dir,
                                        std::string_view identifier, std::string_view label) {
  return state_dir / std::string(identifier) / (std::string(label) + "-window.ini");
}

std::optional<platform::WindowState> load_window_state(const std::filesystem::path& file,
                                                       platform::Size minimum) {
  // A state file is a few dozen bytes; a pipe, a device or anything large is not ours, and
  // reading it must never hold up the window (this runs before the window exists).
  auto text = base::read_small_regular_file(file, 4096);
  if (!text) return std::nullopt;
  return parse_window_state(*text, minimum);
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   const platform::WindowState& state) {
  // No range check happens here; the limits apply when the file is loaded.
  return base::write_small_file_atomically(file, format_window_state(state));
}

}  // namespace dorvi::shell
