#include "platform/d3d9/raster/RasterWorkers.h"

namespace d3d9 {
namespace {

platform::WorkerCount gThreads{"D3D9_RASTER_THREADS"};

}  // namespace

uint32_t rasterThreads() { return gThreads.get(); }

uint32_t setRasterThreads(uint32_t count) { return gThreads.set(count); }

}  // namespace d3d9
