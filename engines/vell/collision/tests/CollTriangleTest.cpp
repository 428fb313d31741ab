/*
 * Tests the collision triangle on one floor triangle built by floorTriangle. It checks how setup
 * derives the entry mask, group flags, normal, edge frame and projection windows, and that a
 * degenerate triangle never hits. It covers which segments intersectSegment accepts and where, and
 * which spheres touchesSphere reaches. It also checks the CollTree's insert, query and remove over
 * an omb quadtree. Table-driven tests loop over their cases and tag each failure with the case.
 */
#include "engines/vell/collision/CollTriangle.h"

#include "engines/vell/tests/FixedPoints.h"
#include "foundation/omb/ombCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace {

using vell::CollTriangle;

using fieldtest::fx;

// A floor triangle facing +Y over (0,0)-(1,0)-(0,1) on x/z.
CollTriangle floorTriangle(int set = vell::kSetLand, vell::MapGroup* group = nullptr) {
  // Edge 0 runs from p0 to p1 along z (x = 0) and edge 1 from p1 to p2 is the hypotenuse x + z =
  // 1; this winding is what gives the +Y normal checked below.
  CollTriangle t;
  t.set = set;
  t.p0 = fx(0, 0, 0);
  t.p1 = fx(0, 0, 1);
  t.p2 = fx(1, 0, 0);
  t.group = group;
  // setup reads the points, set and group, so it runs only after all of them are assigned.
  t.setup();
  return t;
}

TEST(CollTriangle, MaskFollowsSetAndGroupFlags) {
  const struct {
    int set;
    bool grouped;
    uint32_t flags;
    uint32_t mask;
  } cases[] = {
      {vell::kSetLand, false, 0, 1 | 8},
      {vell::kSetWall, false, 0, 2 | 8},
      {vell::kSetCeiling, false, 0, 4 | 8},
      {vell::kSetLand, true, 1, 8},     // out of its set's mask, bullets still hit it
      {vell::kSetWall, true, 2, 2},     // out of the bullet mask only
      {vell::kSetCeiling, true, 3, 0},  // out of both
      {vell::kSetWall, true, 0x80000000u, 2 | 8},
      {vell::kSetSpare, false, 0, 0},
      {7, false, 0, 0},
  };
  // By the table, group flag bit 0 drops the set's own bit: land with flags 1 keeps only 8. Flag
  // bit 1 drops 8: wall with flags 2 keeps only 2. A high bit such as 0x80000000 drops neither,
  // and kSetSpare or set 7 get no mask at all.
  for (const auto& c : cases) {
    // A fresh group per case, living only as long as the triangle that points at it.
    vell::MapGroup group;
    group.flags = c.flags;
    const CollTriangle t = floorTriangle(c.set, c.grouped ? &group : nullptr);
    EXPECT_EQ(t.entry.mask, c.mask) << "set " << c.set << " flags " << c.flags;
    // groupFlags copies the group's flags and stays 0 without a group.
    EXPECT_EQ(t.groupFlags, c.grouped ? c.flags : 0u);
  }
}

TEST(CollTriangle, SetupDerivesFrameAndWindows) {
  const CollTriangle t = floorTriangle();
  EXPECT_FLOAT_EQ(t.normal.y, 1.0f);
  EXPECT_FLOAT_EQ(t.len0, 1.0f);
  // Vertex 2 lies on the inner side of edge 0.
  EXPECT_LT(t.y2, 0.0f);
  // A unit edge accepts projections from -0.1025 to 1.1025 of its length.
  EXPECT_NEAR(t.lo0, -0.1025f, 1e-6f);
  EXPECT_NEAR(t.hi0, 1.1025f, 1e-6f);
  // Outward edge normals point away from the opposite vertex.
  const LVec3 inside{0.25f, 0.0f, 0.25f};
  EXPECT_TRUE(t.contains(inside));
  // x = -0.1 lies outside edge 0 (x = 0).
  EXPECT_FALSE(t.contains({-0.1f, 0.0f, 0.5f}));
  // 0.6 + 0.6 = 1.2 lies past the hypotenuse x + z = 1.
  EXPECT_FALSE(t.contains({0.6f, 0.0f, 0.6f}));
  // On an edge, within the tolerance.
  EXPECT_TRUE(t.contains({0.5f, 0.0f, 0.5f}));
  EXPECT_TRUE(t.contains({0.0f, 0.0f, 0.5f}));
}

// The three points are collinear, so their cross product is zero and there is no normal to
// normalise.
TEST(CollTriangle, DegenerateTriangleGetsZeroNormalsAndNeverHits) {
  CollTriangle t;
  t.set = vell::kSetLand;
  t.p0 = fx(0, 0, 0);
  t.p1 = fx(1, 0, 0);
  t.p2 = fx(2, 0, 0);
  t.setup();
  for (const LVec3& v : {t.normal, t.en0, t.en1, t.en2}) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  // setup must not divide by the zero area into NaN here.
  EXPECT_FALSE(std::isnan(t.m1x) || std::isnan(t.m2x));
  FixedVec3 hit{};
  // A vertical segment through (1,0,0), which lies on the degenerate triangle's line, still
  // reports no hit.
  EXPECT_FALSE(t.intersectSegment(fx(1, 1, 0), fx(1, -1, 0), hit));
}

