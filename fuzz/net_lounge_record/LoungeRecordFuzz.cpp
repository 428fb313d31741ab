// Reads the lounge's player records (kind 2 of the session description) made of arbitrary
// bytes, 276 bytes a record, as the session set-up does before it joins a match. The name is
// UTF-8 text the lounge sends from its own players, unterminated when it fills the record. The
// sanitizers watch the copy and the decoder; the checks hold the reader to the record it
// fills: the id is the record's first word, the name ends within its 17 units, and a name of
// at most 16 ASCII letters reads back as it was sent.

#include "net/session/NetSetup.h"
#include "net/session/NetTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size; at += sizeof(NetLoungeRecord)) {
    // A short last record is padded with zero bytes, as the reader only ever sees whole ones.
    NetLoungeRecord record;
    std::memcpy(&record, data + at, size - at < sizeof record ? size - at : sizeof record);
    NetPlayerInfo player;
    std::memset(&player, 0xA5, sizeof player);
    netReadPlayerRecord(record, &player);
    require(player.id == record.w[0]);
    require(player.connect == 0 && player.latency == 0);
    size_t length = 0;
    while (length < NET_NAME_UNITS && player.name[length] != 0) ++length;
    require(length < NET_NAME_UNITS);
    const uint8_t* name = reinterpret_cast<const uint8_t*>(record.w) + 16;
    size_t sent = 0;
    bool ascii = true;
    for (; sent < sizeof record.w - 16 && name[sent] != 0; ++sent) {
      if (name[sent] >= 0x80) ascii = false;
    }
    if (ascii && sent <= NET_NAME_UNITS - 1) {
      require(length == sent);
      for (size_t i = 0; i < sent; ++i) require(player.name[i] == name[i]);
    }
  }
  return 0;
}
