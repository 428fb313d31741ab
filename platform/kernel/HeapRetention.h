#pragma once

namespace platform {

// Tells the C library's allocator to keep freed memory for reuse instead of handing it back to
// the system: the top of the heap is trimmed only past 256 MB free, the heap grows by 16 MB
// at a time, and blocks up to 32 MB come from the heap rather than from mappings of their own.
// A program that allocates and frees the same sizes every frame then stops faulting the same
// pages in again. Called once at start-up, before the threads start. Answers whether every
// setting was taken.
bool keepFreedMemory();

}  // namespace platform
