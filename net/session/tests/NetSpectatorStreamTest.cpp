// A spectator's session fed by a scripted host: the stream's messages are cut exactly as the
// host's delivery cuts them from its stream blocks.

#include "net/session/NetSpectatorClient.h"
#include "net/session/SpectatorDelivery.h"
#include "testsupport/net/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes startRecord(uint32_t seed) {
  return {NET_STREAM_START, static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
          static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
}

Bytes frameRecord(uint32_t player0, uint32_t player1) {
  Bytes record(NET_STREAM_FRAME_SIZE, 0);
  record[0] = NET_STREAM_FRAME;
  for (int b = 0; b < 4; ++b) {
    record[1 + b] = static_cast<uint8_t>(player0 >> (8 * b));
    record[5 + b] = static_cast<uint8_t>(player1 >> (8 * b));
  }
  return record;
}

void append(GameRecordStream& stream, const Bytes& record) {
  stream.append(record.data(), static_cast<uint32_t>(record.size()));
}

// The messages a delivery queues in one step for the stream from its place (block, offset) to
// the stream's end: chunks of at most 256 bytes, none across a block's end.
std::vector<Bytes> deliverStep(const GameRecordStream& stream, uint32_t& block, uint32_t& offset) {
  std::vector<Bytes> messages;
  for (;;) {
    const uint32_t used = stream.used(block);
    if (offset == used) {
      if (used == GameRecordStream::kBlockData && block + 1 < stream.blockCount()) {
        ++block;
        offset = 0;
        continue;
      }
      return messages;
    }
    const uint32_t chunk = std::min<uint32_t>(256, used - offset);
    const uint8_t* data = stream.data(block) + offset;
    messages.emplace_back(data, data + chunk);
    offset += chunk;
  }
}

// A host end of one established connection that keeps answering until it is destroyed.
class ScriptedStreamHost {
 public:
  ScriptedStreamHost() {
    ombSocketInit();
    ombUdpListenOn(&listener_, kLoopback, 0, &OMB_UDP_SESSION_PARAM);
    const uint16_t port = platform::net::socketLocalPort(listener_->socket->socket);
    ombUdpConnect(&client_, u"127.0.0.1", port, &OMB_UDP_SESSION_PARAM);
    while (ombUdpGetConnectState(client_) != 1 || child_ == nullptr) {
      ombUdpUpdate(client_);
      ombUdpUpdate(listener_);
      if (child_ == nullptr) ombUdpAccept(listener_, &child_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ScriptedStreamHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ombUdpClose(listener_);
  }
  // The spectator's end, handed to its session.
  OMB_UDP* client() const { return client_; }
  // Queues the messages, in order, before the host starts answering.
  bool queue(const std::vector<Bytes>& messages) {
    for (const Bytes& m : messages) {
      if (!netQueue(child_, m.data(), static_cast<uint32_t>(m.size()))) return false;
    }
    return true;
  }
  void run() {
    thread_ = std::thread([this] {
      while (!stop_) {
        ombUdpUpdate(listener_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

 private:
  OMB_UDP* listener_ = nullptr;
  OMB_UDP* client_ = nullptr;
  OMB_UDP* child_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A round's start record whose last seed byte is 0x40 (the end marker's value) and which
// straddles the first block's end: its last byte opens the second block, and the step that
// appended it queues that byte as a message of its own. It is part of the record, not the end
// of the stream.
TEST(NetSpectatorStream, ALoneEndMarkerByteInsideARecordIsNotTheEnd) {
  GameRecordStream stream;
  // 1153 rounds of 7 bytes ('4', 'r', 0x87) and one frame in the first: 8088 bytes, so that the
  // next start record fills the block's last 4 bytes and one byte of the next.
  constexpr uint32_t kRounds = 1153;
  for (uint32_t round = 0; round < kRounds; ++round) {
    append(stream, startRecord(1000 + round));
    append(stream, {NET_STREAM_GO});
    if (round == 0) append(stream, frameRecord(0x11, 0x22));
    append(stream, {NET_STREAM_ROUND_END});
  }
  constexpr uint32_t kSeed = 0x40302010;
  append(stream, startRecord(kSeed));
  ASSERT_EQ(stream.blockCount(), 2u);
  ASSERT_EQ(stream.used(1), 1u);

  uint32_t block = 0;
  uint32_t offset = 0;
  std::vector<Bytes> messages = deliverStep(stream, block, offset);
  ASSERT_EQ(messages.back(), Bytes{0x40});
  // The next steps: the round goes on with 'r', three frames and its end; the host's match
  // ends and the delivery sends the end marker.
  append(stream, {NET_STREAM_GO});
  for (uint32_t f = 1; f <= 3; ++f) append(stream, frameRecord(f, 0x100 * f));
  append(stream, {NET_STREAM_ROUND_END});
  for (const Bytes& m : deliverStep(stream, block, offset)) messages.push_back(m);
  messages.push_back({NET_STREAM_END});

  ScriptedStreamHost scripted;
  ASSERT_TRUE(scripted.queue(messages));
  scripted.run();
  MemoryHost host;
  NetSessionInfo info{};
  info.playerCount = 2;
  auto* spectator = new NetSpectatorClient(host, info, scripted.client(), NetKeepAlive{});
  ASSERT_TRUE(spectator->begin());

  std::vector<uint32_t> seeds;
  std::vector<std::vector<uint32_t>> frames;
  bool ended = false;
  try {
    for (uint32_t round = 0; round <= kRounds; ++round) {
      spectator->start();
      seeds.push_back(spectator->getSeed());
      for (uint32_t f = 0; f < (round == 0 ? 1u : round == kRounds ? 3u : 0u); ++f) {
        spectator->waitFrame();
        std::vector<uint32_t> bits;
        for (uint32_t p = 0; p < 2; ++p) {
          InputSource source;
          EXPECT_TRUE(spectator->getPlayerInput(p, &source));
          uint32_t word = 0;
          for (uint32_t b = 0; b < 16; ++b) {
            if (source.value(source.context, b) >= 0.5f) word |= 1u << b;
          }
          bits.push_back(word);
        }
        frames.push_back(bits);
      }
      spectator->end();
    }
    spectator->release();
  } catch (const LExceptGame&) {
    ended = true;
  }
  delete spectator;

  EXPECT_FALSE(ended);
  ASSERT_EQ(seeds.size(), kRounds + 1);
  EXPECT_EQ(seeds.front(), 1000u);
  EXPECT_EQ(seeds[kRounds - 1], 1000u + kRounds - 1);
  EXPECT_EQ(seeds.back(), kSeed);
  EXPECT_EQ(frames,
            (std::vector<std::vector<uint32_t>>{{0x11, 0x22}, {1, 0x100}, {2, 0x200}, {3, 0x300}}));
  EXPECT_EQ(host.statuses(), (std::vector<uint32_t>{NET_STATUS_RUNNING, NET_STATUS_CLOSING}));
}

}  // namespace
