/*
 * Resolves host names on worker threads, one per record, all records sharing the module lock. A
 * start reuses an idle record or creates one with its own thread and auto-reset event, then marks
 * it QUEUED and signals it. The thread changes QUEUED to RUNNING and looks the name up without the
 * lock, then sets READY unless the look-up was discarded. GetResult takes a READY address, which
 * leaves the record idle for reuse; Cancel withdraws a pending request and Shutdown quits and
 * joins every thread.
 */
#include "net/omb/ombSocketResolver.h"

#include "foundation/omb/ombCore.h"
#include "net/omb/ombSocket.h"
#include "platform/net/HostLookup.h"

#include <atomic>
#include <new>

namespace {

struct Module {
  OMB_CRITICAL_SECTION lock;
  OMB_LIST records;
  bool ready = false;
};

Module module;
std::atomic<OMB_RESOLVER_LOOKUP> lookupFunction{nullptr};

std::optional<uint32_t> lookup(const char* name) {
  // The lookup function is atomic so that it can be replaced while threads are looking up; when it
  // is null the platform look-up is used.
  const OMB_RESOLVER_LOOKUP replaced = lookupFunction.load();
  return replaced ? replaced(name) : platform::net::lookupHostIpv4(name);
}

OMB_RESOLVER* recordOf(OMB_LIST_LINK* link) {
  return static_cast<OMB_RESOLVER*>(ombListElement(&module.records, link));
}

uint32_t resolverThread(void* argument) {
  auto* resolver = static_cast<OMB_RESOLVER*>(argument);
  // The lock is held for the whole loop; each explicit unlock is paired with a lock, so the holder
  // releases it once on return.
  platform::RecursiveMutexHold hold(*resolver->lock);
  for (;;) {
    // QUIT is tested first, so a queued name is dropped when the thread is told to stop.
    while (resolver->flags & (OMB_RESOLVER_QUIT | OMB_RESOLVER_QUEUED)) {
      if (resolver->flags & OMB_RESOLVER_QUIT) {
        return 0;
      }
      resolver->flags = (resolver->flags & ~OMB_RESOLVER_QUEUED) | OMB_RESOLVER_RUNNING;
      // The name stays untouched while the record is running: only an idle record is reused.
      const std::string name = resolver->name;
      resolver->lock->unlock();
      std::optional<uint32_t> address;
      try {
        address = lookup(name.c_str());
      } catch (...) {
        address.reset();
      }
      resolver->lock->lock();
      resolver->address = address.value_or(OMB_RESOLVER_NO_ADDRESS);
      resolver->flags &= ~OMB_RESOLVER_RUNNING;
      // A request cancelled while it ran drops its result, and the record returns to flags 0,
      // idle.
      if (resolver->flags & OMB_RESOLVER_DISCARD) {
        resolver->flags &= ~OMB_RESOLVER_DISCARD;
      } else {
        resolver->flags |= OMB_RESOLVER_READY;
      }
    }
    // A signal that arrives between the unlock and the wait stays set on the auto-reset event.
    resolver->event->reset();
    resolver->lock->unlock();
    resolver->event->wait(platform::Event::kInfinite);
    resolver->lock->lock();
  }
}

void freeRecord(OMB_RESOLVER* resolver) {
  delete resolver->event;
  delete resolver;
}

OMB_RESOLVER* newRecord() {
  auto* resolver = new (std::nothrow) OMB_RESOLVER{};
  // ombCheckAlloc reports a failed allocation; the caller then sees null.
  ombCheckAlloc(resolver);
  if (!resolver) {
    return nullptr;
  }
  resolver->lock = &module.lock;
  resolver->event = new (std::nothrow)
      platform::Event(platform::EventReset::Auto, platform::EventInitial::NonSignalled);
  ombCheckAlloc(resolver->event);
  if (!resolver->event) {
    delete resolver;
    return nullptr;
  }
  // The system's default stack: a look-up goes deep into the system's resolver, far deeper than
  // the small stack a thread of its own would otherwise do with.
  if (ombThreadCreate(&resolver->thread, &resolverThread, resolver, OMB_THREAD_PRIORITY_HIGHEST,
                      0) != OMB_OK) {
    // A thread that fails to start frees the event and the record, so the list holds only records
    // with a running thread.
    freeRecord(resolver);
    return nullptr;
  }
  ombListAppend(&module.records, &resolver->node);
  return resolver;
}

}  // namespace

