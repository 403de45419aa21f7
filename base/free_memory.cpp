#include "base/free_memory.h"

// Any header of the C library defines __GLIBC__ when it is the GNU one; without one first,
// the test below would always be false and nothing would ever be released.
#include <cstdlib>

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
