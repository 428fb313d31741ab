#include "net/session/NetMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An error's offset, and whether the bytes ended inside the record.
struct Refusal {
  std::size_t offset;
  bool truncated;
};

template <class T>
void expectRefused(const Parsed<T>& parsed, const Refusal& refusal) {
  ASSERT_FALSE(parsed.ok());
  EXPECT_FALSE(parsed.error().text.empty());
  EXPECT_EQ(parsed.error().offset, refusal.offset);
  EXPECT_EQ(parsed.error().truncated, refusal.truncated);
}

TEST(NetMessages, JoinRecord) {
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<NetJoinRecord> record;
    Refusal refusal;
  } cases[] = {
      {"player",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 2, 0, 0, 0},
       NetJoinRecord{-1, 0x12345678, 2},
       {}},
      {"spectator",
       {0xFE, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 0, 1, 0, 0},
       NetJoinRecord{-2, 9, 256},
       {}},
      // The host passes over kinds it does not know; the reader hands them on.
      {"unknown kind",
       {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
       NetJoinRecord{7, 0, 0x80000000u},
       {}},
      {"empty", {}, std::nullopt, {0, true}},
      {"one short", Bytes(11, 0xFF), std::nullopt, {11, true}},
      {"one long", Bytes(13, 0xFF), std::nullopt, {12, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed<NetJoinRecord> parsed = netParseJoinRecord(c.bytes);
    if (!c.record) {
      expectRefused(parsed, c.refusal);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().text;
    EXPECT_EQ(parsed.value().kind, c.record->kind);
    EXPECT_EQ(parsed.value().token, c.record->token);
    EXPECT_EQ(parsed.value().id, c.record->id);
  }
}

TEST(NetMessages, AcceptReplyAndLatencyWord) {
  EXPECT_TRUE(netParseAcceptReply(Bytes{0xFD, 0xFF, 0xFF, 0xFF}).ok());
  expectRefused(netParseAcceptReply(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), {0, false});
  expectRefused(netParseAcceptReply(Bytes{0xFD, 0xFF, 0xFF}), {3, true});
  expectRefused(netParseAcceptReply(Bytes{0xFD, 0xFF, 0xFF, 0xFF, 0}), {4, false});

  const Parsed<uint32_t> word = netParseLatencyWord(Bytes{0x2C, 0x01, 0, 0});
  ASSERT_TRUE(word.ok());
  EXPECT_EQ(word.value(), 300u);
  expectRefused(netParseLatencyWord(Bytes{1, 0, 0}), {3, true});
  expectRefused(netParseLatencyWord(Bytes(32, 0)), {4, false});
}

TEST(NetMessages, VersionAndSessionRecords) {
  const Parsed<NetVersionRecord> version =
      netParseVersionRecord(Bytes{0xF6, 0xFF, 0xFF, 0xFF, 0x03, 0x02, 0x01, 0x00});
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value().gameId, -10);
  EXPECT_EQ(version.value().gameVersion, 0x010203u);
  expectRefused(netParseVersionRecord(Bytes(7, 0)), {7, true});
  expectRefused(netParseVersionRecord(Bytes(16, 0)), {8, false});

  // Count and index come as sent, even where no session could use them: the receiver tells a
  // wrong game or version apart from a wrong count only after reading them all.
  const Parsed<NetSessionRecord> session =
      netParseSessionRecord(Bytes{5, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session.value().gameId, 5);
  EXPECT_EQ(session.value().gameVersion, 1u);
  EXPECT_EQ(session.value().playerCount, 9u);
  EXPECT_EQ(session.value().index, 0xFFFFFFFFu);
  expectRefused(netParseSessionRecord(Bytes(8, 0)), {8, true});
  expectRefused(netParseSessionRecord(Bytes(17, 0)), {16, false});
}

TEST(NetMessages, LatencyTable) {
  Bytes table = {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                 0, 0, 0, 0, 3, 0, 0, 0, 120,  0,    0,    0,    7, 0, 0, 0};
  const Parsed<NetLatencyTable> parsed = netParseLatencyTable(table);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  const int32_t connect[] = {1, 0, -1, 0};
  const uint32_t latency[] = {0, 3, 120, 7};
  for (uint32_t p = 0; p < NET_MAX_PLAYERS; ++p) {
    EXPECT_EQ(parsed.value().connect[p], connect[p]) << p;
    EXPECT_EQ(parsed.value().latency[p], latency[p]) << p;
  }
  // One step above a second: player 2's latency, at byte 16 + 2 * 4.
  table[24] = 121;
  expectRefused(netParseLatencyTable(table), {24, false});
  // A latency with a high byte set is not read as a small one.
  table[24] = 1;
  table[31] = 1;
  expectRefused(netParseLatencyTable(table), {28, false});
  expectRefused(netParseLatencyTable(Bytes(31, 0)), {31, true});
}

TEST(NetMessages, HostMessage) {
  using Type = NetHostMessage::Type;
  Bytes frame(49, 0);
  frame[0] = 0x61;
  frame[1] = 0x01;   // player 0's bits
  frame[16] = 0x80;  // player 3's bits, high byte
  frame[21] = 0x2A;  // player 1's counter
  frame[48] = 0x01;  // player 3's difference, high byte
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<Type> type;
    uint8_t kind;
    uint32_t seed;
    Refusal refusal;
  } cases[] = {
      {"start", {0x34, 0x78, 0x56, 0x34, 0x12}, Type::Start, 0x34, 0x12345678, {}},
      {"go", {0x72}, Type::Signal, 0x72, 0, {}},
      {"round end", {0x87}, Type::Signal, 0x87, 0, {}},
      {"filler", {0x18}, Type::Signal, 0x18, 0, {}},
      // A single byte of a kind the client does not know is passed over by it, a 1-byte '4'
      // too: only a 5-byte one starts a round.
      {"unknown single kind", {0x99}, Type::Signal, 0x99, 0, {}},
      {"single '4'", {0x34}, Type::Signal, 0x34, 0, {}},
      {"frame", frame, Type::Frame, 0x61, 0, {}},
      {"empty", {}, std::nullopt, 0, 0, {0, false}},
      {"start cut short", {0x34, 1, 2}, std::nullopt, 0, 0, {3, true}},
      {"start too long", {0x34, 1, 2, 3, 4, 5}, std::nullopt, 0, 0, {5, false}},
      // A frame is never a single byte, unlike the other kinds.
      {"1-byte frame", {0x61}, std::nullopt, 0, 0, {1, true}},
      {"frame cut short", Bytes(frame.begin(), frame.end() - 1), std::nullopt, 0, 0, {48, true}},
      {"long go", {0x72, 0}, std::nullopt, 0, 0, {1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed<NetHostMessage> parsed = netParseHostMessage(c.bytes);
    if (!c.type) {
      expectRefused(parsed, c.refusal);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().text;
    EXPECT_EQ(parsed.value().type, *c.type);
    EXPECT_EQ(parsed.value().kind, c.kind);
    EXPECT_EQ(parsed.value().seed, c.seed);
  }
  const NetHostMessage read = netParseHostMessage(frame).value();
  const uint32_t bits[] = {1, 0, 0, 0x80000000u};
  const uint32_t counters[] = {0, 0x2A, 0, 0};
  const uint32_t differences[] = {0, 0, 0, 0x01000000u};
  for (uint32_t p = 0; p < NET_MAX_PLAYERS; ++p) {
    EXPECT_EQ(read.bits[p], bits[p]) << p;
    EXPECT_EQ(read.counters[p], counters[p]) << p;
    EXPECT_EQ(read.differences[p], differences[p]) << p;
  }
}

TEST(NetMessages, ClientMessageAndInputRecord) {
  for (const uint8_t kind : {171, 0xE3, 0xF0, 0xAE, 0xD5, 0xC4}) {
    const Parsed<uint8_t> parsed = netParseClientMessage(Bytes{kind});
    ASSERT_TRUE(parsed.ok()) << int(kind);
    EXPECT_EQ(parsed.value(), kind);
  }
  // Host kinds and unknown bytes are refused at the kind byte, a known kind with more bytes
  // after it.
  expectRefused(netParseClientMessage(Bytes{0x72}), {0, false});
  expectRefused(netParseClientMessage(Bytes{0x00}), {0, false});
  expectRefused(netParseClientMessage(Bytes{}), {0, false});
  expectRefused(netParseClientMessage(Bytes{171, 171}), {1, false});

  const Parsed<NetInputRecord> input =
      netParseInputRecord(Bytes{0xB8, 0x05, 0x80, 0, 0, 0x10, 0x27, 0, 0, 0x03, 0, 0, 0});
  ASSERT_TRUE(input.ok()) << input.error().text;
  EXPECT_EQ(input.value().bits, 0x8005u);
  EXPECT_EQ(input.value().counter, 10000u);
  EXPECT_EQ(input.value().difference, 3u);
  expectRefused(netParseInputRecord(Bytes(13, 0)), {0, false});
  expectRefused(netParseInputRecord(Bytes{}), {0, false});
  expectRefused(netParseInputRecord(Bytes{0xB8, 1, 2, 3}), {4, true});
  expectRefused(netParseInputRecord(Bytes(14, 0xB8)), {13, false});
}

}  // namespace
