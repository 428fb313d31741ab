// Reads arbitrary bytes as an update server's reply, the way the update check does: the bytes
// are cut into lines, the first line's status code is read, and for a 301 every location line
// after it is read for the next request (the check stops at the first; reading them all reaches
// more of the reader). The checks hold the readers to their promises: a line keeps at most 1024
// bytes, a code has three digits, a location's host stops before ":" and "/" and its path keeps
// at most 1023 units and begins with "/".

#include "host/updater/Updater.h"
#include "host/updater/UpdaterReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  UpdaterLineCutter cutter;
  std::vector<std::u16string> lines;
  std::u16string line;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char byte = static_cast<char>(data[i]);
    if (byte != '\r' && byte != '\n') ++kept;
    if (cutter.feed(byte, &line)) {
      // UTF-8 never takes more units than bytes.
      require(kept <= UpdaterLineCutter::kLineBytes && line.size() <= kept);
      lines.push_back(line);
      kept = 0;
    }
  }
  if (lines.empty()) return 0;
  const std::optional<uint32_t> code = updaterParseStatusCode(lines[0]);
  if (code) require(*code <= 999);
  if (code != 301u) return 0;
  int32_t port = 80;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!updaterIsLocationLine(lines[i])) continue;
    const Parsed<UpdaterLocation> location = updaterParseLocation(lines[i], port);
    if (!location) {
      require(!location.error().text.empty());
      require(location.error().offset <= lines[i].size());
      require(lines[i].find(u"://", 9) == std::u16string::npos);
      continue;
    }
    const UpdaterLocation& to = location.value();
    require(to.host.find_first_of(u":/") == std::u16string::npos);
    require(to.path.size() <= 1023);
    require(to.path.empty() || to.path[0] == u'/');
    port = to.port;
  }
  return 0;
}
