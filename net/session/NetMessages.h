#pragma once

#include "foundation/bytes/Parsed.h"
#include "net/session/NetTypes.h"

#include <cstdint>
#include <span>

// The messages a session's peers exchange over their connections, read from the bytes of one
// message (a reliable message or an unreliable payload). Every integer is little-endian. The
// readers check the layout (size, kind byte, the limits a value must keep); what a message means
// in the current step, and what a peer does with one it did not expect, is the caller's.

// Join record (unreliable, 12 bytes): i32 kind, u32 a, u32 b.
inline constexpr int32_t NET_JOIN_PLAYER = -1;     // a = join token, b = player id
inline constexpr int32_t NET_JOIN_SPECTATOR = -2;  // a = join token, b = spectator id
inline constexpr int32_t NET_JOIN_ACCEPTED = -3;   // the host's reply, reliable, 4 bytes
inline constexpr int32_t NET_JOIN_UNUSED = -4;     // the sender does not use this path
struct NetJoinRecord {
  int32_t kind = 0;  // any value: kinds the host does not know are passed over by it
  uint32_t token = 0;
  uint32_t id = 0;
};
Parsed<NetJoinRecord> netParseJoinRecord(std::span<const uint8_t> bytes);

// The host's answer to a join: exactly the i32 -3.
Parsed<> netParseAcceptReply(std::span<const uint8_t> bytes);

// Version record (reliable, 8 bytes, client and spectator to host).
struct NetVersionRecord {
  int32_t gameId = 0;
  uint32_t gameVersion = 0;
};
Parsed<NetVersionRecord> netParseVersionRecord(std::span<const uint8_t> bytes);

// Session record (reliable, 16 bytes, host to client and spectator). Count and index are read
// as they come: the receiver checks them against its own description after game and version.
struct NetSessionRecord {
  int32_t gameId = 0;
  uint32_t gameVersion = 0;
  uint32_t playerCount = 0;
  uint32_t index = 0;  // the receiver's player index; 0 for spectators
};
Parsed<NetSessionRecord> netParseSessionRecord(std::span<const uint8_t> bytes);

// The latency phase's 4-byte messages: the client's step counter, the host's echo of it and
// the client's result are each one u32.
Parsed<uint32_t> netParseLatencyWord(std::span<const uint8_t> bytes);

// The host's latency table (reliable, 32 bytes): i32 connect path of players 0-3, then u32
// latency of players 0-3, each at most NET_MAX_LATENCY (the input rings are sized from them).
struct NetLatencyTable {
  int32_t connect[NET_MAX_PLAYERS] = {};
  uint32_t latency[NET_MAX_PLAYERS] = {};
};
Parsed<NetLatencyTable> netParseLatencyTable(std::span<const uint8_t> bytes);

// A match-protocol message from the host to a client. A start ('4') is 5 bytes with the round's
// start value, a frame ('a') 49 bytes; every other message is a single kind byte, which the
// client knows or passes over. A 1-byte '4' is such a single byte (not a start); a frame of any
// other size, or a longer message of another kind, is refused.
struct NetHostMessage {
  enum class Type { Signal, Start, Frame };
  Type type = Type::Signal;
  uint8_t kind = 0;
  uint32_t seed = 0;  // Start
  // Frame: input bits, last input counter and last difference of players 0-3.
  uint32_t bits[NET_MAX_PLAYERS] = {};
  uint32_t counters[NET_MAX_PLAYERS] = {};
  uint32_t differences[NET_MAX_PLAYERS] = {};
};
Parsed<NetHostMessage> netParseHostMessage(std::span<const uint8_t> bytes);

// A match-protocol message from a client to the host: one byte, one of the kinds a client
// sends (ready, end requested, backlog, caught up, filler, ignored). The answer is the kind.
Parsed<uint8_t> netParseClientMessage(std::span<const uint8_t> bytes);

// The client's input record (unreliable, 13 bytes): 0xB8, u32 input bits, u32 step counter,
// u32 difference (counter minus the last echoed counter).
struct NetInputRecord {
  uint32_t bits = 0;
  uint32_t counter = 0;
  uint32_t difference = 0;
};
Parsed<NetInputRecord> netParseInputRecord(std::span<const uint8_t> bytes);
