#pragma once

namespace orvale {

// Gives the pages of freed heap memory back to the system. After a large file is loaded or a burst of runs
// has ended, the allocator keeps them for reuse, and until then they count as this program's resident
// memory. For the moments after such work, not for every allocation.
void releaseFreedMemory();

} // namespace orvale
