#include "plugins/plugins.h"
#include "plugins/scripts.h"

namespace dorvi::plugins {

shell::Plugin make_notification_plugin() {
  return {"notification",
          {scripts::notification_js},
          scripts::global_api_notification_js,
          accept_defaults};
}

}  // namespace dorvi::plugins
