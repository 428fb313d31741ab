#pragma once

#include <cstddef>

namespace platform {

// Tells the C library's allocator to keep freed memory for reuse instead of handing it back to
// the system: the top of the heap is trimmed only past 256 MB free, the heap grows by 16 MB
// at a time, and blocks up to 32 MB come from the heap rather than from mappings of their own.
// A program that allocates and frees the same sizes every frame then stops faulting the same
// pages in again. Called once at start-up, before the threads start. Answers whether every
// setting was taken.
bool keepFreedMemory();

// Brings into memory the `bytes` of free heap that the next blocks no freed block fits are
// carved from (the top of the heap, grown first when it is smaller), when keepFreedMemory's
// settings hold, so that those blocks, allocated by any thread, find their pages there. Nothing
// is written: the pages are faulted in as a write would fault them. Meant for a moment the
// program already waits (the end of a loading): the first touch of a page can be dear (a
// transparent huge page is cleared, and on some hosts backed, when first written), and a frame
// that meets it is late. Answers whether the memory was brought in; false without those
// settings, or where the system cannot fault pages in ahead.
bool prepareHeapGrowth(size_t bytes);

}  // namespace platform
