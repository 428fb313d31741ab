/*
 * Starts platform threads through a pool of start records. ombThreadCreate copies the procedure
 * and its data into a pooled record and passes it to platform::Thread::start. _ombThreadEntry then
 * runs on the new thread: it copies the record out, returns it to the pool and runs the procedure
 * under ombThreadFaultGuard. ombThreadRecordPoolInit sets up the pool that ombThreadCreate draws
 * from.
 */
#include "foundation/omb/ombThread.h"

#include "foundation/omb/containers/ombSharedPool.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombResult.h"
#include "foundation/omb/ombThreadFault.h"

namespace {

// Handed from the starter to the new thread, which returns it to the pool itself.
struct StartRecord {
  OMB_THREAD_PROC procedure;
  void* data;
};

OMB_SHARED_POOL records;

uint32_t _ombThreadEntry(void* raw) {
  auto* record = static_cast<StartRecord*>(raw);
  // The copy comes before the release because a released record can be handed straight to another
  // ombThreadCreate call.
  const StartRecord start = *record;
  ombSharedPoolRelease(&records, record);
  return ombThreadFaultGuard(OMB_THREAD_FAULT_EXIT_CODE,
                             [&] { return start.procedure(start.data); });
}

platform::Thread::Priority priorityOf(uint32_t index) {
  using P = platform::Thread::Priority;
  constexpr P table[] = {P::Highest,     P::AboveNormal, P::Normal,
                         P::BelowNormal, P::Lowest,      P::TimeCritical};
  // Indexes 0 to 5 pick from the table, so 0 gives Highest and 5 gives TimeCritical; any larger
  // index, such as 9, gives Normal.
  return index < std::size(table) ? table[index] : P::Normal;
}

}  // namespace

void ombThreadRecordPoolInit() {
  ombSharedPoolInit(&records, 4, sizeof(StartRecord), OMB_MEMPOOL_GROW);
}

void ombThreadRecordPoolUninit() { ombSharedPoolUninit(&records); }

int32_t ombThreadCreate(OMB_THREAD** out, OMB_THREAD_PROC proc, void* data, uint32_t priority,
                        std::size_t stackSize) {
  auto* record = static_cast<StartRecord*>(ombSharedPoolAllocate(&records));
  if (!record) {
    return OMB_ERR_CREATE;
  }
  *record = StartRecord{proc, data};
  OMB_THREAD* thread =
      platform::Thread::start(&_ombThreadEntry, record, stackSize, priorityOf(priority));
  if (!thread) {
    // The thread never started, so the entry never released the record; the starter must release
    // it here.
    ombSharedPoolRelease(&records, record);
    return OMB_ERR_CREATE;
  }
  if (out) {
    *out = thread;
  } else {
    // The caller asked for no handle, so it is closed at once.
    thread->close();
  }
  return OMB_OK;
}

void ombInitCriticalSection(OMB_CRITICAL_SECTION* section) {
  // A failed init is only logged; the caller gets no result.
  if (!section->init()) {
    ombLogPuts(OMB_LOG_ERROR, u"Error: Out of memory.");
  }
}
