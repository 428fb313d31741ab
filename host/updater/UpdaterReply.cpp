/*
 * Reads the update server's reply: UpdaterLineCutter turns bytes fed one at a time into UTF-16
 * lines, updaterIsLocationLine picks out the location header among them, and updaterParseLocation
 * splits that line into host, port and path.
 */
#include "host/updater/UpdaterReply.h"

#include "foundation/omb/text/ombNumber.h"
#include "foundation/omb/text/ombString.h"
#include "platform/text/Utf8.h"

namespace {

constexpr std::size_t kNameUnits = 9;  // "Location:"
constexpr std::size_t kPathUnits = 1023;

}  // namespace

bool UpdaterLineCutter::feed(char byte, std::u16string* line) {
  if (byte == '\r') return false;
  if (byte != '\n') {
    bytes_ += byte;
    // The 1024th kept byte ends the line without an LF; an LF right after it then ends an empty
    // line.
    if (bytes_.size() < kLineBytes) return false;
  }
  *line = platform::utf8ToUtf16(bytes_);
  bytes_.clear();
  return true;
}

bool updaterIsLocationLine(std::u16string_view line) {
  // The comparison stops at a terminator, so the line is handed over as one.
  const std::u16string text(line);
  return ombStrIsEqualNoCase(text.c_str(), u"Location:", kNameUnits);
}

Parsed<UpdaterLocation> updaterParseLocation(std::u16string_view view, int32_t port) {
  const std::u16string line(view);
  // The search starts after the 9-unit name, so a "://" inside the name is not taken.
  const auto scheme = line.find(u"://", kNameUnits);
  if (scheme == std::u16string::npos) {
    return ParseError("no \"://\" in the location", line.size());
  }
  UpdaterLocation location;
  location.port = port;
  const std::size_t from = scheme + 3;
  const std::size_t end = line.find_first_of(u":/", from);
  location.host = line.substr(from, end - from);
  std::size_t rest = end;
  if (end != std::u16string::npos && line[end] == u':') {
    location.port = int32_t(ombStrToLong(line.c_str() + end + 1, nullptr));
    rest = line.find(u'/', end);
  }
  if (rest != std::u16string::npos) location.path = line.substr(rest, kPathUnits);
  return location;
}
