#pragma once

#include "foundation/bytes/Parsed.h"
#include "net/session/NetSetup.h"
#include "net/session/NetTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The session description the lounge writes into the input pipe before the runtime starts, as
// 276-byte records (u32 kind, 68 u32 payload words, little-endian), in this order:
//   kind 0  NAT record: w0 rendezvous address, w1 its port, w2 local port of the second socket
//   kind 1  w0 player count, 2 to 4
//   kind 2  one per player, in player order (index 0 is the host): w0 id, name from byte 16
//   then the role: kind 5 (w0 client count, the player count - 1) followed by one kind 6 per
//   client (w0 join token, w1 external address, w2 external port); or kind 7 (a client) or
//   kind 8 (a spectator): w0 join token, w1 own id, w2 host address, w3 host's NAT port.

enum class NetRole { Host, Client, Spectator };

struct NetLoungeDescription {
  NetNatRecord nat;
  NetSessionInfo info;
  NetRole role = NetRole::Host;
  NetClientJoin clients[NET_MAX_PLAYERS - 1];  // Host: one per client
  // Client and spectator:
  uint32_t token = 0;
  uint32_t id = 0;           // own player id, or the spectator id
  uint32_t hostAddress = 0;  // IPv4, host order
  int32_t hostNatPort = -1;  // -1 = none
  // The bytes the description took; records after it belong to the running session.
  std::size_t size = 0;
};

// ParseError::code of a description with more than four players: the description has no room
// for them, and the set-up ends the game (every other refusal just means no session).
inline constexpr int NET_LOUNGE_TOO_MANY_PLAYERS = 1;

// Reads the description from the bytes received so far. When they end before it does, the
// error is `truncated` (the offset is where the next record belongs), and a reader that gets
// more records from the pipe may parse again.
Parsed<NetLoungeDescription> netParseLoungeDescription(std::span<const uint8_t> bytes);
