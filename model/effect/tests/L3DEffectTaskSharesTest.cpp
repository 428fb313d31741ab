// The frame step with the trails' sampling shared among the animation threads against the same
// frames stepped on one thread: two managers over two renderers seeded alike,
// fed the same plays and the same moving transform blocks, must hold the same state after every
// frame, bit for bit, and leave their generators in the same state.

#include "foundation/lerr/LExceptGame.h"
#include "foundation/math/LMat.h"
#include "model/effect/L3DEffectManager.h"
#include "model/effect/tests/EffectManagerFixture.h"
#include "render/L3DRandom.h"
#include "render/L3DRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace effecttest;
using effectfile::Part;

constexpr uint32_t kFollow = L3D_EFFECT_PART_FOLLOW;

// Root 0 follows its object; its root part turns at a random speed and jumps to random places,
// and spawns a following child with a trail and one that stays where it started (again at frame
// 10). Root 1 turns at random every two frames and spawns a following trail whose own timeline
// spawns (at once, in its step) a child with a random colour and scale. Root 2 ends at frame 3.
// Root 3 runs an image sequence past the table of 8 images: fatal at its third step.
effectfile::Data storm() {
  effectfile::Data d;
  d.roots.resize(4);
  d.roots[0].flags = L3D_EFFECT_ROOT_FOLLOW;
  d.roots[0].root = Part{0,
                         {image(0, 0), ev(0, 32, floats({0, 0, 1, 1, 1, 0, 0.05f, 0.2f})),
                          ev(0, 15,
                             [] {
                               std::vector<uint32_t> v = floats({-1, -1, -1, 2, 2, 2});
                               v.push_back(3);
                               return v;
                             }()),
                          ev(0, 2, {0}), ev(0, 2, {1}), ev(10, 2, {1}), end(60)}};
  d.roots[0].children = {
      Part{kFollow,
           {image(0, 0, -5), ev(0, 39, {12, 1, bits(0.5f)}),
            ev(0, 44, floats({0, 0, 0, 0.1f, 0.1f, 0.1f})), end(45)}},
      Part{0,
           {image(0, 3),
            ev(0, 10,
               [] {
                 std::vector<uint32_t> v = floats({0, 0, 0, 0.5f, 1, 1, 1, 0.5f});
                 v.push_back(2);
                 return v;
               }()),
            ev(0, 20,
               [] {
                 std::vector<uint32_t> v = floats({0.5f, 0.5f, 0.5f, 1, 1, 1});
                 v.push_back(2);
                 return v;
               }()),
            end(25)}}};
  d.roots[1].root = Part{0,
                         {image(0, 1),
                          ev(0, 25,
                             [] {
                               std::vector<uint32_t> v = floats({0, 1, 0, 1, 0, 1, 0.1f, 0.5f});
                               v.push_back(2);
                               return v;
                             }()),
                          ev(0, 14, floats({0.25f, 0, -0.5f})), ev(0, 2, {0}), end(30)}};
  d.roots[1].children = {
      Part{kFollow, {image(0, 2, -5), ev(0, 39, {8, 2, bits(0.0f)}), ev(2, 2, {1}), end(20)}},
      Part{kFollow,
           {image(0, 4), ev(0, 11, floats({0, 0, 0, 0, 1, 1, 1, 1})),
            ev(0, 21, floats({1, 1, 1, 2, 2, 2})), end(6)}}};
  d.roots[2].root = Part{0, {image(0, 5), ev(0, 14, floats({0, 1, 0})), end(3)}};
  d.roots[3].root = Part{0, {ev(0, 4, {6, 5, 1, uint32_t(-1), 0}), end(20)}};
  return d;
}

// The floats' bits and the counts of every playing effect, its parts and their trails, in the
// playing order, with the generator's state and the frame flags.
std::vector<uint32_t> state(const L3DEffectManager& manager, const L3DRandom& random) {
  std::vector<uint32_t> out;
  auto words = [&](const void* p, size_t bytes) {
    const size_t at = out.size();
    out.resize(at + bytes / 4);
    std::memcpy(&out[at], p, bytes);
  };
  words(&random, sizeof random);
  out.push_back(manager.GetFrameFlags());
  auto part = [&](const L3D_EFFECT_WORKPART& p) {
    out.insert(out.end(), {uint32_t(p.frame), p.cursor, uint32_t(p.jump), uint32_t(p.image),
                           uint32_t(p.model), uint32_t(p.priority), p.imageMode});
    words(p.colour, sizeof p.colour);
    words(p.finalColour, sizeof p.finalColour);
    words(&p.position, sizeof p.position);
    words(&p.scale, sizeof p.scale);
    words(&p.rotation, sizeof p.rotation);
    words(&p.rotationMatrix, sizeof(LMat));
    words(&p.local, sizeof(LMat));
    words(&p.parent, sizeof(LMat));
    words(&p.world, sizeof(LMat));
    if (const L3D_EFFECT_TRACKER* t = p.tracker) {
      out.insert(out.end(), {uint32_t(t->countdown), t->committed, t->pending});
      words(t->samples, sizeof(L3D_EFFECT_TRAILSAMPLE) * (t->committed + t->pending));
    }
  };
  for (const L3D_EFFECT_WORKROOT* r = manager.GetPlaying(); r != nullptr; r = r->next) {
    out.insert(out.end(), {uint32_t(r->life), r->delay, r->childCount});
    words(&r->attachPosition, sizeof r->attachPosition);
    words(&r->attachRotation, sizeof r->attachRotation);
    part(r->rootPart);
    for (const L3D_EFFECT_WORKPART* c = r->children; c != nullptr; c = c->childNext) part(*c);
  }
  return out;
}

