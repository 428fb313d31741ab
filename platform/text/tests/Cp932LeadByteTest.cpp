/*
 * Checks cp932IsLeadByte at the edges of the lead ranges 0x81-0x9F and 0xE0-0xFC, and checks that
 * ASCII, the half-width katakana bytes and 0x80, 0xA0, 0xFD and 0xFF are not lead bytes.
 */
#include "platform/text/Cp932LeadByte.h"

#include <gtest/gtest.h>

namespace {

struct LeadCase {
  unsigned char byte;
  bool lead;
};

TEST(Cp932LeadByte, RangesOfWindowsCodePage) {
  const LeadCase cases[] = {
      {0x00, false}, {0x5C, false}, {0x7F, false}, {0x80, false}, {0x81, true},
      {0x95, true},  {0x9F, true},  {0xA0, false}, {0xB1, false}, {0xDF, false},
      {0xE0, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
  };
  for (const auto& c : cases) {
    // On failure the byte is printed in hex.
    EXPECT_EQ(platform::cp932IsLeadByte(c.byte), c.lead) << std::hex << int(c.byte);
  }
}

}  // namespace
