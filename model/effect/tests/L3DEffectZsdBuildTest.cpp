// The effects' depth-sorted elements built beside other draws (L3DEffectZsdBuild) against the
// same frame drawn the plain way: translucent model elements registered, the fog changed, then
// Draw(true) and the list drawn. Every draw the list makes (an effect batch through the manager's
// observer, a model element through its own callback) is recorded with its vertices, indices
// and the fog in force, and the built frames must give the same records in the same order.

#include "foundation/dbtl/DFile.h"
#include "foundation/lerr/LExceptGame.h"
#include "foundation/lfm/lfmPack.h"
#include "model/effect/L3DEffectManager.h"
#include "model/effect/tests/EffectManagerFixture.h"
#include "render/L3DRenderer.h"
#include "render/L3DRendererLinks.h"
#include "testsupport/FileBytes.h"
#include "testsupport/render/DeviceFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace effecttest;
using effectfile::Part;

// One draw of the list.
struct Drawn {
  const void* what;  // the effect batch's key, or the model element's tag
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  L3DRendererFog fog;
};

bool operator==(const Drawn& a, const Drawn& b) {
  return a.what == b.what && a.vertices == b.vertices && a.indices == b.indices &&
         a.fog.enabled == b.fog.enabled && a.fog.color == b.fog.color &&
         std::memcmp(&a.fog.scale, &b.fog.scale, sizeof(float)) == 0 &&
         std::memcmp(&a.fog.offset, &b.fog.offset, sizeof(float)) == 0;
}

std::vector<uint8_t> bytesOf(const L3D_RENDERER_VERTEX* vertices, uint32_t count) {
  const auto* p = reinterpret_cast<const uint8_t*>(vertices);
  return std::vector<uint8_t>(p, p + sizeof(L3D_RENDERER_VERTEX) * count);
}

class Recorder : public L3DEffectDrawObserver {
 public:
  void OnDraw(const L3D_EFFECT_BATCHKEY& key, const L3D_RENDERER_VERTEX* vertices,
              uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override {
    draws.push_back({&key, bytesOf(vertices, vertexCount),
                     std::vector<uint16_t>(indices, indices + indexCount), renderer->fog});
  }
  L3DRenderer* renderer = nullptr;
  std::vector<Drawn> draws;
};

// A model element's tag: its draws are recorded with the effects'.
struct ModelTag {
  Recorder* recorder;
};

void drawModel(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
               const uint16_t* indices, uint32_t indexCount, void* context) {
  auto* tag = static_cast<ModelTag*>(context);
  tag->recorder->draws.push_back({tag, bytesOf(vertices, vertexCount),
                                  std::vector<uint16_t>(indices, indices + indexCount),
                                  renderer->fog});
}

// The renderer's effect manager is the one under test, so that its list draws reach the
// observer.
class Links : public L3DRendererLinks {
 public:
  dbtl::rcptr<L3DSeManagerLink> CreateSeManager(const dbtl::rcptr<dbtl::DsndManager>&,
                                                float) override {
    return {};
  }
  dbtl::rcptr<L3DEffectManagerLink> CreateEffectManager(
      const dbtl::rcptr<L3DRenderer>& renderer) override {
    dbtl::rcptr<L3DEffectManager> manager;
    manager.Create(1);
    manager->Create(renderer.Get());
    made = manager.Get();
    return dbtl::rcptr<L3DEffectManagerLink>(manager);
  }
  dbtl::rcptr<L3DObjectInstance> CreateObjectInstance(L3DRenderer&,
                                                      const dbtl::rcptr<L3DObjectData>&,
                                                      const L3DTextureResolver&) override {
    return {};
  }
  void ReleaseInstance(L3DObjectInstance*) override {}
  L3DEffectManager* made = nullptr;
};

class EffectZsdBuildTest : public DeviceTest {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> archive =
        readFileBytes(std::string(TEST_BINARY_DIR) + "/effect_shaders/renderer.csa");
    ASSERT_FALSE(archive.empty()) << "the build makes effect_shaders/renderer.csa";
    Open(Profile("default"), L3DDEV_CREATE_WINDOW, 64, 48);
    m_pack.pack.Add("sys/renderer.csa", archive);
    dbtl::DFile file;
    lfmOpenPackData(PackScope::current(), file, "sys/renderer.csa");
    m_renderer = std::make_unique<L3DRenderer>(&m_links);
    m_renderer->Create(dbtl::rcptr<L3DDevice>::Borrow(m_device.get()), {}, file);
    ASSERT_NE(m_links.made, nullptr);
    m_manager = m_links.made;
    LMat view;
    view.SetTranslation(0.0f, 0.0f, 4.0f);
    m_renderer->SetViewProjection(view, goldenPerspective());
    m_renderer->GetRandom().Seed(5);
    // Textures of the device: the list's draws go to it.
    m_manager->SetTextureLoader([this](int32_t, const char* name, uint8_t) {
      return m_device->_CreateTexture(name, 8, 8, true, false);
    });
    m_recorder.renderer = m_renderer.get();
    m_manager->SetDrawObserver(&m_recorder);
    m_models[0].recorder = m_models[1].recorder = &m_recorder;
  }
  void TearDown() override {
    m_renderer.reset();
    DeviceTest::TearDown();
  }

