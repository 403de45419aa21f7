#include "plugins/plugins.h"
#include "plugins/scripts.h"

namespace dorvi::plugins {

shell::Plugin make_opener_plugin() {
  return {"opener", {scripts::link_handler_js}, scripts::global_api_opener_js, accept_defaults};
}

}  // namespace dorvi::plugins
