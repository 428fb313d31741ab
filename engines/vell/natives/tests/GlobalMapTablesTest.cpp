// The global and map tables as the field engine's root and map scripts use them: the fixture
// game's root script runs script texts one frame at a time ("steps"), the room's map script
// likewise ("mapSteps"), and the tests read what they printed, what they reported and what
// changed in the System, the engine and the map.

#include "engines/vell/Engine.h"
#include "engines/vell/EngineSetup.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/tests/FieldHost.h"
#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/file/ombFileModule.h"
#include "foundation/omb/ombCore.h"
#include "foundation/startup/Dmath.h"
#include "host/system/System.h"
#include "net/controller/Controller.h"
#include "script/ScriptManager.h"
#include "script/ScriptValueSerial.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"
#include "testsupport/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::u16;
using testsupport::u8;

// A pad whose one pressed button is `pressed`.
struct FakePad {
  // The index of the one button reported as held: value() gives 1.0 for it and 0.0 for each other
  // index, so {0} holds button 0 and {1} holds button 1.
  uint32_t pressed = 0;

  InputSource source() {
    InputSource s;
    s.context = this;
    s.poll = [](void*) {};
    // Four buttons, so the controllers' button flags the controller test checks cover indices 0 to
    // 3.
    s.count = [](void*) -> uint32_t { return 4; };
    s.flag = [](void*, uint32_t) -> int32_t { return 0; };
    s.value = [](void* c, uint32_t i) -> float {
      return i == static_cast<FakePad*>(c)->pressed ? 1.0f : 0.0f;
    };
    return s;
  }
};

class GlobalMapTablesTest : public ::testing::Test {
 protected:
  GlobalMapTablesTest() {
    // The math tables and the "vell" registration are in place before any test starts an engine.
    // The destructor undoes the registration and releases the engine before the host, which owns
    // the System and the pack, is destroyed.
    DmathEnsureTables();
    engineRegister(vell::engineRegistration());
  }
  ~GlobalMapTablesTest() override {
    engineUnregister(u"vell");
    engine.reset();
  }

  // The fixture game's engine, its root script running `steps` one in each frame (and the
  // room map's script `mapSteps`, once a step has reset the map).
  void start(const std::vector<std::string>& steps, const std::vector<std::string>& mapSteps = {}) {
    EngineStart s;
    s.directory = u"Field";
    // A separate VM only builds the arguments table. serializeScriptValue turns it into bytes in
    // s.args, so the engine gets bytes rather than objects of this VM, which is gone when start
    // returns.
    ScriptManager caller;
    const HSQUIRRELVM vm = caller.vm.vm;
    const auto texts = [vm](const std::vector<std::string>& lines) {
      // One string slot per text, in order; the root script runs one entry per frame.
      ScriptObject list = ScriptObject::newArray(vm, int32_t(lines.size()));
      for (size_t i = 0; i < lines.size(); ++i) {
        list.setSlotByIndex(int32_t(i),
                            ScriptObject::newString(u16(lines[i]).c_str(), vm).getObject());
      }
      return list;
    };
    const ScriptObject args = ScriptObject::newTable(vm);
    args.setSlot(u"scenario", ScriptObject::newString(u"steps", vm).getObject());
    args.setSlot(u"steps", texts(steps).getObject());
    // mapSteps is left out of the table when empty, so a test without map steps passes no such
    // slot.
    if (!mapSteps.empty()) args.setSlot(u"mapSteps", texts(mapSteps).getObject());
    s.args = serializeScriptValue(caller.vm, args);
    // createEngine returns the base engine type. The cast gives null for any other engine, and the
    // ASSERT ends the test there.
    engine.reset(dynamic_cast<vell::Engine*>(vell::createEngine(system, s)));
    ASSERT_NE(engine, nullptr);
    // Resources are set up before any frame. The log is cleared so errors() sees only what the
    // frames report.
    engine->setupResources();
    LogCapture::messages().clear();
  }

  // The root script's lines (without the other scripts').
  static std::vector<std::string> lines() {
    // Lines starting with "camera " or "second " come from other scripts and are dropped; lines of
    // the map script are kept.
    return fieldtest::printedLines({"camera ", "second "});
  }
  static std::vector<std::string> errors() { return fieldtest::errorLines(); }
  void frames(int n) {
    // One update per frame; each frame runs the next step of the root script.
    for (int i = 0; i < n; ++i) engine->update();
  }

