/*
 * Decodes the fixed-layout messages that session peers exchange, each from the bytes of exactly
 * one message. Every reader first checks the exact size, or for the match messages the leading
 * kind byte, and returns a ParseError instead of reading past the span. After that it fills the
 * matching struct through a ByteReader. wrongSize gives every size mismatch the same offset and
 * truncation rule.
 */
#include "net/session/NetMessages.h"

#include "foundation/bytes/ByteReader.h"
#include "foundation/lerr/lerr.h"
#include "net/session/NetMatchKinds.h"

using namespace netmatch;

namespace {

constexpr std::size_t kStartSize = 5;
constexpr std::size_t kFrameSize = 49;
constexpr std::size_t kInputSize = 13;

// A message has exactly the size of its record: a short one ends inside it, a long one has bytes
// its sender never writes.
ParseError wrongSize(const char* what, std::size_t size, std::size_t expected) {
  // The offset is the smaller of the two sizes, and only a short message is truncated. A 10-byte
  // join record gives offset 10 and is truncated; a 14-byte one gives offset 12 and is not.
  ParseError error(lerrFormat("%s of %zu bytes instead of %zu", what, size, expected),
                   size < expected ? size : expected);
  error.truncated = size < expected;
  return error;
}

}  // namespace

Parsed<NetJoinRecord> netParseJoinRecord(std::span<const uint8_t> bytes) {
  // The kind is not checked here; any value is returned to the caller.
  if (bytes.size() != 12) return wrongSize("join record", bytes.size(), 12);
  ByteReader in(bytes);
  NetJoinRecord record;
  record.kind = in.i32le();
  record.token = in.u32le();
  record.id = in.u32le();
  return record;
}

Parsed<> netParseAcceptReply(std::span<const uint8_t> bytes) {
  if (bytes.size() != 4) return wrongSize("accept reply", bytes.size(), 4);
  ByteReader in(bytes);
  const int32_t kind = in.i32le();
  // Only NET_JOIN_ACCEPTED is accepted, and the error points at offset 0.
  if (kind != NET_JOIN_ACCEPTED) {
    return ParseError(lerrFormat("accept reply of kind %d", kind), 0);
  }
  return {};
}

Parsed<NetVersionRecord> netParseVersionRecord(std::span<const uint8_t> bytes) {
  if (bytes.size() != 8) return wrongSize("version record", bytes.size(), 8);
  ByteReader in(bytes);
  NetVersionRecord record;
  record.gameId = in.i32le();
  record.gameVersion = in.u32le();
  return record;
}

Parsed<NetSessionRecord> netParseSessionRecord(std::span<const uint8_t> bytes) {
  if (bytes.size() != 16) return wrongSize("session record", bytes.size(), 16);
  ByteReader in(bytes);
  NetSessionRecord record;
  record.gameId = in.i32le();
  record.gameVersion = in.u32le();
  record.playerCount = in.u32le();
  record.index = in.u32le();
  return record;
}

Parsed<uint32_t> netParseLatencyWord(std::span<const uint8_t> bytes) {
  if (bytes.size() != 4) return wrongSize("latency message", bytes.size(), 4);
  return ByteReader(bytes).u32le();
}

Parsed<NetLatencyTable> netParseLatencyTable(std::span<const uint8_t> bytes) {
  if (bytes.size() != 32) return wrongSize("latency table", bytes.size(), 32);
  ByteReader in(bytes);
  NetLatencyTable table;
  // Connect values are read without a limit; only the latencies are bounded.
  for (int32_t& connect : table.connect) connect = in.i32le();
  for (uint32_t p = 0; p < NET_MAX_PLAYERS; ++p) {
    // The offset of each latency word is kept for the error: player 2's latency sits at 16 + 8 =
    // 24.
    const std::size_t at = in.offset();
    table.latency[p] = in.u32le();
    if (table.latency[p] > NET_MAX_LATENCY) {
      return ParseError(lerrFormat("latency of player %u is %u steps, more than %u", p,
                                   table.latency[p], NET_MAX_LATENCY),
                        at);
    }
  }
  return table;
}

Parsed<NetHostMessage> netParseHostMessage(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return ParseError("empty message", 0);
  NetHostMessage message;
  message.kind = bytes[0];
  ByteReader in(bytes.subspan(1));
  // The frame is tested before the single-byte case, so a lone frame kind byte is refused as a
  // wrong size rather than taken as a signal.
  if (message.kind == kFrame) {
    if (bytes.size() != kFrameSize) return wrongSize("frame", bytes.size(), kFrameSize);
    message.type = NetHostMessage::Type::Frame;
    // 1 kind byte + 3 arrays × 4 players × 4 bytes = 49 bytes.
    for (uint32_t& bits : message.bits) bits = in.u32le();
    for (uint32_t& counter : message.counters) counter = in.u32le();
    for (uint32_t& difference : message.differences) difference = in.u32le();
    return message;
  }
  // Any other lone byte, including '4', is returned with the default Signal type.
  if (bytes.size() == 1) return message;
  if (message.kind == kStart) {
    if (bytes.size() != kStartSize) return wrongSize("start", bytes.size(), kStartSize);
    message.type = NetHostMessage::Type::Start;
    message.seed = in.u32le();
    return message;
  }
  // Offset 1 points just past the kind byte.
  return ParseError(lerrFormat("message 0x%02X of %zu bytes", message.kind, bytes.size()), 1);
}

Parsed<uint8_t> netParseClientMessage(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return ParseError("empty message", 0);
  const uint8_t kind = bytes[0];
  // The kind is checked before the size, so an unknown kind is refused at offset 0 whatever its
  // length.
  switch (kind) {
    case kReady:
    case kEndRequest:
    case kBacklog:
    case kCaughtUp:
    case kClientFiller:
    case kIgnored:
      break;
    default:
      return ParseError(lerrFormat("client message of kind 0x%02X", kind), 0);
  }
  if (bytes.size() != 1) return wrongSize("client message", bytes.size(), 1);
  return kind;
}

Parsed<NetInputRecord> netParseInputRecord(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != kInput) {
    // An empty message is reported as kind 0x00.
    return ParseError(lerrFormat("input record of kind 0x%02X", bytes.empty() ? 0 : bytes[0]), 0);
  }
  // 1 kind byte + 3 u32 = 13 bytes.
  if (bytes.size() != kInputSize) return wrongSize("input record", bytes.size(), kInputSize);
  ByteReader in(bytes.subspan(1));
  NetInputRecord record;
  record.bits = in.u32le();
  record.counter = in.u32le();
  record.difference = in.u32le();
  return record;
}
