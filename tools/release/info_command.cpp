/*
 * Prints this build's compiled-in settings as one key=value pair per line, and refuses any
 * argument before writing to `out`.
 */
#include "dorvi/build_settings.h"
#include "tools/release/command_line.h"
#include "tools/release/commands.h"
#include "tools/release/platform_keys.h"

namespace dorvi::tools {

int run_info(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "dorvi-release info: takes no arguments\n";
    return kExitUsage;
  }
  out << "product=" << dorvi::build::product_name << "\n"
      << "version=" << dorvi::build::version << "\n"
      << "identifier=" << dorvi::build::identifier << "\n"
      << "service_host=" << dorvi::build::service_host << "\n"
      << "update_endpoint=" << dorvi::build::update_endpoint << "\n"
      << "platform_keys=";
  const auto keys = this_build_platform_keys();
  // The keys share one line with a space between them; the first gets none in front, and an empty
  // list leaves just "platform_keys=".
  for (std::size_t i = 0; i < keys.size(); ++i) out << (i ? " " : "") << keys[i];
  out << "\n";
  return kExitOk;
}

}  // namespace dorvi::tools