  fieldtest::FieldHost host;
  PackScope& pack = host.pack;
  System& system = host.system;
  std::unique_ptr<vell::Engine> engine;
};

TEST_F(GlobalMapTablesTest, TheHostsParametersAndQueries) {
  start({
      "globalSetIntegerParameterCount(3); globalSetIntegerParameterValue(1, 5);"
      "globalSetIntegerParameterFlag(1, 8); globalUnsetIntegerParameterFlag(1, 1);"
      "globalSetIntegerParameterValue(7, 1);"
      "return globalGetIntegerParameterCount() + \" \" + globalGetIntegerParameterValue(1) +"
      "  \" \" + globalGetIntegerParameterValue(7);",
      "globalSetStringParameterCount(2); globalSetStringParameterValue(1, \"name\");"
      "return globalGetStringParameterValue(1) + \"|\" + globalGetStringParameterValue(0) + \"|\" +"
      "  globalGetStringParameterValue(2);",
      "local s = globalGetScreenSize();"
      "return s.width + \" \" + s.height + \" \" + globalIsDebugBuild() + \" \" + "
      "globalIsDadEvoz() +"
      "  \" \" + globalGetDadEvozCount() + \" \" + globalGetDadEvozId() + \" \" +"
      "  globalIsDadEvozReady() + \" \" + globalGetGameVersion();",
      // Nothing counted yet in the engine's first second.
      "local f = systemGetFps(); return f.len() + \" \" + f[0] + \" \" + f[1];",
  });
  // Four steps, four frames. Integer 1 is 5; setting flag 8 makes 13 and clearing flag 1 makes 12.
  // Index 7 lies past the count of 3, so setting it changes nothing and reading it gives 0. String
  // 0 was never set and string 2 is out of range, so both read empty.
  frames(4);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"3 12 0", "name||", "0 0 false false 1 -1 true 0", "2 0 0"}));
  ASSERT_EQ(system.parameters().integers.size(), 3u);
  EXPECT_EQ(system.parameters().integers[1], 12);
  EXPECT_EQ(system.parameters().strings[1], u"name");
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(GlobalMapTablesTest, ControllersReadTheDevicesThatExist) {
  // Device 0 holds button 0 and device 2 holds button 1; devices 1 and 3 get no tracker.
  FakePad first{0}, third{1};
  ASSERT_TRUE(system.trackerHolder(0)->create(first.source(), 10, 10));
  ASSERT_TRUE(system.trackerHolder(2)->create(third.source(), 10, 10));
  start({
      "return systemIsInputDeviceExist(0) + \" \" + systemIsInputDeviceExist(1) + \" \" +"
      "  systemIsInputDeviceExist(2) + \" \" + systemIsInputDeviceExist(-5) + \" \" +"
      "  systemIsInputDeviceExist(6);",
      // Negative slots and devices count as 0.
      "systemSetControllerInputDevice(-1, -1); systemSetControllerInputDevice(3, 2);"
      // Outside the four slots or devices, or a device without a tracker: nothing.
      "systemSetControllerInputDevice(1, 7); systemSetControllerInputDevice(2, 1);"
      "systemSetControllerInputDevice(4, 0);",
  });
  frames(3);
  EXPECT_EQ(lines(), std::vector<std::string>{"true false true true false"});
  // Slot 0 took device 0 through the negative pair, and slot 3 took device 2. Slots 1 and 2 keep
  // their base controllers, and 99 matches none of the four buttons, so no button reads held for
  // them.
  const struct {
    uint32_t slot;
    int32_t type;
    uint32_t held;
  } cases[] = {
      {0, Controller::kTypeInput, 0},
      {1, Controller::kTypeBase, 99},
      {2, Controller::kTypeBase, 99},
      {3, Controller::kTypeInput, 1},
  };
  for (const auto& c : cases) {
    const Controller* controller = engine->controller(c.slot);
    ASSERT_NE(controller, nullptr) << c.slot;
    EXPECT_EQ(controller->getType(), c.type) << c.slot;
    // Only the button held on the bound pad is set in the controller's button flags.
    for (uint32_t b = 0; b < 4; ++b) {
      EXPECT_EQ(controller->flags()[Controller::kButtons + b] != 0, b == c.held)
          << "slot " << c.slot << " button " << b;
    }
  }
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(GlobalMapTablesTest, SpriteImagesComeFromTheBaseDirectory) {
  // The image does not exist: the native still returns a handle, 0 here, and logs the path
  // resolved against the base directory.
  start({"return spriteImageLoadBase(\"pic/missing.png\");"});
  frames(1);
  EXPECT_EQ(lines(), std::vector<std::string>{"0"});
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().back(),
            "Error: [vell::`anonymous-namespace'::spriteImageLoadBase] "
            "スプライトイメージの読み込みに失敗しました(field/pic/missing.png)");
}

