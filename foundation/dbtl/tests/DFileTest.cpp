/*
 * Checks DFile opened on a disk file or on a DDataOverride memory source, and DFile windows made
 * by OpenRange over an open file: reads and writes cut at the window end, seeks clamped to the
 * window, windows of windows, one source read from several threads, a descriptor kept until its
 * last sharer closes, open flags, throw mode and source lifetime. The parameterized suite runs
 * each window test on both sources, so their results must agree.
 */
#include "foundation/dbtl/DFile.h"

#include "foundation/dbtl/DExceptFile.h"
#include "testsupport/DMemorySource.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dbtl;

// Gives every offset a known byte, (i * 131) ^ (i >> 8) cut to 8 bits, so any read can be checked
// against the position it came from.
uint8_t byteAt(size_t i) { return static_cast<uint8_t>(i * 131 ^ i >> 8); }

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = byteAt(i);
  return bytes;
}

// Counts this process's descriptors whose /proc/self/fd link resolves to the file; a link that
// cannot be read gives an empty path and is not counted.
int descriptorsOpenOn(const std::string& path) {
  const auto target = std::filesystem::canonical(path);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == target) ++count;
  }
  return count;
}

enum class Source { Disk, Override };

class DFileTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    m_dataPath = m_dir.Write("data.bin", pattern(1000));
    // The destruction counter is static, so it is cleared before each test that checks source
    // lifetime.
    DMemorySource::destroyed = 0;
  }

  // Opens file on 1000 pattern bytes, from the disk or from a memory source.
  void OpenData(DFile& file) {
    if (GetParam() == Source::Disk) {
      ASSERT_TRUE(file.Open(m_dataPath.c_str(), DFILE_READ));
    } else {
      // The DMemorySource pointer converts to its base and shares the same count block, so the
      // file keeps the source alive after both locals are gone.
      rcptr<DDataOverride> source;
      rcptr<DMemorySource> memory;
      memory.Create(1);
      memory->data = pattern(1000);
      source = memory;
      ASSERT_TRUE(file.OpenOverride("memory", source));
    }
  }

  TempDir m_dir{TEST_BINARY_DIR, "dbtl"};
  std::string m_dataPath;
};

TEST_P(DFileTest, TwoWindowsReadAlternately) {
  DFile file;
  OpenData(file);
  DFile first;
  DFile second;
  // The first window covers parent bytes 100 to 149 and the second runs from 500 to the end; the
  // alternating reads show each window keeps its own position over the one parent.
  ASSERT_TRUE(first.OpenRange(file, 100, 50));
  ASSERT_TRUE(second.OpenRange(file, 500, -1));
  for (size_t round = 0; round < 5; ++round) {
    uint8_t a[10];
    uint8_t b[10];
    ASSERT_EQ(first.Read(a, 10), 10);
    ASSERT_EQ(second.Read(b, 10), 10);
    for (size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(a[i], byteAt(100 + round * 10 + i));
      EXPECT_EQ(b[i], byteAt(500 + round * 10 + i));
    }
  }
  // Five rounds of 10 bytes have used all 50, and a read at a bounded window's end returns -1.
  EXPECT_EQ(first.Read(nullptr, 10), -1);  // the 50-byte window is used up
}

struct SeekCase {
  int64_t start;
  int64_t distance;
  int mode;
  bool ok;
  int64_t after;
};

