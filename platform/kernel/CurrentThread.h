#pragma once

#include <cstdint>

namespace platform {

// Kernel id of the calling thread; never 0, so a zeroed owner field names no thread.
uint32_t currentThreadId();

// Gives up the rest of the calling thread's time slice (the effect of a zero-length sleep).
void yieldThread();

// Binds the calling thread to the processors whose bits are set; bit i is the i-th processor the
// process may use (bit 0 the first). Best effort: false when the system refuses or no named
// processor exists; nothing else happens.
bool setCurrentThreadAffinity(uint64_t mask);

// Binds the calling thread to every processor the process could use when it started
// (processAffinity). A thread made with std::thread inherits its creator's binding, and the game
// thread binds itself to the first processor: a helper it starts calls this first so as not to
// share that one processor with it. Best effort, as above.
bool useProcessAffinity();

}  // namespace platform
