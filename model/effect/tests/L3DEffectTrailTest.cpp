#include "model/effect/L3DEffectManager.h"
#include "model/effect/tests/EffectManagerFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace effecttest;
using effectfile::Part;

class EffectTrailTest : public EffectManagerTest {
 protected:
  // A root part that shows image 0 as a trail (model -5) with the given tracker values.
  void Start(uint32_t life, uint32_t interval, float spacing, bool withImage = true) {
    Part p{0, {ev(0, 39, {life, interval, bits(spacing)}), end(1000)}};
    if (withImage) p.events.insert(p.events.begin(), image(0, 0, -5));
    m_data = Load(OneRoot(p));
    Play(m_data, 0, -1, 0, &m_owner, nullptr, m_a, m_b);
  }
  void Move(float dx, float dy = 0.0f, float dz = 0.0f) {
    for (float* p : {m_a, m_b}) p[0] += dx, p[1] += dy, p[2] += dz;
  }
  const L3D_EFFECT_TRACKER& Tracker() { return *m_manager.GetPlaying()->rootPart.tracker; }
  std::pair<uint32_t, uint32_t> Counts() { return {Tracker().committed, Tracker().pending}; }

  int m_owner = 0;
  float m_a[3] = {0, 0, 0};
  float m_b[3] = {0, 1, 0};
  L3D_EFFECT_DATA* m_data = nullptr;
};

TEST_F(EffectTrailTest, SamplesAddedForAMoveOfTenUnits) {
  const struct {
    float spacing;
    uint32_t added;
  } cases[] = {{0.0f, 1}, {2.0f, 6}, {1.0f, 8}, {20.0f, 1}};
  for (const auto& c : cases) {
    m_manager.StopAll();
    m_a[0] = m_b[0] = 0.0f;
    Start(100, 1, c.spacing);
    m_manager.Task();
    ASSERT_EQ(Tracker().committed, 1u);
    Move(10.0f);
    m_manager.Task();
    EXPECT_EQ(Tracker().committed, 1u + c.added) << c.spacing;
    // The newest sample is the current pair; the arc samples lie between the old and new ends.
    const L3D_EFFECT_TRAILSAMPLE& newest = Tracker().samples[Tracker().committed - 1];
    EXPECT_FLOAT_EQ(newest.a.x, 10.0f);
    EXPECT_FLOAT_EQ(newest.life, 100.0f);
    for (uint32_t i = 1; i + 1 < Tracker().committed; ++i) {
      const L3D_EFFECT_TRAILSAMPLE& s = Tracker().samples[i];
      EXPECT_GT(s.a.x, Tracker().samples[i - 1].a.x) << c.spacing << " " << i;
      EXPECT_LT(s.a.x, 10.0f) << c.spacing << " " << i;
      EXPECT_GT(s.life, Tracker().samples[i - 1].life);
      // Both ends moved alike, so the arcs are centred on (5, -1, 0). A's arc turns a = (-5, 1, 0)
      // towards (5, 1, 0) about their cross product of unit vectors, (0, 0, -5/13), left at the
      // length of the sine: by the matrix of that axis, sample i of the added m at angle
      // phi = i * acos(-12/13) / m lands at (-5 cos + 5/13 sin, 25/13 sin + cos), inside the
      // circle through the two ends.
      const double phi = double(i) * std::acos(-12.0 / 13.0) / double(c.added);
      EXPECT_NEAR(s.a.x, 5.0 - 5.0 * std::cos(phi) + 5.0 / 13.0 * std::sin(phi), 1e-4)
          << c.spacing << " " << i;
      EXPECT_NEAR(s.a.y, -1.0 + 25.0 / 13.0 * std::sin(phi) + std::cos(phi), 1e-4)
          << c.spacing << " " << i;
      EXPECT_EQ(s.a.z, 0.0f);
    }
  }
}

TEST_F(EffectTrailTest, SixtyFourSamplesAreTheCapAndTheOldestGo) {
  Start(1000, 1, 0.0f);
  for (int f = 0; f < 70; ++f) {
    Move(0.1f);
    m_manager.Task();
  }
  EXPECT_EQ(Tracker().committed, 64u);
  EXPECT_NEAR(Tracker().samples[0].a.x, 0.7f, 1e-4f);  // frames 0-5 dropped
  EXPECT_NEAR(Tracker().samples[63].a.x, 7.0f, 1e-4f);
}

