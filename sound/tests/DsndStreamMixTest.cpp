#include "sound/DsndList.h"
#include "sound/DsndManager.h"
#include "sound/DsndStream.h"

#include "MpegTestSupport.h"
#include "SoundDevice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// A stream played the way the game plays it headless: the device's own mixing thread on the
// real-time clock, its mix written to a WAVE file. The file must hold the source sample for
// sample across the refills of the buffer halves, and silence once the stream is stopped.
namespace {

using dbtl::DFile;
using dbtl::DsndList;
using dbtl::DsndManager;
using dbtl::DsndStream;
using dbtl::rcptr;
using namespace soundtest;

constexpr uint32_t kRate = 22050;  // the primary format's rate: no resampling
constexpr auto kPatience = std::chrono::seconds(60);

uint64_t FileSize(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? uint64_t(s.st_size) : 0;
}

// The left channel of the device's WAVE file (16-bit stereo behind a 44-byte header).
std::vector<int16_t> LeftChannel(const std::string& path) {
  const std::vector<uint8_t> bytes = mpegtest::ReadFile(path);
  std::vector<int16_t> left;
  if (bytes.size() < 44) return left;
  EXPECT_EQ(bytes[22] | bytes[23] << 8, 2) << "channels";
  EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24, int(kRate)) << "rate";
  for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
    left.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return left;
}

class DsndStreamMixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = mpegtest::OutputPath("stream-mix-" + std::to_string(getpid()) + ".wav");
    setenv("GAME_SOUND_CLOCK", "realtime", 1);
    setenv("GAME_SOUND_OUTPUT", ("wav:" + wav_).c_str(), 1);
  }
  void TearDown() override {
    std::remove(wav_.c_str());
    std::remove((wav_ + ".part").c_str());
    UseManualDevice();
  }
  std::string wav_;
};

TEST_F(DsndStreamMixTest, RealTimeMixHoldsTheSourceAcrossRefillsThenSilenceAfterStop) {
  // Five seconds of a sawtooth at a few hundredths of full scale whose samples never repeat
  // within 1000 frames and are never 0, so a half written late, twice or in the wrong place, and
  // any sound after the stop, show in the mix.
  const std::string source = PatternWav("stream-mix-tone.wav", 5 * kRate, 1000);
  std::vector<int16_t> left;
  {
    DsndManager manager;
    ASSERT_TRUE(manager.Create(nullptr));
    rcptr<DsndList> list;
    list.Create(1);
    DFile file;
    ASSERT_TRUE(file.Open(source.c_str(), dbtl::DFILE_READ));
    ASSERT_TRUE(list->Add(file, 0));
    rcptr<DsndStream> stream = manager.CreateStream(list);
    ASSERT_TRUE(stream);
    stream->Play(1.0f);

    // The notifications at the start, in the middle, at the wrap and in the middle again: three
    // seconds have played, and each half has been refilled at least once.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (stream->_GetNotificationCount() < 4) {
      ASSERT_EQ(stream->GetFlags(), DsndStream::RUNNING) << "the stream ended early";
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mix did not move on";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stream->Stop();
    EXPECT_EQ(stream->GetFlags(), 0u);

    // A second more of the mix after the stop (the file's size lags the mix by what its writer
    // has not flushed yet).
    const std::string part = wav_ + ".part";
    const uint64_t more = FileSize(part) + kRate * 4;
    while (FileSize(part) < more) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mix did not move on";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(manager.Release());  // completes the file
    left = LeftChannel(wav_);
  }

  // Silence, then the source from its first sample until the stop, then silence.
  size_t onset = 0;
  while (onset < left.size() && left[onset] == 0) ++onset;
  ASSERT_LT(onset, left.size()) << "the stream was never heard";
  size_t played = 0;
  while (onset + played < left.size() && played < 5 * kRate &&
         left[onset + played] == PatternSample(1000, static_cast<uint32_t>(played))) {
    ++played;
  }
  EXPECT_GE(played, 3 * kRate) << "the mix departs from the source at " << played << " frames ("
                               << left[onset + played] << " for "
                               << PatternSample(1000, static_cast<uint32_t>(played)) << ")";
  size_t after = onset + played;
  while (after < left.size() && left[after] == 0) ++after;
  EXPECT_EQ(after, left.size()) << "sound at " << after - onset << " frames after the start, "
                                << after - onset - played << " after the stop";
  EXPECT_GE(left.size() - (onset + played), kRate / 2) << "too little of the mix after the stop";
}

}  // namespace
