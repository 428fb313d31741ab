/*
 * Table-driven tests of ombUdpParseDatagram and ombUdpNextSequence. The byte vectors follow this
 * layout: a little-endian four-byte ack, a four-byte first sequence, and, only when first is
 * nonzero, a count byte holding count minus one and messages each led by a byte holding length
 * minus one. A two-byte little-endian payload length and the payload come last. A datagram shorter
 * than four bytes parses as Closed.
 */
#include "net/omb/ombUdpDatagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ack and first are checked for every case; count and payload only when result is Ok.
struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  OmbUdpParse result;
  uint32_t ack;
  uint32_t first;
  uint32_t count;
  std::string payload;
};

const ParseCase kCases[] = {
    {"hello", std::vector<uint8_t>(10, 0), OmbUdpParse::Ok, 0, 0, 0, ""},
    {"close", {0}, OmbUdpParse::Closed, 0, 0, 0, ""},
    {"three bytes", {1, 2, 3}, OmbUdpParse::Closed, 0, 0, 0, ""},
    {"ack only", {5, 0, 0, 0}, OmbUdpParse::NoFirst, 5, 0, 0, ""},
    {"no payload length", {0, 0, 0, 0, 0, 0, 0, 0, 0}, OmbUdpParse::NoPayloadLength, 0, 0, 0, ""},
    {"ack little-endian",
     {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0},
     OmbUdpParse::Ok,
     0x01020304,
     0,
     0,
     ""},
    {"messages without count", {0, 0, 0, 0, 7, 0, 0, 0}, OmbUdpParse::NoCount, 0, 7, 0, ""},
    {"two messages and a payload",
     {9, 0, 0, 0, 7, 0, 0, 0, 1, 0, 'a', 1, 'b', 'c', 2, 0, 'x', 'y'},
     OmbUdpParse::Ok,
     9,
     7,
     2,
     "xy"},
    {"message cut short",
     {0, 0, 0, 0, 7, 0, 0, 0, 0, 3, 'a', 'b'},
     OmbUdpParse::TruncatedMessage,
     0,
     7,
     0,
     ""},
    {"second message missing",
     {0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 'a'},
     OmbUdpParse::TruncatedMessage,
     0,
     7,
     0,
     ""},
    {"payload longer than the rest",
     {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 'x', 'y'},
     OmbUdpParse::TruncatedPayload,
     0,
     0,
     0,
     ""},
    // A sender never adds bytes after the payload: a changed length or count byte shows up as
    // bytes left over.
    {"trailing bytes",
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'x', 'z', 'z'},
     OmbUdpParse::TrailingBytes,
     0,
     0,
     0,
     ""},
    {"length byte shortened",
     {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 'a', 0, 0, 0, 0},
     OmbUdpParse::TrailingBytes,
     0,
     7,
     0,
     ""},
};

TEST(ombUdpParseDatagram, Cases) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    OMB_UDP_DATAGRAM datagram;
    ASSERT_EQ(ombUdpParseDatagram(c.bytes.data(), c.bytes.size(), &datagram), c.result);
    EXPECT_EQ(datagram.ack, c.ack);
    EXPECT_EQ(datagram.first, c.first);
    // A failed parse is still expected to leave ack and first as read so far, zero when not
    // reached; count and payload are compared only for Ok.
    if (c.result != OmbUdpParse::Ok) {
      continue;
    }
    EXPECT_EQ(datagram.count, c.count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(datagram.payload), datagram.payloadSize),
              c.payload);
  }
}

// The largest messages: 256 of 256 bytes each, every length byte 255.
TEST(ombUdpParseDatagram, FullCountOfLargestMessages) {
  // Header: ack 0, first 1, count byte 255 meaning 256 messages. Each length byte 255 means 256
  // bytes, so the total is 9 + 256 * 257 + 2 = 65803 bytes.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 1, 0, 0, 0, 255};
  for (int k = 0; k < 256; ++k) {
    bytes.push_back(255);
    bytes.insert(bytes.end(), 256, static_cast<uint8_t>(k));
  }
  bytes.insert(bytes.end(), {0, 0});
  OMB_UDP_DATAGRAM datagram;
  ASSERT_EQ(ombUdpParseDatagram(bytes.data(), bytes.size(), &datagram), OmbUdpParse::Ok);
  EXPECT_EQ(datagram.count, 256u);
  // Cutting 3 bytes removes the two payload-length bytes and the last message byte, so the
  // message, not the payload length, is reported short.
  bytes.resize(bytes.size() - 3);
  EXPECT_EQ(ombUdpParseDatagram(bytes.data(), bytes.size(), &datagram),
            OmbUdpParse::TruncatedMessage);
}

// Zero is never produced, either on wrapping from 0xFFFFFFFF or from 0 itself, since a first of 0
// in a datagram means it carries no messages.
TEST(ombUdpNextSequence, SkipsZeroOnWrap) {
  EXPECT_EQ(ombUdpNextSequence(1), 2u);
  EXPECT_EQ(ombUdpNextSequence(0xFFFFFFFFu), 1u);
  EXPECT_EQ(ombUdpNextSequence(0), 1u);
}

}  // namespace
