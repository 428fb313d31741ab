#include "engines/vell/map/Decal.h"

#include "engines/vell/FieldMath.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/map/Shadow.h"
#include "foundation/omb/ombCore.h"
#include "tools/mapwrite/MapWriter.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using vell::CollTriangle;
using vell::DecalBatch;
using vell::DecalHandle;
using vell::DecalStamp;

// What the batch hands on: each flush's handle and vertices.
struct Flushed {
  const DecalHandle* handle;
  std::vector<L3D_RENDERER_VERTEX> vertices;
};

class DecalTest : public ::testing::Test {
 public:
  DecalTest() { ombCoreInit(); }
  void load(const std::string& description) {
    map.build(mapwrite::mapFromDescription(description), nullptr);
  }

  // The map's decal pass into `flushed`.
  void collect() {
    DecalBatch batch(
        [this](const DecalHandle& h, const L3D_RENDERER_VERTEX* v, uint32_t n) {
          flushed.push_back({&h, std::vector<L3D_RENDERER_VERTEX>(v, v + n)});
        },
        map.decalOffset, map.drawStamp);
    map.collectDecals(batch, nullptr);
  }
  uint32_t vertexCount() const {
    uint32_t n = 0;
    for (const Flushed& f : flushed) n += static_cast<uint32_t>(f.vertices.size());
    return n;
  }

  vell::Map map;
  DecalHandle red, blue;
  std::vector<Flushed> flushed;
};

// Scripts hold decals as handles: live ones lead to their record, and once the engine has
// released its decals every one of them is refused.
TEST_F(DecalTest, DecalIdsAreCheckedHandlesUntilTheListIsCleared) {
  vell::DecalList list;
  DecalHandle* a = list.add({}, 0.25f);
  DecalHandle* b = list.add({}, 1.0f);
  ASSERT_NE(a->handle, b->handle);
  EXPECT_EQ(scriptHandles().find(a->handle, vell::kDecalHandleKind), a);
  EXPECT_EQ(scriptHandles().find(b->handle, vell::kDecalHandleKind), b);
  EXPECT_FLOAT_EQ(a->alpha, 0.25f);
  const int32_t stale = a->handle;
  list.clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(scriptHandles().find(stale, vell::kDecalHandleKind), nullptr);
}

