// Splits the input into messages as a connection's reliable ring holds them ({length - 1;
// bytes}) and hands each, in a buffer of exactly its size, to every reader of the session's
// messages, so that a read past a message shows up under ASan. The checks hold each reader to
// its promises: what it accepts has its record's size and keeps its limits, what it refuses
// has a text and an offset inside the message. The whole input is then walked as a spectator
// walks its stream.

#include "net/session/NetMessages.h"
#include "net/session/SpectatorDelivery.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <class T>
bool accepted(const Parsed<T>& parsed, std::span<const uint8_t> bytes) {
  if (!parsed.ok()) {
    require(!parsed.error().text.empty());
    require(parsed.error().offset <= bytes.size());
  }
  return parsed.ok();
}

void readMessage(std::span<const uint8_t> bytes) {
  if (accepted(netParseJoinRecord(bytes), bytes)) require(bytes.size() == 12);
  if (accepted(netParseAcceptReply(bytes), bytes)) require(bytes.size() == 4);
  if (accepted(netParseVersionRecord(bytes), bytes)) require(bytes.size() == 8);
  if (accepted(netParseSessionRecord(bytes), bytes)) require(bytes.size() == 16);
  if (accepted(netParseLatencyWord(bytes), bytes)) require(bytes.size() == 4);
  const Parsed<NetLatencyTable> table = netParseLatencyTable(bytes);
  if (accepted(table, bytes)) {
    require(bytes.size() == 32);
    for (uint32_t latency : table.value().latency) require(latency <= NET_MAX_LATENCY);
  }
  const Parsed<NetHostMessage> host = netParseHostMessage(bytes);
  if (accepted(host, bytes)) {
    require(host.value().kind == bytes[0]);
    switch (host.value().type) {
      case NetHostMessage::Type::Signal:
        require(bytes.size() == 1 && bytes[0] != 0x61);
        break;
      case NetHostMessage::Type::Start:
        require(bytes.size() == 5 && bytes[0] == 0x34);
        break;
      case NetHostMessage::Type::Frame:
        require(bytes.size() == 49 && bytes[0] == 0x61);
        break;
    }
  }
  const Parsed<uint8_t> client = netParseClientMessage(bytes);
  if (accepted(client, bytes)) require(bytes.size() == 1 && client.value() == bytes[0]);
  if (accepted(netParseInputRecord(bytes), bytes)) {
    require(bytes.size() == 13 && bytes[0] == 0xB8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = std::size_t{data[at]} + 1;
    ++at;
    if (length > size - at) break;
    // A copy of exactly the message's size, so that any read past it is caught.
    const std::vector<uint8_t> message(data + at, data + at + length);
    readMessage(message);
    at += length;
  }
  // The spectator stream: a record's size from at most its first three bytes, as the spectator
  // reads it while the rest may still be on its way.
  const std::vector<uint8_t> stream(data, data + size);
  for (std::size_t at = 0; at < stream.size();) {
    const uint32_t available = static_cast<uint32_t>(std::min<std::size_t>(stream.size() - at, 3));
    const int32_t record = netStreamRecordSize(stream.data() + at, available);
    if (record <= 0) break;
    require(record <= 3 + 255);
    at += static_cast<std::size_t>(record);
  }
  // Empty messages never travel, but a reader still refuses one without reading.
  readMessage({});
  return 0;
}
