// The parameter file's reader and writer over bytes.

#include "host/system/SystemParameters.h"

#include "foundation/bytes/ByteWriter.h"

#include <gtest/gtest.h>

namespace {

// Builds a file image in file order: each word as four big-endian bytes, then each unit as two.
std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words,
                             std::initializer_list<uint16_t> units = {}) {
  ByteWriter out;
  for (uint32_t w : words) out.u32be(w);
  for (uint16_t u : units) out.u16be(u);
  return out.release();
}

TEST(SystemParameters, ThreeIntegersAndTwoStringsRoundTrip) {
  SystemParameters p;
  p.integers = {7, -1, 0x12345678};
  p.strings = {u"save", u""};
  const std::vector<uint8_t> bytes = writeSystemParameters(p);
  // Count 3, the three integers (-1 as all ones), count 2, length 4 with the four units of "save"
  // packed two per word, then length 0 for the empty string.
  EXPECT_EQ(bytes, bytesOf({3, 7, 0xFFFFFFFFu, 0x12345678, 2, 4, 0x00730061u, 0x00760065u, 0}));
  Parsed<SystemParameters> back = parseSystemParameters(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value().integers, p.integers);
  EXPECT_EQ(back.value().strings, p.strings);
}

TEST(SystemParameters, AStringIsCutAtItsFirstNulUnit) {
  // No integers, then one string of length 3 whose units are 'a', NUL and 'b'; only the units
  // before the NUL are kept.
  Parsed<SystemParameters> p = parseSystemParameters(bytesOf({0, 1, 3}, {u'a', 0, u'b'}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p.value().strings, std::vector<std::u16string>{u"a"});
  // Written back, it has the cut length.
  EXPECT_EQ(writeSystemParameters(p.value()), bytesOf({0, 1, 1}, {u'a'}));
}

TEST(SystemParameters, BytesAfterTheLastStringAreWrittenBackAfterTheStrings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t trailing;
  } cases[] = {
      {"after a string", bytesOf({1, 9, 1, 1, 0xABCD0000u}, {u'x', 0xFFFF}), 6},
      {"after the counts alone", bytesOf({0, 0, 0}), 4},
      {"one byte", {0, 0, 0, 0, 0, 0, 0, 0, 0x7F}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the first case one integer and one string of length 1 are read, the string's unit being
    // the upper half of 0xABCD0000; the lower half and the two units after it are the 6 trailing
    // bytes.
    Parsed<SystemParameters> p = parseSystemParameters(c.bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.value().trailing.size(), c.trailing);
    EXPECT_EQ(writeSystemParameters(p.value()), c.bytes);
  }
  // A script that changed the values: the new values, then the same bytes.
  Parsed<SystemParameters> p = parseSystemParameters(bytesOf({1, 9, 0, 0xC0FFEE00u}));
  ASSERT_TRUE(p);
  // One integer, no strings and four trailing bytes are read; the write puts the grown counts and
  // values first and the same four bytes, shown as two units, after the new string.
  p.value().integers.push_back(5);
  p.value().strings.push_back(u"a");
  EXPECT_EQ(writeSystemParameters(p.value()), bytesOf({2, 9, 5, 1, 1}, {u'a', 0xC0FF, 0xEE00}));
}

TEST(SystemParameters, CountsAndLengthsBeyondTheBytesAreRefusedWithTheReadThatFailed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* tag;
  } cases[] = {
      {"empty", {}, "File::readU32"},
      {"short count", {0, 0, 0}, "File::readU32"},
      {"integers missing", bytesOf({2, 1}), "File::readI32"},
      {"huge integer count", bytesOf({0xFFFFFFFFu, 1, 2}), "File::readI32"},
      {"no string count", bytesOf({1, 5}), "File::readU32"},
      {"huge string count", bytesOf({0, 0x40000000u, 0}), "File::readU32"},
      {"length missing", bytesOf({0, 2, 0}), "File::readU32"},
      // 0xFFFFFFFF + 1 units would wrap a 32-bit buffer size to 0.
      {"length that wraps", bytesOf({0, 1, 0xFFFFFFFFu}, {1, 2}), "File::readString"},
      {"units missing", bytesOf({0, 1, 3}, {u'a', u'b'}), "File::readString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A huge count is refused with the tag of its elements' read, since it is checked against the
    // bytes left.
    Parsed<SystemParameters> p = parseSystemParameters(c.bytes);
    ASSERT_FALSE(p);
    EXPECT_STREQ(systemParameterReadTag(p.error().code), c.tag);
    // The offset of the failure lies within the input in every case, the empty one included.
    EXPECT_LE(p.error().offset, c.bytes.size());
  }
}

}  // namespace
