#include "net/session/NetDeliver.h"
#include "net/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// The system clock, counting every sleep and yield that goes through it.
class CountingClock final : public platform::Clock {
 public:
  explicit CountingClock(platform::Clock& inner) : inner_(inner) {}
  uint64_t counterFrequency() override { return inner_.counterFrequency(); }
  uint64_t counter() override { return inner_.counter(); }
  uint32_t milliseconds() override { return inner_.milliseconds(); }
  void sleep(uint32_t milliseconds) override {
    sleeps.fetch_add(1, std::memory_order_relaxed);
    inner_.sleep(milliseconds);
  }
  std::atomic<uint64_t> sleeps{0};

 private:
  platform::Clock& inner_;
};

// A host and a client that joined and never start a round: both workers keep stepping at their
// rate with nothing to do. Each step may block once until the next is due; a wait that polls
// (a loop of yields or short sleeps) shows as many sleeps a step.
TEST(NetWorkerWait, IdleWorkersSleepOnceAStep) {
  ombSocketInit();
  const uint16_t port = freeUdpPort();
  MemoryHost hostSide;
  MemoryHost clientSide;
  hostSide.options.hostPort = port;
  clientSide.options.hostPort = port;
  describeHost(hostSide, 2);
  describeClient(clientSide, 2, 1);
  auto hostJoin = std::async(std::launch::async, [&] { return netSetup(hostSide); });
  auto clientJoin = std::async(std::launch::async, [&] { return netSetup(clientSide); });
  std::unique_ptr<Net> host(hostJoin.get());
  std::unique_ptr<Net> client(clientJoin.get());
  ASSERT_NE(host, nullptr);
  ASSERT_NE(client, nullptr);
  auto* hostSession = dynamic_cast<NetDeliver*>(host.get());
  auto* clientSession = dynamic_cast<NetDeliver*>(client.get());
  ASSERT_NE(hostSession, nullptr);
  ASSERT_NE(clientSession, nullptr);
  const auto steps = [&] { return hostSession->workerSteps() + clientSession->workerSteps(); };

  CountingClock counting(platform::clock());
  platform::setClock(&counting);
  const uint64_t steps0 = steps();
  const uint64_t sleeps0 = counting.sleeps.load();
  // About 0.2 s of idle stepping on each side; the wait is for the count, not for a time.
  while (steps() < steps0 + 48) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const uint64_t sleeps = counting.sleeps.load() - sleeps0;
  const uint64_t stepped = steps() - steps0;
  platform::setClock(nullptr);

  EXPECT_EQ(hostSession->errorCode(), 0);
  EXPECT_EQ(clientSession->errorCode(), 0);
  // One sleep a step, and a few for the steps that were under way at either end of the count.
  EXPECT_LE(sleeps, stepped + 4) << stepped << " steps";
  host->release();
  client->release();
}

}  // namespace
