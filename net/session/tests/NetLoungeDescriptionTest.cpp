/*
 * Tests the lounge description parser. Byte streams are built from fixed-size records, each a kind
 * word followed by little-endian payload words and a name at byte 20. They are fed to
 * netParseLoungeDescription, which must recognise host, client and spectator descriptions.
 * Accepted input is checked for its decoded fields and for the bytes it consumed. Refused input is
 * checked for the error offset, the truncated flag and the error code.
 */
#include "net/session/NetLoungeDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Every record has this fixed size, so a parsed size is a whole number of records; six records
// give 1656 bytes.
constexpr std::size_t kRecord = 276;

// One lounge record as it travels: u32 kind, then the payload words, the rest zero.
Bytes loungeRecord(uint32_t kind, std::initializer_list<uint32_t> words = {},
                   const char* name = "") {
  Bytes bytes(kRecord, 0);
  auto put = [&](std::size_t at, uint32_t v) {
    // Stores v little-endian, so 9000 (0x2328) becomes the bytes 28 23 00 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, kind);
  std::size_t at = 4;
  for (uint32_t w : words) {
    put(at, w);
    at += 4;
  }
  // The name lands after the kind and four payload words, and the zero fill leaves the rest of its
  // field empty.
  std::memcpy(bytes.data() + 4 + 16, name, std::strlen(name));
  return bytes;
}

Bytes join(std::initializer_list<Bytes> records) {
  Bytes bytes;
  for (const Bytes& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  return bytes;
}

// The NAT record opens every description; its third word, 0xFFFFFFFF, reads back as localPort -1.
const Bytes kNat = loungeRecord(0, {0x7F000001, 9000, 0xFFFFFFFFu});

TEST(NetLoungeDescription, Roles) {
  // A host stream has a NAT record, a player count, one kind-2 record per player, a kind-5 record
  // counting clients, and one kind-6 record for each client.
  const Bytes host = join({kNat, loungeRecord(1, {2}), loungeRecord(2, {11}, "alice"),
                           loungeRecord(2, {22}, "bob"), loungeRecord(5, {1}),
                           loungeRecord(6, {0xAB, 0x0A000002, 5000})});
  Parsed<NetLoungeDescription> parsed = netParseLoungeDescription(host);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  const NetLoungeDescription& h = parsed.value();
  EXPECT_EQ(h.role, NetRole::Host);
  EXPECT_EQ(h.nat.address, 0x7F000001u);
  EXPECT_EQ(h.nat.port, 9000);
  EXPECT_EQ(h.nat.localPort, -1);
  EXPECT_EQ(h.info.playerCount, 2u);
  EXPECT_EQ(h.info.players[0].id, 11u);
  EXPECT_EQ(std::u16string(h.info.players[0].name), u"alice");
  EXPECT_EQ(h.info.players[1].id, 22u);
  EXPECT_EQ(std::u16string(h.info.players[1].name), u"bob");
  EXPECT_EQ(h.clients[0].token, 0xABu);
  EXPECT_EQ(h.clients[0].address, 0x0A000002u);
  EXPECT_EQ(h.clients[0].port, 5000);
  EXPECT_EQ(h.size, 6 * kRecord);

  // Records after the description belong to the running session and are left alone.
  for (const uint32_t kind : {7u, 8u}) {
    // Peer streams end with a kind 7 or 8 record holding token, id, host address and NAT port. The
    // trailing kind-9 record is not consumed.
    const Bytes peer =
        join({kNat, loungeRecord(1, {3}), loungeRecord(2, {1}), loungeRecord(2, {2}),
              loungeRecord(2, {3}), loungeRecord(kind, {0x55, 3, 0xC0A80001, 0xFFFFFFFFu}),
              loungeRecord(9)});
    parsed = netParseLoungeDescription(peer);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text;
    const NetLoungeDescription& p = parsed.value();
    EXPECT_EQ(p.role, kind == 7 ? NetRole::Client : NetRole::Spectator);
    EXPECT_EQ(p.info.playerCount, 3u);
    EXPECT_EQ(p.info.players[2].id, 3u);
    EXPECT_EQ(p.token, 0x55u);
    EXPECT_EQ(p.id, 3u);
    EXPECT_EQ(p.hostAddress, 0xC0A80001u);
    EXPECT_EQ(p.hostNatPort, -1);
    EXPECT_EQ(p.size, 6 * kRecord);
  }
}

TEST(NetLoungeDescription, RefusedAndUnfinished) {
  const Bytes two = join({kNat, loungeRecord(1, {2}), loungeRecord(2, {1}), loungeRecord(2, {2})});
  // Offsets point at a record's start when its kind is wrong or the bytes run out, and four bytes
  // further when a count word is refused. Truncated is set only when the input ends early, and
  // only the too-many-players cases carry a nonzero code.
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t offset;
    bool truncated;
    int code;
  } cases[] = {
      {"nothing yet", {}, 0, true, 0},
      {"half a NAT record", Bytes(kNat.begin(), kNat.begin() + 100), 0, true, 0},
      {"no count yet", kNat, kRecord, true, 0},
      {"player record missing", join({kNat, loungeRecord(1, {2}), loungeRecord(2, {1})}),
       3 * kRecord, true, 0},
      {"role missing", two, 4 * kRecord, true, 0},
      {"client record missing", join({two, loungeRecord(5, {1})}), 5 * kRecord, true, 0},
      {"wrong first kind", loungeRecord(1, {2}), 0, false, 0},
      {"one player", join({kNat, loungeRecord(1, {1})}), kRecord + 4, false, 0},
      // Decided at the count, before any player record.
      {"five players", join({kNat, loungeRecord(1, {5})}), kRecord + 4, false,
       NET_LOUNGE_TOO_MANY_PLAYERS},
      {"count past 32 bits", join({kNat, loungeRecord(1, {0xFFFFFFFFu})}), kRecord + 4, false,
       NET_LOUNGE_TOO_MANY_PLAYERS},
      {"client record where a player belongs", join({kNat, loungeRecord(1, {2}), loungeRecord(6)}),
       2 * kRecord, false, 0},
      {"client count differs", join({two, loungeRecord(5, {2})}), 4 * kRecord + 4, false, 0},
      {"unknown role", join({two, loungeRecord(9)}), 4 * kRecord, false, 0},
      {"player record where a client belongs", join({two, loungeRecord(5, {1}), loungeRecord(2)}),
       5 * kRecord, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed<NetLoungeDescription> parsed = netParseLoungeDescription(c.bytes);
    ASSERT_FALSE(parsed.ok());
    EXPECT_FALSE(parsed.error().text.empty());
    EXPECT_EQ(parsed.error().offset, c.offset);
    EXPECT_EQ(parsed.error().truncated, c.truncated);
    EXPECT_EQ(parsed.error().code, c.code);
  }
}

}  // namespace
