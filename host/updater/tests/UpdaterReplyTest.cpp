/*
 * Table tests for the reply helpers: a small helper drives the line cutter byte by byte, and the
 * location check and parser are compared field by field against expected results, refusals and
 * their error offset included.
 */
#include "host/updater/UpdaterReply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds every byte and keeps only the lines that feed reports as ended, so text after the last
// line end is never returned.
std::vector<std::u16string> cut(const std::string& bytes) {
  UpdaterLineCutter cutter;
  std::vector<std::u16string> lines;
  std::u16string line;
  for (const char byte : bytes) {
    if (cutter.feed(byte, &line)) lines.push_back(line);
  }
  return lines;
}

TEST(UpdaterReply, LinesAreCutAtLfWithCrDroppedAndAfter1024Bytes) {
  // Exactly one line's worth of bytes, the point at which the cutter ends a line on its own.
  const std::string full(1024, 'k');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"status line", "HTTP/1.0 200 OK\r\n", {u"HTTP/1.0 200 OK"}},
      {"LF alone", "a\nb\n", {u"a", u"b"}},
      {"CR inside a line", "a\rb\n", {u"ab"}},
      {"empty line", "\r\n\n", {u"", u""}},
      {"no end yet", "HTTP/1.0 404", {}},
      // 1024 kept bytes end a line; the LF after them then ends an empty one.
      {"1024 bytes", full + "xy\n", {std::u16string(1024, u'k'), u"xy"}},
      {"1024 bytes and LF", full + "\n", {std::u16string(1024, u'k'), u""}},
      {"1023 bytes and CR LF", full.substr(1) + "\r\n", {std::u16string(1023, u'k')}},
      {"UTF-8", "Server: caf\xc3\xa9\n", {u"Server: caf\u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut(c.bytes), c.lines);
  }
}

TEST(UpdaterReply, LocationLine) {
  const struct {
    const char16_t* line;
    bool location;
  } cases[] = {
      {u"Location: http://a/", true}, {u"location:http://a/", true},     {u"LOCATION: x", true},
      {u"Location", false},           {u"X-Location: http://a/", false}, {u"", false},
  };
  for (const auto& c : cases) {
    // The pointer difference prints the failing case's index.
    EXPECT_EQ(updaterIsLocationLine(c.line), c.location) << &c - cases;
  }
}

TEST(UpdaterReply, Location) {
  // 1101 units, the slash and 1100 letters, long enough to be cut at 1023.
  const std::u16string longPath = u"/" + std::u16string(1100, u'p');
  // Port notations: 0x1F90 is 8080 and 010 is 8; "web" reads as 0, and 4294967376 becomes 80
  // because only the low 32 bits are kept.
  const struct {
    const char* name;
    std::u16string line;
    int32_t port;
    std::optional<UpdaterLocation> location;
  } cases[] = {
      {"host, port and path", u"location: http://127.0.0.1:8080/new/ver.txt", 80,
       UpdaterLocation{u"127.0.0.1", 8080, u"/new/ver.txt"}},
      {"no port keeps the previous", u"Location: http://example.org/game/ver2.txt", 8000,
       UpdaterLocation{u"example.org", 8000, u"/game/ver2.txt"}},
      {"hexadecimal port", u"Location: http://h:0x1F90/p", 80, UpdaterLocation{u"h", 8080, u"/p"}},
      {"octal port", u"Location: http://h:010/p", 80, UpdaterLocation{u"h", 8, u"/p"}},
      {"no path", u"Location: http://h", 81, UpdaterLocation{u"h", 81, u""}},
      {"port without path", u"Location: http://h:82", 81, UpdaterLocation{u"h", 82, u""}},
      {"port that is no number", u"Location: http://h:web/p", 81, UpdaterLocation{u"h", 0, u"/p"}},
      // The port is cut to 32 bits: 2^32 + 80.
      {"port past 32 bits", u"Location: http://h:4294967376/", 1, UpdaterLocation{u"h", 80, u"/"}},
      {"scheme not checked", u"Location: ftp://a/b", 80, UpdaterLocation{u"a", 80, u"/b"}},
      {"path cut to 1023 units", u"Location: http://h" + longPath, 80,
       UpdaterLocation{u"h", 80, longPath.substr(0, 1023)}},
      {"no scheme", u"Location: /elsewhere", 80, std::nullopt},
      // "://" is looked for after the name only.
      {"scheme inside the name", u"Loc://ion: /x", 80, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed<UpdaterLocation> parsed = updaterParseLocation(c.line, c.port);
    if (!c.location) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_FALSE(parsed.error().text.empty());
      // A refusal reports the whole line's length as its offset, so the error points past the end
      // of the text.
      EXPECT_EQ(parsed.error().offset, c.line.size());
      continue;
    }
    // Streaming the error text makes an unexpected refusal say why.
    ASSERT_TRUE(parsed.ok()) << parsed.error().text;
    EXPECT_EQ(parsed.value().host, c.location->host);
    EXPECT_EQ(parsed.value().port, c.location->port);
    EXPECT_EQ(parsed.value().path, c.location->path);
  }
}

}  // namespace