// Where two states first differ, or nothing when they are the same.
std::string firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a == b) return {};
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "word " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size());
}

// A manager over a renderer of its own, its generator seeded, with the fixture's files.
struct Player {
  Player(FakeTextures& textures, uint32_t seed) {
    LMat identity;
    identity.SetIdentity();
    renderer.SetViewProjection(identity, identity);
    renderer.GetRandom().Seed(seed);
    manager.Create(&renderer);
    manager.SetTextureLoader(textures.Loader());
    manager.SetProp(PackScope::current(), "effdef");
    data = manager.LoadData(1, PackScope::current(), "effdata");
  }
  ~Player() { manager.Release(); }
  L3DRenderer renderer;
  L3DEffectManager manager;
  const L3D_EFFECT_DATA* data = nullptr;
};

// A frame's step; true when it raised the fatal error.
bool step(L3DEffectManager& manager, uint32_t threads) {
  try {
    manager.Task(threads);
  } catch (const LExceptGame&) {
    return true;
  }
  return false;
}

TEST_F(EffectManagerTest, TrailsSampledOnSeveralThreadsKeepEveryFrameOfOneThread) {
  Load(storm());
  for (const uint32_t threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Player one(m_textures, 4321);
    Player shared(m_textures, 4321);

    // The objects the effects follow and the trails' ends: a transform block (position, then
    // the rotation at 9) and two points each, moved every frame by steps that differ between
    // them, so that some trails fill arcs and some do not.
    constexpr int kObjects = 48;
    std::vector<float> blocks(kObjects * 13, 0.0f);
    std::vector<float> ends(kObjects * 6, 0.0f);
    for (int o = 0; o < kObjects; ++o) ends[o * 6 + 4] = 1.0f;
    auto move = [&](int frame) {
      for (int o = 0; o < kObjects; ++o) {
        const float d = 0.1f * float(o % 7) + 0.01f * float(frame % 5);
        blocks[o * 13 + 0] += d;
        blocks[o * 13 + 2] -= 0.5f * d;
        blocks[o * 13 + 9] = 0.01f * float(frame);
        blocks[o * 13 + 12] = 1.0f - 0.01f * float(o);
        for (int e = 0; e < 2; ++e) {
          ends[o * 6 + e * 3 + 0] += d * float(e + 1);
          ends[o * 6 + e * 3 + 2] += 0.3f * d;
        }
      }
    };
    // Both managers are given the same plays: many in the first frames (the pools grow while
    // they step), a few each frame after; some with a life that ends them, some with a delay.
    // Root 3 is played first, behind a delay, so that its error comes deep in the list (the
    // newest effects step first), with shares of trails handed before it.
    int played = 0;
    auto plays = [](int frame) { return frame == 0 ? 90 : frame < 4 ? 40 : 7; };
    auto play = [&](Player& player, int frame) {
      if (frame == 0) {
        player.manager.Play(player.data, 3, 17, -1, {}, kQuatIdentity, {1.0f, 1.0f, 1.0f}, {},
                            nullptr, nullptr, nullptr, nullptr);
      }
      for (int i = 0; i < plays(frame); ++i) {
        const int n = played + i;
        const int o = n % kObjects;
        const int32_t life = n % 4 == 0 ? 4 + n % 9 : -1;
        const uint32_t delay = n % 3 == 1 ? uint32_t(n % 4) : 0;
        player.manager.Play(player.data, uint32_t(n % 3), delay, life,
                            {float(n % 5), 0.0f, float(n % 3)}, kQuatIdentity, {1.0f, 1.0f, 1.0f},
                            {}, &blocks[o * 13], &blocks[o * 13], &ends[o * 6], &ends[o * 6 + 3]);
      }
    };

    bool failed = false;
    for (int frame = 0; frame < 24 && !failed; ++frame) {
      move(frame);
      play(one, frame);
      play(shared, frame);
      played += plays(frame);
      failed = step(one.manager, 1);
      EXPECT_EQ(step(shared.manager, threads), failed) << "frame " << frame;
      const std::string difference =
          firstDifference(state(one.manager, one.renderer.GetRandom()),
                          state(shared.manager, shared.renderer.GetRandom()));
      ASSERT_EQ(difference, "") << "frame " << frame;
    }
    // Root 3's image sequence ended the play at its third step.
    EXPECT_TRUE(failed);
  }
}

}  // namespace
