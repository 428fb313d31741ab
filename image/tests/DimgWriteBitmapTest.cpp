/*
 * Checks the BMP writer. A 3 × 2 picture is encoded into each pixel kind and row order, and the
 * writer must produce exactly the bytes that ExpectedFile builds, leaving the file's throw mode
 * off. Further tests write through a source that holds back its last partial buffer, to check that
 * the header still stores the whole file size. They also write a disk file and load it back with
 * the BMP reader. Finally they check that a failed write is logged or thrown as the file's throw
 * mode says, and that an image without pixels is a write error.
 */
#include "image/file/DimgWriteBitmap.h"

#include "foundation/dbtl/DExceptFile.h"
#include "image/DImageKind.h"
#include "image/file/DimgLoad.h"
#include "image/tests/ImageTestSupport.h"
#include "testsupport/image/DimgLoadTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace filetest;

// 3 × 2, top row first; multiples of 16, which every kind from 0 to 6 stores exactly.
const imgtest::Rgba kWrittenPicture[2][3] = {
    {{0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}, {0x70, 0x80, 0x90, 255}},
    {{0xA0, 0xB0, 0xC0, 255}, {0xD0, 0xE0, 0xF0, 255}, {0xF0, 0x00, 0x10, 255}},
};

// The file the writer must produce for that picture, spelled out byte by byte.
Bytes ExpectedFile() {
  // A 14-byte file header (magic, total size, reserved zero, pixel offset 54), then a 40-byte info
  // header: width 3, positive height 2 so rows are stored bottom-up, one plane, 24 bits, then six
  // zero words.
  Bytes out = {'B', 'M'};
  Put32(out, 78);  // 54 + 2 rows × 12 bytes
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, 3);
  Put32(out, 2);
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int y = 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < 3; ++x) {
      const imgtest::Rgba& c = kWrittenPicture[y][x];
      // The three colour channels are written last first; alpha is never stored.
      out.insert(out.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
    }
    // 3 pixels × 3 bytes = 9, rounded up to the next multiple of 4.
    out.insert(out.end(), 3, 0);  // row filler up to 12 bytes
  }
  return out;
}

struct Source {
  uint32_t kind;
  imgtest::RowOrder order;
};

void PrintTo(const Source& s, std::ostream* os) {
  *os << "kind " << s.kind << (s.order == imgtest::RowOrder::BottomUp ? " bottom-up" : "");
}

class DimgWriteBitmapTest : public ::testing::TestWithParam<Source> {};

TEST_P(DimgWriteBitmapTest, WritesTheExactFileFromEveryKind) {
  imgtest::TestImage source(GetParam().kind, 3, 2, 5, GetParam().order);
  ASSERT_TRUE(source.created);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x)
      imgtest::RefEncode(source.kind, kWrittenPicture[y][x], source.Pixel(x, y));
  }
  // The file writes into an empty byte vector, which then holds exactly what DimgWriteBitmap
  // wrote.
  MemoryFile f({});
  ASSERT_TRUE(DimgWriteBitmap(f.file, *source.image));
  EXPECT_EQ(f.source->data, ExpectedFile());
  // A successful write must not leave the file in throw mode.
  EXPECT_FALSE(f.file.GetThrowMode());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DimgWriteBitmapTest,
    ::testing::Values(Source{0, imgtest::RowOrder::TopDown}, Source{1, imgtest::RowOrder::TopDown},
                      Source{2, imgtest::RowOrder::TopDown}, Source{3, imgtest::RowOrder::TopDown},
                      Source{4, imgtest::RowOrder::TopDown}, Source{5, imgtest::RowOrder::TopDown},
                      Source{6, imgtest::RowOrder::TopDown}, Source{0, imgtest::RowOrder::BottomUp},
                      Source{3, imgtest::RowOrder::BottomUp}));

// A source like the framework's write views: the bytes of the last write past its 1024-byte
// buffer reach the file only at the next seek or flush, and the size is the file's.
class BufferingSource final : public DMemorySource {
 public:
  int64_t Write(const void* bytes, size_t n) override {
    const int64_t done = DMemorySource::Write(bytes, n);
    // Only the remainder of this write counts as held. A 1200-byte row leaves 1200 % 1024 = 176
    // bytes that GetSize does not yet report.
    held = n % 1024;
    return done;
  }
  bool Seek(int64_t to, int mode) override {
    held = 0;
    return DMemorySource::Seek(to, mode);
  }
  // Until the next seek, the reported size lags the stored bytes by `held`, so a header filled
  // from GetSize would come out short.
  int64_t GetSize() override { return int64_t(data.size() - held); }
  size_t held = 0;
};

