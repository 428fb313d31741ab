// The versus fixture match played as a game: the runtime executable, headless at the game's
// own size, rasterising every drawn frame and saving screenshots (GAME_DRAW_SAVE). In every
// screenshot each half of the screen is one player's view: its camera stands behind its
// duelist, looking past it at the other one, so the duelist stands in the middle of the half,
// with the stage's floor, wall and ground round it in the lower part. The test checks those regions
// in the models' own colours (rond-match-models): the duelist's red, the floor's two greens, the
// wall's brown, the ground's olive, the posts' gold and white.
//
//   match_frame_tests  (GAME_BINARY and MATCH_GAME_DIR name the executable and the game)

#include "GameFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  uint32_t at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// A 24-bit bottom-up BMP as the screenshots are written.
bool readBmp(const fs::path& path, Picture& out) {
  std::ifstream in(path, std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (uint8_t(b[28]) | uint8_t(b[29]) << 8) != 24) {
    return false;
  }
  out.width = le32(b, 18);
  out.height = le32(b, 22);
  const uint32_t offset = le32(b, 10);
  const size_t stride = (size_t(out.width) * 3 + 3) & ~size_t(3);
  if (out.width == 0 || out.height == 0 || b.size() < offset + stride * out.height) return false;
  out.rgb.resize(size_t(out.width) * out.height * 3);
  for (uint32_t y = 0; y < out.height; ++y) {
    const char* row = &b[offset + (out.height - 1 - y) * stride];
    for (uint32_t x = 0; x < out.width; ++x) {
      uint8_t* p = &out.rgb[(size_t(y) * out.width + x) * 3];
      p[0] = uint8_t(row[x * 3 + 2]);
      p[1] = uint8_t(row[x * 3 + 1]);
      p[2] = uint8_t(row[x * 3]);
    }
  }
  return true;
}

bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -6 || d > 6) return false;
  }
  return true;
}

// The share of the pixels of a box (fractions of a half's width and of the height) whose
// colour is one of `colours`.
double share(const Picture& p, uint32_t half, double x0, double y0, double x1, double y1,
             const std::vector<uint32_t>& colours) {
  const uint32_t w = p.width / 2;
  const uint32_t left = half * w;
  uint32_t hits = 0, all = 0;
  for (uint32_t y = uint32_t(y0 * p.height); y < uint32_t(y1 * p.height); ++y) {
    for (uint32_t x = left + uint32_t(x0 * w); x < left + uint32_t(x1 * w); ++x) {
      ++all;
      for (uint32_t c : colours) {
        if (near(p.at(x, y), c)) {
          ++hits;
          break;
        }
      }
    }
  }
  return all == 0 ? 0.0 : double(hits) / all;
}

const uint32_t kDuelist = 0xD04030;
const std::vector<uint32_t> kStage = {0x3C8C3C, 0x2E6E2E, 0x8C7A5A, 0x7A8C5A, 0xC0A040, 0xE0E0E0};

TEST(MatchFrame, DuelistsAndStageShowInEveryView) {
  const fs::path root = fs::path(TEST_BINARY_DIR) / "match_frame";
  matchgame::makeGameFolder(root);
  // A screenshot every 150 frames of the 600 the match lasts.
  const int status = matchgame::runGame(
      root, {"GAME_RANDOM_SEED=7", "GAME_DRAW_SAVE=shot", "GAME_DRAW_SAVE_SPAN=150"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the game ended with " << status;

  int shots = 0;
  for (int n = 0;; ++n) {
    const fs::path shot = root / "game" / ("shot" + std::to_string(n) + ".bmp");
    if (!fs::exists(shot)) break;
    SCOPED_TRACE(shot.filename().string());
    Picture p;
    ASSERT_TRUE(readBmp(shot, p));
    ++shots;
    // The game's own size: the default settings' screen mode, not the engine runner's 640 x 480.
    EXPECT_GE(p.width, 1280u);
    EXPECT_GE(p.height, 960u);
    for (uint32_t half = 0; half < 2; ++half) {
      SCOPED_TRACE(half == 0 ? "left view" : "right view");
      // The near duelist's torso in the middle of the view.
      EXPECT_GT(share(p, half, 0.4, 0.55, 0.6, 0.68, {kDuelist}), 0.5);
      // The stage at both sides of the lower part.
      EXPECT_GT(share(p, half, 0.0, 0.8, 0.2, 1.0, kStage), 0.6);
      EXPECT_GT(share(p, half, 0.8, 0.8, 1.0, 1.0, kStage), 0.6);
    }
  }
  EXPECT_GE(shots, 2) << "screenshots in " << (root / "game").string();
}

}  // namespace