TEST_F(DecalTest, FadeFactors) {
  const struct {
    uint32_t age, fadeIn, fadeOut, life;
    float factor;
  } cases[] = {
      // The defaults of an object's stamp: full for 60 frames, then gone.
      {0, 0, 60, 60, 1.0f},
      {59, 0, 60, 60, 1.0f},
      {60, 0, 60, 60, -1.0f},
      // Fading in over fadeIn + 1 steps.
      {0, 10, 60, 60, 1.0f / 11.0f},
      {1, 10, 60, 60, 2.0f / 11.0f},
      {9, 10, 60, 60, 10.0f / 11.0f},
      {10, 10, 60, 60, 1.0f},
      // Fading out from the fade-out start to the life.
      {30, 0, 30, 60, 1.0f - 1.0f / 31.0f},
      {59, 0, 30, 60, 1.0f - 30.0f / 31.0f},
      // A fade-out that starts before the fade-in has ended wins.
      {2, 10, 0, 5, 1.0f - 3.0f / 6.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(vell::decalFade(c.age, c.fadeIn, c.fadeOut, c.life), c.factor)
        << c.age << " " << c.fadeIn << " " << c.fadeOut << " " << c.life;
  }
}

TEST_F(DecalTest, ANinthStampReplacesTheOldestAndTheLowestSlotOnATie) {
  load("grid 0 0 10 10 0 2\n");
  CollTriangle* t = &map.set(vell::kSetLand).triangles[0];
  vell::MapDecals& decals = map.decals;
  DecalStamp stamp;
  stamp.life = 1000;
  for (uint32_t i = 0; i < vell::kDecalSlots; ++i) EXPECT_EQ(decals.add(t, &red, stamp), i);
  // All ages equal: slot 0 goes.
  EXPECT_EQ(decals.add(t, &blue, stamp), 0u);
  EXPECT_EQ(decals.slot(0).handle, &blue);
  EXPECT_EQ(decals.count(), vell::kDecalSlots);
  decals.age();
  decals.age();
  // Age 2 everywhere: slot 0 again.
  EXPECT_EQ(decals.add(t, &blue, stamp), 0u);
  decals.age();
  EXPECT_EQ(decals.add(t, &blue, stamp), 1u);  // slots 1..7 are 3 frames old, slot 0 only 1
}

TEST_F(DecalTest, AgeingRemovesExpiredStampsAndKeepsTheRestPacked) {
  load("grid 0 0 10 10 0 2\n");
  CollTriangle* t = &map.set(vell::kSetLand).triangles[0];
  DecalHandle handles[4];
  const uint32_t lives[4] = {1, 3, 2, 1};
  for (int i = 0; i < 4; ++i) {
    DecalStamp s;
    s.life = lives[i];
    map.decals.add(t, &handles[i], s);
  }
  map.decals.age();
  // Slots 0 and 3 expired: slot 3 moved into slot 0 and was itself looked at and removed.
  ASSERT_EQ(map.decals.count(), 2u);
  EXPECT_EQ(map.decals.slot(0).handle, &handles[2]);
  EXPECT_EQ(map.decals.slot(1).handle, &handles[1]);
  map.decals.age();
  ASSERT_EQ(map.decals.count(), 1u);
  EXPECT_EQ(map.decals.slot(0).handle, &handles[1]);
  map.decals.age();
  EXPECT_EQ(map.decals.count(), 0u);
}

TEST_F(DecalTest, AStampNeedsLandAndKeepsItsCentreRelativeToItsTriangle) {
  load("grid 0 0 10 10 0 2\n");
  DecalStamp s;
  s.centre = {20.0f, 0.0f, 20.0f};  // outside the map
  map.addDecal(&red, s);
  EXPECT_EQ(map.decals.count(), 0u);
  s.centre = {3.0f, 0.5f, 4.0f};
  map.addDecal(&red, s);
  ASSERT_EQ(map.decals.count(), 1u);
  const vell::DecalSlot& slot = map.decals.slot(0);
  EXPECT_FLOAT_EQ(slot.offset.x + slot.triangle->f0.x, 3.0f);
  EXPECT_FLOAT_EQ(slot.offset.y + slot.triangle->f0.y, 0.5f);  // the centre, not the land hit
  EXPECT_FLOAT_EQ(slot.offset.z + slot.triangle->f0.z, 4.0f);
}

// A 1.5 x 1.5 decal centred on a grid vertex: it covers the triangles that reach into its
// square and no others, each once, with texture coordinates 0.5 at the centre and 1 at its +x
// edge.
TEST_F(DecalTest, ADecalCoversTheTrianglesItsBoxReachesWithItsTextureCoordinates) {
  load("grid 0 0 10 10 0 10\n");
  DecalStamp s;
  s.centre = {4.0f, 0.0f, 6.0f};
  s.size = {1.5f, 4.0f, 1.5f};
  map.addDecal(&red, s);
  map.decalOffset[1] = 0.25f;
  collect();
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].handle, &red);
  const std::vector<L3D_RENDERER_VERTEX>& v = flushed[0].vertices;
  // The square 3.25..4.75 x 5.25..6.75 reaches into the four cells around the centre.
  std::set<std::pair<int, int>> cells;
  for (std::size_t i = 0; i < v.size(); i += 3) {
    const float cx = (v[i].x + v[i + 1].x + v[i + 2].x) / 3.0f;
    const float cz = (v[i].z + v[i + 1].z + v[i + 2].z) / 3.0f;
    cells.insert({static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cz))});
  }
  EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{3, 5}, {3, 6}, {4, 5}, {4, 6}}));
  EXPECT_EQ(v.size(), 8u * 3u);
  for (const L3D_RENDERER_VERTEX& p : v) {
    EXPECT_FLOAT_EQ(p.y, 0.25f);  // the map's decal offset
    EXPECT_EQ(p.colour, 0xFFFFFFFFu);
    EXPECT_NEAR(p.u, (p.x - 4.0f) / 1.5f + 0.5f, 1e-5f);
    EXPECT_NEAR(p.v, (p.z - 6.0f) / 1.5f + 0.5f, 1e-5f);
  }
}

