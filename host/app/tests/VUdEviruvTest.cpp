// The pack override and its data source over the framework's file layer, on real files in a
// temporary folder ("//<tmp>/").

#include "host/app/VUdEviruv.h"

#include "foundation/dbtl/DFile.h"
#include "foundation/lerr/LExceptGame.h"
#include "foundation/lerr/lerr.h"
#include "foundation/omb/file/ombFileModule.h"
#include "foundation/omb/ombCore.h"
#include "testsupport/LogCapture.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The framework core comes up before the log capture replaces its output.
struct CoreUp {
  // As a member declared after home and before log, this runs once the temporary home exists and
  // before the capture is installed.
  CoreUp() { ombCoreInit(); }
};

class PackOverrideTest : public testing::Test {
 protected:
  PackOverrideTest() {
    // The file layer reads the temporary root when it starts.
    ombFileUninit();
    ombFileInit();
    // The fixture is exactly ten bytes, with no terminator written, which the size, seek and read
    // checks below count on.
    std::ofstream(home.root / "tmp" / "data.bin", std::ios::binary) << "0123456789";
  }
  // The destructor body runs before any member is destroyed, so the file layer restarts while home
  // still holds the temporary root.
  ~PackOverrideTest() override {
    ombFileUninit();
    ombFileInit();
  }

  // Members are built in declaration order and destroyed in reverse, so home is set up first and
  // torn down last, around the file layer's use of it.
  XdgHome home;
  CoreUp core;
  LogCapture log;
  VUdEviruv pack;
};

TEST_F(PackOverrideTest, FindsAndReadsThroughTheFileLayer) {
  EXPECT_TRUE(pack.IsDataExist("//<tmp>/data.bin"));
  // A backslash after the root names the same file as a slash.
  EXPECT_TRUE(pack.IsDataExist("//<tmp>\\data.bin"));
  EXPECT_FALSE(pack.IsDataExist("//<tmp>/missing.bin"));

  dbtl::DFile file;
  pack.OpenData(file, "//<tmp>/data.bin", dbtl::DFILE_READ);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_STREQ(file.GetPath(), "//<tmp>/data.bin");
  EXPECT_EQ(file.GetSize(), 10);
  char bytes[4] = {};
  // Three bytes back from the end of ten is offset 7; asking for four bytes there yields only the
  // three that remain.
  ASSERT_TRUE(file.Seek(-3, dbtl::DSEEK_END));
  EXPECT_EQ(file.Read(bytes, 4), 3);
  EXPECT_EQ(std::string(bytes, 3), "789");
  // Seeking to 2 and reading 2 gives "23" and leaves the position at 4.
  ASSERT_TRUE(file.Seek(2, dbtl::DSEEK_BEGIN));
  EXPECT_EQ(file.Read(bytes, 2), 2);
  EXPECT_EQ(std::string(bytes, 2), "23");
  EXPECT_EQ(file.Tell(), 4);
}

TEST_F(PackOverrideTest, WritesANewFileOnlyWithBothCreationBits) {
  {
    dbtl::DFile file;
    // With write, create and new all set, a file that did not exist is created; the inner scope
    // closes it before it is read back from disk.
    pack.OpenData(file, "//<tmp>/new.bin",
                  dbtl::DFILE_WRITE | dbtl::DFILE_CREATE | dbtl::DFILE_NEW);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    EXPECT_TRUE(file.Flush());
  }
  std::ifstream in(home.root / "tmp" / "new.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");

  // Write with only one of the two creation bits is refused for a file that does not exist, and so
  // is a read of a missing file.
  for (const uint32_t creation : {dbtl::DFILE_CREATE, dbtl::DFILE_NEW}) {
    dbtl::DFile file;
    EXPECT_THROW(pack.OpenData(file, "//<tmp>/other.bin", dbtl::DFILE_WRITE | creation),
                 LExceptGame);
  }
  dbtl::DFile missing;
  EXPECT_THROW(pack.OpenData(missing, "//<tmp>/missing.bin", dbtl::DFILE_READ), LExceptGame);
  lerrTerm();
}

}  // namespace
