#pragma once

// The platform's worker pool and thread counts (platform/kernel/WorkerPool.h has their exact
// behaviour), for the libraries above the framework.

#include "platform/kernel/WorkerPool.h"

#include <cstdint>

namespace dbtl {

using DWorkerPool = platform::WorkerPool;
using DWorkerCount = platform::WorkerCount;
constexpr uint32_t kDMaxWorkerThreads = platform::kMaxWorkerThreads;

}  // namespace dbtl