TEST_F(DecalTest, AlphaTexturesAndHiddenMaps) {
  load("grid 0 0 10 10 0 10\n");
  DecalStamp s;
  s.centre = {2.5f, 0.0f, 2.5f};
  s.size = {0.5f, 1.0f, 0.5f};
  s.alpha = 0.5f;
  s.fadeIn = 3;  // factor 1/4 at age 0: alpha 0.125 x 255 = 31
  map.addDecal(&red, s);
  s.centre = {7.5f, 0.0f, 7.5f};
  s.alpha = 3.0f;  // held at 1
  s.fadeIn = 0;
  map.addDecal(&blue, s);
  collect();
  // One flush per texture, in slot order.
  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_EQ(flushed[0].handle, &red);
  EXPECT_EQ(flushed[0].vertices[0].colour, 0x1FFFFFFFu);
  EXPECT_EQ(flushed[1].handle, &blue);
  EXPECT_EQ(flushed[1].vertices[0].colour, 0xFFFFFFFFu);
  flushed.clear();
  map.flags |= vell::kMapHidden;
  collect();
  EXPECT_TRUE(flushed.empty());
}

TEST_F(DecalTest, TheDrawStampSkipsZeroWhenItWraps) {
  load("grid 0 0 10 10 0 2\n");
  DecalStamp s;
  s.centre = {2.5f, 0.0f, 2.5f};
  map.addDecal(&red, s);
  map.addDecal(&red, s);
  map.drawStamp = 0xFFFFFFFFu;
  collect();
  EXPECT_EQ(map.drawStamp, 2u);
  // Both decals were drawn: the second walk did not take the first one's marks for its own.
  EXPECT_EQ(flushed.size(), 1u);
  EXPECT_EQ(vertexCount() % 2, 0u);
  EXPECT_GT(vertexCount(), 0u);
  const uint32_t once = vertexCount() / 2;
  flushed.clear();
  collect();
  EXPECT_EQ(vertexCount(), 2 * once);
}

// The pass on a 45,000-triangle grid with a decal that covers all of it, on a thread with a
// 256 KiB stack: a walk that recursed once per triangle would run out of it.
TEST_F(DecalTest, AHugeDecalOnALargeMapNeedsNoDeepStack) {
  load("grid 0 0 400 400 0 150\ntri land 0 -1 0  0 -1 400  400 -1 0\n");
  DecalStamp s;
  s.centre = {200.0f, 0.0f, 200.0f};
  s.size = {1000.0f, 1000.0f, 1000.0f};
  map.addDecal(&red, s);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* self) -> void* {
                  static_cast<DecalTest*>(self)->collect();
                  return nullptr;
                },
                this),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Every grid triangle once, in batches of at most 384 vertices; the floor below is not
  // linked to the grid.
  EXPECT_EQ(vertexCount(), 45000u * 3u);
  for (const Flushed& f : flushed) EXPECT_LE(f.vertices.size(), DecalBatch::kCapacity);
}

}  // namespace

