// The one index check of the natives: its bounds and both forms of its error text.

#include "script/ScriptIndex.h"

#include "testsupport/script/ScriptTestSupport.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

using ScriptIndexTest = ScriptTest;

TEST_F(ScriptIndexTest, AnIndexOutsideTheCountIsOneErrorInTheCallersForm) {
  constexpr auto kRange = ScriptIndexText::kOutOfRange;
  constexpr auto kSlot = ScriptIndexText::kInvalidSlot;
  struct Case {
    int32_t index;
    int64_t count;
    ScriptIndexText text;
    const char* error;  // null: the index passes
  } cases[] = {
      {0, 1, kRange, nullptr},
      {3, 4, kSlot, nullptr},
      {4, 4, kRange, "[] Script Error: versus slot index out of range(4)"},
      {4, 4, kSlot, "[] Script Error: invalid versus slot slot(4)"},
      {-1, 4, kRange, "[] Script Error: versus slot index out of range(-1)"},
      {-1, 4, kSlot, "[] Script Error: invalid versus slot slot(-1)"},
      {INT32_MIN, 4, kRange, "[] Script Error: versus slot index out of range(-2147483648)"},
      {0, 0, kSlot, "[] Script Error: invalid versus slot slot(0)"},
      {0, -5, kRange, "[] Script Error: versus slot index out of range(0)"},
      // A count beyond the 32-bit range (a container's size) still bounds every index.
      {INT32_MAX, int64_t{INT32_MAX} + 1, kSlot, nullptr},
  };
  for (const Case& c : cases) {
    clearLog();
    const bool passed = checkScriptIndex(c.index, c.count, u"versus slot", c.text);
    EXPECT_EQ(passed, c.error == nullptr) << c.index << " of " << c.count;
    const std::vector<std::string> expected =
        c.error != nullptr ? std::vector<std::string>{c.error} : std::vector<std::string>{};
    EXPECT_EQ(errors(), expected) << c.index << " of " << c.count;
  }
}

}  // namespace
