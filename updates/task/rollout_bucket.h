#pragma once

// This install's rollout bucket: a number from 0 to 99, drawn once from the system's random
// source and kept in the app's state folder, so that a staged release (updates/manifest/rollout.h)
// reaches the same installs at every check and after every restart. It never leaves the
// machine.
//
// The file lies in a folder any process of the user's may write to, so whatever is found
// under its name (nothing, junk, a named pipe, a link, a huge file) is replaced by a new
// bucket rather than trusted or waited on.
//
// Threads: any, but it touches the file system, so the update checks call it on the
// blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dorvi::updates::task {

// The file's name in the state folder ($XDG_STATE_HOME/<identifier>/).
inline constexpr std::string_view kRolloutBucketFileName = "rollout-bucket";

// The bucket written in a file's text: decimal digits from 0 to 99, then an optional line
// end. Nothing for anything else.
std::optional<int> parse_rollout_bucket(std::string_view text);

// The text a bucket is kept as.
std::string format_rollout_bucket(int bucket);

// A new bucket from the system's random source, evenly spread over 0 to 99; none when the
// system has no random source to draw it fairly from.
std::optional<int> draw_rollout_bucket();

// The bucket kept in `file`; when there is none that can be read, a new one, which is then
// written to `file` atomically with mode 0600 (creating its folder). Never blocks on the file.
// A bucket that cannot be written still serves the caller. No bucket when none can be drawn,
// or when a folder stands at `file`: nothing could ever be kept there, and a bucket drawn
// anew at every start would, start by start, reach every share of a staged release.
std::optional<int> load_or_draw_rollout_bucket(const std::filesystem::path& file);

}  // namespace dorvi::updates::task
