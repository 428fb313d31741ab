/*
 * Checks DApplication: how _ParseCommandLine splits a text into the argument list, what Init
 * records (instance, show command, arguments, module directory, names, wheel message, two window
 * classes, one COM start), and how failures injected through the platform's step-failure variable
 * stop Init or are tolerated. The COM start count is compared with the value taken before each
 * test, so tests stay independent of each other. It also checks that a published object is
 * withdrawn only by its own destruction.
 */
#include "foundation/dbtl/DApplication.h"

#include "platform/app/Com.h"
#include "platform/app/StepFailure.h"
#include "platform/app/WindowClass.h"
#include "platform/kernel/ExecutablePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dbtl::DApplication;

// Walks the DList from Begin to End through DListBase::Next and copies each element's text.
std::vector<std::string> Arguments(DApplication& application) {
  std::vector<std::string> out;
  dbtl::DList<char>& list = application.GetArguments();
  for (auto it = list.Begin(); it != list.End(); it = dbtl::DListBase::Next(it)) {
    out.emplace_back(dbtl::DList<char>::Get(it).Get());
  }
  return out;
}

// Sets GAME_APP_FAIL for one scope.
class FailSteps {
 public:
  // setenv overwrites any value already set; the destructor unsets it, so failures are injected
  // only within the scope, and the copy is deleted so it cannot be unset twice.
  explicit FailSteps(const char* steps) { ::setenv(platform::kAppFailVariable, steps, 1); }
  ~FailSteps() { ::unsetenv(platform::kAppFailVariable); }
  FailSteps(const FailSteps&) = delete;
  FailSteps& operator=(const FailSteps&) = delete;
};

