#include "model/effect/L3DEffectManager.h"
#include "model/effect/tests/EffectManagerFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace effecttest;
using effectfile::Part;

TEST(EffectColourByte, ClampsAndRounds) {
  const struct {
    float channel;
    uint32_t byte;
  } cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {0.0f, 0}, {1.0f, 255}, {0.2f, 51}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(l3dEffectColourByte(c.channel), c.byte) << c.channel;
}

TEST(EffectDiffuse, PacksAlphaRedGreenBlueFromTheChannelsBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float colour[4];  // red, green, blue, alpha
    uint32_t packed;
  } cases[] = {
      {{0.5f, 1.2f, -0.1f, 0.2f}, 0x3380FF00u},  // bytes 128, 255, 0, 51
      {{0.2f, 0.0f, 1.0f, 0.5f}, 0x803300FFu},
      {{nan, 0.5f, 1e30f, -1e30f}, 0x000080FFu},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
      {{0.999f, 0.001f, 0.0019f, 0.003f}, 0x01FF0000u},  // 255.245, 0.755, 0.9845, 1.265
  };
  for (const auto& c : cases) EXPECT_EQ(l3dEffectDiffuse(c.colour), c.packed) << c.packed;
}

class EffectDrawTest : public EffectManagerTest {
 protected:
  // Data with one effect per image event given (each a root part showing it until frame 50).
  L3D_EFFECT_DATA* Effects(const std::vector<effectfile::Event>& images,
                           const effectfile::Prop& prop = defaultProp()) {
    effectfile::Data d;
    for (const effectfile::Event& e : images) {
      effectfile::Root r;
      r.root = Part{0, {e, end(50)}};
      d.roots.push_back(r);
    }
    return Load(d, prop);
  }
  const L3D_EFFECT_BATCHKEY* Key(uint32_t texture, uint32_t blend) const {
    return &m_manager.GetProp().textures[texture].keys[blend];
  }
};

TEST_F(EffectDrawTest, PartsBatchByTextureAndBlendMode) {
  // Images 0 and 3 share texture 0 and blend 1; image 1 is texture 0 with blend 2; image 2 is
  // texture 1. Effects are drawn newest first.
  const struct {
    std::vector<uint32_t> images;                     // in play order
    std::vector<std::pair<uint32_t, uint32_t>> keys;  // (texture, blend) of each call
    std::vector<size_t> vertices;
  } cases[] = {
      {{0, 3}, {{0, 1}}, {8}},
      {{0, 1}, {{0, 2}, {0, 1}}, {4, 4}},
      {{0, 2, 0}, {{0, 1}, {1, 1}, {0, 1}}, {4, 4, 4}},
      {{0, 0, 1, 1}, {{0, 2}, {0, 1}}, {8, 8}},
  };
  L3D_EFFECT_DATA* data = Effects({image(0, 0), image(0, 1), image(0, 2), image(0, 3)});
  for (const auto& c : cases) {
    m_manager.StopAll();
    m_draws.calls.clear();
    for (uint32_t i : c.images) Play(data, i);
    m_manager.Task();
    m_manager.Draw(false);
    ASSERT_EQ(m_draws.calls.size(), c.keys.size());
    for (size_t k = 0; k < c.keys.size(); ++k) {
      EXPECT_EQ(m_draws.calls[k].key, Key(c.keys[k].first, c.keys[k].second)) << k;
      EXPECT_EQ(m_draws.calls[k].vertices.size(), c.vertices[k]) << k;
      EXPECT_EQ(m_draws.calls[k].indices.size(), c.vertices[k] / 4 * 6) << k;
    }
  }
}

TEST_F(EffectDrawTest, APartWithoutAnImageIsNeverDrawn) {
  L3D_EFFECT_DATA* data = Load(OneRoot(Part{0, {ev(0, 8, floats({1, 1, 1, 1})), end(50)}}));
  Play(data);
  m_manager.Task();
  m_manager.Draw(false);
  m_manager.Draw(true);
  EXPECT_TRUE(m_draws.calls.empty());
  EXPECT_EQ(m_renderer.GetZsd().GetGroupCount(), 0u);
}

