#include "platform/kernel/Thread.h"

#include "platform/kernel/Processor.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

struct Thread::State {
  State(Procedure p, void* a, int n) : procedure(p), argument(a), niceness(n) {}
  Procedure procedure;
  void* argument;
  int niceness;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  uint32_t code = 0;
  std::atomic<int> owners{2};  // the thread and the handle
  // The system's thread, joined by the handle once it has ended (or let go at the close while
  // it runs), so that a thread waited for is gone, its own clean-up included, and no longer
  // runs when the process ends.
  pthread_t id{};
  std::mutex joinMutex;
  bool joined = false;

  // Joins the thread the first time a waiter sees it ended; `detach` lets it go instead.
  void settle(bool detach) {
    std::lock_guard<std::mutex> hold(joinMutex);
    if (joined) return;
    joined = true;
    if (detach) {
      pthread_detach(id);
    } else {
      pthread_join(id, nullptr);
    }
  }

  void release() {
    if (owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
    }
  }
};

namespace {

// Thread priorities as nice values of the thread; raising one needs a privilege that an
// ordinary user lacks, so those requests usually fail and the thread runs at normal priority.
int niceness(Thread::Priority priority) {
  switch (priority) {
    case Thread::Priority::Lowest:
      return 10;
    case Thread::Priority::BelowNormal:
      return 5;
    case Thread::Priority::Normal:
      return 0;
    case Thread::Priority::AboveNormal:
      return -5;
    case Thread::Priority::Highest:
      return -10;
    case Thread::Priority::TimeCritical:
      return -15;
  }
  return 0;
}

std::size_t roundStack(std::size_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t minimum = PTHREAD_STACK_MIN;
  if (size < minimum) {
    size = minimum;
  }
  return (size + pageSize - 1) / pageSize * pageSize;
}

}  // namespace

Thread* Thread::start(Procedure procedure, void* argument, std::size_t stackSize,
                      Priority priority) {
  auto* state = new State(procedure, argument, niceness(priority));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete state;
    return nullptr;
  }
  bool ok = true;
  if (stackSize != 0) {
    ok = pthread_attr_setstacksize(&attributes, roundStack(stackSize)) == 0;
  }
  // Best effort: without it the thread shares its starter's binding.
  if (CPU_COUNT(&processAffinity()) > 0) {
    pthread_attr_setaffinity_np(&attributes, sizeof(cpu_set_t), &processAffinity());
  }
  ok = ok && pthread_create(&state->id, &attributes, &Thread::run, state) == 0;
  pthread_attr_destroy(&attributes);
  if (!ok) {
    delete state;
    return nullptr;
  }
  return new Thread(state);
}

void* Thread::run(void* raw) {
  auto* state = static_cast<Thread::State*>(raw);
  if (state->niceness != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), state->niceness);
  }
  const uint32_t code = state->procedure(state->argument);
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    state->code = code;
    state->done = true;
  }
  state->ended.notify_all();
  state->release();
  return nullptr;
}

bool Thread::wait(uint32_t timeoutMilliseconds) {
  {
    std::unique_lock<std::mutex> hold(state_->mutex);
    auto done = [this] { return state_->done; };
    if (timeoutMilliseconds == kWaitForever) {
      state_->ended.wait(hold, done);
    } else if (!state_->ended.wait_for(hold, std::chrono::milliseconds(timeoutMilliseconds),
                                       done)) {
      return false;
    }
  }
  // The procedure has returned; what is left of the thread (its thread-local objects' clean-up,
  // its end) takes no lock of the handle's.
  state_->settle(false);
  return true;
}

bool Thread::exitCode(uint32_t* code) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  if (state_->done) {
    *code = state_->code;
  }
  return state_->done;
}

void Thread::close() {
  bool done;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    done = state_->done;
  }
  // An ended thread is joined as wait joins it; one still running goes on alone.
  state_->settle(!done);
  state_->release();
  delete this;
}

}  // namespace platform
