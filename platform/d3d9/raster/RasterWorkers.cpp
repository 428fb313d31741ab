#include "platform/d3d9/raster/RasterWorkers.h"

namespace d3d9 {
namespace {

// Two processors take two raster threads: the pool draws on the caller alone while other work
// holds the helper off its processor (WorkerPool::threadsNow).
platform::WorkerCount gThreads{"D3D9_RASTER_THREADS",
                               platform::WorkerCount::FewProcessors::EveryProcessor};

}  // namespace

uint32_t rasterThreads() { return gThreads.get(); }

uint32_t setRasterThreads(uint32_t count) { return gThreads.set(count); }

}  // namespace d3d9
