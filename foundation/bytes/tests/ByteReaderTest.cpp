/*
 * Checks that ByteReader reads fixed-width integers and floats in both byte orders, that a read
 * past the end fails without moving, stays failed and remembers where it failed, and that
 * ByteWriter and the store/load helpers put bytes where the reader expects them. It also checks
 * that parseCatching turns a value, a thrown ParseError or an empty body into the matching Parsed
 * result. Each test builds its own reader, so no test depends on another's state.
 */
#include "foundation/bytes/ByteReader.h"

#include "foundation/bytes/ByteWriter.h"
#include "foundation/bytes/Parsed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Eight rising bytes give a different value for each byte order; the final 0x80 read signed is
// -128.
const std::vector<uint8_t> kBytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x80};

}  // namespace

TEST(ByteReaderTest, ReadsBothByteOrders) {
  ByteReader r(kBytes);
  EXPECT_EQ(r.u16le(), 0x0201u);
  EXPECT_EQ(r.u16be(), 0x0304u);
  // The first four bytes are used by now, so this takes 05 06 07 08, and the ninth byte is left
  // for i8.
  EXPECT_EQ(r.u32le(), 0x08070605u);
  EXPECT_EQ(r.i8(), -128);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.failed());

  ByteReader wide(kBytes);
  EXPECT_EQ(wide.u64be(), 0x0102030405060708u);
  wide.seek(0);
  EXPECT_EQ(wide.u64le(), 0x0807060504030201u);
  wide.seek(5);
  // From offset 5 the bytes are 06 07 08 80, which end exactly at the last byte; the top byte 0x06
  // has its sign bit clear, so the value is positive.
  EXPECT_EQ(wide.i32be(), 0x06070880);
  EXPECT_EQ(loadU32be(kBytes.data()), 0x01020304u);
  EXPECT_EQ(loadU32le(kBytes.data()), 0x04030201u);
}

TEST(ByteReaderTest, ShortReadFailsWithoutMovingAndStaysFailed) {
  ByteReader r(kBytes);
  r.skip(6);
  // Skipping 6 of the 9 bytes leaves 07 08 80, one byte short of a u32, so the read yields 0 and
  // the offset stays at 6.
  EXPECT_EQ(r.u32le(), 0u);  // three bytes left
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failOffset(), 6u);
  // Later reads give zero even where bytes would be there.
  EXPECT_EQ(r.u8(), 0u);
  // Even zero-byte checks fail once the reader has failed.
  EXPECT_TRUE(r.take(1).empty());
  EXPECT_FALSE(r.has(0));
  EXPECT_FALSE(r.fits(0, 1));
  EXPECT_EQ(r.failOffset(), 6u);

  uint8_t out[4] = {9, 9, 9, 9};
  ByteReader shortOne(kBytes.data(), 2);
  // A 4-byte read from a 2-byte reader fails as a whole.
  EXPECT_FALSE(shortOne.read(out, sizeof out));
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);  // zero-filled, not half copied
}

TEST(ByteReaderTest, CountsAreTestedAgainstWhatIsLeftWithoutOverflow) {
  ByteReader r(kBytes);
  r.skip(1);
  // After skipping 1 byte, 8 are left: 2 × 4 = 8 fits and 3 × 3 = 9 does not. A product that would
  // wrap must still be refused, while a count of zero-sized items always fits.
  EXPECT_TRUE(r.fits(2, 4));
  EXPECT_FALSE(r.fits(3, 3));
  EXPECT_FALSE(r.fits(UINT64_MAX, UINT64_MAX / 2));
  EXPECT_TRUE(r.fits(UINT64_MAX, 0));
  // Seeking to 10 is one past the 9-byte end, and a failed seek also marks the reader failed.
  EXPECT_FALSE(r.seek(kBytes.size() + 1));
  EXPECT_TRUE(r.failed());
}

TEST(ByteReaderTest, SubReaderCoversItsBytesOnly) {
  ByteReader r(kBytes);
  // sub hands over the next 3 bytes and moves r past them. The inner reader's second u16 needs two
  // bytes where one is left, which fails only inner; a sub longer than what is left fails both
  // readers.
  ByteReader inner = r.sub(3);
  EXPECT_EQ(r.offset(), 3u);
  EXPECT_EQ(inner.u16le(), 0x0201u);
  EXPECT_EQ(inner.u16le(), 0u);
  EXPECT_TRUE(inner.failed());
  EXPECT_FALSE(r.failed());
  ByteReader tooLong = r.sub(100);
  EXPECT_TRUE(tooLong.failed());
  EXPECT_TRUE(r.failed());
}

TEST(ByteReaderTest, WriterRoundTripsThroughTheReader) {
  ByteWriter w;
  w.u8(0xFE).u16be(0xBEEF).u32le(0xDEADBEEF).u64be(0x0123456789ABCDEFu).f32le(-1.5f).f32be(0.25f);
  w.text("ab").zeros(2).i32le(-2);
  // Remembers where the placeholder u32 starts so patchU32be can overwrite it after more bytes are
  // written.
  const size_t patched = w.size();
  w.u32be(0);
  w.patchU32be(patched, 0xCAFEF00D);
  ByteReader r(w.bytes());
  EXPECT_EQ(r.u8(), 0xFEu);
  EXPECT_EQ(r.u16be(), 0xBEEFu);
  EXPECT_EQ(r.u32le(), 0xDEADBEEFu);
  EXPECT_EQ(r.u64be(), 0x0123456789ABCDEFu);
  EXPECT_EQ(r.f32le(), -1.5f);
  EXPECT_EQ(r.f32be(), 0.25f);
  const auto text = r.take(2);
  EXPECT_EQ(std::string(text.begin(), text.end()), "ab");
  // The two bytes written by zeros read back as one u16 of 0.
  EXPECT_EQ(r.u16le(), 0u);
  EXPECT_EQ(r.i32le(), -2);
  EXPECT_EQ(r.u32be(), 0xCAFEF00Du);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.failed());
}

TEST(ByteReaderTest, FixedOffsetHelpersAgreeWithTheReader) {
  uint8_t b[14] = {};
  storeU16le(b, 0x1234);
  storeU16be(b + 2, 0x1234);
  storeU32le(b + 4, 0x89ABCDEF);
  storeU32be(b + 8, 0x89ABCDEF);
  ByteReader r(b, sizeof b);
  EXPECT_EQ(r.u16le(), 0x1234u);
  EXPECT_EQ(r.u16be(), 0x1234u);
  EXPECT_EQ(r.u32le(), 0x89ABCDEFu);
  EXPECT_EQ(loadU32be(b + 8), 0x89ABCDEFu);
  // Bytes 2 and 3 hold 0x1234 big-endian (12 34), so reading them little-endian gives 0x3412.
  EXPECT_EQ(loadU16le(b + 2), 0x3412u);
  uint8_t wide[8];
  storeU64be(wide, 0x0102030405060708u);
  EXPECT_EQ(ByteReader(wide, 8).u64be(), 0x0102030405060708u);
}

TEST(ParsedTest, CarriesAValueOrAnErrorAndCatchesThrownErrors) {
  const Parsed<int> good = parseCatching<int>([] { return 7; });
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  // The body throws, so no int is ever returned, and parseCatching carries the text and offset of
  // the throw.
  const Parsed<int> bad = parseCatching<int>([]() -> int { throwParse("broken", 12); });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "broken");
  EXPECT_EQ(bad.error().offset, 12u);
  // A body that returns nothing yields an ok Parsed<>.
  const Parsed<> done = parseCatching<std::monostate>([] {});
  EXPECT_TRUE(done.ok());
}
