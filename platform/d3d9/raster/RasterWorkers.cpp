#include "platform/d3d9/raster/RasterWorkers.h"

namespace d3d9 {
namespace {

// Two processors take two raster threads: the pool draws on the caller alone while other work
// holds the helper off its processor (WorkerPool::threadsNow). Many processors take six at most:
// on eight, eight threads drew the heavy storm in 54-64 ms a frame against 36-40 on four to six,
// and the crowd slower too, while a frame of large triangles drew fastest on six to eight
// (bench/heavy/README.md, "Six raster threads at most").
platform::WorkerCount gThreads{"D3D9_RASTER_THREADS",
                               platform::WorkerCount::FewProcessors::EveryProcessor, 6};

}  // namespace

uint32_t rasterThreads() { return gThreads.get(); }

uint32_t setRasterThreads(uint32_t count) { return gThreads.set(count); }

}  // namespace d3d9
