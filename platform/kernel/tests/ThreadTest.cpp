#include "platform/kernel/Thread.h"

#include "platform/kernel/CurrentThread.h"
#include "platform/kernel/Processor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace {

using platform::Thread;

uint32_t returnArgument(void* data) {
  return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(data));
}

TEST(Thread, WaitGivesTheExitCode) {
  Thread* thread = Thread::start(&returnArgument, reinterpret_cast<void*>(uintptr_t{42}), 0,
                                 Thread::Priority::Normal);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(thread->wait(platform::kWaitForever));
  uint32_t code = 0;
  ASSERT_TRUE(thread->exitCode(&code));
  EXPECT_EQ(code, 42u);
  thread->close();
}

uint32_t waitForGate(void* data) {
  static_cast<platform::Semaphore*>(data)->wait(platform::kWaitForever);
  return 1;
}

TEST(Thread, WaitTimesOutWhileTheThreadRunsAndCloseLeavesItRunning) {
  platform::Semaphore gate(0, 1);
  Thread* thread = Thread::start(&waitForGate, &gate, 64 * 1024, Thread::Priority::Lowest);
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->wait(20));
  uint32_t code = 0;
  EXPECT_FALSE(thread->exitCode(&code));
  thread->close();
  gate.release();  // the thread ends on its own and frees its state
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A thread-local object whose clean-up, after the procedure has returned, takes a while before
// it says it is done.
struct SlowCleanUp {
  std::atomic<bool>* done = nullptr;
  ~SlowCleanUp() {
    if (!done) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done->store(true);
  }
};
thread_local SlowCleanUp slowCleanUp;

uint32_t cleanUpSlowly(void* data) {
  slowCleanUp.done = static_cast<std::atomic<bool>*>(data);
  return 7;
}

// A thread waited for, or closed once its exit code is known, has ended whole: nothing of it
// runs on afterwards (a process that ends then ends no thread midway through its clean-up).
TEST(Thread, AThreadWaitedForOrClosedAfterItsEndHasEndedWhole) {
  for (const bool byWait : {true, false}) {
    SCOPED_TRACE(byWait ? "wait" : "exit code, then close");
    std::atomic<bool> cleanedUp{false};
    Thread* thread = Thread::start(&cleanUpSlowly, &cleanedUp, 0, Thread::Priority::Normal);
    ASSERT_NE(thread, nullptr);
    uint32_t code = 0;
    if (byWait) {
      ASSERT_TRUE(thread->wait(platform::kWaitForever));
      EXPECT_TRUE(cleanedUp.load());
      thread->close();
    } else {
      while (!thread->exitCode(&code)) std::this_thread::yield();
      thread->close();
      EXPECT_TRUE(cleanedUp.load());
    }
  }
}

uint32_t reportAffinity(void* data) {
  sched_getaffinity(0, sizeof(cpu_set_t), static_cast<cpu_set_t*>(data));
  return 0;
}

// A thread started from a thread bound to one processor may still use all of them.
TEST(Thread, DoesNotInheritItsStartersBinding) {
  if (platform::processorCount() < 2) {
    GTEST_SKIP() << "one processor";
  }
  cpu_set_t seen;
  CPU_ZERO(&seen);
  std::thread([&] {
    ASSERT_TRUE(platform::setCurrentThreadAffinity(1));
    Thread* thread = Thread::start(&reportAffinity, &seen, 0, Thread::Priority::Normal);
    ASSERT_NE(thread, nullptr);
    thread->wait(platform::kWaitForever);
    thread->close();
  }).join();
  EXPECT_TRUE(CPU_EQUAL(&seen, &platform::processAffinity()));
}

}  // namespace
