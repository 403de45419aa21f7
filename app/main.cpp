/*
 * Tunes the heap first, then exits with run()'s status.
 */
#include "app/heap_tuning.h"
#include "app/run.h"

int main() {
  dorvi::app::keep_frame_buffers_in_heap();
  return dorvi::app::run();
}
