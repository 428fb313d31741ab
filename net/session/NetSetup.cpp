#include "net/session/NetSetup.h"

#include "foundation/bytes/ByteWriter.h"
#include "foundation/lerr/lerr.h"
#include "foundation/omb/text/ombUtf8.h"
#include "net/session/Net.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetLoungeDescription.h"
#include "net/session/NetSpectatorClient.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

void netReadPlayerRecord(const NetLoungeRecord& record, NetPlayerInfo* player) {
  *player = NetPlayerInfo{};
  player->id = record.w[0];
  // The name runs to the record's end at most; the copy adds the terminator the lounge may not.
  char utf8[sizeof record.w - 16 + 1] = {};
  std::memcpy(utf8, reinterpret_cast<const uint8_t*>(record.w) + 16, sizeof utf8 - 1);
  ombStrUtf8ToUtf16(player->name, NET_NAME_UNITS, nullptr, utf8);
}

Net* netSetup(NetHost& host) {
  if (!host.loungeLinked()) return nullptr;
  // The description is read record by record, as far as it goes: a record that is not in the
  // pipe yet ends the set-up without a session, and so does a record the description refuses.
  std::vector<uint8_t> bytes;
  Parsed<NetLoungeDescription> parsed = netParseLoungeDescription(bytes);
  while (!parsed) {
    if (parsed.error().code == NET_LOUNGE_TOO_MANY_PLAYERS) {
      // The description has room for four players; a larger match cannot be played.
      host.writeLounge(NET_STATUS_FAILED);
      lerrThrow();
    }
    NetLoungeRecord record;
    if (!parsed.error().truncated || !host.readLounge(&record)) return nullptr;
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof record);
    storeU32le(bytes.data() + at, record.kind);
    for (std::size_t i = 0; i < std::size(record.w); ++i) {
      storeU32le(bytes.data() + at + 4 + 4 * i, record.w[i]);
    }
    parsed = netParseLoungeDescription(bytes);
  }
  NetLoungeDescription& description = parsed.value();
  Net* session = nullptr;
  if (description.role == NetRole::Host) {
    session = static_cast<Net*>(
        serverSetup(host, description.info, description.nat, description.clients));
  } else {
    const uint32_t a = description.hostAddress;
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                  a & 255);
    char16_t address[16] = {};
    for (size_t i = 0; narrow[i]; ++i) address[i] = static_cast<char16_t>(narrow[i]);
    if (description.role == NetRole::Client) {
      session = static_cast<Net*>(clientSetup(host, description.info, address, description.nat,
                                              description.token, description.id,
                                              description.hostNatPort));
    } else {
      session = static_cast<Net*>(spectatorSetup(host, description.info, address, description.nat,
                                                 description.token, description.id,
                                                 description.hostNatPort));
    }
  }
  if (!session) {
    host.writeLounge(NET_STATUS_FAILED);
    lerrThrow();
  }
  return session;
}
