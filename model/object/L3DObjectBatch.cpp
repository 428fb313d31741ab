#include "model/object/L3DObjectBatch.h"

#include "model/anim/L3DAnimWorkers.h"

#include <algorithm>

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

L3DPoseSteps::~L3DPoseSteps() { Abandon(); }

void L3DPoseSteps::Begin(uint32_t threads, size_t most) {
  Abandon();
  m_instances.clear();
  // The helpers read the array while the caller appends: it must not move.
  m_instances.reserve(most);
  m_data = m_instances.data();
  m_done.assign(most, 0);
  m_doneData = m_done.data();
  m_handed = 0;
  m_end.store(0, std::memory_order_relaxed);
  m_open = threads > 1 && L3DAnimWorkers::Shared().Open(threads, &L3DPoseSteps::_Step, this);
}

uint32_t L3DPoseSteps::Add(L3DObjectInstance* instance, AfterPose then, void* context) {
  // Past `most` the array would move under the helpers.
  if (!m_open || m_instances.size() == m_done.size()) {
    instance->_ForwardPoses();
    return kNotHanded;
  }
  const auto place = static_cast<uint32_t>(m_instances.size());
  m_instances.push_back({instance, then, context});
  if (m_instances.size() - m_handed == kInstancesPerItem) _Hand();
  return place;
}

void L3DPoseSteps::_Hand() {
  m_handed = m_instances.size();
  m_end.store(m_handed, std::memory_order_release);
  L3DAnimWorkers::Shared().AddOne();
}

void L3DPoseSteps::Finish() {
  if (!m_open) return;
  if (m_instances.size() > m_handed) _Hand();
  m_open = false;
  L3DAnimWorkers::Shared().Finish();
}

void L3DPoseSteps::Abandon() {
  if (!m_open) return;
  m_open = false;
  try {
    L3DAnimWorkers::Shared().Finish();
  } catch (...) {
  }
}

void L3DPoseSteps::_Step(void* context, uint32_t item, uint32_t) {
  const auto& steps = *static_cast<const L3DPoseSteps*>(context);
  const size_t first = size_t{item} * kInstancesPerItem;
  // Every item but the last holds kInstancesPerItem; the last ends where the caller stopped.
  const size_t end =
      std::min(first + kInstancesPerItem, steps.m_end.load(std::memory_order_acquire));
  // The caller's walk fetched these instances into its own processor's caches, not this one's:
  // each level of an instance's blocks is asked for a step before the one that reads it (the
  // instance's fields three instances ahead, its lists two, what they point to one).
  for (size_t i = first; i < end && i < first + 3; ++i)
    steps.m_data[i].instance->PrefetchStepHead();
  if (first < end) steps.m_data[first].instance->PrefetchStepLists();
  for (size_t i = first; i < end; ++i) {
    if (i + 3 < end) steps.m_data[i + 3].instance->PrefetchStepHead();
    if (i + 2 < end) steps.m_data[i + 2].instance->PrefetchStepLists();
    if (i + 1 < end) {
      const L3DObjectInstance& next = *steps.m_data[i + 1].instance;
      if (i == first) next.PrefetchStepLists();
      next.PrefetchStepItems();
    }
    const Handed& h = steps.m_data[i];
    h.instance->_ForwardPoses();
    if (h.then != nullptr && h.instance->_AfterPosesStayInside()) {
      h.instance->_ForwardAfterPoses();
      h.then(h.context, h.instance);
      steps.m_doneData[i] = 1;
    }
  }
}