// The walk as a plain recursion, appending each covered triangle into a batch that is handed
// on when it holds more than 381 vertices or the texture changes: the batch must hand on the
// very same bytes, in the same flushes.
struct RecursiveWalk {
  const float* offset;
  uint32_t& stamp;
  std::vector<Flushed>& out;
  const DecalHandle* current = nullptr;
  std::vector<L3D_RENDERER_VERTEX> batch;

  void flush() {
    if (!batch.empty() && current != nullptr) out.push_back({current, batch});
    batch.clear();
  }
  void decal(CollTriangle* start, const DecalHandle* handle, float factor, const LMat43& m) {
    if (handle != current) {
      flush();
      current = handle;
    }
    const float clamped = factor > 1.0f ? 1.0f : (factor > 0.0f ? factor : 0.0f);
    fill(*start, m, (static_cast<uint32_t>(clamped * 255.0f) << 24) | 0xFFFFFFu);
    if (++stamp == 0) stamp = 1;
  }
  void fill(CollTriangle& t, const LMat43& m, uint32_t colour) {
    t.drawStamp = stamp;
    const LVec3* v[3] = {&t.f0, &t.f1, &t.f2};
    float box[3][3];  // [axis][corner]
    for (int axis = 0; axis < 3; ++axis) {
      for (int k = 0; k < 3; ++k) {
        box[axis][k] =
            v[k]->x * m.m[0][axis] + v[k]->y * m.m[1][axis] + v[k]->z * m.m[2][axis] + m.m[3][axis];
      }
      const float* b = box[axis];
      if ((b[0] > 0.5f && b[1] > 0.5f && b[2] > 0.5f) ||
          (b[0] < -0.5f && b[1] < -0.5f && b[2] < -0.5f)) {
        return;
      }
    }
    if (batch.size() > 381) flush();
    for (int k = 0; k < 3; ++k) {
      L3D_RENDERER_VERTEX p{};
      p.x = v[k]->x + offset[0];
      p.y = v[k]->y + offset[1];
      p.z = v[k]->z + offset[2];
      p.colour = colour;
      p.u = box[0][k] + 0.5f;
      p.v = box[2][k] + 0.5f;
      batch.push_back(p);
    }
    for (CollTriangle* n : {t.link0, t.link1, t.link2}) {
      if (n != nullptr && n->drawStamp != stamp) fill(*n, m, colour);
    }
    for (CollTriangle* const* corners : {t.corner0, t.corner1, t.corner2}) {
      for (uint32_t i = 0; i < vell::kCornerCapacity && corners[i] != nullptr; ++i) {
        if (corners[i]->drawStamp != stamp) fill(*corners[i], m, colour);
      }
    }
  }
};

// A 12 x 12 land whose height rises along x and bends along z: triangles of every tilt.
std::string bumpyLand() {
  std::string text;
  auto height = [](int x, int z) { return 0.35f * float(x) + 0.04f * float((z - 6) * (z - 6)); };
  auto corner = [&](int x, int z) {
    return std::to_string(x) + " " + std::to_string(height(x, z)) + " " + std::to_string(z) + " ";
  };
  for (int x = 0; x < 12; ++x) {
    for (int z = 0; z < 12; ++z) {
      // Wound as the map writer's grid winds its cells.
      text += "tri land " + corner(x, z) + corner(x + 1, z + 1) + corner(x + 1, z) + "\n";
      text += "tri land " + corner(x, z) + corner(x, z + 1) + corner(x + 1, z + 1) + "\n";
    }
  }
  return text;
}

// A row of eight triangles along x, each touching the next only at a corner (its vertex 1 is
// the next one's vertex 0): a walk goes on through the corner lists alone.
std::string sawteeth() {
  std::string text;
  for (int i = 0; i < 8; ++i) {
    const std::string x0 = std::to_string(2 * i), x1 = std::to_string(2 * i + 2),
                      apex = std::to_string(2 * i + 1);
    text += "tri land " + x0 + " 0 0  " + x1 + " 0 0  " + apex + " 0 -1\n";
  }
  return text;
}

