/*
 * Parses the lounge's session description from bytes received so far, one fixed-size record at a
 * time, through nextRecord, which checks kind and length. It reads the NAT record, then the player
 * count and one record per player. Then it peeks at the next kind to choose between the host
 * branch and the client/spectator branch. The result records how many bytes were consumed, so the
 * caller can treat the rest as session data.
 */
#include "net/session/NetLoungeDescription.h"

#include "foundation/bytes/ByteReader.h"
#include "foundation/lerr/lerr.h"

namespace {

constexpr std::size_t kRecordSize = sizeof(NetLoungeRecord);

// Takes the next whole record of the expected kind.
NetLoungeRecord nextRecord(ByteReader& in, uint32_t kind, const char* what) {
  // The offset is taken before reading, so every error from this record points at the record's
  // start rather than into it.
  const std::size_t at = in.offset();
  if (!in.has(kRecordSize)) {
    // Marking the error truncated tells the caller that more bytes may still complete the record,
    // so it can parse again later.
    ParseError error(lerrFormat("the description ends before its %s", what), at);
    error.truncated = true;
    throw error;
  }
  NetLoungeRecord record;
  record.kind = in.u32le();
  for (uint32_t& word : record.w) word = in.u32le();
  if (kind != record.kind) {
    throwParse(lerrFormat("record of kind %u where the %s belongs", record.kind, what), at);
  }
  return record;
}

}  // namespace

Parsed<NetLoungeDescription> netParseLoungeDescription(std::span<const uint8_t> bytes) {
  return parseCatching<NetLoungeDescription>([&] {
    ByteReader in(bytes);
    NetLoungeDescription description;
    NetLoungeRecord record = nextRecord(in, 0, "NAT record");
    description.nat.address = record.w[0];
    description.nat.port = static_cast<int32_t>(record.w[1]);
    description.nat.localPort = static_cast<int32_t>(record.w[2]);

    const std::size_t countAt = in.offset();
    record = nextRecord(in, 1, "player count");
    const uint32_t count = record.w[0];
    // countAt + 4 points past the kind word, at w0 itself.
    if (count < 2) throwParse(lerrFormat("a match of %u players", count), countAt + 4);
    if (count > NET_MAX_PLAYERS) {
      ParseError error(lerrFormat("a match of %u players, more than %u", count, NET_MAX_PLAYERS),
                       countAt + 4);
      // A separate code lets the caller tell a count that is too large apart from every other
      // refusal.
      error.code = NET_LOUNGE_TOO_MANY_PLAYERS;
      throw error;
    }
    description.info.playerCount = count;
    // Only indexes 0 to count - 1 of players are filled.
    for (uint32_t p = 0; p < count; ++p) {
      record = nextRecord(in, 2, "player record");
      netReadPlayerRecord(record, &description.info.players[p]);
    }

    const std::size_t roleAt = in.offset();
    // The role kind is peeked with loadU32le without advancing, because the kind that nextRecord
    // must expect depends on it. The has() check guarantees those four bytes exist.
    if (!in.has(kRecordSize)) {
      ParseError error("the description ends before its role", roleAt);
      error.truncated = true;
      throw error;
    }
    const uint32_t role = loadU32le(bytes.data() + roleAt);
    if (role == 5) {
      record = nextRecord(in, 5, "role");
      // For 3 players, w0 must be 2.
      if (record.w[0] != count - 1) {
        throwParse(lerrFormat("%u clients in a match of %u players", record.w[0], count),
                   roleAt + 4);
      }
      description.role = NetRole::Host;
      // Runs count - 1 times: for 3 players, k takes the values 0 and 1.
      for (uint32_t k = 0; k + 1 < count; ++k) {
        record = nextRecord(in, 6, "client record");
        description.clients[k] = {record.w[0], record.w[1], static_cast<int32_t>(record.w[2])};
      }
    } else if (role == 7 || role == 8) {
      record = nextRecord(in, role, "role");
      description.role = role == 7 ? NetRole::Client : NetRole::Spectator;
      description.token = record.w[0];
      description.id = record.w[1];
      description.hostAddress = record.w[2];
      description.hostNatPort = static_cast<int32_t>(record.w[3]);
    } else {
      throwParse(lerrFormat("record of kind %u where the role belongs", role), roleAt);
    }
    // As an example, a host with 4 players consumes 1 + 1 + 4 + 1 + 3 = 10 records.
    description.size = in.offset();
    return description;
  });
}
