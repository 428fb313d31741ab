#include "platform/d3d9/raster/RasterWorkers.h"

namespace d3d9 {
namespace {

// Two processors take two raster threads: the pool draws on the caller alone while other work
// holds the helper off its processor (WorkerPool::threadsNow). Many processors take four: on
// eight, four drew the heavy storm in 39-40 ms a frame against 54-64 on eight threads, the crowd
// in 22 against 25, the valley's window presented as many frames or more, and no scene measured
// drew faster on more (bench/heavy/README.md, "Four raster threads on many processors").
platform::WorkerCount gThreads{"D3D9_RASTER_THREADS",
                               platform::WorkerCount::FewProcessors::EveryProcessor, 4};

}  // namespace

uint32_t rasterThreads() { return gThreads.get(); }

uint32_t setRasterThreads(uint32_t count) { return gThreads.set(count); }

}  // namespace d3d9
