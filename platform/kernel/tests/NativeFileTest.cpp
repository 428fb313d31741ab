/*
 * Tests NativeFile over a POSIX descriptor: opening under each access and creation mode, the errno
 * left when that fails, then reads, writes, seeks, size, truncation, calls after close, and moving
 * an open file. The fixture gives each test a temporary directory and writes files into it,
 * creating parent directories as needed.
 */
#include "platform/kernel/NativeFile.h"

#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::NativeFile;
using Access = NativeFile::Access;
using Creation = NativeFile::Creation;
using Origin = NativeFile::Origin;

class NativeFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return m_dir.Path(relative); }

  void Make(const std::string& relative, const std::string& content) const {
    const std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  TempDir m_dir{TEST_BINARY_DIR, "native"};
  std::string m_root = m_dir.path().string();
};

TEST_F(NativeFileTest, CreationAndItsFailures) {
  NativeFile file;
  ASSERT_TRUE(file.open(Path("save.dat"), Access::Write, Creation::CreateNew));
  file.close();
  EXPECT_FALSE(file.open(Path("save.dat"), Access::Write, Creation::CreateNew));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(file.open(m_root, Access::Read, Creation::OpenExisting));  // a directory
  EXPECT_FALSE(file.open(Path("none"), Access::Read, Creation::OpenExisting));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(NativeFileTest, ReadWriteSeekSizeTruncate) {
  NativeFile file;
  ASSERT_TRUE(file.open(Path("rw.bin"), Access::ReadWrite, Creation::CreateAlways));
  // A second open on an open object fails, and the first file stays usable for the writes below.
  EXPECT_FALSE(file.open(Path("rw.bin"), Access::Read, Creation::OpenExisting));  // already open
  EXPECT_EQ(file.write("0123456789", 10), 10);
  EXPECT_EQ(file.size(), 10);
  // seek returns the new offset: size 10 less 4 is 6.
  EXPECT_EQ(file.seek(-4, Origin::End), 6);
  char bytes[8] = {};
  EXPECT_EQ(file.read(bytes, 8), 4);
  EXPECT_STREQ(bytes, "6789");
  EXPECT_EQ(file.read(bytes, 8), 0);
  // From offset 10, moving back 20 would land before the start, so the seek fails with -1; the
  // next seek then sets the offset absolutely.
  EXPECT_EQ(file.seek(-20, Origin::Current), -1);
  EXPECT_EQ(file.seek(3, Origin::Begin), 3);
  // Truncates at the current offset, 3.
  EXPECT_TRUE(file.truncate());
  EXPECT_EQ(file.size(), 3);
  // 3 + 2 = 5, so the one byte written lands at 5, leaving bytes 3 and 4 as zeros and the size 6.
  EXPECT_EQ(file.seek(2, Origin::Current), 5);
  EXPECT_EQ(file.write("x", 1), 1);  // past the end: the gap reads as zeros
  EXPECT_EQ(file.size(), 6);
  EXPECT_TRUE(file.flush());
  EXPECT_TRUE(file.close());
  // A second close fails, and reads and size on a closed file give -1.
  EXPECT_FALSE(file.close());
  EXPECT_EQ(file.read(bytes, 1), -1);
  EXPECT_EQ(file.size(), -1);

  const std::string content = readFileText(Path("rw.bin"));
  EXPECT_EQ(content, std::string("012\0\0x", 6));
}

TEST_F(NativeFileTest, ReadOnlyFileRefusesWrites) {
  Make("ro.txt", "data");
  NativeFile file;
  ASSERT_TRUE(file.open(Path("ro.txt"), Access::Read, Creation::OpenExisting));
  EXPECT_EQ(file.write("x", 1), -1);
  const int fd = file.descriptor();
  NativeFile moved = std::move(file);
  // Moving leaves the source closed and hands over the same descriptor, still open and marked
  // close-on-exec.
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(moved.descriptor(), fd);
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  moved.close();
  // Closing the moved-to object closes the descriptor itself.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