TEST_F(EffectTrailTest, AnIntervalCommitsOneFrameAndShowsTheOthersOnce) {
  Start(100, 3, 0.0f);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (int f = 0; f < 5; ++f) {
    Move(1.0f);
    m_manager.Task();
    seen.push_back(Counts());
  }
  EXPECT_EQ(seen,
            (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 1}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST_F(EffectTrailTest, AfterItsKeyStopsTheRibbonShrinksAndThePartRunsOn) {
  Start(3, 1, 0.0f);
  for (int f = 0; f < 5; ++f) {
    Move(1.0f);
    m_manager.Task();
  }
  EXPECT_EQ(Tracker().committed, 4u);  // a sample lives 3 frames after the one it was made in
  m_manager.StopKey(&m_owner);
  std::vector<uint32_t> committed;
  for (int f = 0; f < 5; ++f) {
    m_manager.Task();
    committed.push_back(Tracker().committed);
  }
  EXPECT_EQ(committed, (std::vector<uint32_t>{3, 2, 1, 0, 0}));
  EXPECT_EQ(m_manager.GetPlaying()->rootPart.frame, 9);
}

// Each frame lowers every kept life by 1, as a float: a steady trail long after its first samples
// went, one at the cap, and one whose lives lie past 2^24 and round at some of those steps
// (16777218 - 1 ties to even, down to 16777216).
TEST_F(EffectTrailTest, EveryFrameLowersEveryKeptLifeByOne) {
  const auto Lives = [](int oldest, int newest) {
    std::vector<float> lives;
    for (int l = oldest; l <= newest; ++l) lives.push_back(float(l));
    return lives;
  };
  const struct {
    const char* name;
    uint32_t life;
    int frames;
    std::vector<float> lives;
  } cases[] = {
      // A sample lives 3 frames after the one it was made in.
      {"steady", 3, 150, Lives(0, 3)},
      {"full", 1000, 200, Lives(937, 1000)},
      // 16777218 -> 16777216 (the tie) -> 16777215 -> 16777214.
      {"past 2^24", 16777218, 4, {16777214.0f, 16777215.0f, 16777216.0f, 16777218.0f}},
  };
  for (const auto& c : cases) {
    m_manager.StopAll();
    m_a[0] = m_b[0] = 0.0f;
    Start(c.life, 1, 0.0f);
    for (int f = 0; f < c.frames; ++f) {
      Move(1.0f);
      m_manager.Task();
    }
    const L3D_EFFECT_TRACKER& t = Tracker();
    ASSERT_EQ(t.committed, c.lives.size()) << c.name;
    for (uint32_t i = 0; i < t.committed; ++i) {
      EXPECT_EQ(t.samples[i].life, c.lives[i]) << c.name << " " << i;
      // One sample a frame, made in frame f at the point moved f + 1 times.
      const float made = float(c.frames) - float(t.committed - 1 - i);
      EXPECT_EQ(t.samples[i].a.x, made) << c.name << " " << i;
    }
  }
}

// Arc samples take lives between the last sample's and the trail's: 4 + 1/3 and 4 + 2/3 here,
// as floats, which keep every bit as they age (each step lowers them by 1 exactly).
TEST_F(EffectTrailTest, ArcLivesKeepTheirBitsAsTheyAge) {
  Start(5, 1, 4.0f);
  for (int f = 0; f < 8; ++f) {
    if (f == 5) Move(10.0f);  // 10 / 4: two arc samples and the new pair
    m_manager.Task();
  }
  const float third = 4.0f + 1.0f / 3.0f;
  const float twoThirds = 4.0f + 2.0f / 3.0f;
  // Made in frames 2, 3, 4, three in 5, then 6 and 7, each a frame older than the next.
  const std::vector<float> lives = {0.0f, 1.0f, 2.0f, third - 2.0f, twoThirds - 2.0f,
                                    3.0f, 4.0f, 5.0f};
  ASSERT_EQ(Tracker().committed, lives.size());
  for (uint32_t i = 0; i < lives.size(); ++i) EXPECT_EQ(Tracker().samples[i].life, lives[i]) << i;
}

TEST_F(EffectTrailTest, ATrailWithoutAnImageKeepsNoSamples) {
  Start(100, 1, 0.0f, false);
  for (int f = 0; f < 3; ++f) m_manager.Task();
  EXPECT_EQ(Counts(), (std::pair<uint32_t, uint32_t>{0, 0}));
}

TEST_F(EffectTrailTest, TheRibbonIsAStripAgedAcrossTheImage) {
  Start(4, 1, 0.0f);
  m_manager.Task();
  m_manager.Draw(false);
  EXPECT_TRUE(m_draws.calls.empty());  // one sample draws nothing
  Move(1.0f);
  m_manager.Task();
  Move(1.0f);
  m_manager.Task();
  m_manager.Draw(false);
  ASSERT_EQ(m_draws.calls.size(), 1u);
  const DrawCall& call = m_draws.calls[0];
  ASSERT_EQ(call.vertices.size(), 6u);
  EXPECT_EQ(call.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
  const float u[3] = {0.5f, 0.75f, 1.0f};  // lives 2, 3 and 4 of 4
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(call.vertices[2 * k].u, u[k]) << k;
    EXPECT_FLOAT_EQ(call.vertices[2 * k].v, 0.0f);
    EXPECT_FLOAT_EQ(call.vertices[2 * k + 1].v, 1.0f);
    EXPECT_FLOAT_EQ(call.vertices[2 * k + 1].y, 1.0f);
  }
}

TEST_F(EffectTrailTest, RibbonVerticesAreEachEndThroughTheViewBitForBit) {
  // Every vertex is vec3TransformCoord of its end, whether the view keeps w at 1 for both ends
  // of a sample, for one of them or for neither, and for ends that are -0, infinite or NaN.
  Start(100, 1, 0.0f);
  for (int f = 0; f < 4; ++f) {
    m_manager.Task();
    Move(1.0f);
  }
  L3D_EFFECT_TRACKER& t = *m_manager.GetPlaying()->rootPart.tracker;
  ASSERT_EQ(t.committed + t.pending, 4u);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const LVec3 ends[4][2] = {
      {{0.0f, 1.5f, -2.0f}, {3.0f, -0.25f, 7.0f}},
      {{-0.0f, -0.0f, -0.0f}, {2.0f, -0.0f, 0.0f}},
      {{inf, 1.0f, 2.0f}, {0.0f, -inf, 1.0f}},
      {{nan, 0.0f, 1.0f}, {0.0f, 2.0f, -nan}},
  };
  for (int k = 0; k < 4; ++k) t.samples[k].a = ends[k][0], t.samples[k].b = ends[k][1];

  struct Case {
    const char* name;
    LMat view;
  };
  LMat turn;
  const float axis[3] = {0.6f, 0.0f, 0.8f};
  turn.SetRotationAxis(axis, 0.9f);
  LMat move;
  move.SetTranslation(0.5f, -3.0f, 12.0f);
  Case cases[3];
  cases[0].name = "w stays 1";
  LMat::Mul(turn, move, cases[0].view);
  // w = 1 + x / 2: 1 at the first sample's end a (x = 0) but not at its end b.
  cases[1].name = "w is 1 at one end";
  cases[1].view = cases[0].view;
  cases[1].view.m[0][3] = 0.5f;
  cases[2].name = "perspective";
  cases[2].view = cases[0].view;
  cases[2].view.m[2][3] = 1.0f;
  cases[2].view.m[3][3] = 0.0f;
  for (const Case& c : cases) {
    m_renderer.SetViewProjection(c.view, c.view);
    m_draws.calls.clear();
    m_manager.Draw(false);
    ASSERT_EQ(m_draws.calls.size(), 1u) << c.name;
    const auto& v = m_draws.calls[0].vertices;
    ASSERT_EQ(v.size(), 8u) << c.name;
    for (int k = 0; k < 8; ++k) {
      const LVec3& e = ends[k / 2][k % 2];
      const float p[3] = {e.x, e.y, e.z};
      float want[3];
      vec3TransformCoord(c.view, p, want);
      const float got[3] = {v[k].x, v[k].y, v[k].z};
      EXPECT_EQ(std::memcmp(got, want, sizeof want), 0)
          << c.name << ", vertex " << k << ": " << got[0] << " " << got[1] << " " << got[2]
          << " for " << want[0] << " " << want[1] << " " << want[2];
    }
  }
}

TEST_F(EffectTrailTest, ArcSamplesStayFiniteWhenAnEndMovesStraightAway) {
  // A stays, B moves straight away from it along a diagonal: the two directions of B's arc are
  // equal, and their rounded dot product can pass 1.
  m_a[0] = m_a[1] = m_a[2] = 0.0f;
  const float start[3] = {0.3f, 0.7f, 1.1f};
  for (int k = 0; k < 3; ++k) m_b[k] = start[k];
  Start(100, 1, 0.1f);
  m_manager.Task();
  for (int step = 1; step <= 30; ++step) {
    for (int k = 0; k < 3; ++k) m_b[k] = start[k] * (1.0f + 0.37f * float(step));
    m_manager.Task();
  }
  const L3D_EFFECT_TRACKER& t = Tracker();
  ASSERT_GT(t.committed, 31u);
  for (uint32_t i = 0; i < t.committed; ++i) {
    EXPECT_TRUE(std::isfinite(t.samples[i].b.x) && std::isfinite(t.samples[i].b.y) &&
                std::isfinite(t.samples[i].b.z))
        << i;
  }
}

}  // namespace
