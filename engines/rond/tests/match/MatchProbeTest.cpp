// The probe match played as a game: the runtime executable, headless, with the game's integer
// parameter 2 at 1 (the start script then prepares the "vsprobe" system and the "stageprobe"
// stage) and its mixed sound written to a WAVE file. The probe scripts, by the frame count:
//   30   stage   bgmPlay("intro", "tune", true)  (440 Hz: the intro 0.2 s at 0.3 of full scale,
//                                                 then the 0.4 s loop at half of full scale)
//   60   system  inputCustomize("vsprobe/input") (holds player 0's first button)
//   once the guide sees systemGetCurrentFps() above 0 (the drawn frames of the last second):
//        system  systemResetFrameController(), then the guide reads the rate again two frames
//                later
//   210  stage   bgmStop()
//   270  stage   bgmPlay
//   450  guide   bgmSetVolume(0.25)
//   570  system  bgmStop()
//   630  stage   bgmPlay
//   810  system  bgmFadeout(2000)
//   1210 stage   bgmPlay
//   1390 guide   bgmFadeout(2000)
//   1790 guide   bgmPlaySound(0, "chime")        (880 Hz for 0.3 s at half of full scale)
//   1900 system  notes the frames and the first frame with input, ends the match
// Headless, the runtime runs its frames faster than 60 a second and unevenly, so the test finds
// the music's stretches in the mix, not at times computed from the frames: five stretches of
// sound with silence between them, each ended as its native ends it. The timetable holds up to
// about 180 frames a second: the music plays 180 frames before it is changed (0.8 s, past the
// intro and one loop) and the next sound starts 400 frames after a fade began (its 2 s and 0.2 s
// of silence). The fades are long because the stream's worker steps them by the wall clock:
// a worker kept from running for the whole fade would end it at once.
//
//   match_probe_tests  (GAME_BINARY and MATCH_GAME_DIR name the executable and the game)

#include "GameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint32_t be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

constexpr double kWindow = 0.010;  // seconds a level window spans

// The peak level (fraction of full scale, over every channel) of each 10 ms window of a 16-bit
// PCM WAVE file; empty when the file is not one.
std::vector<double> windowPeaks(const fs::path& path) {
  const std::string b = readAll(path);
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return {};
  uint32_t channels = 0, rate = 0, bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le32(b, at + 4);
    const size_t body = at + 8;
    if (b.compare(at, 4, "fmt ") == 0 && size >= 16 && body + 16 <= b.size()) {
      channels = uint8_t(b[body + 2]) | uint8_t(b[body + 3]) << 8;
      rate = le32(b, body + 4);
      bits = uint8_t(b[body + 14]) | uint8_t(b[body + 15]) << 8;
    } else if (b.compare(at, 4, "data") == 0) {
      if (channels == 0 || rate == 0 || bits != 16) return {};
      const size_t end = std::min(b.size(), body + size);
      const size_t frames = (end - body) / (2 * channels);
      const size_t per = size_t(rate * kWindow);
      std::vector<double> peaks;
      for (size_t f = 0; f + per <= frames; f += per) {
        int peak = 0;
        for (size_t s = f * channels; s < (f + per) * channels; ++s) {
          const int v = int16_t(uint16_t(uint8_t(b[body + 2 * s])) |
                                uint16_t(uint8_t(b[body + 2 * s + 1])) << 8);
          peak = std::max(peak, std::abs(v));
        }
        peaks.push_back(peak / 32768.0);
      }
      return peaks;
    }
    at = body + size + (size & 1);
  }
  return {};
}

// A stretch of sound: windows [begin, end), every one louder than silence.
struct Stretch {
  size_t begin, end;
};

constexpr double kSilence = 0.002;

