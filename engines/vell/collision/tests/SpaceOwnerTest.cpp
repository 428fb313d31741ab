// What the object collision space holds says what it is, and what reaches an owner through a
// query checks it: a bullet whose script asks for the objects' masks is not taken for an object
// by a moving platform, and an object is not taken for an attacker by the hit pass.

#include "engines/vell/bullet/tests/BulletFixture.h"
#include "engines/vell/collision/CollMap.h"
#include "engines/vell/collision/SpaceItem.h"

namespace {

using fieldtest::BulletTest;
using fieldtest::sphereModel;

constexpr const char* kOwnerFloor = "grid 0 0 8 8 0 4\nroom 0 0 8 8 0 5\nbounds 0 -4 0 8 12 8\n";

class SpaceOwnerTest : public BulletTest {
 protected:
  void SetUp() override {
    modelfile::Material top;
    fieldtest::addSquare(top, -1, -1, 1, 1, 0, false);
    fieldtest::addSquare(top, -1, -1, 1, 1, -1, true);
    fieldtest::addWall(top, 1, -1, 1, -1, 0);
    pack.Add("field/object/crate/lift.dgo", fieldtest::modelOf(top));
    pack.Add("field/bullet/ball.dgo", sphereModel({4}, {{"normal", 600}}));
    pack.Add("field/object/crate/target.dgo", sphereModel({3}, {{"default", 600}}));
    start(kOwnerFloor);
  }

  vell::Object* platform(const FixedVec3& at) {
    vell::Object* p = create("p", at);
    p->loadCollMap(u"lift");
    EXPECT_NE(p->collMap, nullptr);
    vell::collMapSetEnable(*engine->map(), *p->collMap, true);
    return p;
  }
};

TEST_F(SpaceOwnerTest, EveryEntrySaysWhatOwnsIt) {
  vell::Object* o = create("o", {2048, 0, 2048});
  ASSERT_TRUE(launch(motion(type(1, u"ball"), {moving(u"0")}), {6, 0.5f, 6}, 1));
  engine->update();
  ASSERT_EQ(live().size(), 1u);
  vell::Bullet* b = live()[0];
  EXPECT_EQ(vell::objectOf(o->entry), o);
  EXPECT_EQ(vell::attackOf(o->entry), nullptr);
  EXPECT_EQ(vell::attackOf(b->item), static_cast<vell::Attack*>(b));
  EXPECT_EQ(vell::objectOf(b->item), nullptr);
  EXPECT_EQ(vell::objectOf(vell::SpaceItem{}), nullptr);
  EXPECT_EQ(vell::attackOf(vell::SpaceItem{}), nullptr);
}

// A bullet in the box of a platform that rises, moves sideways and comes down, with a rider on
// the platform. Under the objects' masks the platform would move the bullet's memory as an
// object's (the sanitizers catch the reads past the bullet's block).
TEST_F(SpaceOwnerTest, APlatformMovesOnlyObjectsWhateverMaskABulletAsksFor) {
  const struct {
    const char* name;
    int32_t mask;    // the launch's collAttackMask
    bool forced;     // the item is filed under the objects' masks behind the manager's back
    uint32_t filed;  // the mask the bullet's item has after its first frame
  } cases[] = {
      {"both object masks", 0x3000000, false, 0},
      {"on land and a target bit", 0x1000001, false, 1},
      {"in air and a target bit", 0x2000004, false, 4},
      {"filed under both by hand", 0x0000001, true, 0x3000001},
  };
  for (const auto& c : cases) {
    startWithMap(kOwnerFloor);
    bullets = engine->bullets();
    vell::Object* p = platform({4096, 1024, 4096});
    vell::Object* rider = create("rider", {4096 - 256, 1024, 4096});
    ASSERT_NE(rider->landTriangle, nullptr) << c.name;
    vell::BulletMotion* m = motion(type(1, u"ball"), {moving(u"0")});
    ASSERT_TRUE(launch(m, {4.0f, 1.25f, 4.25f}, c.mask)) << c.name;
    engine->update();
    ASSERT_EQ(live().size(), 1u) << c.name;
    vell::Bullet& b = *live()[0];
    if (c.forced) engine->space().setMask(c.filed, &b.item);
    EXPECT_EQ(b.item.link.mask, c.filed) << c.name;
    const LVec3 where = b.worldPosition;
    // The bullet's spheres are filed where its model puts them; before each update (the objects
    // move before the bullets re-file) it is filed anew on the platform's edge, where every move
    // below meets it, under the mask it has.
    auto fileOnThePlatform = [&] {
      if (b.item.link.mask == 0) return;
      const FixedVec3& at = p->position;
      engine->space().insert({at.x + 640, at.y - 256, at.z - 256},
                             {at.x + 1152, at.y + 256, at.z + 256}, &b.item);
    };

    const struct {
      vell::MoveRequest request;
      int frames;
    } moves[] = {
        {{0, 256, 0, 0}, 4},     // up 1 unit
        {{0, 0, 128, 1608}, 4},  // sideways (+x) half a unit
        {{0, -256, 0, 0}, 4},    // down again
    };
    for (const auto& move : moves) {
      for (int f = 0; f < move.frames; ++f) {
        p->moveMode = vell::kMoveMap;
        p->request = move.request;
        fileOnThePlatform();
        engine->update();
        EXPECT_EQ(rider->position.y, p->position.y) << c.name;
      }
    }
    EXPECT_EQ(p->position.y, 1024) << c.name;
    EXPECT_NEAR(p->position.x, 4096 + 512, 8) << c.name;
    EXPECT_NEAR(rider->position.x - p->position.x, -256, 8) << c.name << ": carried along";
    ASSERT_EQ(live().size(), 1u) << c.name;
    EXPECT_EQ(b.worldPosition.x, where.x) << c.name << ": the bullet was not moved";
    EXPECT_EQ(b.worldPosition.y, where.y) << c.name;
  }
}

// A damage record whose mask shares a bit with the objects' finds the other object's entry; it
// is no attacker and gives no notice, while a bullet in the same place does.
TEST_F(SpaceOwnerTest, TheHitPassTakesOnlyAttacksForAttackers) {
  vell::Object* target = create("target", {4096, 0, 4096});
  vell::ObjectGeometry* g = target->loadGeometry(u"target");
  ASSERT_NE(g, nullptr);
  target->setCurrentAnimation(vell::Object::getAnimation(*g, u"default"));
  vell::Object* other = create("other", {4096, 0, 4096 + 256});
  ASSERT_NE(other->landTriangle, nullptr);
  target->damage[0].mask = vell::kSpaceMaskOnLand | 1;
  auto notices = [&] {
    const ScriptObject& n = target->damage[0].notices;
    return n.getVm() == nullptr || n.isNull() ? 0 : n.getSize();
  };
  engine->update();
  engine->update();
  EXPECT_EQ(notices(), 0);
  ASSERT_TRUE(launch(motion(type(1, u"ball"), {moving(u"0")}), {4, 0, 4}, 1));
  engine->update();
  EXPECT_EQ(notices(), 1);
}

}  // namespace
