/*
 * Sets up and tears down the global job system. It holds a growable task pool, free and pending
 * lists linked through each task's link field, a work and a done semaphore, and one slot per
 * processor. ombJobInit must run before ombJobGetSystem is used. ombJobUninit releases the pieces
 * and leaves both lists empty.
 */
#include "foundation/omb/ombJob.h"

#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

OMB_JOB_SYSTEM jobs;

void _ombJobCheckSemaphore(const platform::Semaphore* semaphore) {
  if (!semaphore) {
    ombLogPuts(OMB_LOG_ERROR, u"Error: Out of memory.");
  }
}

}  // namespace

const OMB_JOB_SYSTEM& ombJobGetSystem() { return jobs; }

void ombJobInit() {
  // A processor count of 0 is treated as 1, so at least one slot is requested.
  const uint32_t processors = ombCpuInfo.processorCount ? ombCpuInfo.processorCount : 1;
  jobs.singleProcessor = processors < 2;
  ombSharedPoolInit(&jobs.taskPool, 128, sizeof(OMB_JOB_TASK), OMB_MEMPOOL_GROW);
  jobs.freeLock = OMB_SPINLOCK{};
  ombListInit(&jobs.freeNodes, offsetof(OMB_JOB_TASK, link));
  jobs.jobLock = OMB_SPINLOCK{};
  ombListInit(&jobs.pending, offsetof(OMB_JOB_TASK, link));
  jobs.queueCount = 0;
  jobs.queues = nullptr;
  // Work starts at 0 with a large maximum so it can count many queued tasks. Done holds at most 1.
  jobs.work = new (std::nothrow) platform::Semaphore(0, 0x7FFFFFFF);
  _ombJobCheckSemaphore(jobs.work);
  jobs.done = new (std::nothrow) platform::Semaphore(0, 1);
  _ombJobCheckSemaphore(jobs.done);
  jobs.slots =
      ombCheckAlloc(static_cast<OMB_JOB_SLOT*>(std::calloc(processors, sizeof(OMB_JOB_SLOT))));
  // A failed calloc leaves slotCount at 0, so the loop and later readers see no slots.
  jobs.slotCount = jobs.slots ? processors : 0;
  for (uint32_t i = 0; i < jobs.slotCount; ++i) {
    jobs.slots[i] = OMB_JOB_SLOT{i, 0, nullptr};
  }
}

void ombJobShutdown() {
  // Workers exist only behind a queue, and this program creates no queue (the count stays 0):
  // there is nothing to stop or drain, and the semaphores are left for ombJobUninit.
}

void ombJobUninit() {
  ombJobShutdown();
  std::free(jobs.slots);
  jobs.slots = nullptr;
  jobs.slotCount = 0;
  delete jobs.done;
  jobs.done = nullptr;
  delete jobs.work;
  jobs.work = nullptr;
  // The lists are emptied before the pool is released, so neither keeps nodes of the freed pool.
  ombListInit(&jobs.freeNodes, offsetof(OMB_JOB_TASK, link));
  ombListInit(&jobs.pending, offsetof(OMB_JOB_TASK, link));
  ombSharedPoolUninit(&jobs.taskPool);
}
