#pragma once

#include "foundation/omb/ombFrameController.h"

// Paces a session worker: runs the controller's update and, when the step is not late, sleeps
// once until it is due, rounded up to the next millisecond. The frame controller's own wait
// spends its last milliseconds yielding in a loop, which kept a worker that has nothing to do
// busy on a core; the schedule counts from the controller's start, so waking up to a
// millisecond late never slows the rate down.
void netWaitForStep(OMB_FRAMECONTROLLER* pacing);
