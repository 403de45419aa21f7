#pragma once

#include <memory>

#include "platform/backend.h"
#include "platform/native_services.h"

namespace dorvi::platform {

// The platform's implementation of the native commands' effects: dialogs, notifications,
// the default handler, the file manager, the launcher badge and window facts. Main thread.
std::unique_ptr<permissions::NativeServices> make_native_services(Backend& backend,
                                                                  std::string app_identifier);

}  // namespace dorvi::platform
