#pragma once

#include <cstdint>
#include <span>

namespace platform {

// The machine's clocks and sleeps as the timer module sees them: a monotonic tick counter, a
// 32-bit millisecond time that wraps, and sleeps. Tests install a fake clock so that pacing
// arithmetic runs on exact, scripted time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks per second of counter(); the system clock counts 10,000,000 per second.
  virtual uint64_t counterFrequency() = 0;
  virtual uint64_t counter() = 0;
  // Milliseconds since an arbitrary start, modulo 2^32.
  virtual uint32_t milliseconds() = 0;
  // Sleeps at least the given milliseconds; 0 gives up the rest of the time slice.
  virtual void sleep(uint32_t milliseconds) = 0;
  // Sleeps until counter() reaches `deadline` (at once when it has), without polling. The
  // system's clock wakes at the deadline itself; a clock that only knows sleep() sleeps whole
  // milliseconds, rounded up, so it wakes up to a millisecond late but never early.
  virtual void sleepUntil(uint64_t deadline);
  // Sleeps until one of the descriptors is readable (or reports an error or hang-up, which a read
  // then sees), at most the given milliseconds; true when a descriptor ended the sleep. Negative
  // descriptors are passed over. A sleep the system interrupts answers false early; callers that
  // wait for a time look at the clock again.
  virtual bool sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds);
};

// The clock in force: the system's, unless a test installed another.
Clock& clock();
// Installs a clock (not owned); null restores the system's.
void setClock(Clock* replacement);

// clock().sleep(milliseconds).
void sleepMilliseconds(uint32_t milliseconds);
// clock().sleepUntilReadable(descriptors, milliseconds).
bool sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds);

}  // namespace platform
