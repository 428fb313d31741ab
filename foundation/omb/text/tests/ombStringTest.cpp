/*
 * Checks the UTF-16 string helpers against fixed inputs: bounded copy and append, heap
 * duplication, case-blind and exact comparison, in-place lowering, path-separator and URL-scheme
 * searches, and character classes. Each test compares literal inputs with expected results through
 * gtest's EXPECT macros, and no state is shared between tests.
 */
#include "foundation/omb/text/ombString.h"

#include "foundation/omb/ombByteSwap.h"
#include "foundation/omb/text/ombChar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The destination is pre-filled so that a missing terminator or an overrun shows.
std::u16string copied(const char16_t* source, uint32_t capacity) {
  // Eight '#' units cover the largest capacity used below, so a write of up to capacity units
  // stays inside the buffer.
  std::u16string buffer(8, u'#');
  ombStrCopy(source, buffer.data(), capacity);
  return buffer;
}

TEST(ombString, CopyIsBoundedAndTerminated) {
  // Capacity 0 writes nothing, not even a terminator, so the buffer stays all '#'.
  EXPECT_EQ(copied(u"abcdef", 0), u"########");
  EXPECT_EQ(copied(u"abcdef", 1), std::u16string(u"\0#######", 8));
  // Capacity 4 keeps three units plus the terminator, and the units past the terminator stay
  // untouched.
  EXPECT_EQ(copied(u"abcdef", 4), std::u16string(u"abc\0####", 8));
  EXPECT_EQ(copied(u"ab", 8), std::u16string(u"ab\0#####", 8));
}

TEST(ombString, CatAppendsWithinTheCapacity) {
  char16_t buffer[6] = u"ab";
  // The buffer holds "ab" with room for six units, so only three units of "cdefgh" fit before the
  // terminator, giving "abcde".
  ombStrCat(6, buffer, u"cdefgh");
  EXPECT_EQ(std::u16string(buffer), u"abcde");
  // Once five units and the terminator fill all six, a further append changes nothing.
  ombStrCat(6, buffer, u"x");
  EXPECT_EQ(std::u16string(buffer), u"abcde");
  // A destination without a terminator within the capacity is left alone.
  char16_t full[3] = {u'a', u'b', u'c'};
  ombStrCat(3, full, u"x");
  EXPECT_EQ(std::u16string(full, 3), u"abc");
}

TEST(ombString, DupCopiesToTheHeap) {
  // The copy is released with std::free below, so it must come from the C heap.
  char16_t* copy = ombStrDup(u"日本");
  EXPECT_EQ(std::u16string(copy), u"日本");
  std::free(copy);
}

TEST(ombString, CaseBlindEqualityFoldsAsciiAndFullWidthLetters) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    uint32_t count;
    bool equal;
  };
  // count limits how many units are compared: 0xFFFFFFFF leaves whole strings in play, 3 ignores
  // the differing fourth unit, 5 still stops at both terminators, and 0 compares nothing and
  // reports equal.
  const Case cases[] = {
      {u"Title.INI", u"title.ini", 0xFFFFFFFFu, true},
      {u"\uFF21", u"\uFF41", 0xFFFFFFFFu, true},   // Ａ and ａ
      {u"\uFF21", u"a", 0xFFFFFFFFu, false},       // Ａ and a
      {u"\u00C9", u"\u00E9", 0xFFFFFFFFu, false},  // only A-Z and the full-width letters fold
      {u"abc", u"abcd", 0xFFFFFFFFu, false},
      {u"abcX", u"ABCy", 3, true},
      {u"ab", u"AB", 5, true},
      {u"x", u"y", 0, true},
  };
  for (const auto& c : cases) {
    // The message names the first string and the count, since every case fails on this same line.
    EXPECT_EQ(ombStrIsEqualNoCase(c.a, c.b, c.count), c.equal)
        << testing::PrintToString(std::u16string(c.a)) << " " << c.count;
  }
  // The exact comparison is sensitive to both case and length.
  EXPECT_TRUE(ombStrIsEqual(u"abc", u"abc"));
  EXPECT_FALSE(ombStrIsEqual(u"abc", u"ABC"));
  EXPECT_FALSE(ombStrIsEqual(u"ab", u"abc"));
}

TEST(ombString, ToLowerFoldsInPlace) {
  // '[' sits just after 'Z' and U+00C0 lies outside the folded ranges, so both must come out
  // unchanged.
  char16_t text[] = u"AbZ\uFF21\uFF3A\u00C0[";
  ombStrToLower(text);
  EXPECT_EQ(std::u16string(text), u"abz\uFF41\uFF5A\u00C0[");
}

TEST(ombString, SeparatorAndSchemeSearches) {
  const char16_t* path = u"a\\b/c";
  // Backslash and slash both count as separators: the first is at offset 1, the last at offset 3.
  EXPECT_EQ(ombPathFindSeparator(path), path + 1);
  EXPECT_EQ(ombPathFindLastSeparator(path), path + 3);
  EXPECT_EQ(ombPathFindSeparator(u"abc"), nullptr);
  EXPECT_EQ(ombPathFindLastSeparator(u""), nullptr);
  const char16_t* url = u"http://host:80/x://";
  // Only the first "://" counts, at offset 4, not the later one in the path.
  EXPECT_EQ(ombUrlFindScheme(url), url + 4);
  EXPECT_EQ(ombUrlFindScheme(u"host:/x"), nullptr);
}

TEST(ombString, CharacterClasses) {
  EXPECT_TRUE(ombCharIsDigit(u'7'));
  // Full-width digits count, but the unit just after U+FF19 does not.
  EXPECT_TRUE(ombCharIsDigit(u'\uFF19'));
  EXPECT_FALSE(ombCharIsDigit(u'\uFF1A'));
  for (const char16_t u : {u'\t', u' ', u'\u3000'}) {
    EXPECT_TRUE(ombCharIsBlank(u));
  }
  EXPECT_FALSE(ombCharIsBlank(u'\n'));
  // Each unit here has a visible neighbour checked below, such as U+2010 beside U+2011 or U+2070
  // beside U+2060, so together the two loops pin the edges of the invisible ranges.
  for (const char16_t u :
       {u'\0', u'\x0B', u'\x7F', u'\xA0', u'\xAD', u'\u200B', u'\u2011', u'\u2028', u'\u2060'}) {
    EXPECT_TRUE(ombCharIsInvisible(u)) << std::hex << unsigned(u);
  }
  for (const char16_t u :
       {u'\t', u'\n', u'\r', u' ', u'a', u'\xA1', u'\u2010', u'\u2012', u'\u2030', u'\u2070'}) {
    EXPECT_FALSE(ombCharIsInvisible(u)) << std::hex << unsigned(u);
  }
  // The swap reverses the order of all eight bytes.
  EXPECT_EQ(ombByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
}

}  // namespace
