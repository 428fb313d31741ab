#pragma once

#include "foundation/bytes/Parsed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The update server's reply as the check reads it: lines cut from the received bytes, the status
// code of the first (updaterParseStatusCode, Updater.h) and, for a 301, the "Location:" line
// that names where to ask again.

// Cuts received bytes into lines: CR is dropped, LF ends a line (without it), and 1024 kept
// bytes without LF end a line there, the rest of the text becoming the next line.
class UpdaterLineCutter {
 public:
  static constexpr std::size_t kLineBytes = 1024;
  // Takes one received byte; true when it ended a line, which is then in `line`. The server's
  // text is ASCII; anything else is taken as UTF-8.
  bool feed(char byte, std::u16string* line);

 private:
  std::string bytes_;
};

// Where a 301 reply sends the check.
struct UpdaterLocation {
  std::u16string host;
  int32_t port = 0;
  std::u16string path;  // at most 1023 units; empty when the location names no path
};

// Whether a header line is the location: it begins with "Location:" in any letter case.
bool updaterIsLocationLine(std::u16string_view line);

// The location of a line that updaterIsLocationLine accepted: the host is what follows the
// first "://" after the name, up to ":" or "/"; a ":" after it gives the port (an integer in C
// notation: decimal, "0x" hexadecimal or leading-0 octal, cut to 32 bits), otherwise `port`
// stays; the path is the rest from the next "/". A line without "://" is refused.
Parsed<UpdaterLocation> updaterParseLocation(std::u16string_view line, int32_t port);