std::vector<Stretch> stretches(const std::vector<double>& peaks) {
  std::vector<Stretch> out;
  for (size_t i = 0; i < peaks.size();) {
    if (peaks[i] <= kSilence) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < peaks.size() && peaks[i] > kSilence) ++i;
    out.push_back({begin, i});
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The median level of the windows [from, to) of a stretch (cut to it).
double levelOf(const std::vector<double>& p, const Stretch& s, size_t from, size_t to) {
  return median({p.begin() + long(std::min(s.end, s.begin + from)),
                 p.begin() + long(std::min(s.end, s.begin + to))});
}

// A stretch of music started by bgmPlay("intro", "tune", true): the intro's 0.2 s at 0.3 of
// full scale, then the loop at half of full scale, on past the 0.6 s of the intro and one loop.
// Returns the loop's level.
double expectMusicStart(const std::vector<double>& p, const Stretch& s, const char* what) {
  EXPECT_GE(s.end - s.begin, 80u) << what << ": the music ended after the intro and one loop";
  EXPECT_NEAR(levelOf(p, s, 2, 18), 0.3, 0.03) << what << ": the intro's level";
  const double loop = levelOf(p, s, 24, 34);
  EXPECT_NEAR(loop, 0.5, 0.05) << what << ": the loop's level";
  return loop;
}

// A stop cuts the music: the windows before the last (partial) one keep the level.
void expectCut(const std::vector<double>& p, const Stretch& s, double level, const char* what) {
  ASSERT_GE(s.end - s.begin, 4u) << what;
  EXPECT_GE(p[s.end - 2], 0.9 * level) << what << ": the music faded instead of stopping";
  EXPECT_GE(p[s.end - 3], 0.9 * level) << what << ": the music faded instead of stopping";
}

// A fade-out over 2000 ms: from the first window below the full level the music falls, never
// rising, to silence within 1.6 to 2.2 s. The volume of a step is base × (1 − elapsed /
// duration) converted with the fade's slope of 0.005: 0.55 dB a halving, so half-way through
// (1 s in, 0.5 of the volume) the level is 10^(−550 / 2000) = 0.53 of the full one. A run in
// which the stream's worker or the mixer was kept from running (the game says so on its
// standard error) shortens the fade in the mix by the time lost: then only its falling is
// checked.
void expectFade(const std::vector<double>& p, const Stretch& s, double level, bool starved,
                const char* what) {
  size_t start = s.begin + 22;
  while (start < s.end && p[start] >= 0.95 * level) ++start;
  ASSERT_LT(start, s.end) << what;
  const double length = double(s.end - start) * kWindow;
  EXPECT_LE(length, 2.2) << what << ": the music fell to silence in " << length << " s";
  for (size_t i = start + 1; i < s.end; ++i) {
    EXPECT_LE(p[i], p[i - 1] + 0.02 * level)
        << what << ": the level rose during the fade at window " << i;
  }
  if (starved) {
    std::printf("%s: the run was kept from running, the fade's timing is not checked (%.2f s)\n",
                what, length);
    return;
  }
  EXPECT_GE(length, 1.6) << what << ": the music fell to silence in " << length << " s, from "
                         << double(start - s.begin) * kWindow << " s into its stretch";
  const size_t half = start + 100;
  ASSERT_LT(half, s.end) << what;
  EXPECT_GE(p[half], 0.4 * level) << what << ": the level 1 s into the fade";
  EXPECT_LE(p[half], 0.65 * level) << what << ": the level 1 s into the fade";
}

TEST(MatchProbe, MusicAndInputNativesOfTheSystemGuideAndStageScripts) {
  const fs::path root = fs::path(TEST_BINARY_DIR) / "match_probe";
  matchgame::makeGameFolder(root);
  // The game's parameter file (big-endian): four integers 0, 0, 1 (the probe match), 0 and no
  // strings.
  {
    std::ofstream prm(root / "data" / "rondmatch" / "game.prm", std::ios::binary);
    const char bytes[24] = {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    prm.write(bytes, sizeof bytes);
  }
  const fs::path wav = root / "mix.wav";
  const fs::path errors = root / "stderr.txt";
  const int status = matchgame::runGame(
      root,
      {"GAME_RANDOM_SEED=7", "D3D9_PROFILE=noraster", "GAME_SOUND_OUTPUT=wav:" + wav.string()},
      errors);
  const std::string errorText = readAll(errors);
  std::fputs(errorText.c_str(), stderr);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the game ended with " << status;
  const bool starved = errorText.find("[DsndStream] a fade step ran") != std::string::npos ||
                       errorText.find("[dsound] the mixer fell") != std::string::npos;

  // The parameters the system script noted: 1200 frames played; the first frame in which slot
  // 0's controller showed its held button comes after the mapping script was installed in
  // frame 60 (it runs from the next frame's input update, which the controller reads then or a
  // frame later) and never before: without a mapping script nothing holds it.
  const std::string prm = readAll(root / "data" / "rondmatch" / "game.prm");
  ASSERT_GE(prm.size(), 36u);
  ASSERT_GE(be32(prm, 0), 4u);
  EXPECT_EQ(be32(prm, 8), 1900u) << "frames played";
  const uint32_t firstInput = be32(prm, 16);
  EXPECT_GE(firstInput, 61u) << "the first frame with input (0: none)";
  EXPECT_LE(firstInput, 63u) << "the first frame with input";

  // The frame controller's restart: the loop restarts it at the end of the first drawn frame
  // from the one in which the script asked (that frame, or the next when it was skipped), which
  // clears its counts of the last second, so the rate the guide reads two frames or more after
  // the request counts only the frames drawn since then, where it read one above 0 before.
  ASSERT_GE(be32(prm, 0), 8u);
  EXPECT_GT(be32(prm, 20), 0u) << "the rate of drawn frames before the restart";
  const uint32_t restartFrame = be32(prm, 24);
  const uint32_t readFrame = be32(prm, 32);
  EXPECT_GT(restartFrame, 0u) << "the frame of the restart (0: none)";
  ASSERT_GT(readFrame, restartFrame) << "the rate after the restart was not read";
  EXPECT_LT(be32(prm, 28), readFrame - restartFrame)
      << "the rate of drawn frames read " << readFrame - restartFrame
      << " frames after the restart";

  const std::vector<double> peaks = windowPeaks(wav);
  ASSERT_FALSE(peaks.empty()) << "no 16-bit mix in " << wav.string();
  const std::vector<Stretch> parts = stretches(peaks);
  std::ostringstream found;
  for (const Stretch& s : parts)
    found << " [" << s.begin * kWindow << ", " << s.end * kWindow << ")";
  ASSERT_EQ(parts.size(), 5u) << "stretches of sound (s):" << found.str();
  // Silence before the first bgmPlay, in frame 30, and after each stop and fade until the next
  // bgmPlay, at least 60 frames later: 0.2 s even at 300 frames a second. (A bgmPlay stops the
  // music that plays, so without the stops the stretches would part only for the moment the
  // new stream takes to start.)
  EXPECT_GE(parts[0].begin, 5u) << "sound from the start:" << found.str();
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_GE(double(parts[i].begin - parts[i - 1].end) * kWindow, 0.2)
        << "the silence before stretch " << i << ":" << found.str();
  }

  // 1: the stage's bgmPlay at the files' own levels (the full music volume), the loop held
  // until the stage's bgmStop cuts it.
  const double level = expectMusicStart(peaks, parts[0], "the first music");
  for (size_t i = parts[0].begin + 22; i + 1 < parts[0].end; ++i) {
    EXPECT_NEAR(peaks[i], level, 0.05 * level) << "window " << i << " of the first music";
  }
  expectCut(peaks, parts[0], level, "the stage's bgmStop");

  // 2: the music again; the guide's bgmSetVolume(0.25) lowers it to 0.25 of the volume, 5 dB
  // a halving: −10 dB, 10^(−1000 / 2000) = 0.316 of the level; the system's bgmStop cuts it.
  expectMusicStart(peaks, parts[1], "the second music");
  const double lowered =
      median({peaks.begin() + long(parts[1].end - 12), peaks.begin() + long(parts[1].end - 2)});
  EXPECT_NEAR(lowered / level, 0.316, 0.03) << "the level after bgmSetVolume(0.25)";
  expectCut(peaks, parts[1], lowered, "the system's bgmStop");

  // 3 and 4: the music at its level, faded out over 2 s by the system's and then the guide's
  // bgmFadeout.
  expectMusicStart(peaks, parts[2], "the third music");
  expectFade(peaks, parts[2], level, starved, "the system's bgmFadeout");
  expectMusicStart(peaks, parts[3], "the fourth music");
  expectFade(peaks, parts[3], level, starved, "the guide's bgmFadeout");

  // 5: the guide's bgmPlaySound: the chime once, 0.3 s at half of full scale, and silence after
  // it until the match ends.
  const double chime = double(parts[4].end - parts[4].begin) * kWindow;
  EXPECT_NEAR(chime, 0.3, 0.05) << "the chime's length";
  EXPECT_NEAR(levelOf(peaks, parts[4], 1, 11), 0.5, 0.05) << "the chime's level";
  EXPECT_GE(peaks.size() - parts[4].end, 5u) << "no silence after the chime";
}

}  // namespace
