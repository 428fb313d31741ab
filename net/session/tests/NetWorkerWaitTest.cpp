#include "foundation/omb/ombCore.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetPacing.h"
#include "platform/kernel/Wakeup.h"
#include "testsupport/net/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// The system clock, counting every sleep and yield that goes through it, and every sleep on
// descriptors.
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
  bool sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds) override {
    sleeps.fetch_add(1, std::memory_order_relaxed);
    return inner_.sleepUntilReadable(descriptors, milliseconds);
  }
  std::atomic<uint64_t> sleeps{0};

 private:
  platform::Clock& inner_;
};

// A host and a client that joined and never start a round: both workers keep stepping at their
// rate with nothing to do. Each step blocks until the next is due, and each side's wait also
// ends once for the one datagram its peer flushes a step; a wait that polls (a loop of yields
// or short sleeps) shows as many sleeps a step.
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
  // Per step one sleep to the due time and one ended by the peer's datagram, and a few for the
  // steps that were under way at either end of the count.
  EXPECT_LE(sleeps, 2 * stepped + 8) << stepped << " steps";
  host->release();
  client->release();
}

// A clock that stands still until the test moves it: a step is never due by itself, so a wait
// can end only through its descriptors. Sleeps on descriptors are real, and short, so that a
// wait that ran out looks at the clock again soon.
class StoppedClock final : public platform::Clock {
 public:
  uint64_t counterFrequency() override { return 10000000; }
  uint64_t counter() override { return now.load(); }
  uint32_t milliseconds() override { return static_cast<uint32_t>(now.load() / 10000); }
  void sleep(uint32_t) override { sleeps.fetch_add(1); }
  bool sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds) override {
    sleeps.fetch_add(1);
    const bool readable =
        Clock::sleepUntilReadable(descriptors, std::min<uint32_t>(milliseconds, 2));
    if (readable) {
      readableAt.store(now.load());
      readable_.fetch_add(1);
    }
    return readable;
  }
  uint64_t readable() const { return readable_.load(); }
  std::atomic<uint64_t> now{1000000};
  std::atomic<uint64_t> sleeps{0};
  std::atomic<uint64_t> readableAt{0};

 private:
  std::atomic<uint64_t> readable_{0};
};

// Whether the condition comes true; gives up after a minute so that a failing test ends.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 60000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

struct UdpCloser {
  void operator()(OMB_UDP* connection) const { ombUdpClose(connection); }
};
using Udp = std::unique_ptr<OMB_UDP, UdpCloser>;

// A worker waiting for its next step takes a datagram in when it arrives, not when the step is
// due: on a clock that stands still the step never comes, yet the message is there, read by one
// wake-up (a wait that left it on the socket would wake again at once), and the wait goes on
// until the test moves the clock to the due time.
TEST(NetWorkerWait, ADatagramIsTakenInWhenItArrivesNotWhenTheStepIsDue) {
  ombCoreInit();
  ombSocketInit();
  OMB_UDP* raw = nullptr;
  ASSERT_EQ(ombUdpListenOn(&raw, 0x7F000001u, 0, &OMB_UDP_SESSION_PARAM), 1);
  Udp listener(raw);
  const uint16_t port = platform::net::socketLocalPort(listener->socket->socket);
  ASSERT_EQ(ombUdpConnect(&raw, u"127.0.0.1", port, &OMB_UDP_SESSION_PARAM), 1);
  Udp client(raw);
  OMB_UDP* child = nullptr;
  for (int i = 0; i < 2000 && ombUdpGetConnectState(client.get()) != 1; ++i) {
    ombUdpUpdate(client.get());
    ombUdpUpdate(listener.get());
    if (!child) ombUdpAccept(listener.get(), &child);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(ombUdpGetConnectState(client.get()), 1);

  StoppedClock stopped;
  platform::setClock(&stopped);
  OMB_FRAMECONTROLLER pacing;
  ombFrameControllerInit(&pacing, 120);
  const uint32_t polls = child->timeoutCounter;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    OMB_UDP* const watched[] = {listener.get(), nullptr};
    netWaitForStep(&pacing, {watched});
    returned = true;
  });
  const bool waiting = eventually([&] { return stopped.sleeps.load() > 0; });
  ASSERT_EQ(ombUdpSend(client.get(), "now", 3, nullptr, 0), 1);
  ombUdpFlush(client.get());
  const bool woken = eventually([&] { return stopped.readable() > 0; });
  // Back in the wait after the wake-up: the datagram was read, and the step is still not due.
  const uint64_t sleepsAfter = stopped.sleeps.load();
  const bool waitingAgain = eventually([&] { return stopped.sleeps.load() >= sleepsAfter + 2; });
  const bool returnedEarly = returned.load();
  stopped.now += 10000000 / 120 + 1;  // the step is due
  worker.join();
  platform::setClock(nullptr);

  EXPECT_TRUE(waiting);
  EXPECT_TRUE(woken);
  EXPECT_TRUE(waitingAgain);
  EXPECT_FALSE(returnedEarly);
  EXPECT_EQ(stopped.readable(), 1u);
  EXPECT_EQ(stopped.readableAt.load(), 1000000u);
  char message[256];
  uint32_t size = 0;
  ASSERT_EQ(ombUdpRecv(child, &size, message, sizeof message), 1);
  EXPECT_EQ(std::string(message, size), "now");
  EXPECT_EQ(child->timeoutCounter, polls);  // taken in, not polled
}

// Stopping a session raises its wake-up: a worker waiting for a step that will not come returns.
TEST(NetWorkerWait, TheWakeUpEndsAWaitForAStepThatIsNotDue) {
  StoppedClock stopped;
  platform::setClock(&stopped);
  OMB_FRAMECONTROLLER pacing;
  ombFrameControllerInit(&pacing, 120);
  platform::Wakeup wakeup;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    netWaitForStep(&pacing, {{}, &wakeup});
    returned = true;
  });
  const bool waiting = eventually([&] { return stopped.sleeps.load() > 0; });
  wakeup.set();
  const bool woken = eventually([&] { return returned.load(); });
  stopped.now += 10000000 / 120 + 1;  // ends the wait of a worker the wake-up did not reach
  worker.join();
  platform::setClock(nullptr);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(woken);
  EXPECT_EQ(stopped.readable(), 1u);
}

}  // namespace
