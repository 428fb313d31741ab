// Every program of tools/ asked for --help, as a person new to it asks: alone, and after the
// arguments a person would type for a real run (an output to write, an input to read, a run to
// start). Each must print its usage on standard output, nothing on standard error, end with exit
// code 0 and do nothing else: it runs in an empty folder, which is also its home, data, settings
// and temporary folder, and that folder must stay empty.
//
// The table names every program that project_tool builds (tools.list, written by CMake): a new
// tool without a row fails here, and so does a row whose tool is gone.

#include "testsupport/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

struct HelpRow {
  const char* tool;
  const char* arguments;  // typed before --help (paths are relative: the folder is empty)
};

const HelpRow kRows[] = {
    {"archive", "packed.dat --dir ."},
    {"cp932table", "table.cpp"},
    {"d3dgolden", "golden.bmp"},
    {"d3dprofile", "default"},
    {"dmfpack", "packed.dmf"},
    {"effect-run", ". effect data 0 10"},
    {"engine-run", "--archive game.dat --setup match.setup --frames 10"},
    {"entryprobe", "x"},
    {"eventwrite", "model.txt model.dgo"},
    {"mapwrite", "map.txt map.dat"},
    {"model-play", ". chr/a walk 10"},
    {"modelwrite", "model.txt model.dgo"},
    {"mp3wav", "in.mp3 out.wav"},
    {"net-harness", "--lounge 0 1 --rounds 1"},
    {"replay", "match.rep"},
    {"scramble", "in.bin out.bin"},
    {"scriptrun", "--frames 10 demo"},
    {"showcase-check", "notflat shot.bmp"},
    {"sq", "-c -o out.cnut in.nut"},
    {"vsasm", "shader.vsh shader.bin"},
};

class ToolHelp : public testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(TEST_BINARY_DIR) / "help";
    fs::remove_all(base_);
    fs::create_directories(base_);
  }

  // Runs the tool in a new empty folder `scratch`, which the caller checks afterwards.
  CommandRun run(const std::string& tool, const std::string& arguments, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string s = scratch.string();
    return runCommand("cd " + s + " && HOME=" + s + " XDG_DATA_HOME=" + s +
                          " XDG_CONFIG_HOME=" + s + " TMPDIR=" + s + " " + TEST_BIN_DIR + "/" +
                          tool + " " + arguments + " </dev/null",
                      base_);
  }

  fs::path base_;
};

TEST_F(ToolHelp, TheTableNamesEveryToolThatIsBuilt) {
  std::ifstream list(TOOL_LIST);
  ASSERT_TRUE(list) << "cannot read " << TOOL_LIST;
  std::set<std::string> built;
  for (std::string name; std::getline(list, name);) {
    if (!name.empty()) built.insert(name);
  }
  ASSERT_FALSE(built.empty()) << TOOL_LIST << " names no tool";
  std::set<std::string> rows;
  for (const HelpRow& row : kRows) rows.insert(row.tool);
  for (const std::string& name : built) {
    EXPECT_TRUE(rows.count(name)) << name << " is built but has no row in kRows";
  }
  for (const std::string& name : rows) {
    EXPECT_TRUE(built.count(name)) << name << " has a row in kRows but is not built";
  }
}

TEST_F(ToolHelp, EveryToolPrintsItsUsageAndDoesNothingElse) {
  for (const HelpRow& row : kRows) {
    const std::string tool = row.tool;
    for (const std::string& arguments :
         {std::string("--help"), std::string(row.arguments) + " --help"}) {
      const std::string what = tool + " " + arguments;
      const fs::path scratch = base_ / "scratch" / tool;
      const CommandRun r = run(tool, arguments, scratch);
      EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
      EXPECT_EQ(r.out.rfind("usage: " + tool + " ", 0), 0u) << what << " printed:\n" << r.out;
      EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n') << what;
      EXPECT_EQ(r.err, "") << what;
      EXPECT_TRUE(fs::is_empty(scratch)) << what << " left files in its folder, the first "
                                         << fs::directory_iterator(scratch)->path().filename();
    }
  }
}

}  // namespace