TEST_P(DFileTest, SeeksStayInsideTheirWindow) {
  DFile file;
  OpenData(file);
  DFile window;
  ASSERT_TRUE(window.OpenRange(file, 100, 10));
  // The window is 10 bytes at parent offset 100. A seek that would land past either end fails and
  // leaves the position clamped to that end: 11 from the start stops at 10, -1 stops at 0, 3 - 11
  // from the end stops at 0. Modes 3 and 0 are not accepted seek modes and leave the position at
  // 3.
  const SeekCase cases[] = {
      // clang-format off
      {0, 10, DSEEK_BEGIN, true, 10},    {0, 11, DSEEK_BEGIN, false, 10},
      {5, -1, DSEEK_BEGIN, false, 0},    {5, 3, DSEEK_CURRENT, true, 8},
      {8, 3, DSEEK_CURRENT, false, 10},  {5, -6, DSEEK_CURRENT, false, 0},
      {5, -5, DSEEK_CURRENT, true, 0},   {0, 0, DSEEK_END, true, 10},
      {0, -4, DSEEK_END, true, 6},       {3, -11, DSEEK_END, false, 0},
      {3, 1, DSEEK_END, false, 10},      {3, 2, 3, false, 3},
      // clang-format on
      {3, 0, 0, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.distance << " mode " << c.mode);
    ASSERT_TRUE(window.Seek(c.start, DSEEK_BEGIN));
    EXPECT_EQ(window.Seek(c.distance, c.mode), c.ok);
    EXPECT_EQ(window.Tell(), c.after);
    uint8_t byte = 0;
    // Position 10 is the window's end, where a read fails.
    if (c.after < 10) {
      // The byte read is the one at the reported position: the source really went there.
      ASSERT_EQ(window.Read(&byte, 1), 1);
      EXPECT_EQ(byte, byteAt(100 + static_cast<size_t>(c.after)));
    } else {
      EXPECT_EQ(window.Read(&byte, 1), -1);
    }
  }
}

TEST_P(DFileTest, ReadsAreCutAtTheWindowEndAndFailBeyondIt) {
  DFile file;
  OpenData(file);
  DFile window;
  ASSERT_TRUE(window.OpenRange(file, 100, 10));
  uint8_t bytes[16];
  // From position 6, a 16-byte read is cut to the 4 bytes left, parent bytes 106 to 109.
  ASSERT_TRUE(window.Seek(6, DSEEK_BEGIN));
  EXPECT_EQ(window.Read(bytes, 16), 4);
  EXPECT_EQ(bytes[3], byteAt(109));
  EXPECT_EQ(window.Read(bytes, 1), -1);

  // SetThrowMode returns the mode it replaces. In throw mode, a read at the end and a seek past it
  // both throw, and the failed seek still clamps the position to 10.
  EXPECT_FALSE(window.SetThrowMode(true));
  EXPECT_THROW(window.Read(bytes, 1), DExceptFile);
  EXPECT_THROW(window.Seek(11, DSEEK_BEGIN), DExceptFile);
  EXPECT_EQ(window.Tell(), 10);
  EXPECT_TRUE(window.SetThrowMode(false));

  // The unbounded file reads 0 at its end.
  ASSERT_TRUE(file.Seek(0, DSEEK_END));
  EXPECT_EQ(file.Read(bytes, 16), 0);
  EXPECT_EQ(file.Tell(), 1000);
}

TEST_P(DFileTest, EndSeekOnAnUnboundedWindowStopsAtTheWindowStart) {
  DFile file;
  OpenData(file);
  DFile window;
  // A length of -1 runs to the parent's end: 1000 - 100 = 900 bytes.
  ASSERT_TRUE(window.OpenRange(file, 100, -1));
  EXPECT_EQ(window.GetSize(), 900);

  ASSERT_TRUE(window.Seek(300, DSEEK_BEGIN));
  // The failed seek clamps to the window start rather than leaving the position at 300.
  EXPECT_FALSE(window.Seek(-950, DSEEK_END));  // 50 bytes before the window start
  EXPECT_EQ(window.Tell(), 0);
  uint8_t byte = 0;
  ASSERT_EQ(window.Read(&byte, 1), 1);
  EXPECT_EQ(byte, byteAt(100));

  EXPECT_TRUE(window.Seek(-900, DSEEK_END));
  EXPECT_EQ(window.Tell(), 0);
  EXPECT_TRUE(window.Seek(-10, DSEEK_END));
  EXPECT_EQ(window.Tell(), 890);
  uint8_t tail[16];
  EXPECT_EQ(window.Read(tail, 16), 10);
  EXPECT_EQ(tail[9], byteAt(999));
  // 905 is past the 900-byte end, so the position is clamped to 900.
  EXPECT_FALSE(window.Seek(5, DSEEK_END));
  EXPECT_EQ(window.Tell(), 900);
}