  // Images 0 (blend 1, added) and 1 (blend 2, drawn in order) on texture 0, image 2 on texture 1.
  // Effects: a quad of each image, a billboard and a trail, all at one place, so that every
  // group has the same depth, and a quad nearer the eye.
  void PlayEffects() {
    effectfile::Data d;
    d.roots.resize(6);
    d.roots[0].root = Part{0, {image(0, 0), end(50)}};
    d.roots[1].root = Part{0, {image(0, 1), end(50)}};
    d.roots[2].root = Part{0, {image(0, 2), end(50)}};
    d.roots[3].root = Part{0, {image(0, 0, -4), end(50)}};
    d.roots[4].root = Part{0, {image(0, 1, -5), ev(0, 39, {8, 1, bits(0.25f)}), end(50)}};
    d.roots[5].root = Part{0, {image(0, 2), end(50)}};
    m_pack.Add("effdef.dat", effectfile::write(defaultProp()));
    m_pack.Add("effdata.dat", effectfile::write(d));
    m_manager->SetProp(PackScope::current(), "effdef");
    L3D_EFFECT_DATA* data = m_manager->LoadData(1, PackScope::current(), "effdata");
    ASSERT_NE(data, nullptr);
    const LVec3 at{0.25f, -0.5f, 1.0f};
    for (uint32_t n = 0; n < 5; ++n) {
      m_manager->Play(data, n, 0, -1, at, kQuatIdentity, {1.0f, 1.0f, 1.0f}, {}, nullptr, nullptr,
                      n == 4 ? m_trailA : nullptr, n == 4 ? m_trailB : nullptr);
    }
    m_manager->Play(data, 5, 0, -1, {0.0f, 0.0f, -1.0f}, kQuatIdentity, {1.0f, 1.0f, 1.0f}, {},
                    nullptr, nullptr, nullptr, nullptr);
    for (int frame = 0; frame < 4; ++frame) {
      for (float* end : {m_trailA, m_trailB}) end[0] += 0.2f;
      m_manager->Task();
    }
  }

