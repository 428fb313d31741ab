#include "net/session/NetPacing.h"

#include "foundation/omb/ombTimer.h"
#include "platform/kernel/Clock.h"

void netWaitForStep(OMB_FRAMECONTROLLER* pacing) {
  if (ombFrameControllerUpdate(pacing)) return;  // late: the next step at once
  const uint64_t frequency = ombTimerGetFrequency64();
  const int64_t elapsed = static_cast<int64_t>(ombTimerGetCount64() - pacing->start);
  const int64_t due = static_cast<int64_t>(pacing->schedule) - elapsed;
  if (due <= 0 || frequency == 0) return;
  // A step is due within one interval; the cap only guards against a clock that jumped.
  const uint64_t ticks = static_cast<uint64_t>(due) < frequency ? static_cast<uint64_t>(due) : frequency;
  const uint64_t milliseconds = (ticks * 1000 + frequency - 1) / frequency;
  platform::sleepMilliseconds(static_cast<uint32_t>(milliseconds));
}