void _ombSocketResolverInit() {
  if (module.ready) {
    return;
  }
  ombInitCriticalSection(&module.lock);
  ombListInit(&module.records, static_cast<int32_t>(offsetof(OMB_RESOLVER, node)));
  module.ready = true;
}

OMB_RESOLVER* _ombSocketResolveStart(const char* name) {
  if (!module.ready || !name) {
    return nullptr;
  }
  platform::RecursiveMutexHold hold(module.lock);
  OMB_RESOLVER* resolver = nullptr;
  for (OMB_LIST_LINK* link = module.records.head.next; link != &module.records.head;
       link = link->next) {
    // Flags 0 means nothing is queued, running, ready or waiting to be discarded, so the record's
    // thread is idle and its name free to replace.
    if (recordOf(link)->flags == 0) {
      resolver = recordOf(link);
      break;
    }
  }
  if (!resolver) {
    resolver = newRecord();
    if (!resolver) {
      return nullptr;
    }
  }
  resolver->name = name;
  resolver->address = OMB_RESOLVER_NO_ADDRESS;
  // The event is set under the lock, so the thread sees the new name and flag when it wakes.
  resolver->flags |= OMB_RESOLVER_QUEUED;
  resolver->event->set();
  return resolver;
}

int32_t _ombSocketResolveGetResult(OMB_RESOLVER* resolver, uint32_t* address) {
  {
    platform::RecursiveMutexHold hold(*resolver->lock);
    if (resolver->flags & OMB_RESOLVER_READY) {
      *address = resolver->address;
      resolver->flags &= ~OMB_RESOLVER_READY;
      return OMB_OK;
    }
    // While no result is ready, the event is signalled again to wake the thread if it waits, and
    // the caller is told to poll later.
    resolver->event->set();
  }
  return OMB_ERR_PENDING;
}

// Returns false only while a look-up is pending. Otherwise the record drops its resolver, and the
// address is OMB_RESOLVER_NO_ADDRESS both when there was no resolver and when the look-up failed.
bool _ombSocketResolveTake(OMB_SOCKET* record, uint32_t* address) {
  *address = OMB_RESOLVER_NO_ADDRESS;
  if (record->resolver &&
      _ombSocketResolveGetResult(record->resolver, address) == OMB_ERR_PENDING) {
    return false;
  }
  record->resolver = nullptr;
  return true;
}

void _ombSocketResolveCancel(OMB_RESOLVER* resolver) {
  if (!resolver) {
    return;
  }
  platform::RecursiveMutexHold hold(*resolver->lock);
  // A queued request is withdrawn before the thread takes it, and a ready result is thrown away. A
  // running look-up is marked DISCARD so the thread drops its answer; either way the record ends
  // up idle.
  if (resolver->flags & OMB_RESOLVER_QUEUED) {
    resolver->flags &= ~OMB_RESOLVER_QUEUED;
  } else if (resolver->flags & OMB_RESOLVER_READY) {
    resolver->flags &= ~OMB_RESOLVER_READY;
  } else if (resolver->flags & OMB_RESOLVER_RUNNING) {
    resolver->flags |= OMB_RESOLVER_DISCARD;
  }
}

void _ombSocketResolverShutdown() {
  if (!module.ready) {
    return;
  }
  {
    platform::RecursiveMutexHold hold(module.lock);
    while (module.records.count != 0) {
      OMB_RESOLVER* resolver = recordOf(module.records.head.next);
      // A running or ready result is discarded so that nothing is reported after shutdown.
      if (resolver->flags & (OMB_RESOLVER_RUNNING | OMB_RESOLVER_READY)) {
        resolver->flags |= OMB_RESOLVER_DISCARD;
      }
      resolver->flags |= OMB_RESOLVER_QUIT;
      resolver->event->set();
      // The lock is released while joining, because the thread must take it to see QUIT and
      // return.
      module.lock.unlock();
      resolver->thread->wait(platform::kWaitForever);
      resolver->thread->close();
      module.lock.lock();
      ombListRemove(&module.records, &resolver->node);
      freeRecord(resolver);
    }
  }
  // The lock is destroyed only after the hold above has released it.
  module.lock.destroy();
  module.ready = false;
}

void _ombSocketResolverSetLookup(OMB_RESOLVER_LOOKUP replacement) {
  lookupFunction.store(replacement);
}

uint32_t _ombSocketResolverGetCount() {
  if (!module.ready) {
    return 0;
  }
  platform::RecursiveMutexHold hold(module.lock);
  return module.records.count;
}
