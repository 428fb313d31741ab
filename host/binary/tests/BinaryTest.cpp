// A loaded binary's bounds: reads outside the block give 0 and writes there change nothing.

#include "host/binary/BinManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// The returned Binary owns a fresh copy of the bytes, and size matches their count, so each test
// case starts from its own block.
Binary binaryOf(std::initializer_list<uint8_t> bytes) {
  Binary binary;
  binary.size = uint32_t(bytes.size());
  binary.data = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), binary.data.get());
  return binary;
}

TEST(Binary, ReadsAreBigEndianAndZeroOutsideTheBlock) {
  const Binary b = binaryOf({0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFE});
  // Word reads are big-endian: at offset 2 the bytes 01 00 FF FF give 0x0100FFFF, and at offset 4
  // the bytes FF FF FF FE give -2.
  struct Case {
    int32_t offset;
    int32_t u8;
    int32_t i32;
  } cases[] = {
      {0, 0x00, 256},  {4, 0xFF, -2},   {2, 0x01, 0x0100FFFF},
      {5, 0xFF, 0},  // the word would end past the block
      {7, 0xFE, 0},    {8, 0, 0},       {-1, 0, 0},
      {INT_MAX, 0, 0}, {INT_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(b.readU8(c.offset), c.u8);
    EXPECT_EQ(b.readI32(c.offset), c.i32);
  }
}

TEST(Binary, WritesClampBytesAndReturnWhatWasThere) {
  Binary b = binaryOf({1, 2, 3, 4, 5});
  // Byte values are clamped: 300 becomes 255, -5 becomes 0 and 128 stays. Each write returns the
  // byte that was there before.
  EXPECT_EQ(b.writeU8(0, 300), 1);
  EXPECT_EQ(b.writeU8(1, -5), 2);
  EXPECT_EQ(b.writeU8(2, 128), 3);
  // The word at offset 1 after the byte writes is 00 80 04 05, which comes back before 0A 0B 0C 0D
  // replaces it.
  EXPECT_EQ(b.writeI32(1, 0x0A0B0C0D), 0x00800405);
  const uint8_t expected[] = {255, 0x0A, 0x0B, 0x0C, 0x0D};
  EXPECT_EQ(std::memcmp(b.data.get(), expected, sizeof expected), 0);
  // Outside the block nothing changes and 0 comes back.
  EXPECT_EQ(b.writeU8(5, 9), 0);
  EXPECT_EQ(b.writeU8(-1, 9), 0);
  // A word at offset 2 would need bytes 2 to 5 of a five-byte block, so nothing is written.
  EXPECT_EQ(b.writeI32(2, 9), 0);
  // An offset whose four-byte end would pass INT_MAX still gives 0 and leaves the block untouched.
  EXPECT_EQ(b.writeI32(INT_MAX - 1, 9), 0);
  EXPECT_EQ(std::memcmp(b.data.get(), expected, sizeof expected), 0);
}

}  // namespace
