#include "base/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dorvi::base {

void release_free_memory() {
#if defined(__GLIBC__)
  // Returns every whole free page, in the middle of the heap and of each thread's arena too,
  // not only at their ends.
  malloc_trim(0);
#endif
}

}  // namespace dorvi::base
