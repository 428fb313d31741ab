/*
 * Checks that lfmNextChar reads one character code per call and advances its cursor, joining a
 * two-byte character's lead and trail bytes into one code, and that the 0 ending a line leaves the
 * cursor on the byte that ended it.
 */
#include "foundation/dbtl/lfmNextChar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ReadCase {
  const char* text;
  std::vector<unsigned int> codes;  // read until 0
  // For "a\x95\x5Cb\r\nc" the 0 comes at '\r', so the cursor stays at offset 4.
  long stopsAt;                     // cursor offset after the 0
};

TEST(lfmNextChar, ReadsCharactersUntilTheLineEnds) {
  const ReadCase cases[] = {
      {"ab", {'a', 'b'}, 2},
      {"a\x95\x5C"
       "b\r\nc",
       {'a', 0x955C, 'b'},
       4},
      {"\x83\x41x\n", {0x8341, 'x'}, 3},
      {"x\x95", {'x'}, 1},  // a lead byte without its trail byte ends the text
      {"", {}, 0},
  };
  for (const auto& c : cases) {
    const char* cursor = c.text;
    std::vector<unsigned int> codes;
    for (unsigned int code = lfmNextChar(&cursor); code != 0; code = lfmNextChar(&cursor)) {
      codes.push_back(code);
    }
    EXPECT_EQ(codes, c.codes) << c.text;
    EXPECT_EQ(cursor - c.text, c.stopsAt) << c.text;
    // Calling again after 0 still returns 0 at the same place.
    EXPECT_EQ(lfmNextChar(&cursor), 0u);
    EXPECT_EQ(cursor - c.text, c.stopsAt) << "0 does not advance";
  }
}

}  // namespace
