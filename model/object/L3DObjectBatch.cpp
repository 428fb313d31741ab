#include "model/object/L3DObjectBatch.h"

#include "model/anim/L3DAnimWorkers.h"

namespace {

// Instances a thread takes at a time: enough to make taking them cheap beside stepping them,
// few enough that the threads finish close together.
constexpr size_t kInstancesPerItem = 16;

struct PoseJob {
  L3DObjectInstance* const* instances;
  size_t count;
};

void stepPoses(void* context, uint32_t item) {
  const PoseJob& job = *static_cast<const PoseJob*>(context);
  const size_t first = size_t{item} * kInstancesPerItem;
  const size_t end = first + kInstancesPerItem < job.count ? first + kInstancesPerItem : job.count;
  for (size_t i = first; i < end; ++i) job.instances[i]->_ForwardPoses();
}

}  // namespace

void l3dForwardAnimFrames(L3DObjectInstance* const* instances, size_t count) {
  l3dForwardAnimFrames(instances, count, l3dAnimThreads());
}

void l3dForwardAnimFrames(L3DObjectInstance* const* instances, size_t count, uint32_t threads) {
  if (count == 0) return;
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) instances[i]->ForwardAnimFrame();
    return;
  }
  PoseJob job{instances, count};
  const size_t items = (count + kInstancesPerItem - 1) / kInstancesPerItem;
  L3DAnimWorkers::Shared().Run(threads, static_cast<uint32_t>(items), &stepPoses, &job);
  // A pose step that failed (the fatal error) has been raised again by Run, on this thread,
  // before any event ran; the other instances' poses may have stepped meanwhile.
  for (size_t i = 0; i < count; ++i) instances[i]->_ForwardAfterPoses();
}