TEST(DApplicationTest, CommandLinesSplitIntoArguments) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> arguments;
  };
  // A doubled quote gives one literal quote inside or outside a quoted section, an unclosed
  // section runs to the end keeping its tabs, and a section joins the text around it into one
  // word. The bytes 0x81, 0x82 and 0x95 begin two-byte characters, so the byte after them is never
  // taken for a blank or a quote, and a lead byte at the very end is kept.
  const Case cases[] = {
      {"empty", "", {}},
      {"blanks only", " \t  ", {}},
      {"quoted middle word", "one \"two words\" three", {"one", "two words", "three"}},
      {"tabs and runs of blanks", "\ta\tb   c  ", {"a", "b", "c"}},
      {"doubled quote outside a section", "ab\"\"cd", {"ab\"cd"}},
      {"doubled quote inside a section", "\"in\"\"side\" x", {"in\"side", "x"}},
      {"section never closed", "a \"open end\tkept", {"a", "open end\tkept"}},
      {"lone quote at the end", "a \"", {"a", ""}},
      {"section inside a word", "pre\"mid dle\"post", {"premid dlepost"}},
      {"doubled quotes only", "\"\"", {"\""}},
      {"trail byte equal to a blank", "x\x81\x20y z", {"x\x81\x20y", "z"}},
      {"trail byte equal to a quote", "\x81\"a b", {"\x81\"a", "b"}},
      {"two-byte characters in a section", "\"\x82\xA0 \x95\x5C\"", {"\x82\xA0 \x95\x5C"}},
      {"lead byte at the very end", "ab\x81", {"ab\x81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DApplication application;
    // The return value is the number of arguments, and a null text gives none.
    EXPECT_EQ(application._ParseCommandLine(c.text), c.arguments.size());
    EXPECT_EQ(Arguments(application), c.arguments);
  }
  DApplication application;
  EXPECT_EQ(application._ParseCommandLine(nullptr), 0u);
}

TEST(DApplicationTest, InitRecordsTheProcessAndItsRegistrations) {
  // Counts are compared with the count before, so the test holds whatever other tests started;
  // destroying the object at the end of the scope takes its one start back.
  const int comBefore = platform::comInitCount();
  {
    DApplication application;
    ASSERT_TRUE(application.Init(platform::processInstance(), platform::kShowNormal, "-x \"a b\""));
    EXPECT_EQ(application.GetInstance(), platform::processInstance());
    EXPECT_EQ(application.GetShowCommand(), platform::kShowNormal);
    EXPECT_EQ(Arguments(application), (std::vector<std::string>{"-x", "a b"}));

    const std::string exe = platform::executablePath();
    // The expected directory keeps its trailing '/'.
    const std::string directory = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(application.GetModuleDirectory(), directory);
    EXPECT_STREQ(application.GetFileName(), "foundation_tests");
    EXPECT_STREQ(application.GetCompany(), "Selvarine");
    // The test asks only for a value of at least 0xC000.
    EXPECT_GE(application.GetWheelMessage(), 0xC000u);
    EXPECT_EQ(platform::comInitCount(), comBefore + 1);

    const auto basic = platform::findWindowClass(DApplication::kBasicClassName);
    ASSERT_TRUE(basic.has_value());
    EXPECT_EQ(basic->style, platform::kClassStyleHRedraw | platform::kClassStyleVRedraw);
    EXPECT_EQ(basic->cursor, platform::kCursorArrow);
    EXPECT_EQ(basic->icon, platform::kIconApplication);
    EXPECT_EQ(basic->background, platform::kColorWindow + 1);
    const auto splitter = platform::findWindowClass(DApplication::kSplitterClassName);
    ASSERT_TRUE(splitter.has_value());
    EXPECT_EQ(splitter->cursor, 0u);
    EXPECT_EQ(splitter->background, 0u);
    EXPECT_EQ(splitter->procedure(nullptr, 0x10, 0, 0), 0);

    // A second object in the same process finds both classes registered and still succeeds.
    DApplication second;
    // The classes are already registered, yet Init still succeeds and gets the same wheel message;
    // registering the basic class again returns false, and a null command line gives no arguments.
    ASSERT_TRUE(second.Init(platform::processInstance(), platform::kShowNormal, nullptr));
    EXPECT_EQ(second.GetWheelMessage(), application.GetWheelMessage());
    EXPECT_FALSE(second._RegisterBasicClass(DApplication::kBasicClassName));
    EXPECT_TRUE(Arguments(second).empty());
  }
  EXPECT_EQ(platform::comInitCount(), comBefore);
}

// A class that cannot be registered ends Init at once: the steps after it do not run.
TEST(DApplicationTest, FailedClassRegistrationStopsInit) {
  // Each step name is "class:" followed by one class name. Init fails, no wheel message is
  // obtained and the COM count is unchanged, so no COM start is left behind.
  for (const char* failing :
       {"class:Welm Basic Window Class", "class:WELM SPLITTER WINDOW CLASS"}) {
    SCOPED_TRACE(failing);
    FailSteps fail(failing);
    const int comBefore = platform::comInitCount();
    DApplication application;
    EXPECT_FALSE(application.Init(platform::processInstance(), platform::kShowNormal, "arg"));
    EXPECT_EQ(application.GetWheelMessage(), 0u);
    EXPECT_EQ(platform::comInitCount(), comBefore);
  }
}

// Init does not depend on COM, and an object whose COM start failed does not undo another's.
TEST(DApplicationTest, FailedComStartIsNotUndone) {
  // The first object's COM start stays in the count throughout.
  DApplication first;
  ASSERT_TRUE(first.Init(platform::processInstance(), platform::kShowNormal, nullptr));
  const int count = platform::comInitCount();
  {
    // With the COM step failing, Init still succeeds, the count does not rise, and destroying this
    // object does not lower it.
    FailSteps fail("com");
    DApplication second;
    EXPECT_TRUE(second.Init(platform::processInstance(), platform::kShowNormal, nullptr));
    EXPECT_EQ(platform::comInitCount(), count);
  }
  EXPECT_EQ(platform::comInitCount(), count);
}

TEST(DApplicationTest, PublishedObjectIsWithdrawnWhenDestroyed) {
  // Nothing is published before the test.
  EXPECT_EQ(DApplication::GetPublished(), nullptr);
  {
    DApplication application;
    DApplication::_Publish(&application);
    EXPECT_EQ(DApplication::GetPublished(), &application);
    { DApplication other; }  // another object's end does not withdraw the published one
    EXPECT_EQ(DApplication::GetPublished(), &application);
  }
  EXPECT_EQ(DApplication::GetPublished(), nullptr);
}

}  // namespace
