#pragma once

namespace dorvi::platform {

// How a download ended: its file saved, or not (failed or cancelled).
enum class DownloadEnd { succeeded, failed };

}  // namespace dorvi::platform
