#include "net/session/NetPacing.h"

#include "foundation/omb/ombTimer.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Wakeup.h"

#include <array>

namespace {

// Milliseconds until the pacing's current step is due, rounded up; 0 once it is due.
uint32_t millisecondsToDue(const OMB_FRAMECONTROLLER* pacing) {
  const uint64_t frequency = ombTimerGetFrequency64();
  const int64_t elapsed = static_cast<int64_t>(ombTimerGetCount64() - pacing->start);
  const int64_t due = static_cast<int64_t>(pacing->schedule) - elapsed;
  if (due <= 0 || frequency == 0) return 0;
  // A step is due within one interval; the cap only guards against a clock that jumped.
  const uint64_t ticks =
      static_cast<uint64_t>(due) < frequency ? static_cast<uint64_t>(due) : frequency;
  return static_cast<uint32_t>((ticks * 1000 + frequency - 1) / frequency);
}

}  // namespace

void netWaitForStep(OMB_FRAMECONTROLLER* pacing, const NetWatch& watch) {
  if (ombFrameControllerUpdate(pacing)) return;  // late: the next step at once
  constexpr std::size_t kMaxWatched = 8;
  for (;;) {
    const uint32_t milliseconds = millisecondsToDue(pacing);
    if (milliseconds == 0) return;
    // The sockets are looked at again before every sleep: taking a datagram in can end a
    // connection, which then has no socket to watch.
    std::array<int, kMaxWatched + 1> descriptors;
    std::size_t count = 0;
    for (OMB_UDP* connection : watch.connections) {
      const platform::net::SocketHandle socket = ombUdpWatchedSocket(connection);
      if (socket != platform::net::kNoSocket && count < kMaxWatched) descriptors[count++] = socket;
    }
    if (watch.wakeup) descriptors[count++] = watch.wakeup->descriptor();
    if (!platform::sleepUntilReadable({descriptors.data(), count}, milliseconds)) continue;
    if (watch.wakeup && watch.wakeup->isSet()) return;
    for (OMB_UDP* connection : watch.connections) {
      if (connection) ombUdpReceive(connection);
    }
  }
}

void netSleepUnlessWoken(uint32_t milliseconds, const platform::Wakeup* wakeup) {
  if (!wakeup) {
    platform::sleepMilliseconds(milliseconds);
    return;
  }
  const int descriptors[] = {wakeup->descriptor()};
  platform::sleepUntilReadable(descriptors, milliseconds);
}
