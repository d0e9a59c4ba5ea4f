/*
 * Trims the heap through glibc's malloc_trim, and does nothing with other C libraries.
 */
#include "platform/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvale {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace orvale
