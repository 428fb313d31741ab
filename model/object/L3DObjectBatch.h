#pragma once

#include "model/object/L3DObjectInstance.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The poses of instances handed over one at a time (_ForwardPoses alone), stepped on the
// animation threads while the caller goes on with other work, for a caller that runs each
// instance's after-pose part (_ForwardAfterPoses) itself, in its own order, once Finish has
// returned. Between Add and Finish nothing but the pose step may touch an instance handed over;
// the caller's writes before Add are what the step sees. On one thread, or when the helpers serve
// another job, Add steps the pose at once on the caller. Allocates nothing once a round has held
// as many instances as the ones before.
//
// An instance handed over with a follow-up (`then`) has its after-pose part run by the thread
// that stepped its pose, followed by `then`, when that part reaches nothing outside the
// instance (_AfterPosesStayInside); AfterPoseDone tells the caller, after Finish, which ones it
// need not run. `then` runs on any thread, beside the caller and the other steps.
class L3DPoseSteps {
 public:
  using AfterPose = void (*)(void* context, L3DObjectInstance* instance);
  static constexpr uint32_t kNotHanded = UINT32_MAX;

  L3DPoseSteps() = default;
  L3DPoseSteps(const L3DPoseSteps&) = delete;
  L3DPoseSteps& operator=(const L3DPoseSteps&) = delete;
  // Closes a round still open (the caller's error is on its way; a pose's error is dropped).
  ~L3DPoseSteps();

  // Starts a round of at most `most` instances on `threads` threads.
  void Begin(uint32_t threads, size_t most);
  // The instance's place in the round, or kNotHanded when its pose stepped at once.
  uint32_t Add(L3DObjectInstance* instance, AfterPose then = nullptr, void* context = nullptr);
  // Every pose handed over stepped; a fatal error of a pose step is raised here, on the caller,
  // once all the others have stepped.
  void Finish();
  // Finish for a caller leaving on an error of its own: waits for the helpers, raises nothing.
  void Abandon();
  // After Finish: the after-pose part and the follow-up of the instance at `place` have run.
  bool AfterPoseDone(uint32_t place) const { return place != kNotHanded && m_done[place] != 0; }

 private:
  struct Handed {
    L3DObjectInstance* instance;
    AfterPose then;
    void* context;
  };

  static void _Step(void* context, uint32_t item, uint32_t lane);
  void _Hand();

  std::vector<Handed> m_instances;
  const Handed* m_data = nullptr;  // what the helpers read: the array, never moved
  std::vector<uint8_t> m_done;     // a byte an instance, written by the thread that steps it
  uint8_t* m_doneData = nullptr;
  size_t m_handed = 0;  // instances in the items added so far
  std::atomic<size_t> m_end{0};
  bool m_open = false;
};