TEST_F(EffectDrawTest, TheQuadSitsOnThePivotWithTheImageRectangleAndColour) {
  effectfile::Prop prop = defaultProp();
  prop.images[0].uv[0] = 0.25f;
  prop.images[0].uv[2] = 0.75f;
  prop.images[0].pivot[0] = 0.0f;
  prop.images[0].pivot[1] = 1.0f;
  prop.images[0].color[0] = 0.5f;
  L3D_EFFECT_DATA* data = Effects({image(0, 0)}, prop);
  Play(data, 0, -1, 0, nullptr, nullptr, nullptr, nullptr, {10, 0, 0});
  m_manager.Task();
  m_manager.Draw(false);
  ASSERT_EQ(m_draws.calls.size(), 1u);
  const auto& v = m_draws.calls[0].vertices;
  const struct {
    float x, y, u, v;
  } expected[] = {{10, 1, 0.25f, 0}, {10, 0, 0.25f, 1}, {11, 1, 0.75f, 0}, {11, 0, 0.75f, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(v[i].u, expected[i].u) << i;
    EXPECT_FLOAT_EQ(v[i].v, expected[i].v) << i;
    EXPECT_EQ(v[i].colour, 0xFF80FFFFu) << i;
  }
  EXPECT_EQ(m_draws.calls[0].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(EffectDrawTest, ABatchSplitsBeforeThePartThatWouldPassTheIndexRange) {
  // Model 0 has 32765 indices: two parts of it and a quad make 65536 indices.
  effectfile::Prop prop = defaultProp();
  prop.models.resize(1);
  prop.models[0].vertices.resize(4);
  for (uint32_t i = 0; i < 32765; ++i) prop.models[0].indices.push_back(i % 4);
  L3D_EFFECT_DATA* data = Effects({image(0, 0, 0), image(0, 0)}, prop);
  Play(data, 1);  // the quad, drawn last
  Play(data, 0);
  Play(data, 0);
  m_manager.Task();
  m_manager.Draw(false);
  ASSERT_EQ(m_draws.calls.size(), 2u);
  EXPECT_EQ(m_draws.calls[0].indices.size(), 65530u);
  EXPECT_EQ(m_draws.calls[0].vertices.size(), 8u);
  EXPECT_EQ(m_draws.calls[0].indices[32765], 4u);  // the second model's first index
  EXPECT_EQ(m_draws.calls[1].vertices.size(), 4u);
  EXPECT_EQ(m_draws.calls[1].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(EffectDrawTest, ABatchSplitsBeforeThePartWhoseVerticesPassTheIndexRange) {
  // 40000 vertices a part: the second part's indices would need 17 bits.
  effectfile::Prop prop = defaultProp();
  prop.models.resize(1);
  prop.models[0].vertices.resize(40000);
  prop.models[0].vertices[39999].position[0] = 7.0f;
  prop.models[0].indices = {39999, 0, 1};
  L3D_EFFECT_DATA* data = Effects({image(0, 0, 0)}, prop);
  Play(data);
  Play(data);
  m_manager.Task();
  m_manager.Draw(false);
  ASSERT_EQ(m_draws.calls.size(), 2u);
  for (const DrawCall& call : m_draws.calls) {
    ASSERT_EQ(call.vertices.size(), 40000u);
    EXPECT_EQ(call.indices, (std::vector<uint16_t>{39999, 0, 1}));
    EXPECT_FLOAT_EQ(call.vertices[39999].x, 7.0f);
  }
}

TEST_F(EffectDrawTest, ABillboardKeepsItsOwnTurnWhateverTheCamera) {
  // The part turns 90 degrees about z; the quad's corner (s, t) = (1, 0) at (0.5, 0.5) from the
  // centre must show at (-0.5, 0.5) on screen for any view.
  effectfile::Data d;
  d.roots.resize(1);
  d.roots[0].root = Part{0, {ev(0, 23, floats({0, 0, 1, 90})), image(0, 0, -4), end(50)}};
  L3D_EFFECT_DATA* data = Load(d);
  for (float yaw : {0.0f, 0.7f, 2.0f}) {
    LMat view;
    view.SetIdentity();
    LMat r;
    const float axis[3] = {0.6f, 0.8f, 0.0f};
    r.SetRotationAxis(axis, yaw);
    LMat t;
    t.SetTranslation(1, 2, 30);
    LMat::Mul(r, t, view);
    m_renderer.SetViewProjection(view, view);
    m_manager.StopAll();
    m_draws.calls.clear();
    Play(data, 0, -1, 0, nullptr, nullptr, nullptr, nullptr, {3, 4, 5});
    m_manager.Task();
    m_manager.Draw(false);
    ASSERT_EQ(m_draws.calls.size(), 1u);
    const auto& v = m_draws.calls[0].vertices;
    const float cx = (v[0].x + v[3].x) * 0.5f;
    const float cy = (v[0].y + v[3].y) * 0.5f;
    EXPECT_NEAR(v[2].x - cx, -0.5f, 1e-4f) << yaw;
    EXPECT_NEAR(v[2].y - cy, 0.5f, 1e-4f) << yaw;
    EXPECT_NEAR(v[2].z, v[0].z, 1e-4f) << yaw;
  }
}

TEST_F(EffectDrawTest, TheSortedPathRegistersOneGroupPerDrawnEffect) {
  // Effect 0 draws a quad; effect 1 is a trail part without a trail, which draws nothing.
  effectfile::Data d;
  d.roots.resize(2);
  d.roots[0].root = Part{0, {image(0, 1), image(0, 0), end(50)}};
  d.roots[1].root = Part{0, {image(0, 0, -5), end(50)}};
  L3D_EFFECT_DATA* data = Load(d);
  Play(data, 0);
  Play(data, 1);
  Play(data, 0);
  m_manager.Task();
  m_manager.Draw(true);
  EXPECT_EQ(m_renderer.GetZsd().GetGroupCount(), 2u);
  EXPECT_TRUE(m_draws.calls.empty());
  // Drawn through the list, the renderer merges the records of one key.
  m_renderer.DrawZsd();
  EXPECT_EQ(m_renderer.GetZsd().GetGroupCount(), 0u);
}

TEST_F(EffectDrawTest, PartsWhoseImageOrModelCannotBeDrawnAreSkipped) {
  // Images: 0 texture 0 with blend 1; 1 names texture 2 of two; 2 has blend 12; 3 blend 2^31.
  // Model 0 is a triangle whose last index is past its two vertices, model 1 a good triangle.
  effectfile::Prop prop = defaultProp();
  prop.images.resize(4);
  prop.images[1].texture = 2;
  prop.images[1].blend = 1;
  prop.images[2].blend = 12;
  prop.images[3].blend = 0x80000000u;
  prop.models.resize(2);
  prop.models[0].vertices.resize(2);
  prop.models[0].indices = {0, 1, 2};
  prop.models[1].vertices.resize(3);
  prop.models[1].indices = {0, 1, 2};
  // One effect: the root part shows image 1 and spawns children 0 .. 4, which show image 2,
  // image 3, image 0 on model 0, image 0 on model 1 and image 0 as a quad.
  effectfile::Data d;
  d.roots.resize(1);
  d.roots[0].root = Part{0,
                         {image(0, 1), ev(0, 2, {0}), ev(0, 2, {1}), ev(0, 2, {2}), ev(0, 2, {3}),
                          ev(0, 2, {4}), end(50)}};
  d.roots[0].children = {Part{0, {image(0, 2), end(50)}}, Part{0, {image(0, 3), end(50)}},
                         Part{0, {image(0, 0, 0), end(50)}}, Part{0, {image(0, 0, 1), end(50)}},
                         Part{0, {image(0, 0), end(50)}}};
  L3D_EFFECT_DATA* data = Load(d, prop);
  Play(data);
  for (int f = 0; f < 3; ++f) {
    m_manager.Task();
    ASSERT_EQ(Roots(), 1u);
    ASSERT_EQ(Children(m_manager.GetPlaying()), 5u);
    // The parts that can be drawn make one batch: the good triangle and the quad.
    m_draws.calls.clear();
    m_manager.Draw(false);
    ASSERT_EQ(m_draws.calls.size(), 1u);
    EXPECT_EQ(m_draws.calls[0].key, Key(0, 1));
    EXPECT_EQ(m_draws.calls[0].vertices.size(), 7u);
    EXPECT_EQ(m_draws.calls[0].indices.size(), 9u);
    // Sorted: one group, which the renderer's list draws through the parts' batch keys.
    m_manager.Draw(true);
    EXPECT_EQ(m_renderer.GetZsd().GetGroupCount(), 1u);
    m_renderer.DrawZsd();
    EXPECT_EQ(m_renderer.GetZsd().GetGroupCount(), 0u);
  }
  // Blend 12 and above sets no sort flag: only the order-dependent modes 0 .. 11 do.
  EXPECT_EQ(m_manager.GetFrameFlags(), 0u);
}

TEST_F(EffectDrawTest, OrderDependentBlendModesRaiseTheSortFlag) {
  L3D_EFFECT_DATA* data = Effects({image(0, 0), image(0, 1)});
  Play(data, 0);
  m_manager.Task();
  EXPECT_EQ(m_manager.GetFrameFlags(), 0u);  // blend 1 adds
  Play(data, 1);
  m_manager.Task();
  EXPECT_EQ(m_manager.GetFrameFlags(), 1u);  // blend 2 depends on order
}

// The builders append vertices that they write whole: over storage that held other bytes, every
// appended vertex has no blend weights, no palette slots and no normal (an effect's vertex is a
// coloured, textured point), and is the vertex the batched draw sends.
TEST_F(EffectDrawTest, BuiltVerticesAreWrittenWholeOverWhatTheArrayHeldBefore) {
  const struct {
    const char* name;
    int32_t model;
    size_t vertices;
  } cases[] = {{"quad", -1, 4}, {"billboard", -4, 4}, {"two strips", -2, 12}, {"trail", -5, 8}};
  LMat view;
  view.SetIdentity();
  m_renderer.SetViewProjection(view, view);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_manager.StopAll();
    m_draws.calls.clear();
    int owner = 0;
    float a[3] = {0.0f, 0.0f, 0.0f};
    float b[3] = {0.0f, 1.0f, 0.0f};
    // A trail of life 4 that keeps a sample every frame.
    L3D_EFFECT_DATA* data =
        Load(OneRoot(Part{0, {image(0, 0, c.model), ev(0, 39, {4, 1, bits(0.0f)}), end(50)}}));
    Play(data, 0, -1, 0, &owner, nullptr, a, b);
    for (int frame = 0; frame < 4; ++frame) {
      for (float* p : {a, b}) p[0] += 1.0f;
      m_manager.Task();
    }
    m_manager.Draw(false);
    ASSERT_EQ(m_draws.calls.size(), 1u);
    const std::vector<L3D_RENDERER_VERTEX>& drawn = m_draws.calls[0].vertices;
    ASSERT_EQ(drawn.size(), c.vertices);

    const L3D_EFFECT_WORKPART& part = m_manager.GetPlaying()->rootPart;
    const L3D_EFFECT_IMAGE& shown = m_manager.GetProp().images[static_cast<uint32_t>(part.image)];
    L3DEffectVertices vertices(64);
    std::memset(static_cast<void*>(vertices.data()), 0xA5, 64 * sizeof(L3D_RENDERER_VERTEX));
    vertices.resize(1);
    uint32_t indexCount = 0;
    uint32_t first = 0;
    const uint16_t* indices = nullptr;
    ASSERT_TRUE(m_manager._BuildPartVertex(L3DEffectBuildView(view), indexCount, vertices, first,
                                           indices, part, shown));
    EXPECT_EQ(first, 1u);
    ASSERT_EQ(vertices.size(), 1 + c.vertices);
    for (size_t i = 0; i < c.vertices; ++i) {
      const L3D_RENDERER_VERTEX& v = vertices[1 + i];
      for (float w : v.weights) EXPECT_EQ(bits(w), 0u) << i;
      for (uint8_t slot : v.slots) EXPECT_EQ(slot, 0u) << i;
      for (float n : {v.nx, v.ny, v.nz}) EXPECT_EQ(bits(n), 0u) << i;
      EXPECT_EQ(v.colour, 0xFFFFFFFFu) << i;
      EXPECT_EQ(std::memcmp(&v, &drawn[i], sizeof v), 0) << i;
    }

    // Built as plain vertices into the depth-sorted list's room after its plain copies (a trail:
    // as strip vertices into its strip room), over bytes it held before, and again and again
    // until the room has grown and moved: every vertex has the position, texture coordinates
    // and colour of the batched draw's (the list draws a plain vertex as those and zeros, a
    // strip vertex with its strip's colour and its v by its place).
    L3DZsdList& list = m_renderer.GetZsd();
    const bool strip = c.model == -5;
    uint32_t room = 0;
    void* before = nullptr;
    if (strip) {
      before = list.StripRoom(64, room);
      std::memset(before, 0xA5, room * sizeof(L3D_RENDERER_ZSD_STRIPVERTEX));
    } else {
      before = list.PlainRoom(64, room);
      std::memset(before, 0xA5, room * sizeof(L3D_RENDERER_ZSD_PLAINVERTEX));
    }
    ASSERT_GE(room, 64u);
    L3DEffectZsdVertices built(list);
    const uint32_t parts = room / uint32_t(c.vertices) * 2;
    for (uint32_t k = 0; k < parts; ++k) {
      ASSERT_TRUE(m_manager._BuildPartVertex(L3DEffectBuildView(view), indexCount, built, first,
                                             indices, part, shown));
      if (!strip) {
        ASSERT_EQ(first, k * c.vertices);
      }
    }
    ASSERT_EQ(strip ? built.StripSize() : built.size(), parts * c.vertices);
    ASSERT_EQ(strip ? built.size() : built.StripSize(), 0u);
    EXPECT_NE(strip ? static_cast<void*>(built.StripData()) : static_cast<void*>(built.data()),
              before);
    for (size_t i = 0; i < parts * c.vertices; ++i) {
      SCOPED_TRACE(i);
      const L3D_RENDERER_VERTEX& d = drawn[i % c.vertices];
      if (strip) {
        const L3D_RENDERER_ZSD_STRIPVERTEX& p = built.StripData()[i];
        ASSERT_EQ(bits(p.x), bits(d.x));
        ASSERT_EQ(bits(p.y), bits(d.y));
        ASSERT_EQ(bits(p.z), bits(d.z));
        ASSERT_EQ(bits(p.u), bits(d.u));
        ASSERT_EQ(bits(built.StripV()[i % 2]), bits(d.v));
        ASSERT_EQ(built.StripColour(), d.colour);
        continue;
      }
      const L3D_RENDERER_ZSD_PLAINVERTEX& p = built.data()[i];
      ASSERT_EQ(bits(p.x), bits(d.x));
      ASSERT_EQ(bits(p.y), bits(d.y));
      ASSERT_EQ(bits(p.z), bits(d.z));
      ASSERT_EQ(bits(p.u), bits(d.u));
      ASSERT_EQ(bits(p.v), bits(d.v));
      ASSERT_EQ(p.colour, d.colour);
    }
  }
}

}  // namespace
