// Reads the lounge's session description made of arbitrary bytes, 276 bytes a record, as the
// session set-up does. The set-up reads the pipe record by record and parses again after each,
// so the checks hold the reader to what that relies on: a description that ends early is
// `truncated` at a record boundary inside the bytes, and is refused the same way, or read, once
// more bytes follow; an accepted one takes whole records and, cut one byte short, is truncated;
// its players are 2 to 4 with names that end within their units.

#include "net/session/NetLoungeDescription.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t kRecord = sizeof(NetLoungeRecord);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that any read past it is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  const Parsed<NetLoungeDescription> parsed = netParseLoungeDescription(bytes);
  if (!parsed) {
    const ParseError& error = parsed.error();
    require(!error.text.empty());
    require(error.offset <= size);
    if (error.truncated) {
      require(error.offset % kRecord == 0 && error.code == 0);
      require(size - error.offset < kRecord);
    } else {
      // A refusal is final: the records after it never change it.
      std::vector<uint8_t> longer = bytes;
      longer.resize(size + kRecord, 0);
      const Parsed<NetLoungeDescription> again = netParseLoungeDescription(longer);
      require(!again && !again.error().truncated && again.error().code == error.code &&
              again.error().offset == error.offset);
    }
    return 0;
  }
  const NetLoungeDescription& description = parsed.value();
  require(description.size <= size && description.size % kRecord == 0);
  require(description.info.playerCount >= 2 && description.info.playerCount <= NET_MAX_PLAYERS);
  for (const NetPlayerInfo& player : description.info.players) {
    bool ends = false;
    for (char16_t unit : player.name) ends |= unit == 0;
    require(ends);
  }
  const Parsed<NetLoungeDescription> exact =
      netParseLoungeDescription(std::span(bytes).first(description.size));
  require(exact && exact.value().size == description.size);
  const Parsed<NetLoungeDescription> cut =
      netParseLoungeDescription(std::span(bytes).first(description.size - 1));
  require(!cut && cut.error().truncated);
  return 0;
}