TEST_P(DFileTest, WindowsOfWindows) {
  DFile file;
  OpenData(file);
  ASSERT_TRUE(file.Seek(40, DSEEK_BEGIN));
  DFile window;
  // An offset of -1 starts the window at the parent's current position, 40, so it covers file
  // bytes 40 to 59.
  ASSERT_TRUE(window.OpenRange(file, -1, 20));  // starts at the file's current position
  EXPECT_EQ(window.GetSize(), 20);

  struct RangeCase {
    int64_t offset;
    int64_t length;
    bool opens;
    int64_t size;
  };
  // Offsets are relative to the 20-byte window: 5 + 100 is cut to the 15 bytes left, offset 20
  // gives an empty window that still opens, and offset 21 fails, leaving the DFile closed with
  // size -1.
  const RangeCase cases[] = {
      {5, 100, true, 15},                                      // never past the parent's end
      {5, -1, true, 15},  {5, 3, true, 3}, {20, -1, true, 0},  // empty, right at the parent's end
      {21, 1, false, -1},                                      // beyond the parent's window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.length);
    DFile inner;
    EXPECT_EQ(inner.OpenRange(window, c.offset, c.length), c.opens);
    EXPECT_EQ(inner.IsOpen(), c.opens);
    EXPECT_EQ(inner.GetSize(), c.size);
    uint8_t byte = 0;
    if (c.size > 0) {
      ASSERT_EQ(inner.Read(&byte, 1), 1);
      EXPECT_EQ(byte, byteAt(40 + static_cast<size_t>(c.offset)));
    }
  }

  // OpenRange on a DFile that is already open fails; Reopen moves it onto the whole file, with the
  // position reset to 0 and the file's size and path.
  DFile copy;
  ASSERT_TRUE(copy.OpenRange(window, 0, -1));
  EXPECT_FALSE(copy.OpenRange(window, 0, -1));  // already open
  ASSERT_TRUE(copy.Seek(7, DSEEK_BEGIN));
  ASSERT_TRUE(copy.Reopen(file));
  EXPECT_EQ(copy.Tell(), 0);
  EXPECT_EQ(copy.GetSize(), 1000);
  EXPECT_STREQ(copy.GetPath(), file.GetPath());

  // A DFile never opened reports -1 for position and size, Close returns false, and it cannot be
  // the parent of a window.
  DFile closed;
  DFile none;
  EXPECT_FALSE(none.OpenRange(closed, 0, -1));
  EXPECT_EQ(closed.Tell(), -1);
  EXPECT_EQ(closed.GetSize(), -1);
  EXPECT_FALSE(closed.Close());
}

