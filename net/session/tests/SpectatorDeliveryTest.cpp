#include "net/session/SpectatorDelivery.h"

#include "foundation/omb/ombCore.h"
#include "net/omb/ombSocket.h"
#include "net/omb/ombUdp.h"
#include "net/tests/UdpTestPeer.h"
#include "testsupport/net/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// The millisecond time the delivery reads, moved by the test.
class DeliveryClock final : public platform::Clock {
 public:
  uint64_t counterFrequency() override { return 1000; }
  uint64_t counter() override { return now.load(); }
  uint32_t milliseconds() override { return static_cast<uint32_t>(now.load()); }
  void sleep(uint32_t) override {}
  std::atomic<uint64_t> now{50000};
};

struct DeliveryUdpCloser {
  void operator()(OMB_UDP* connection) const { ombUdpClose(connection); }
};

std::vector<uint8_t> joinDatagram(int32_t kind, uint32_t token, uint32_t id) {
  std::vector<uint8_t> bytes(10, 0);
  bytes[8] = 12;  // the payload's length
  for (uint32_t word : {static_cast<uint32_t>(kind), token, id}) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
  }
  return bytes;
}

// Whether the accept reply -3 is among what waits for the peer (the rest is passed over).
bool wasAccepted(UdpTestPeer& peer) {
  const uint8_t reply[] = {0xFD, 0xFF, 0xFF, 0xFF};
  bool accepted = false;
  for (;;) {
    uint8_t bytes[2048];
    const auto io = platform::net::socketRecvFrom(peer.socket(), bytes, sizeof bytes, nullptr);
    if (io.error != platform::net::SocketError::None) return accepted;
    accepted =
        accepted || std::search(bytes, bytes + io.bytes, reply, reply + 4) != bytes + io.bytes;
  }
}

// Whether the close datagram is among what waits for the peer.
bool wasClosed(UdpTestPeer& peer) {
  bool closed = false;
  for (;;) {
    uint8_t bytes[2048];
    const auto io = platform::net::socketRecvFrom(peer.socket(), bytes, sizeof bytes, nullptr);
    if (io.error != platform::net::SocketError::None) return closed;
    closed = closed || (io.bytes == 1 && bytes[0] == 0);
  }
}

// The hand-shakes are bounded in total, whatever address the peers greet from (here all from the
// loopback address). A newcomer beyond the bound waits in the listener instead of being closed;
// a place is given up only by a peer that did not move on in its hand-shake for its grace (240
// service steps), never by one that did, however long it has been there.
TEST(SpectatorDeliveryRoom, StrangersGiveUpTheirPlaceOnlyAfterTheirGrace) {
  constexpr uint32_t kGraceSteps = 240;
  ombCoreInit();
  ombSocketInit();
  DeliveryClock stopped;  // the delivery's stall rule, in milliseconds, plays no part here
  platform::setClock(&stopped);
  {
    OMB_UDP* raw = nullptr;
    ASSERT_EQ(ombUdpListenOn(&raw, kLoopback, 0, &OMB_UDP_SESSION_PARAM), 1);
    std::unique_ptr<OMB_UDP, DeliveryUdpCloser> listener(
        raw);  // outlives the children the delivery holds
    MemoryHost host;
    NetSessionInfo info{};
    info.playerCount = 2;
    SpectatorDelivery delivery(info, host);
    const uint16_t port = platform::net::socketLocalPort(listener->socket->socket);
    uint32_t steps = 0;
    auto step = [&] {
      ombUdpPoll(listener.get());
      delivery.service(listener.get(), nullptr);
      ombUdpFlush(listener.get());
      ++steps;
    };

    // Peers 0 to 31 greet and take every place; 32 waits. Peer 0, the oldest, joins later.
    std::vector<std::unique_ptr<UdpTestPeer>> peers;
    uint32_t firstStranger = 0;  // the step that took peer 1 in
    for (int i = 0; i < 33; ++i) {
      peers.push_back(std::make_unique<UdpTestPeer>());
      peers.back()->sendTo(port, std::vector<uint8_t>(10, 0));
      ASSERT_TRUE(pumpUntil(step, [&] {
        return delivery.pendingCount() + listener->linkState == static_cast<uint32_t>(i + 1);
      })) << i;
      if (i == 1) firstStranger = steps;
    }
    EXPECT_EQ(delivery.pendingCount(), 32u);
    EXPECT_EQ(listener->linkState, 1u);  // the newest waits, answered, in the listener
    for (auto& peer : peers) EXPECT_FALSE(wasClosed(*peer));

    // Peer 0 joins within its grace; it then has a grace for its next step.
    ASSERT_LT(steps, kGraceSteps / 2);
    peers[0]->sendTo(port, joinDatagram(-2, 5000, 900));
    ASSERT_TRUE(pumpUntil(step, [&] { return wasAccepted(*peers[0]); }));
    ASSERT_LT(steps, kGraceSteps);
    // Before its step, peer 1 has waited firstStranger + kGraceSteps - 1 - firstStranger steps.
    while (steps < firstStranger + kGraceSteps - 1) step();
    EXPECT_EQ(listener->linkState, 1u);
    step();
    EXPECT_EQ(listener->linkState, 0u);
    EXPECT_EQ(delivery.pendingCount(), 32u);
    EXPECT_FALSE(wasClosed(*peers[0]));  // older, but it sent its join record in its grace
    EXPECT_TRUE(wasClosed(*peers[1]));
    for (size_t i = 2; i < peers.size(); ++i) EXPECT_FALSE(wasClosed(*peers[i])) << i;
  }
  platform::setClock(nullptr);
}

}  // namespace
