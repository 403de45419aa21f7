#include "app/heap_tuning.h"

#include <cstdlib>  // any C library header says whether it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dorvi::app {

void keep_frame_buffers_in_heap() {
#if defined(__GLIBC__)
  // Without a GPU the toolkit draws the whole web view anew for every frame of an animation,
  // in a buffer the size of the window. With glibc's adaptive defaults such a buffer is
  // often given back to the system when it is freed (the heap's top is trimmed, or the
  // buffer had a mapping of its own) and taken again for the next frame, whose every page
  // then faults in afresh: measured, a 24 px spinner cost a whole core in most starts and
  // a fifth of one in the rest. Buffers up to the largest mapping threshold glibc allows come
  // from the heap, and the heap keeps up to twice that free at its top: the spinner costs
  // a fifth of a core in every start, for 10 to 15 MB more kept between frames.
  constexpr int kMiB = 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
#endif
}

}  // namespace dorvi::app
