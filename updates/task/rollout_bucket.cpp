#include "updates/task/rollout_bucket.h"

#include <sodium.h>

#include <charconv>
#include <system_error>

#include "base/small_file.h"
#include "updates/manifest/rollout.h"

namespace dorvi::updates::task {

namespace {

// "42\n" is three bytes; anything much larger is not ours.
constexpr std::size_t kMaxFileBytes = 16;

}  // namespace

std::optional<int> parse_rollout_bucket(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty() || text.size() > 2) return std::nullopt;
  int bucket = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bucket);
  // from_chars takes no sign or space, so "-1" and " 7" fail here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (bucket < 0 || bucket >= kRolloutBuckets) return std::nullopt;
  return bucket;
}

std::string format_rollout_bucket(int bucket) { return std::to_string(bucket) + "\n"; }

std::optional<int> draw_rollout_bucket() {
  // sodium_init may be called repeatedly and from several threads; without a random source
  // nothing here can be drawn fairly.
  if (sodium_init() < 0) return std::nullopt;
  return static_cast<int>(randombytes_uniform(static_cast<std::uint32_t>(kRolloutBuckets)));
}

std::optional<int> load_or_draw_rollout_bucket(const std::filesystem::path& file) {
  if (auto text = base::read_small_regular_file(file, kMaxFileBytes)) {
    if (auto bucket = parse_rollout_bucket(*text)) return *bucket;
  }
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(file, error)))
    return std::nullopt;
  const auto bucket = draw_rollout_bucket();
  if (!bucket) return std::nullopt;
  // Replaces whatever was there, a pipe or a link included, without following it.
  (void)base::write_small_file_atomically(file, format_rollout_bucket(*bucket));
  return bucket;
}

}  // namespace dorvi::updates::task
