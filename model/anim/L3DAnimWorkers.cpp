#include "model/anim/L3DAnimWorkers.h"

namespace {

// Both processors of a two-processor machine too: a frame's animations are one job whose caller
// waits once, at its end (2,000 instances 3.8 ms a frame on two threads against 6.9 on one on two
// quiet processors; within a tenth of one thread's time with other processes busy beside).
dbtl::DWorkerCount gThreads{"L3D_ANIM_THREADS", dbtl::DWorkerCount::FewProcessors::EveryProcessor};

}  // namespace

uint32_t l3dAnimThreads() { return gThreads.get(); }

uint32_t l3dSetAnimThreads(uint32_t count) { return gThreads.set(count); }

L3DAnimWorkers& L3DAnimWorkers::Shared() {
  static L3DAnimWorkers workers;
  return workers;
}