TEST(DimgWriteBitmapFileTest, TheHeaderHoldsTheWholeSizeAlsoThroughABufferingWriter) {
  // Rows of 400 pixels, 1200 bytes each: every row leaves 176 bytes in the buffer.
  imgtest::TestImage source(2, 400, 3, 0, imgtest::RowOrder::TopDown);
  ASSERT_TRUE(source.created);
  dbtl::rcptr<BufferingSource> buffered;
  buffered.Create(1);
  dbtl::DFile file;
  // The DFile's reads and writes go to `buffered`, whose data the test inspects afterwards.
  ASSERT_TRUE(file.OpenOverride("shot.bmp", buffered));
  ASSERT_TRUE(DimgWriteBitmap(file, *source.image));
  const Bytes& bytes = buffered->data;
  ASSERT_EQ(bytes.size(), 54u + 3 * 1200);
  // Bytes 2 to 5 hold the file size, little-endian, as in ExpectedFile.
  const uint32_t stored = uint32_t(bytes[2] | bytes[3] << 8 | bytes[4] << 16 | bytes[5] << 24);
  EXPECT_EQ(stored, 54u + 3 * 1200);
}

// A screenshot written to disk reads back through the BMP reader as the same picture.
TEST(DimgWriteBitmapFileTest, ADiskFileReadsBackAsThePicture) {
  const std::string path = TempPath("dimg-write.bmp");
  std::remove(path.c_str());
  imgtest::TestImage source(0, 5, 3, 0, imgtest::RowOrder::TopDown);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 5; ++x) {
      imgtest::RefEncode(0, {int(x * 50), int(y * 100), int(x * y * 9), 255}, source.Pixel(x, y));
    }
  }
  {
    dbtl::DFile out;
    ASSERT_TRUE(out.Open(path.c_str(), dbtl::DFILE_WRITE | dbtl::DFILE_CREATE | dbtl::DFILE_NEW));
    ASSERT_TRUE(DimgWriteBitmap(out, *source.image));
  }
  dbtl::DFile in;
  ASSERT_TRUE(in.Open(path.c_str(), dbtl::DFILE_READ));
  // Each row of 5 pixels is 15 bytes, padded to 16; three rows follow the 54-byte header.
  EXPECT_EQ(in.GetSize(), 54 + 3 * 16);
  dbtl::DImage back;
  ASSERT_TRUE(DimgLoadBmp(back, in));
  EXPECT_EQ(PixelsOf(back), PixelsOf(*source.image));
  std::remove(path.c_str());
}

TEST(DimgWriteBitmapFileTest, AFailedWriteIsLoggedOrThrownAsTheCallerChose) {
  const std::string path = TempPath("dimg-readonly.bmp");
  // The file exists and is then opened for reading only, so any write fails.
  std::ofstream(path) << "old";
  imgtest::TestImage source(3, 2, 2, 0, imgtest::RowOrder::TopDown);
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "throw mode" : "no throw mode");
    dbtl::DFile file;
    ASSERT_TRUE(file.Open(path.c_str(), dbtl::DFILE_READ));
    file.SetThrowMode(throwing);
    DebugLogCapture log;
    if (throwing) {
      EXPECT_THROW(DimgWriteBitmap(file, *source.image), dbtl::DExceptFile);
      // In throw mode the failure arrives as an exception, and nothing is logged.
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_FALSE(DimgWriteBitmap(file, *source.image));
      // Without throw mode, the writer returns false and logs the file's path.
      EXPECT_EQ(log.Text(), "[DimgWriteBitmap] \"" + path + "\": Write Error\n");
    }
    // The writer leaves the throw mode as the caller set it.
    EXPECT_EQ(file.GetThrowMode(), throwing);
  }
  std::remove(path.c_str());
}

TEST(DimgWriteBitmapFileTest, AnImageWithoutPixelsIsAWriteError) {
  // This path is the name that appears in the logged message.
  MemoryFile f({}, "shots/empty.bmp");
  dbtl::DImage empty;
  DebugLogCapture log;
  EXPECT_FALSE(DimgWriteBitmap(f.file, empty));
  EXPECT_EQ(log.Text(), "[DimgWriteBitmap] \"shots/empty.bmp\": Write Error\n");
}

}  // namespace
