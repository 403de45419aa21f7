#pragma once

namespace dorvi::app {

// Lets the C library keep the window's drawing buffers for the next frame instead of
// handing them back to the system after every frame. Call first thing in main, while the
// process has one thread. A no-op where the C library has no such settings.
void keep_frame_buffers_in_heap();

}  // namespace dorvi::app