  // Many effects, so that a build on several threads is cut into several shares: every shape a
  // part draws (quads in three planes, of the three images; the two-strip and the grid shapes; a
  // billboard; a trail) at a few places, so that many groups tie in depth, also across the
  // shares (places mirrored left and right lie at the same distance from the eye).
  void PlayMany(uint32_t count) {
    effectfile::Data d;
    const int32_t kModels[] = {-1, -1, -1, -6, -7, -2, -3, -4, -5};
    const uint32_t kImages[] = {0, 1, 2, 0, 2, 1, 0, 2, 1};
    constexpr uint32_t kKinds = 9;
    d.roots.resize(kKinds);
    for (uint32_t k = 0; k < kKinds; ++k) {
      std::vector<effectfile::Event> events = {image(0, kImages[k], kModels[k]), end(50)};
      if (kModels[k] == -5) events.insert(events.begin() + 1, ev(0, 39, {8, 1, bits(0.25f)}));
      d.roots[k].root = Part{0, events};
    }
    m_pack.Add("effdef.dat", effectfile::write(defaultProp()));
    m_pack.Add("effdata.dat", effectfile::write(d));
    m_manager->SetProp(PackScope::current(), "effdef");
    L3D_EFFECT_DATA* data = m_manager->LoadData(1, PackScope::current(), "effdata");
    ASSERT_NE(data, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t n = i % kKinds;
      const float side = (i / kKinds) % 2 == 0 ? 0.25f : -0.25f;
      const LVec3 at{side, -0.5f, 1.0f + 0.5f * float(i % 3)};
      m_manager->Play(data, n, 0, -1, at, kQuatIdentity, {1.0f, 1.0f, 1.0f}, {}, nullptr, nullptr,
                      kModels[n] == -5 ? m_trailA : nullptr, kModels[n] == -5 ? m_trailB : nullptr);
    }
    for (int frame = 0; frame < 4; ++frame) {
      for (float* end : {m_trailA, m_trailB}) end[0] += 0.2f;
      m_manager->Task();
    }
  }

  // The playing effect at `place` in the list draws with a shape the draw does not know (as no
  // loaded data set can make it): an error.
  void BreakEffect(uint32_t place) {
    L3D_EFFECT_WORKROOT* r = m_manager->GetPlaying();
    for (uint32_t i = 0; i < place && r != nullptr; ++i) r = r->next;
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->drawList, nullptr);
    r->drawList->model = -9;
  }

  uint32_t Playing() const {
    uint32_t n = 0;
    for (const L3D_EFFECT_WORKROOT* r = m_manager->GetPlaying(); r != nullptr; r = r->next) ++n;
    return n;
  }

  // Model element m: a triangle around the effects' place (view space: the place moved 4
  // along z), whose centre is theirs, so that its group has their depth.
  void RegistModel(int m) {
    const float centre[3] = {0.25f, -0.5f, 5.0f};
    L3D_RENDERER_VERTEX v[3];
    for (int i = 0; i < 3; ++i) {
      v[i].x = centre[0] + 0.1f * float(i) - 0.1f * float(m);
      v[i].y = centre[1] + (i == 2 ? 0.2f : 0.0f);
      v[i].z = centre[2] + 0.05f * float(i);
      v[i].colour = 0x80FF0000u | uint32_t(m);
      v[i].u = float(i);
    }
    static const uint16_t kTriangle[3] = {0, 1, 2};
    m_renderer->RegistZsd(centre, 3, v, v, kTriangle, 3, &drawModel, &m_models[m], 0);
  }

  // The frame's draws between the view and the list's draw, as an engine makes them: a model
  // element under fog a, another under fog b, then fog c in force for the effects (the frame
  // begins under a fourth).
  void Models() {
    m_renderer->fog = kFogs[0];
    RegistModel(0);
    m_renderer->fog = kFogs[1];
    RegistModel(1);
    m_renderer->fog = kFogs[2];
  }

  std::vector<Drawn> PlainFrame() {
    m_recorder.draws.clear();
    m_renderer->fog = kFogs[3];
    Models();
    m_manager->Draw(true);
    m_renderer->DrawZsd();
    return m_recorder.draws;
  }

  // The effects built on `threads` threads while the models are registered; when helpers
  // take part, the models are registered only once one has taken the build (or, should none
  // come within a long while, on the caller), so that both fill their lists at once.
  // Without waiting (`Wait::No`), the caller registers at once and takes at the join what no
  // helper has taken.
  enum class Wait { ForHelpers, No };
  std::vector<Drawn> BuiltFrame(uint32_t threads, Wait wait = Wait::ForHelpers) {
    m_recorder.draws.clear();
    m_renderer->fog = kFogs[3];
    {
      L3DEffectZsdBuild build(m_manager, threads);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (wait == Wait::ForHelpers && build.Waiting() &&
             std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
      }
      Models();
      build.Join();
    }
    EXPECT_FALSE(m_renderer->ZsdAside());
    m_renderer->DrawZsd();
    return m_recorder.draws;
  }

  static constexpr L3DRendererFog kFogs[4] = {{0, 0x102030u, 0.5f, 0.25f},
                                              {1, 0x405060u, 0.125f, -1.0f},
                                              {0, 0x405060u, 0.125f, -1.0f},
                                              {1, 0x708090u, 2.0f, 0.5f}};

  Links m_links;
  EffectPack m_pack;
  std::unique_ptr<L3DRenderer> m_renderer;
  L3DEffectManager* m_manager = nullptr;
  Recorder m_recorder;
  ModelTag m_models[2];
  float m_trailA[3] = {-1.0f, -0.5f, 1.0f};
  float m_trailB[3] = {-1.0f, 0.0f, 1.0f};
};

