// Geometries of an object on a model written by the model file builder: animation entries and
// the default, collision flags, extents and the sphere sets of a moved instance.

#include "engines/rond/Geometry.h"

#include "engines/rond/Object.h"
#include "engines/rond/SphereSet.h"
#include "foundation/startup/Dmath.h"
#include "model/L3DHandles.h"
#include "model/L3DObjectData.h"
#include "model/object/L3DObjectInstance.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ModelSample.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds small models with the model file builder and loads each through the fixture's load into a
// rond::Geometry that holds the loaded data and one instance. It then attaches that geometry to a
// rond::Object, which owns it from then on through the unique_ptr it takes. The tests read back
// the animation entries and their lookup, the geometry's collision flags, the object's extents,
// and the sphere sets collected from the instance after applyMotion. Lengths come back in fixed
// point at 1024 per unit: 0.5 is 512 and a position of 2048 is two units.
modelfile::Key key(uint32_t frame) {
  modelfile::Key k;
  k.frame = frame;
  k.values[6] = 1.0f;
  k.values[7] = k.values[8] = k.values[9] = 1.0f;
  return k;
}

modelfile::Motion motion(uint32_t bone) {
  modelfile::Motion m;
  m.part = 1;
  m.bone = bone;
  m.keys = {key(0), key(10)};
  return m;
}

// Every animation drives bones 0 and 1 of part 1 through the same two keys, so only its name, end
// frame and loop frame tell animations apart.
modelfile::Anim anim(const std::string& name, uint32_t end, uint32_t loop) {
  modelfile::Anim a;
  a.name = name;
  a.endFrame = end;
  a.loopFrame = loop;
  a.group = 1;
  a.motions = {motion(0), motion(1)};
  return a;
}

modelfile::Sphere sphere(float x, float y, float z, float radius) {
  modelfile::Sphere s;
  s.part = 1;
  s.centre = {x, y, z};
  s.radius = radius;
  return s;
}

// One part "body" with one bone and a one-triangle vertex set in the part group "all".
modelfile::Model geometryBody() {
  modelfile::Model m;
  m.parts = {modelfile::trianglePart("body", {modelfile::bone("hip")})};
  m.groups = {modelfile::groupOfFirstPart("all")};
  return m;
}

class GeometryTest : public testing::Test {
 protected:
  GeometryTest() { DmathEnsureTables(); }

  // The bytes are written unscrambled and loaded under the name body.dgo, and the instance is
  // created from that data with empty model services, so one call gives a geometry ready to
  // attach.
  std::unique_ptr<rond::Geometry> load(const modelfile::Model& model) {
    const std::vector<uint8_t> bytes = modelfile::write(model);
    auto geometry = std::make_unique<rond::Geometry>();
    geometry->model.data = l3dNewObject<L3DObjectData>();
    geometry->model.data->Load(bytes.data(), bytes.size(), "body.dgo");
    geometry->model.instance = l3dNewObject<L3DObjectInstance>();
    geometry->model.instance->Create(L3DModelServices{}, geometry->model.data, {});
    return geometry;
  }

  LogCapture log;
};

TEST_F(GeometryTest, EntriesFollowTheModelAndTheDefaultFoldsCase) {
  modelfile::Model m = geometryBody();
  m.anims = {anim("walk", 10, 3), anim("Default", 20, 20), anim("run", 30, 29)};
  modelfile::Coll extents;
  extents.type = 0;
  extents.spheres = {sphere(0, 1, 0, 0.5f)};
  modelfile::Coll body;
  body.type = 3;
  body.spheres = {sphere(0, 1, 0, 0.5f)};
  m.colls = {extents, body};
  rond::Object object;
  rond::Geometry* g = object.attachGeometry(load(m));
  EXPECT_EQ(g->flags, rond::kGeometryHasExtents | rond::kGeometryHasBody);
  ASSERT_EQ(g->entries.size(), 3u);
  ASSERT_NE(g->defaultEntry, nullptr);
  EXPECT_EQ(g->defaultEntry->lastFrame(), 20);
  // min(end, loop + 1): the end frame when the loop frame is the last one.
  EXPECT_EQ(g->defaultEntry->loopFrame(), 20);
  EXPECT_EQ(g->findAnimation(u"WALK")->lastFrame(), 10);
  // walk ends at 10 with loop 3, so min(10, 3 + 1) gives 4; run ends at 30 with loop 29, so
  // min(30, 30) gives 30.
  EXPECT_EQ(g->findAnimation(u"WALK")->loopFrame(), 4);
  EXPECT_EQ(g->findAnimation(u"run")->loopFrame(), 30);
  // An unknown name falls back to the default entry rather than to null.
  EXPECT_EQ(g->findAnimation(u"jump"), g->defaultEntry);
  EXPECT_EQ(g->findAnimation(u"wal"), g->defaultEntry) << "names compare with their lengths";
}

