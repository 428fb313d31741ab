// The compiler against the reference: every conformance script must compile to the bytes of the
// reference's NAME.cnut (with debug information for the debug_ cases), and every script under
// compile_errors/ must fail with the line its .out holds.

#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using sqtest::compileUtf8;
using sqtest::conformanceDir;
using sqtest::readFile;

// Cases whose bytes differ from the reference on purpose, with the reason. Everything else in
// such a case must still match: the test below checks that only the named instructions differ.
struct KnownDifference {
  const char* caseName;
  // "path index": the instructions allowed to differ.
  std::vector<std::pair<std::string, int>> instructions;
  const char* reason;
};

const KnownDifference kKnownDifferences[] = {
    {"switch_stmt",
     {{"main", 109}, {"main", 110}},
     "`case v:` with v a local: the reference writes the comparison result into v itself "
     "(EQ 3 3 3), destroying the local; this compiler compares into a temporary (EQ 4 3 3)."},
};

const KnownDifference* knownDifference(const std::string& name) {
  for (const auto& k : kKnownDifferences) {
    if (name == k.caseName) return &k;
  }
  return nullptr;
}

std::unique_ptr<sqformat::FunctionData> compileCase(const std::string& dir,
                                                    const std::string& name) {
  bool debug = name.rfind("debug_", 0) == 0;
  auto result = compileUtf8(readFile(dir + "/" + name + ".nut"), name + ".nut",
                            debug ? sqcompiler::DebugInfo::On : sqcompiler::DebugInfo::Off);
  EXPECT_TRUE(result.function) << result.errorLine(name + ".nut");
  return std::move(result.function);
}

class CompilerConformance : public testing::TestWithParam<std::string> {};

TEST_P(CompilerConformance, CompilesToTheReferenceBytes) {
  const std::string& name = GetParam();
  auto function = compileCase(conformanceDir(), name);
  ASSERT_TRUE(function);
  std::string expected = readFile(conformanceDir() + "/" + name + ".cnut");
  std::string actual = sqtest::writeToBytes(*function);
  std::string decodeError;
  auto reference = sqtest::decodeStream(expected, decodeError);
  ASSERT_TRUE(reference) << decodeError;

  const KnownDifference* known = knownDifference(name);
  if (!known) {
    EXPECT_EQ(sqtest::describeDifference(*reference, *function), "");
    EXPECT_TRUE(actual == expected) << "bytes differ although the prototypes are equal";
    return;
  }
  // Equal once the instructions that differ on purpose are taken over from the reference.
  for (const auto& [path, index] : known->instructions) {
    ASSERT_EQ(path, "main");
    ASSERT_LT(index, static_cast<int>(function->instructions.size()));
    EXPECT_NE(function->instructions[index], reference->instructions[index])
        << "no longer differs at " << index << ": drop it from the list";
    function->instructions[index] = reference->instructions[index];
  }
  EXPECT_EQ(sqtest::describeDifference(*reference, *function), "") << known->reason;
  EXPECT_TRUE(sqtest::writeToBytes(*function) == expected);
}

std::vector<std::string> conformanceCases() { return sqtest::listFiles(conformanceDir(), ".nut"); }

INSTANTIATE_TEST_SUITE_P(Suite, CompilerConformance, testing::ValuesIn(conformanceCases()),
                         [](const auto& info) { return info.param; });

class CompilerBenchmarkSources : public testing::TestWithParam<std::string> {};

TEST_P(CompilerBenchmarkSources, CompileToTheReferenceBytes) {
  const std::string dir = sqtest::benchDir();
  auto function = compileCase(dir, GetParam());
  ASSERT_TRUE(function);
  EXPECT_TRUE(sqtest::writeToBytes(*function) == readFile(dir + "/" + GetParam() + ".cnut"));
}

INSTANTIATE_TEST_SUITE_P(Suite, CompilerBenchmarkSources,
                         testing::ValuesIn(sqtest::listFiles(sqtest::benchDir(), ".nut")),
                         [](const auto& info) { return info.param; });

class CompilerConformanceErrors : public testing::TestWithParam<std::string> {};

TEST_P(CompilerConformanceErrors, FailWithTheReferenceMessage) {
  std::string dir = conformanceDir() + "/compile_errors";
  const std::string source = GetParam() + ".nut";
  auto result = compileUtf8(readFile(dir + "/" + source), source);
  EXPECT_EQ(result.errorLine(source), readFile(dir + "/" + GetParam() + ".out"));
}

INSTANTIATE_TEST_SUITE_P(Suite, CompilerConformanceErrors,
                         testing::ValuesIn(sqtest::listFiles(conformanceDir() + "/compile_errors",
                                                             ".nut")),
                         [](const auto& info) { return info.param; });

// The parameterised tests above have no cases without the shared suite; this test says so (a
// skip that names the folder), and fails when the folder is there but holds no cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompilerConformance);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompilerBenchmarkSources);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompilerConformanceErrors);

TEST(CompilerConformanceSuite, IsPresent) {
  SQTEST_SKIP_WITHOUT_SHARED(conformanceDir());
  EXPECT_FALSE(conformanceCases().empty()) << "no cases under " << conformanceDir();
  EXPECT_FALSE(sqtest::listFiles(conformanceDir() + "/compile_errors", ".nut").empty());
}

TEST(CompilerBenchmarkSuite, IsPresent) {
  SQTEST_SKIP_WITHOUT_SHARED(sqtest::benchDir());
  EXPECT_FALSE(sqtest::listFiles(sqtest::benchDir(), ".nut").empty())
      << "no scripts under " << sqtest::benchDir();
}

}  // namespace
