#include "plugins/plugins.h"
#include "plugins/scripts.h"

namespace dorvi::plugins {

shell::Plugin make_dialog_plugin() {
  return {"dialog", {scripts::dialog_js}, scripts::global_api_dialog_js, accept_defaults};
}

}  // namespace dorvi::plugins
