#include "platform/kernel/Pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

TEST(Pipe, ReadsOnlyWholeRecords) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::vector<char> record(276);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i);
  std::vector<char> buffer(276, 0);

  // Part of a record waits: nothing is consumed.
  ASSERT_EQ(write(ends[1], record.data(), 100), 100);
  EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::NotYet);
  ASSERT_EQ(write(ends[1], record.data() + 100, 176), 176);
  EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::Whole);
  EXPECT_EQ(buffer, record);
  EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::NotYet);
  close(ends[0]);
  close(ends[1]);

  // Numbers that name no open descriptor.
  EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::Failed);
  EXPECT_EQ(platform::pipeReadWhole(uint64_t(1) << 40, buffer.data(), 276),
            platform::PipeRead::Failed);
}

// A writer that closed its end is gone: what it wrote before is still read whole, but once no
// whole record is left the read fails instead of waiting for ever on a record that never comes.
TEST(Pipe, AClosedWriterFailsOnceNoWholeRecordIsLeft) {
  struct Case {
    const char* name;
    size_t written;
    size_t wholeRecords;
  };
  const Case cases[] = {
      {"nothing written", 0, 0},       {"part of a record", 100, 0}, {"one record", 276, 1},
      {"a record and a part", 376, 1}, {"two records", 552, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<char> bytes(c.written);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 3);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    std::vector<char> buffer(276, 0);
    for (size_t r = 0; r < c.wholeRecords; ++r) {
      EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::Whole);
      EXPECT_EQ(buffer, std::vector<char>(bytes.begin() + 276 * r, bytes.begin() + 276 * (r + 1)));
    }
    EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::Failed);
    close(ends[0]);
  }
}

TEST(Pipe, WritesWholeRecordsAndSurvivesAGoneReader) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::vector<char> record(276);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7);
  EXPECT_TRUE(platform::pipeWriteWhole(ends[1], record.data(), 276));
  std::vector<char> buffer(276, 0);
  EXPECT_EQ(platform::pipeReadWhole(ends[0], buffer.data(), 276), platform::PipeRead::Whole);
  EXPECT_EQ(buffer, record);

  // Without a reader the write fails instead of raising SIGPIPE, which would end this process.
  close(ends[0]);
  EXPECT_FALSE(platform::pipeWriteWhole(ends[1], record.data(), 276));
  close(ends[1]);
  EXPECT_FALSE(platform::pipeWriteWhole(ends[1], record.data(), 276));
}

}  // namespace
