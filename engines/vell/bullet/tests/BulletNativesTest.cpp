// The bullet natives from an object's script (the fixture game's gunner): bulletAdd's defaults,
// the motion definition read from its script tables, and handles that are stale, of another
// kind or made up.

#include "engines/vell/bullet/BulletManager.h"
#include "engines/vell/bullet/tests/BulletFixture.h"

#include <algorithm>
#include <string>

namespace {

using fieldtest::BulletTest;

// Floor text that SetUp builds the fixture map from; the stale-handle test builds the same text
// again after resetMap, so both maps match.
constexpr const char* kNativesFloor = "grid 0 0 8 8 0 4\nbounds 0 -4 0 8 8 8\n";

class BulletNativesTest : public BulletTest {
 protected:
  void SetUp() override { start(kNativesFloor); }

  // A table with the scenario string, passed to the created gunner as its arguments; tests add
  // further slots to it before creating the gunner.
  ScriptObject arguments(const char16_t* scenario) {
    const HSQUIRRELVM vm = engine->scriptManager()->vm.vm;
    ScriptObject args = ScriptObject::newTable(vm);
    args.setSlot(u"scenario", ScriptObject::newString(scenario, vm).getObject());
    return args;
  }

  // The default position, in fixed units of 1024 per world unit, puts the gunner at world (2, 0,
  // 3). The created object is taken from the tail of the live list, so this relies on create
  // appending there.
  vell::Object* gunner(const ScriptObject& args, const FixedVec3& at = {2048, 0, 3072}) {
    vell::CreateRecord record;
    record.position = at;
    engine->objects()->create(u"gunner", u"gunner", record, args);
    return static_cast<vell::Object*>(
        ombListElement(&engine->objects()->live(), engine->objects()->live().head.prev));
  }

