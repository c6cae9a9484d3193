#pragma once

namespace vl::platform {

// Gives the system back the pages the allocator holds free, as after a large reading whose
// passing values are gone: the allocator keeps them as the process's own otherwise. Costs a
// walk of the heap's free blocks; any thread.
void returnFreeMemory();

} // namespace vl::platform