// Four threads each open a 200-byte window at t * 200 over the one file. Seek targets go up to
// 183, so a 16-byte read always fits. Every window must read at its own position even while others
// move the shared source between its Seek and Read. Each thread counts in its own slot, so the
// counts need no lock.
TEST_P(DFileTest, OneLockSharedByWindowsOnSeveralThreads) {
  DFile file;
  OpenData(file);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&file, &mismatches, t] {
      DFile window;
      const int64_t start = t * 200;
      if (!window.OpenRange(file, start, 200)) {
        ++mismatches[t];
        return;
      }
      for (int round = 0; round < 400; ++round) {
        const int64_t at = (round * 37) % 184;
        uint8_t bytes[16];
        if (!window.Seek(at, DSEEK_BEGIN) || window.Read(bytes, 16) != 16) {
          ++mismatches[t];
          continue;
        }
        for (int i = 0; i < 16; ++i) {
          if (bytes[i] != byteAt(static_cast<size_t>(start + at + i))) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

// Names the two instantiations Disk and Override.
INSTANTIATE_TEST_SUITE_P(Sources, DFileTest, ::testing::Values(Source::Disk, Source::Override),
                         [](const auto& info) {
                           return info.param == Source::Disk ? "Disk" : "Override";
                         });

class DFileDiskTest : public ::testing::Test {
 protected:
  TempDir m_dir{TEST_BINARY_DIR, "dbtl"};
};

TEST_F(DFileDiskTest, OpenFlagsChooseHowTheFileIsCreated) {
  struct OpenCase {
    bool exists;
    uint32_t flags;
    bool opens;
    int64_t sizeAfter;  // -1: no file afterwards
  };
  // READ alone needs an existing file, NEW alone refuses an existing one and leaves it as it was,
  // CREATE keeps an existing file's contents, CREATE with NEW empties it, and flags of 0 open
  // nothing. sizeAfter is the size on disk after Close.
  const OpenCase cases[] = {
      {true, DFILE_READ, true, 3},
      {false, DFILE_READ, false, -1},
      {false, DFILE_WRITE | DFILE_NEW, true, 0},
      {true, DFILE_WRITE | DFILE_NEW, false, 3},
      {false, DFILE_WRITE | DFILE_CREATE, true, 0},
      {true, DFILE_WRITE | DFILE_CREATE, true, 3},
      {true, DFILE_WRITE | DFILE_CREATE | DFILE_NEW, true, 0},
      {false, DFILE_READ | DFILE_WRITE | DFILE_CREATE | DFILE_NEW, true, 0},
      {true, 0, false, 3},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(index);
    const std::string path = m_dir.Path("case" + std::to_string(index++));
    // Write takes a name inside the temporary directory, so only the last path component is
    // passed.
    if (c.exists) m_dir.Write(path.substr(path.rfind('/') + 1), {1, 2, 3});
    DFile file;
    EXPECT_EQ(file.Open(path.c_str(), c.flags), c.opens);
    if (c.opens) {
      EXPECT_STREQ(file.GetPath(), path.c_str());
    }
    file.Close();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    EXPECT_EQ(error ? -1 : static_cast<int64_t>(size), c.sizeAfter);
  }
}

TEST_F(DFileDiskTest, RefusedOpens) {
  const std::string path = m_dir.Write("Data.bin", {9, 8, 7});
  DFile file;
  // The name is found without regard to case: DATA.BIN opens Data.bin.
  ASSERT_TRUE(file.Open(m_dir.Path("DATA.BIN").c_str(), DFILE_READ));  // found without case
  uint8_t byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 9);
  EXPECT_FALSE(file.Open(path.c_str(), DFILE_READ));  // already open
  // OpenOverride with a null source fails, both here on an open DFile and at 1194 on a closed one.
  EXPECT_FALSE(file.OpenOverride(nullptr, rcptr<DDataOverride>()));

  DFile missing;
  // In throw mode a failed Open throws DExceptFile and leaves throw mode on.
  EXPECT_FALSE(missing.SetThrowMode(true));
  EXPECT_THROW(missing.Open(m_dir.Path("none").c_str(), DFILE_READ), DExceptFile);
  EXPECT_TRUE(missing.GetThrowMode());
  EXPECT_FALSE(missing.Close());  // never threw from Close, and nothing was open

  DFile empty;
  EXPECT_FALSE(empty.OpenOverride("x", rcptr<DDataOverride>()));
}

// The window shares the file's one descriptor; closing the file keeps it open for the window,
// which still reads, and the window's Close releases it, after which a second Close returns false.
TEST_F(DFileDiskTest, DescriptorIsClosedByItsLastSharer) {
  const std::string path = m_dir.Write("shared.bin", pattern(64));
  DFile file;
  ASSERT_TRUE(file.Open(path.c_str(), DFILE_READ));
  DFile window;
  ASSERT_TRUE(window.OpenRange(file, 8, -1));
  EXPECT_EQ(descriptorsOpenOn(path), 1);

  EXPECT_TRUE(file.Close());
  EXPECT_EQ(descriptorsOpenOn(path), 1);
  uint8_t byte = 0;
  ASSERT_EQ(window.Read(&byte, 1), 1);
  EXPECT_EQ(byte, byteAt(8));

  EXPECT_TRUE(window.Close());
  EXPECT_EQ(descriptorsOpenOn(path), 0);
  EXPECT_FALSE(window.Close());
}

// The file starts as 20 zero bytes. The window covers file bytes 5 to 14, so its position 5 is
// file byte 10: a 20-byte write is cut to 5 (bytes 10 to 14), and one more write fails with -1.
TEST_F(DFileDiskTest, WritesThroughAWindowStayInsideIt) {
  const std::string path = m_dir.Path("out.bin");
  DFile file;
  ASSERT_TRUE(file.Open(path.c_str(), DFILE_READ | DFILE_WRITE | DFILE_CREATE | DFILE_NEW));
  const std::vector<uint8_t> zeros(20, 0);
  ASSERT_EQ(file.Write(zeros.data(), zeros.size()), 20);

  DFile window;
  ASSERT_TRUE(window.OpenRange(file, 5, 10));
  const std::vector<uint8_t> marks(20, 0xAB);
  ASSERT_TRUE(window.Seek(5, DSEEK_BEGIN));
  EXPECT_EQ(window.Write(marks.data(), marks.size()), 5);
  EXPECT_EQ(window.Write(marks.data(), 1), -1);

  ASSERT_TRUE(file.Seek(0, DSEEK_END));
  // Writing at the unbounded file's end grows it from 20 to 24 bytes.
  EXPECT_EQ(file.Write(marks.data(), 4), 4);  // an unbounded file grows
  EXPECT_TRUE(file.Flush());
  window.Close();
  file.Close();

  std::vector<uint8_t> expected(24, 0);
  for (size_t i = 10; i < 15; ++i) expected[i] = 0xAB;
  for (size_t i = 20; i < 24; ++i) expected[i] = 0xAB;
  EXPECT_EQ(readFileBytes(path), expected);
}

// With a null name the path reads "(override)", and a window inherits it. The file keeps the
// source alive after memory.Reset. A failing source makes the window's read return -1 without
// moving it, and makes the file throw in throw mode. Flush through the window reaches the source
// once. Closing the file does not destroy the source while the window still holds it; the window's
// Close does.
TEST(DFileOverride, SourceResultsAndLifetime) {
  DMemorySource::destroyed = 0;
  rcptr<DMemorySource> memory;
  memory.Create(1);
  memory->data = {1, 2, 3, 4};
  DMemorySource* source = memory.Get();

  DFile file;
  ASSERT_TRUE(file.OpenOverride(nullptr, rcptr<DDataOverride>(memory)));
  memory.Reset();
  EXPECT_STREQ(file.GetPath(), "(override)");
  DFile window;
  ASSERT_TRUE(window.OpenRange(file, 1, 2));
  EXPECT_STREQ(window.GetPath(), "(override)");

  uint8_t bytes[4];
  source->failReads = true;
  EXPECT_EQ(window.Read(bytes, 2), -1);
  EXPECT_EQ(window.Tell(), 0);
  EXPECT_FALSE(file.SetThrowMode(true));
  EXPECT_THROW(file.Read(bytes, 1), DExceptFile);
  source->failReads = false;

  EXPECT_TRUE(window.Flush());
  EXPECT_EQ(source->flushes, 1);

  file.Close();
  EXPECT_FALSE(file.GetThrowMode());  // Close turns throw mode off
  EXPECT_EQ(DMemorySource::destroyed, 0);
  ASSERT_EQ(window.Read(bytes, 4), 2);
  EXPECT_EQ(bytes[0], 2);
  window.Close();
  EXPECT_EQ(DMemorySource::destroyed, 1);
}

}  // namespace
