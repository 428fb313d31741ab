// The event writer's descriptions (tools/eventwrite) loaded and played as the games do: an
// effect event starts its effect at the part it names, with its trail following two more parts,
// a sound event plays from the group and at the part it names, and event lines that cannot be
// read name their line and fault.

#include "tools/eventwrite/EventWriter.h"

#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A bullet as the showcase's are: a square, and three specks on parts of their own, keyed in
// "normal" to its core and to the two ends of its trail.
const char* const kShot =
    "square -0.15 -0.15 0.15 0.15 0.5\n"
    "part core\nsquare -0.01 -0.01 0.01 0.01 0\n"
    "part left\nsquare -0.01 -0.01 0.01 0.01 0\n"
    "part right\nsquare -0.01 -0.01 0.01 0.01 0\n"
    "anim normal 200 200\n"
    "key normal core 0 0 0.5 0\n"
    "key normal left 0 -0.14 0.5 0\n"
    "key normal right 0 0.14 0.5 0\n";

class EventWriterTest : public ::testing::Test {
 protected:
  void Start(const std::string& events) {
    effects.system = l3dNewObject<L3D_EFFECT_DATA>();
    inst = objtest::instance(loadModel(eventwrite::modelFromDescription(kShot + events)), &effects);
    inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
    inst->ResetAnimFrame();
    for (const auto& p : items(inst->parts)) parts.push_back(p.Get());
  }
  const float* rootOf(size_t part) const { return parts.at(part)->root.position; }

  RecordingEffects effects;
  dbtl::rcptr<L3DObjectInstance> inst;
  std::vector<L3DPartInstance*> parts;  // body, core, left, right
};

// The effect starts where its part is (no offset of its own), from the system effect data,
// follows the part and lives until the animation is set again; its trail's ends are the roots
// of the two parts named after it, which stand on either side of the bullet's path.
TEST_F(EventWriterTest, AnEffectFollowsItsPartWithItsTrailBetweenTwoMore) {
  Start("effect normal 0 3 core left right\n");
  inst->ForwardAnimFrame();
  ASSERT_EQ(effects.plays.size(), 1u);
  const L3DEffectPlayRequest& play = effects.plays[0];
  EXPECT_EQ(play.number, 3u);
  EXPECT_EQ(play.data.Get(), effects.system.Get());
  EXPECT_EQ(play.key, inst.Get());
  EXPECT_EQ(play.life, 0xFFFFFFFFu);
  EXPECT_EQ(play.position.x, 0.0f);
  EXPECT_EQ(play.position.y, 0.0f);
  EXPECT_EQ(play.position.z, 0.0f);
  EXPECT_EQ(play.attach, rootOf(1));
  EXPECT_EQ(play.trailA, rootOf(2));
  EXPECT_EQ(play.trailB, rootOf(3));
  EXPECT_FLOAT_EQ(play.trailA[0], -0.14f);
  EXPECT_FLOAT_EQ(play.trailB[0], 0.14f);
  EXPECT_FLOAT_EQ(play.trailA[1], 0.5f);
  // Frame 0's event runs once.
  effects.plays.clear();
  inst->ForwardAnimFrame();
  EXPECT_TRUE(effects.plays.empty());
}

// An effect without trail parts has none; a life after the trail parts bounds it; an event
// runs at its own frame.
TEST_F(EventWriterTest, AnEffectRunsAtItsFrameWithTheLifeGiven) {
  Start("effect normal 2 1 core\neffect normal 4 2 core left right 30\n");
  std::vector<std::pair<int, uint32_t>> played;  // (forward, effect number)
  for (int forward = 0; forward < 6; ++forward) {
    effects.plays.clear();
    inst->ForwardAnimFrame();
    for (const auto& p : effects.plays) {
      played.push_back({forward, p.number});
      if (p.number == 1) {
        EXPECT_EQ(p.trailA, nullptr);
        EXPECT_EQ(p.trailB, nullptr);
        EXPECT_EQ(p.life, 0xFFFFFFFFu);
      } else {
        EXPECT_EQ(p.life, 30u);
      }
    }
  }
  EXPECT_EQ(played, (std::vector<std::pair<int, uint32_t>>{{2, 1}, {4, 2}}));
}

// A sound event keeps its group's place in the list and its number, and sounds at its part (or
// at the model's own place without one).
TEST_F(EventWriterTest, ASoundPlaysFromItsGroupAtItsPart) {
  Start("sound normal 0 1 5 core\nsound normal 1 0 2\n");
  std::vector<const L3D_OBJINST_EVENT*> sounds;
  for (const L3D_OBJINST_EVENTSET* set : inst->eventSets) {
    for (const L3D_OBJINST_EVENT& e : set->events) {
      if (e.kind == 1) sounds.push_back(&e);
    }
  }
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0]->frame, 0);
  EXPECT_EQ(sounds[0]->groupIndex, 1);
  EXPECT_EQ(sounds[0]->soundNumber, 5u);
  EXPECT_EQ(sounds[0]->attach, rootOf(1));
  EXPECT_EQ(sounds[1]->frame, 1);
  EXPECT_EQ(sounds[1]->groupIndex, 0);
  EXPECT_EQ(sounds[1]->soundNumber, 2u);
  EXPECT_EQ(sounds[1]->attach, inst->transform.position);
}

TEST(EventWriter, LinesThatCannotBeReadNameTheirLineAndFault) {
  struct Case {
    const char* line;
    const char* fault;
  };
  const Case cases[] = {
      {"effect walk 0 0 core", "no animation walk"},
      {"effect normal 0 0 head", "no part head"},
      {"effect normal 201 0 core", "past the animation's end"},
      {"effect normal 0 0 core left", "a trail needs two parts"},
      {"effect normal 0 0 core left right 30 40", "more values"},
      {"effect normal 0 -1 core", "bad effect number"},
      {"sound normal 0 1", "a number is missing"},
      {"sound normal 0 0.5 1", "bad group"},
  };
  for (const Case& c : cases) {
    // The description's lines come first: the event line is the one after them.
    const std::string text = std::string(kShot) + c.line + "\n";
    int lines = 0;
    for (const char* p = kShot; *p != 0; ++p) lines += *p == '\n';
    try {
      eventwrite::modelFromDescription(text);
      ADD_FAILURE() << c.line << ": no error";
    } catch (const modelwrite::DescriptionError& e) {
      EXPECT_EQ(e.line, lines + 1) << c.line;
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos)
          << c.line << ": " << e.what();
    }
  }
}

}  // namespace