TEST_F(GeometryTest, AModelWithoutADefaultGetsAPlaceholder) {
  modelfile::Model m = geometryBody();
  m.anims = {anim("walk", 10, 3)};
  rond::Object object;
  rond::Geometry* g = object.attachGeometry(load(m));
  EXPECT_EQ(g->flags, 0u);
  // The one animation plus a placeholder default, added because no animation is named default.
  ASSERT_EQ(g->entries.size(), 2u);
  EXPECT_TRUE(g->defaultEntry->isPlaceholder());
  EXPECT_EQ(g->defaultEntry->lastFrame(), 0);
  EXPECT_EQ(g->defaultEntry->loopFrame(), 0);
  EXPECT_EQ(g->findAnimation(u"default"), g->defaultEntry);
  EXPECT_EQ(g->findAnimation(u"missing"), g->defaultEntry);
}

TEST_F(GeometryTest, ExtentsComeFromTheSlotZeroSpheres) {
  modelfile::Model m = geometryBody();
  m.anims = {anim("default", 10, 0)};
  modelfile::Coll extents;
  extents.type = 0;
  extents.spheres = {sphere(0, 1, 0, 0.5f), sphere(0.3f, 2, 0, 0.25f)};
  modelfile::Coll other;
  other.type = 3;
  other.spheres = {sphere(0, 9, 0, 3.0f)};
  // The slot 3 sphere is listed first and is far larger, yet the expected top and bottom come only
  // from the slot 0 spheres.
  m.colls = {other, extents};
  rond::Object object;
  rond::Extents e;
  EXPECT_FALSE(object.computeExtents(e)) << "no current geometry";
  rond::Geometry* g = object.attachGeometry(load(m));
  object.setAnimation(g->defaultEntry);
  ASSERT_TRUE(object.computeExtents(e));
  EXPECT_EQ(e.radius, 512);
  EXPECT_EQ(e.radiusSq, 512 * 512);
  EXPECT_EQ(e.top, 2304);    // 2 + 0.25
  EXPECT_EQ(e.bottom, 512);  // 1 - 0.5

  modelfile::Model bare = geometryBody();
  bare.anims = {anim("default", 10, 0)};
  rond::Object plain;
  plain.setAnimation(plain.attachGeometry(load(bare))->defaultEntry);
  rond::Extents untouched;
  untouched.radius = 77;
  // Without slot 0 spheres the call fails and leaves the record as it was, so a caller must not
  // read it after false.
  EXPECT_FALSE(plain.computeExtents(untouched));
  EXPECT_EQ(untouched.radius, 77);
}

TEST_F(GeometryTest, BodySpheresFollowTheMovedInstance) {
  modelfile::Model m = geometryBody();
  m.anims = {anim("default", 10, 0)};
  modelfile::Coll body;
  body.type = 3;
  body.flags = 1;
  body.spheres = {sphere(0, 1, 0, 0.5f)};
  modelfile::Coll attack;
  attack.type = 4;
  attack.flags = 1;
  attack.spheres = {sphere(0, 1, 0.75f, 0.25f)};
  m.colls = {body, attack};
  rond::Object object;
  rond::Geometry* g = object.attachGeometry(load(m));
  EXPECT_EQ(g->flags, rond::kGeometryHasBody | rond::kGeometryHasAttack);
  object.setAnimation(g->defaultEntry);
  // Two units along x; after applyMotion the collected sphere sits at (0, 1, 0) plus this
  // position, giving (2048, 1024, 0).
  object.position = {2048, 0, 0};
  object.applyMotion();
  L3DObjectInstance* instance = g->model.instance.Get();
  rond::SphereSet set;
  set.collect(instance, 3, object.position);
  ASSERT_EQ(set.count, 1u);
  EXPECT_EQ(set.items[0].x, 2048);
  EXPECT_EQ(set.items[0].y, 1024);
  EXPECT_EQ(set.items[0].z, 0);
  EXPECT_EQ(set.items[0].radius, 512);
  EXPECT_EQ(set.radius, 512);
  EXPECT_EQ(set.centre.y, 1024);
  rond::SphereSet hits;
  hits.collect(instance, 4, object.position);
  ASSERT_EQ(hits.count, 1u);
  // 0.75 gives 768, exactly 512 + 256, the sum of the two radii.
  EXPECT_EQ(hits.items[0].z, 768);
  EXPECT_TRUE(rond::overlaps(set, hits)) << "0.75 apart, radii 0.5 and 0.25: touching";
  // A slot with no group leaves the set at the position with no bound.
  rond::SphereSet none;
  none.collect(instance, 0, object.position);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.radius, 0);
  EXPECT_EQ(none.centre.x, 2048);
}

}  // namespace
