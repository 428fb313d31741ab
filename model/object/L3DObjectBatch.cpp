#include "model/object/L3DObjectBatch.h"

#include "model/anim/L3DAnimWorkers.h"

#include <exception>
#include <mutex>

namespace {

// Instances a thread takes at a time: enough to make taking them cheap beside stepping them,
// few enough that the threads finish close together.
constexpr size_t kInstancesPerItem = 16;

struct PoseJob {
  L3DObjectInstance* const* instances;
  size_t count;
  std::mutex mutex;
  std::exception_ptr error;  // the first fatal error of a step, raised again on the caller
};

void stepPoses(void* context, uint32_t item) {
  PoseJob& job = *static_cast<PoseJob*>(context);
  const size_t first = size_t{item} * kInstancesPerItem;
  const size_t end = first + kInstancesPerItem < job.count ? first + kInstancesPerItem : job.count;
  try {
    for (size_t i = first; i < end; ++i) job.instances[i]->_ForwardPoses();
  } catch (...) {
    std::lock_guard<std::mutex> lock(job.mutex);
    if (!job.error) job.error = std::current_exception();
  }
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
  PoseJob job;
  job.instances = instances;
  job.count = count;
  const size_t items = (count + kInstancesPerItem - 1) / kInstancesPerItem;
  L3DAnimWorkers::Shared().Run(threads, static_cast<uint32_t>(items), &stepPoses, &job);
  // A step that failed (a broken key table is a fatal error) fails the batch on the calling
  // thread; the other instances' poses may have stepped meanwhile.
  if (job.error) std::rethrow_exception(job.error);
  for (size_t i = 0; i < count; ++i) instances[i]->_ForwardAfterPoses();
}
