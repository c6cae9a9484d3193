/*
 * Asks the C library to trim its heap, without extra padding.
 */
#include "platform/Memory.h"

#include <malloc.h>

namespace vl::platform {

void returnFreeMemory()
{
    malloc_trim(0);
}

} // namespace vl::platform