TEST(CollTriangle, SegmentTests) {
  const CollTriangle t = floorTriangle();
  const struct {
    const char* name;
    FixedVec3 start, end;
    bool hit;
    FixedVec3 at;
  } cases[] = {
      {"down through", fx(0.25f, 1, 0.25f), fx(0.25f, -1, 0.25f), true, fx(0.25f, 0, 0.25f)},
      {"up through (both faces)", fx(0.25f, -1, 0.25f), fx(0.25f, 1, 0.25f), true,
       fx(0.25f, 0, 0.25f)},
      {"stops short", fx(0.25f, 2, 0.25f), fx(0.25f, 1, 0.25f), false, {}},
      {"ends on the surface", fx(0.25f, 1, 0.25f), fx(0.25f, 0, 0.25f), true, fx(0.25f, 0, 0.25f)},
      {"ends on an edge", fx(0.5f, 1, 0.5f), fx(0.5f, 0, 0.5f), true, fx(0.5f, 0, 0.5f)},
      {"misses beside", fx(0.9f, 1, 0.9f), fx(0.9f, -1, 0.9f), false, {}},
      {"parallel", fx(0.2f, 0, 0.2f), fx(0.3f, 0, 0.2f), false, {}},
  };
  for (const auto& c : cases) {
    FixedVec3 out{};
    // A hit is accepted from either side and at a segment's end point, but not for a segment lying
    // in the plane itself.
    EXPECT_EQ(t.intersectSegment(c.start, c.end, out), c.hit) << c.name;
    if (c.hit) {
      // Hit points are compared exactly in fixed coordinates.
      EXPECT_EQ(out.x, c.at.x) << c.name;
      EXPECT_EQ(out.y, c.at.y) << c.name;
      EXPECT_EQ(out.z, c.at.z) << c.name;
    }
  }
}

TEST(CollTriangle, TouchesSphereInsideWindowsAndNearVertices) {
  const CollTriangle t = floorTriangle();
  const struct {
    const char* name;
    LVec3 p;
    float r;
    bool touches;
  } cases[] = {
      {"over the face", {0.25f, 0, 0.25f}, 0.1f, true},
      {"outside edge 0 within reach", {-0.05f, 0, 0.5f}, 0.1f, true},
      {"outside edge 0 beyond reach", {-0.2f, 0, 0.5f}, 0.1f, false},
      // The widened windows accept the square corner beside vertex 0 (0.127 away)...
      {"corner square of vertex 0", {-0.09f, 0, -0.09f}, 0.1f, true},
      // ...and past the windows only the distance to the vertex counts.
      {"past the windows", {-0.12f, 0, -0.12f}, 0.1f, false},
      {"past the windows, near vertex", {-0.12f, 0, -0.12f}, 0.2f, true},
      // 0.141 from the hypotenuse.
      {"outside edge 1 beyond reach", {0.6f, 0, 0.6f}, 0.1f, false},
      {"outside edge 1 within reach", {0.6f, 0, 0.6f}, 0.15f, true},
  };
  for (const auto& c : cases) {
    // Radius and squared radius are passed separately, each padded by 0.00001. By the numbers:
    // (-0.05, 0.5) is 0.05 outside edge 0, within 0.1; (-0.12, -0.12) is about 0.17 from vertex 0,
    // so 0.1 misses and 0.2 reaches. (0.6, 0.6) is 0.2 / √2 ≈ 0.141 from the hypotenuse, between
    // 0.1 and 0.15.
    EXPECT_EQ(t.touchesSphere(c.p, c.r + 0.00001f, c.r * c.r + 0.00001f), c.touches) << c.name;
  }
}

TEST(CollTree, InsertsOnceAndRemoves) {
  ombCoreInit();
  OMB_QUADTREE quad{};
  // The entry offset lets the quadtree reach each triangle's entry inside it.
  ombQuadTreeInit(&quad, 4, offsetof(CollTriangle, entry), {0, 0}, {4096, 4096});
  OMB_ARRAY results{};
  ombArrayInit(&results, sizeof(void*), 1024);
  vell::CollTree tree;
  tree.quadtree = &quad;
  tree.results = &results;
  CollTriangle t = floorTriangle();
  tree.insert(&t);
  // The second insert of the same triangle must not file it twice; the query below finds one.
  tree.insert(&t);
  EXPECT_EQ(tree.query({0, 0, 0}, {4096, 0, 4096}, vell::kMaskLand), 1u);
  EXPECT_EQ(tree.result(0), &t);
  // The land triangle's mask (1 | 8 in the table above) shares no bit with the wall mask.
  EXPECT_EQ(tree.query({0, 0, 0}, {4096, 0, 4096}, vell::kMaskWall), 0u);
  tree.remove(&t);
  // remove clears the in-tree flag as well as taking the entry out.
  EXPECT_EQ(t.state & vell::kTriangleFlagInTree, 0u);
  EXPECT_EQ(tree.query({0, 0, 0}, {4096, 0, 4096}, vell::kMaskLand), 0u);
  ombQuadTreeUninit(&quad);
  ombArrayUninit(&results);
}

}  // namespace
