#pragma once

#include "foundation/omb/ombFrameController.h"
#include "net/omb/ombUdp.h"

#include <span>

namespace platform {
class Wakeup;
}

// What a worker's wait watches besides the clock: the connections whose sockets it polls each
// step (null ones are passed over; a worker has two, the first eight are watched) and a wake-up
// the game thread raises to stop it.
struct NetWatch {
  std::span<OMB_UDP* const> connections;
  const platform::Wakeup* wakeup = nullptr;
};

// Paces a session worker: runs the controller's update and, when the step is not late, blocks
// until it is due. The wait is one sleep on the watched sockets and the wake-up with a time-out
// to the due time, rounded up to the next millisecond: a datagram that comes meanwhile ends it
// at once and is taken in (ombUdpReceive, which counts no poll towards a time-out) before the
// wait goes on to the due time; the wake-up ends the wait early. The step itself stays on the
// schedule, which counts from the controller's start, so waking early or up to a millisecond
// late never changes the rate. The frame controller's own wait could not be used: it watches no
// socket, so a datagram would wait for the step.
void netWaitForStep(OMB_FRAMECONTROLLER* pacing, const NetWatch& watch = {});

// Sleeps the milliseconds, ending early when the wake-up is raised (a null one is never raised).
void netSleepUnlessWoken(uint32_t milliseconds, const platform::Wakeup* wakeup);