TEST_F(GlobalMapTablesTest, TheNextFieldEngineGetsItsDirectoryAndArguments) {
  const struct {
    const char* table;
    bool hasArgs;
  } cases[] = {
      {"{dir = \"field\"}", false},
      {"{dir = \"field\", args = {scenario = \"bases\"}}", true},
  };
  // Each case starts a fresh engine. The table's dir becomes the next engine's base directory with
  // a trailing slash, and its args arrive as a table, or as null when the table has no args.
  for (const auto& c : cases) {
    start({std::string("globalPrepareNextVellEngine(") + c.table + ");"});
    frames(1);
    auto* next = dynamic_cast<vell::Engine*>(system.nextEngine());
    ASSERT_NE(next, nullptr) << c.table;
    // Set up as start does for the current engine, before its base directory and root arguments
    // are read.
    next->setupResources();
    EXPECT_EQ(std::u16string(next->baseDirectory()), u"field/") << c.table;
    const ScriptObject args = next->rootBase()->getArgs();
    EXPECT_EQ(args.getType(), c.hasArgs ? OT_TABLE : OT_NULL) << c.table;
    if (c.hasArgs) {
      EXPECT_EQ(std::u16string(args.getStringSlot(u"scenario")), u"bases");
    }
    // The current engine runs on until its script asks to exit.
    EXPECT_FALSE(engine->quitRequested());
  }
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(GlobalMapTablesTest, TheMapScriptSetsLightBackgroundEventsAndShow) {
  // The room's model: any model with the animation "start"; the test does not draw.
  pack.Add("field/map/room/room.dgo",
           modelfile::scrambled(modelfile::write(modelfile::untexturedModel("start"))));
  // The root script resets the map in its first frame and idles for the next three. The map
  // script's steps run one per frame from that same first frame, so the lighting is in place after
  // one frame.
  start({"systemResetMap(\"room\", \"room\");", "", "", ""},
        {"mapSetLightPos(1, 2, 3); mapSetLightColor(0.5, 0.25, 1); mapSetLightAmbient(0.1, 0.2, "
         "0.3);",
         // The colour stays stored while the background is not cleared.
         "mapSetBackColor(1, 0, 0); mapSetBackDisable();"
         "mapSetEventEnable(1, false); mapSetEventEnable(0, false); mapSetEventEnable(0, true);"
         "mapUpdateCache();"
         "return mapGetEvent(1).no + \" \" + (mapGetEvent(2) == null) + \" \" + (mapGetEvent(-1) "
         "== null);",
         "mapSetShow(false);"});
  frames(1);
  const vell::Map* map = engine->map();
  ASSERT_NE(map, nullptr);
  // Each script call gives three components; lightColor's fourth ends up 0 and ambientColor's ends
  // up 1.
  EXPECT_EQ(map->lightDirection[2], 3.0f);
  EXPECT_EQ(map->lightColor[1], 0.25f);
  EXPECT_EQ(map->lightColor[3], 0.0f);
  EXPECT_EQ(map->ambientColor[2], 0.3f);
  EXPECT_EQ(map->ambientColor[3], 1.0f);
  frames(1);
  // The second map step keeps the back colour while the clear flag is off. Bit 0 of an event's
  // flags is set for the disabled event 1 and clear for event 0, which was enabled again. The map
  // is not hidden yet.
  EXPECT_EQ(map->backColor[0], 1.0f);
  EXPECT_EQ(map->flags & vell::kMapBackColor, 0u);
  EXPECT_EQ(map->events()[0].flags & 1u, 0u);
  EXPECT_EQ(map->events()[1].flags & 1u, 1u);
  EXPECT_EQ(map->flags & vell::kMapHidden, 0u);
  frames(1);
  // The third map step hides the map.
  EXPECT_EQ(map->flags & vell::kMapHidden, vell::kMapHidden);
  const std::vector<std::string> l = lines();
  // The map script's return is printed with the prefix "map ": event 1's no is 13, and events 2
  // and -1 give null.
  EXPECT_NE(std::find(l.begin(), l.end(), "map 13 true true"), l.end());
  EXPECT_TRUE(errors().empty()) << errors().front();
}

}  // namespace
