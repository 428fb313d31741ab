#include "model/anim/L3DAnimWorkers.h"

namespace {

dbtl::DWorkerCount gThreads{"L3D_ANIM_THREADS"};

}  // namespace

uint32_t l3dAnimThreads() { return gThreads.get(); }

uint32_t l3dSetAnimThreads(uint32_t count) { return gThreads.set(count); }

L3DAnimWorkers& L3DAnimWorkers::Shared() {
  static L3DAnimWorkers workers;
  return workers;
}