TEST_F(EffectZsdBuildTest, BuiltBesideTheModelsTheListDrawsAsWhenBuiltAfterThem) {
  PlayEffects();
  const std::vector<Drawn> plain = PlainFrame();
  // Not a vacuous comparison: both models and effects of each key are drawn, and at the shared
  // depth the models, registered first, come first.
  size_t modelDraws = 0;
  for (const Drawn& d : plain) modelDraws += d.what == &m_models[0] || d.what == &m_models[1];
  ASSERT_EQ(modelDraws, 2u);
  ASSERT_GE(plain.size(), 5u);
  EXPECT_EQ(plain[0].what, &m_models[0]);
  EXPECT_EQ(plain[1].what, &m_models[1]);
  EXPECT_EQ(std::memcmp(&plain[2].fog.scale, &kFogs[2].scale, sizeof(float)), 0);

  for (uint32_t threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    const std::vector<Drawn> built = BuiltFrame(threads);
    ASSERT_EQ(built.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(built[i] == plain[i]) << "draw " << i;
    // The next plain frame is the same again: the join left nothing behind.
    const std::vector<Drawn> again = PlainFrame();
    ASSERT_EQ(again.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(again[i] == plain[i]) << "draw " << i;
  }
}

// A trail built for the list (strip vertices, each end read from the sample's blocks of floats, u
// made beside them) and drawn through it is the batched trail, byte for byte: every end through
// the view (-0, infinite and NaN ends too) and every u along an image whose u0, u1 and the
// trail's life of 7 leave the products inexact.
TEST_F(EffectZsdBuildTest, ATrailDrawnThroughTheListIsTheBatchedTrailByteForByte) {
  effectfile::Prop prop = defaultProp();
  prop.images[0].uv[0] = 0.1f;
  prop.images[0].uv[1] = 0.2f;
  prop.images[0].uv[2] = 0.7f;
  prop.images[0].uv[3] = 0.9f;
  prop.images[0].blend = 2;  // drawn in order: the list sorts the trail's triangles
  effectfile::Data d;
  d.roots.resize(1);
  d.roots[0].root = Part{0, {image(0, 0, -5), ev(0, 39, {7, 1, bits(0.0f)}), end(50)}};
  m_pack.Add("effdef.dat", effectfile::write(prop));
  m_pack.Add("effdata.dat", effectfile::write(d));
  m_manager->SetProp(PackScope::current(), "effdef");
  L3D_EFFECT_DATA* data = m_manager->LoadData(1, PackScope::current(), "effdata");
  ASSERT_NE(data, nullptr);
  m_manager->Play(data, 0, 0, -1, {}, kQuatIdentity, {1.0f, 1.0f, 1.0f}, {}, nullptr, nullptr,
                  m_trailA, m_trailB);
  for (int frame = 0; frame < 5; ++frame) {
    for (float* end : {m_trailA, m_trailB}) end[0] += 0.3f, end[1] += 0.1f, end[2] -= 0.2f;
    m_manager->Task();
  }
  L3D_EFFECT_TRACKER& t = *m_manager->GetPlaying()->rootPart.tracker;
  ASSERT_EQ(t.committed + t.pending, 5u);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  t.samples[1].a = {-0.0f, -0.0f, 0.0f};
  t.samples[2].b = {inf, 1.0f, -inf};
  t.samples[3].a = {0.5f, nan, 1.0f};

  m_recorder.draws.clear();
  m_manager->Draw(false);
  const std::vector<Drawn> batched = m_recorder.draws;
  m_recorder.draws.clear();
  m_manager->Draw(true);
  m_renderer->DrawZsd();
  const std::vector<Drawn> sorted = m_recorder.draws;
  ASSERT_EQ(batched.size(), 1u);
  ASSERT_EQ(sorted.size(), 1u);
  ASSERT_EQ(batched[0].vertices.size(), 10 * sizeof(L3D_RENDERER_VERTEX));
  EXPECT_EQ(sorted[0].vertices, batched[0].vertices);
}

// An error in the caller's own draws while the build runs: the build is waited for and joined
// as the error leaves, and the list and renderer are whole for the next frame.
TEST_F(EffectZsdBuildTest, ABuildLeftByTheCallersErrorIsJoinedAsItGoes) {
  PlayEffects();
  const std::vector<Drawn> plain = PlainFrame();
  m_recorder.draws.clear();
  m_renderer->fog = kFogs[3];
  try {
    L3DEffectZsdBuild build(m_manager, 2);
    Models();
    throw std::runtime_error("a model draw failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m_renderer->ZsdAside());
  m_renderer->DrawZsd();
  ASSERT_EQ(m_recorder.draws.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_TRUE(m_recorder.draws[i] == plain[i]) << "draw " << i;
  }
}

}  // namespace

namespace {

void expectSameDraws(const std::vector<Drawn>& built, const std::vector<Drawn>& plain) {
  ASSERT_EQ(built.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(built[i] == plain[i]) << "draw " << i;
}

// The effects cut into shares on one, two and several threads, the caller taking some of them
// or none: the list draws what one build draws, draw by draw and byte by byte, with the list's
// reordering on and off (off, every group is drawn in its place, each run of one key merged).
TEST_F(EffectZsdBuildTest, BuiltInSharesTheListDrawsAsOneBuild) {
  PlayMany(300);
  // At least four shares of effects, each kind of them drawn.
  ASSERT_GE(Playing(), 256u);
  for (const bool reorder : {true, false}) {
    SCOPED_TRACE(reorder ? "reordered" : "in place");
    m_renderer->GetZsd().SetReorder(reorder);
    const std::vector<Drawn> plain = PlainFrame();
    ASSERT_GT(plain.size(), 3u);
    for (uint32_t threads : {1u, 2u, 3u, 8u}) {
      for (Wait wait : {Wait::ForHelpers, Wait::No}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, waiting "
                                        << (wait == Wait::ForHelpers ? "for helpers" : "not"));
        expectSameDraws(BuiltFrame(threads, wait), plain);
      }
    }
    expectSameDraws(PlainFrame(), plain);
  }
}

// An effect that fails in the second and one in the fourth share: the join raises the error as
// one build does, and the list holds what that build registered before it, nothing of the shares
// after it.
TEST_F(EffectZsdBuildTest, TheFirstFailingEffectEndsTheBuiltListAsOneBuildEndsIt) {
  PlayMany(300);
  BreakEffect(100);
  BreakEffect(220);
  m_recorder.draws.clear();
  m_renderer->fog = kFogs[3];
  Models();
  EXPECT_THROW(m_manager->Draw(true), LExceptGame);
  m_renderer->DrawZsd();
  const std::vector<Drawn> plain = m_recorder.draws;
  ASSERT_GT(plain.size(), 3u);
  for (uint32_t threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    m_recorder.draws.clear();
    m_renderer->fog = kFogs[3];
    {
      L3DEffectZsdBuild build(m_manager, threads);
      Models();
      EXPECT_THROW(build.Join(), LExceptGame);
    }
    EXPECT_FALSE(m_renderer->ZsdAside());
    m_renderer->DrawZsd();
    expectSameDraws(m_recorder.draws, plain);
  }
}

}  // namespace
