#pragma once

#include "model/object/L3DObjectInstance.h"

#include <cstddef>
#include <cstdint>

// Steps each of `count` instances a frame, with the results of ForwardAnimFrame on each in the
// order given: the poses of all of them first, shared out over the animation threads
// (L3DAnimWorkers.h; each instance's poses depend only on that instance and on the key tables),
// then on the calling thread and in the given order the events, bounds and uploads of each. An
// instance's events start sounds and effects and draw random numbers, which no pose reads, so
// stepping every pose before any event changes no result; the services see the events in the
// same order. An instance appears at most once. Allocates nothing once every instance has
// stepped a frame. A fatal error in a pose step is raised on the calling thread after the
// poses, before any event.
void l3dForwardAnimFrames(L3DObjectInstance* const* instances, size_t count);

// The same on exactly `threads` threads (1: the calling thread alone), whatever the process's
// animation thread count.
void l3dForwardAnimFrames(L3DObjectInstance* const* instances, size_t count, uint32_t threads);