  // Exact match against any printed line, in any position.
  static bool printedLine(const std::string& line) {
    const std::vector<std::string> lines = printed();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// Both cases share one fixture. removeAll before and after each case keeps live() down to this
// case's bullet, and clearing the log keeps printedLine and errors to this case.
TEST_F(BulletNativesTest, BulletAddWithAnEmptyTableLaunchesFromTheCallingObject) {
  const struct {
    const char* name;
    bool ownerTrack;
  } cases[] = {{"empty table", false}, {"ownerTrack", true}};
  for (const auto& c : cases) {
    bullets->removeAll(vell::RemoveNotify::No);
    ScriptObject args = arguments(u"add");
    ScriptObject params = ScriptObject::newTable(engine->scriptManager()->vm.vm);
    if (c.ownerTrack) {
      params.setSlot(u"ownerTrack",
                     ScriptObject::newBool(engine->scriptManager()->vm.vm, true).getObject());
    }
    args.setSlot(u"params", params.getObject());
    LogCapture::messages().clear();
    vell::Object* g = gunner(args);
    engine->update();
    EXPECT_TRUE(printedLine("gunner add true")) << c.name;
    ASSERT_EQ(live().size(), 1u) << c.name;
    const vell::Bullet& b = *live()[0];
    EXPECT_EQ(b.owner, g) << c.name;
    // The bullet's owner link is the gunner's only reference.
    EXPECT_EQ(g->references, 1u) << c.name;
    // Placed at the owner (position 0 relative to it), facing as it does.
    EXPECT_FLOAT_EQ(b.worldPosition.x, 2.0f) << c.name;
    EXPECT_FLOAT_EQ(b.worldPosition.y, 0.0f) << c.name;
    EXPECT_FLOAT_EQ(b.worldPosition.z, 3.0f) << c.name;
    EXPECT_FLOAT_EQ(b.worldRotation.w, 1.0f) << c.name;
    // Life 7 comes from the motion, because the table gives no timeout.
    EXPECT_EQ(b.life, 7) << c.name << ": no timeout given, the motion's";
    EXPECT_FLOAT_EQ(b.state.lockonBias, 1.0f) << c.name;
    EXPECT_EQ(b.target, nullptr) << c.name;
    EXPECT_EQ(b.collAttackMask, 0) << c.name;
    EXPECT_EQ((b.bulletFlags & vell::kBulletTracksOwner) != 0, c.ownerTrack) << c.name;
    if (c.ownerTrack) {
      // The default track rotation limit applies when the table sets only ownerTrack.
      EXPECT_EQ(b.trackRotLimit, 6434) << c.name;
    } else {
      // Relative to the owner once: the bullet keeps its own pose.
      EXPECT_FLOAT_EQ(b.state.position.x, 2.0f) << c.name;
    }
    EXPECT_TRUE(errors().empty()) << c.name;
    // The gunner exits and the engine updates, so the next case starts with no objects or bullets
    // left from this one.
    engine->objects()->exit(*g);
    bullets->removeAll(vell::RemoveNotify::No);
    engine->update();
  }
}

// The gunner prints a motion handle; the test looks it up by kind and checks the events and binds
// read from its tables.
TEST_F(BulletNativesTest, AMotionIsReadFromItsKeyFramesAndBinds) {
  gunner(arguments(u"define"));
  engine->update();
  int32_t id = 0;
  for (const std::string& line : printed()) {
    // substr(14) skips the prefix "gunner motion "; if several such lines appear, the last one
    // wins.
    if (line.rfind("gunner motion ", 0) == 0) id = std::stoi(line.substr(14));
  }
  const auto* motion = static_cast<const vell::BulletMotion*>(
      scriptHandles().find(id, vell::kBulletMotionHandleKind));
  ASSERT_NE(motion, nullptr);
  const struct {
    int32_t frame;
    vell::MotionEventKind kind;
  } expected[] = {
      {0, vell::MotionEventKind::Move},
      {0, vell::MotionEventKind::Rot},
      {0, vell::MotionEventKind::GenRand},
      {3, vell::MotionEventKind::Rot},
  };
  // Events come out in frame order, and within a frame in kind order.
  ASSERT_EQ(motion->events.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(motion->events[i].frame, expected[i].frame) << i;
    EXPECT_EQ(motion->events[i].kind, expected[i].kind) << i;
  }
  EXPECT_EQ(motion->events[0].speed, 2048);
  // One whole group of six elements; the second group lacks its seventh element.
  const vell::MotionEvent& gen = motion->events[2];
  ASSERT_EQ(gen.binds.size(), 1u);
  EXPECT_NE(gen.binds[0].motion, 0);
  // The bind keeps only the angle flag, so timeout stays -1 below.
  EXPECT_EQ(gen.binds[0].flags, vell::kBindAngle);
  EXPECT_EQ(gen.binds[0].trackRotLimit, 1608);
  EXPECT_FLOAT_EQ(gen.binds[0].positionBase.z, 3.0f);
  EXPECT_EQ(gen.binds[0].timeout, -1);
  EXPECT_TRUE(errors().empty());
}

TEST_F(BulletNativesTest, HandlesOfAReleasedMapAnotherKindOrMadeUpAreScriptErrors) {
  // Handles created on the first map go stale once resetMap releases that map. The ids are kept as
  // integers, because the objects themselves may no longer be valid.
  vell::BulletType* oldType = type(1);
  vell::BulletMotion* oldMotion = motion(oldType, {moving(u"0")});
  vell::DynamicDefinition* oldDynamic = bullets->defineDynamic(0, 0, ScriptObject());
  const int32_t typeId = oldType->handle, motionId = oldMotion->handle,
                dynamicId = oldDynamic->handle;
  engine->resetMap(u"room", u"room");
  engine->map()->build(mapwrite::mapFromDescription(kNativesFloor), &engine->space());
  // The manager pointer is fetched again, since the reset map brings its own.
  bullets = engine->bullets();
  // A live motion handle where a type is asked for.
  vell::BulletMotion* current = motion(type(1), {moving(u"0")});
  ScriptObject args = arguments(u"stale");
  args.setIntegerSlot(u"type", typeId);
  args.setIntegerSlot(u"motion", motionId);
  args.setIntegerSlot(u"dynamic", dynamicId);
  args.setIntegerSlot(u"current", current->handle);
  LogCapture::messages().clear();
  vell::Object* g = gunner(args);
  engine->update();
  EXPECT_TRUE(printedLine("gunner add false"));
  EXPECT_TRUE(printedLine("gunner done"));
  // The errors must appear in this order, one per bad handle. 12345 names no handle at all.
  const std::vector<std::string> expected = {
      "[] Script Error: invalid bullet type handle(" + std::to_string(typeId) + ")",
      "[] Script Error: invalid bullet motion handle(" + std::to_string(motionId) + ")",
      "[] Script Error: invalid bullet type handle(" + std::to_string(current->handle) + ")",
      "[] Script Error: invalid dynamic attack handle(" + std::to_string(dynamicId) + ")",
      "[] Script Error: invalid bullet motion handle(12345)",
  };
  EXPECT_EQ(errors(), expected);
  EXPECT_TRUE(live().empty());
  // The rejected dynamic handle leaves the gunner with no dynamic attack.
  EXPECT_EQ(g->dynamicAttack, nullptr);
}

}  // namespace