// Stamps and shadows of two textures over flat, sloped and bent land, across triangle edges,
// rotated, reaching past the map's edge, many on one triangle, and enough of them to fill the
// batch several times: the batch's walk hands on exactly what the recursion does, bit for bit.
TEST_F(DecalTest, TheWalkHandsOnWhatARecursiveWalkWould) {
  struct Stamp {
    float x, y, z, angle, width, depth, height, alpha;
    bool blue;
  };
  struct Caster {
    float x, z, angle, above, heightScale;
    bool blue;
  };
  const struct {
    const char* name;
    std::string land;
    std::vector<Stamp> stamps;
    std::vector<Caster> shadows;
  } cases[] = {
      {"flat, across edges and rotated",
       "grid 0 0 10 10 0 10\n",
       {{3.0f, 0.0f, 6.0f, 0.0f, 1.5f, 1.5f, 4.0f, 1.0f, false},
        {5.5f, 0.0f, 5.5f, 0.7f, 3.0f, 1.0f, 2.0f, 0.6f, true},
        {2.2f, 0.0f, 4.9f, 2.4f, 0.4f, 2.5f, 1.0f, 0.3f, false}},
       {{6.1f, 0.2f, 3.9f, 1.0f, 0.5f, true}, {1.3f, 7.7f, 5.1f, 0.0f, 0.0f, false}}},
      {"half off the map",
       "grid 0 0 10 10 0 5\n",
       {{0.2f, 0.0f, 0.3f, 0.4f, 3.0f, 3.0f, 1.0f, 1.0f, false},
        {9.8f, 0.0f, 9.9f, -1.1f, 4.0f, 2.0f, 1.0f, 0.5f, true}},
       {{9.5f, 0.5f, 0.9f, 0.0f, 0.0f, false}}},
      {"many on one triangle",
       "tri land 0 0 0  20 0 20  20 0 0\ngrid 20 0 30 10 0 4\n",
       {{12.0f, 0.0f, 4.0f, 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, false},
        {12.5f, 0.0f, 4.5f, 0.3f, 2.0f, 2.0f, 1.0f, 0.9f, true},
        {13.0f, 0.0f, 5.0f, 0.6f, 2.0f, 2.0f, 1.0f, 0.8f, false},
        {14.0f, 0.0f, 6.0f, 0.9f, 3.0f, 1.0f, 1.0f, 0.7f, false},
        {19.0f, 0.0f, 2.0f, 1.2f, 4.0f, 4.0f, 1.0f, 0.6f, true}},
       {{15.0f, 3.0f, 2.0f, 0.0f, 0.0f, false}, {16.0f, 2.0f, 2.5f, 0.0f, 0.0f, false}}},
      {"on slopes and bends",
       bumpyLand(),
       {{0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, false},
        {4.3f, 1.6f, 4.1f, 0.5f, 2.5f, 1.5f, 0.6f, 0.5f, true},
        {6.0f, 2.2f, 2.0f, -0.8f, 2.0f, 3.0f, 2.0f, 0.75f, false},
        {11.9f, 4.5f, 11.9f, 0.2f, 3.0f, 3.0f, 8.0f, 1.0f, true}},
       {{2.5f, 6.0f, 0.4f, 1.5f, 0.3f, false},
        {8.2f, 4.4f, 2.1f, 0.0f, 0.0f, true},
        {10.4f, 9.9f, -2.0f, 0.5f, -0.2f, false}}},
      {"triangles that touch only at corners",
       sawteeth(),
       {{7.0f, 0.0f, -0.4f, 0.0f, 9.0f, 2.0f, 1.0f, 1.0f, false},
        {5.0f, 0.0f, -0.3f, 0.5f, 6.0f, 1.0f, 1.0f, 1.0f, true}},
       {{11.0f, -0.5f, 0.0f, 0.0f, 0.0f, false}}},
      {"a huge decal over a fine grid",
       "grid 0 0 12 12 0 24\n",
       {{6.0f, 0.0f, 6.0f, 0.25f, 9.0f, 9.0f, 1.0f, 1.0f, false},
        {1.0f, 0.0f, 3.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, true},
        {1.1f, 0.0f, 3.1f, 0.0f, 8.0f, 1.0f, 1.0f, 1.0f, true}},
       {{6.0f, 6.0f, 0.5f, 0.0f, 0.0f, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.land);
    map.decalOffset[0] = 0.125f;
    map.decalOffset[1] = 0.02f;
    for (const Stamp& s : c.stamps) {
      DecalStamp stamp;
      stamp.centre = {s.x, s.y, s.z};
      stamp.angle = s.angle;
      stamp.size = {s.width, s.height, s.depth};
      stamp.alpha = s.alpha;
      stamp.fadeIn = 2;  // a factor below 1 at age 0: 1/3
      const uint32_t before = map.decals.count();
      map.addDecal(s.blue ? &blue : &red, stamp);
      ASSERT_EQ(map.decals.count(), before + 1) << "no land under " << s.x << " " << s.z;
    }
    vell::ShadowList shadows;
    std::vector<vell::Shadow> records(c.shadows.size());
    for (std::size_t i = 0; i < c.shadows.size(); ++i) {
      const Caster& k = c.shadows[i];
      shadows.set(records[i], k.blue ? &blue : &red, {1.2f, 1.0f, 0.8f}, 0.3f, 0.5f, k.heightScale,
                  0.5f, 2.0f);
      const std::optional<vell::GroundHit> ground = map.findGround(vec3ToFixed(k.x, 50.0f, k.z));
      ASSERT_TRUE(ground.has_value()) << "no ground under " << k.x << " " << k.z;
      FixedVec3 at = vec3ToFixed(k.x, 0.0f, k.z);
      at.y = ground->height + static_cast<int32_t>(k.above * 1024.0f);
      records[i].caster = {at, static_cast<int32_t>(k.angle * 1024.0f), ground->triangle,
                           ground->height};
    }

    DecalBatch batch(
        [this](const DecalHandle& h, const L3D_RENDERER_VERTEX* v, uint32_t n) {
          flushed.push_back({&h, std::vector<L3D_RENDERER_VERTEX>(v, v + n)});
        },
        map.decalOffset, map.drawStamp);
    map.collectDecals(batch, &shadows);

    std::vector<Flushed> expected;
    RecursiveWalk walk{map.decalOffset, map.drawStamp, expected, nullptr, {}};
    for (uint32_t i = 0; i < map.decals.count(); ++i) {
      const vell::DecalSlot& s = map.decals.slot(i);
      const LVec3& v0 = s.triangle->f0;
      const LMat43 m = vell::mat43TransRotScale(
          {-(s.offset.x + v0.x), -(s.offset.y + v0.y), -(s.offset.z + v0.z)}, s.rotation,
          s.inverseSize);
      walk.decal(s.triangle, s.handle, vell::decalFade(0, 2, 60, 60) * s.alpha, m);
    }
    for (const vell::Shadow* s : shadows.shadows()) {
      walk.decal(s->caster.ground, s->handle, s->alpha, vell::shadowMatrix(*s));
    }
    walk.flush();

    ASSERT_GT(expected.size(), 1u);
    ASSERT_EQ(flushed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(flushed[i].handle, expected[i].handle) << "flush " << i;
      ASSERT_EQ(flushed[i].vertices.size(), expected[i].vertices.size()) << "flush " << i;
      EXPECT_EQ(std::memcmp(flushed[i].vertices.data(), expected[i].vertices.data(),
                            expected[i].vertices.size() * sizeof(L3D_RENDERER_VERTEX)),
                0)
          << "flush " << i;
    }
    flushed.clear();
    map.decals.clear();
  }
}
