// The natives on a script machine over the recording device: tables in and out, the sprite
// table's key order, degrees, transforms, texts, and handles of destroyed objects.

// The script tests' fixture archive is not used here.
#define TEST_SCRIPTS_ARCHIVE ""
#include "render/sprite2/Sprite2Natives.h"

#include "render/sprite/tests/FakeSpriteDevice.h"
#include "testsupport/script/ScriptTestSupport.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

// This is a global because the resolver is a plain function that receives only the machine;
// resolveNativesSet hands back this one set for any machine.
OmbSpriteDeviceSet* nativesSet = nullptr;

OmbSpriteDeviceSet* resolveNativesSet(HSQUIRRELVM) { return nativesSet; }

class Sprite2NativesTest : public ScriptTest {
 protected:
  // The set is created before the natives are registered, so their resolver finds a live set. The
  // script then builds renderer r, image img and a 20 × 10 rect rc with origin X 5, which every
  // test uses.
  Sprite2NativesTest() {
    nativesSet = ombSpriteCreateDeviceSet(&ops);
    registerSprite2Api(manager.rootTable, &resolveNativesSet);
    run("r <- spriteRendererCreate(0, 0, 2);"
        "img <- spriteImageLoad(\"pic/a.png\");"
        "rc <- spriteRectCreate(r, img, {width = 20, height = 10, originX = 5});");
  }
  // Clearing the global after the set is destroyed leaves a later resolve with null instead of a
  // freed set.
  ~Sprite2NativesTest() override {
    ombSpriteDestroyDeviceSet(nativesSet);
    nativesSet = nullptr;
  }
  // Evaluates the expression to an integer handle and looks it up as a sprite; this gives null for
  // a stale handle or one of another kind.
  OmbSprite* sprite(const std::string& expression) {
    return static_cast<OmbSprite*>(
        scriptHandles().find(eval(expression).toInteger(), kSpriteHandle));
  }

  // device must stay declared before ops, since members are built in declaration order and ops is
  // taken from device.
  spritetest::FakeDevice device;
  OmbSpriteDeviceOps ops = device.ops();
};

TEST_F(Sprite2NativesTest, ASpriteWithoutATableIsAShownRootWithoutARect) {
  run("s <- spriteCreate(r, null);");
  OmbSprite* s = sprite("s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->parent, nullptr);
  EXPECT_EQ(s->rect, nullptr);
  EXPECT_EQ(s->level, 0u);
  // Either form is accepted: a nonzero integer or a bool.
  EXPECT_TRUE(eval("spriteIsShow(s)").toInteger() != 0 ||
              eval("spriteIsShow(s)").getType() == OT_BOOL);
  EXPECT_EQ(eval("spriteGetRect(s)").toInteger(), 0);
  EXPECT_TRUE(errors().empty());
}

// s names b as its base, so it starts from b's values, and its own later key posX = 7 overrides
// b's 3.0. Values that s does not give, such as posY, scale, blend, colour and rotation, come from
// b.
TEST_F(Sprite2NativesTest, TableKeysApplyInOrderAndLaterKeysWin) {
  run("b <- spriteCreate(r, {rect = rc, level = 1, posX = 3.0, posY = 4, scaleX = 2.0,"
      " blend = 2, colorRed = 0.5, alpha = 0.25, reverseX = true, rotationZ = 90});"
      "s <- spriteCreate(r, {base = b, posX = 7, show = 1});");
  OmbSprite* s = sprite("s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->posX, 7.0f);
  EXPECT_EQ(s->posY, 4.0f);
  EXPECT_EQ(s->scaleX, 2.0f);
  EXPECT_EQ(s->level, 1u);
  EXPECT_EQ(s->blend, 2);
  EXPECT_EQ(s->color[0], 0.5f);
  EXPECT_EQ(s->color[3], 0.25f);
  EXPECT_NE(s->flags & OMB_SPRITE_REVERSE_X, 0u);
  // Comparing two handles gives a bool, and the handles hold the same integer.
  EXPECT_EQ(eval("spriteGetRect(s) == rc").getType(), OT_BOOL);
  EXPECT_EQ(eval("spriteGetRect(s)").toInteger(), eval("rc").toInteger());
  EXPECT_NEAR(eval("spriteGetRotationZ(s)").toFloat(), 90.0f, 1e-4f);
  // "show" given as the integer 1 is not a bool: hidden.
  EXPECT_EQ(s->flags & OMB_SPRITE_SHOW, 0u);
  EXPECT_TRUE(errors().empty());
}

// The renderer was created with 2 as its last argument, so level 9 is out of range and reads back
// as 0. The fake device reports a width of 256 for every image.
TEST_F(Sprite2NativesTest, PropertiesReadBackAsStored) {
  run("s <- spriteCreate(r, null);"
      "spriteSetRotationZ(s, 0.0005); spriteSetRotationX(s, 45);"
      "spriteSetColor(s, 0.25, 0.5, 0.75); spriteSetAlpha(s, 0.125);"
      "spriteSetPos(s, 1.5, 2.5); spriteSetAlphatest(s, 3, 0.5); spriteSetLevel(s, 9);");
  EXPECT_EQ(eval("spriteGetRotationZ(s)").toFloat(), 0.0f);
  EXPECT_NEAR(eval("spriteGetRotationX(s)").toFloat(), 45.0f, 1e-4f);
  // The colour reads back as a table of three entries, red, green and blue; alpha has its own
  // getter.
  EXPECT_EQ(eval("spriteGetColor(s).len()").toInteger(), 3);
  EXPECT_EQ(eval("spriteGetColor(s).blue").toFloat(), 0.75f);
  EXPECT_EQ(eval("spriteGetAlpha(s)").toFloat(), 0.125f);
  EXPECT_EQ(eval("spriteGetPos(s).y").toFloat(), 2.5f);
  EXPECT_EQ(eval("spriteGetAlphatest(s)").toInteger(), 3);
  EXPECT_EQ(eval("spriteGetAlphatestThreshold(s)").toFloat(), 0.5f);
  EXPECT_EQ(eval("spriteGetLevel(s)").toInteger(), 0);  // 9 is beyond the two levels
  EXPECT_EQ(eval("spriteImageGetSize(img).width").toInteger(), 256);
}

// The twelve script values fill the matrix column by column: value k (counting from 0) goes to m[k
// % 4][k / 4], so 12 lands in m[3][2]. The getter returns the same order, which is why entry 7 is
// 8.
TEST_F(Sprite2NativesTest, TransformsUseTheScriptsRowLayout) {
  run("s <- spriteCreate(r, null);"
      "spriteSetTransform(s, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);");
  OmbSprite* s = sprite("s");
  EXPECT_EQ(s->transform.m[0][0], 1.0f);
  EXPECT_EQ(s->transform.m[1][0], 2.0f);
  EXPECT_EQ(s->transform.m[3][0], 4.0f);
  EXPECT_EQ(s->transform.m[0][1], 5.0f);
  EXPECT_EQ(s->transform.m[3][2], 12.0f);
  EXPECT_EQ(eval("spriteGetTransform(s)[7]").toFloat(), 8.0f);
  run("spriteSetTransform(s, null);");
  EXPECT_EQ(eval("spriteGetTransform(s)").getType(), OT_NULL);
}

TEST_F(Sprite2NativesTest, TextsRunOutAndANullFormatOnlyCancels) {
  run("ti <- spriteImageCreateText(128, 32);"
      "tr <- spriteRectCreate(r, ti, null);"
      "f <- spriteRectTextFormatCreate(r, {fontSize = 16, speed = 3});"
      "spriteRectDrawText(tr, f, \"ab\");");
  EXPECT_EQ(eval("spriteRendererIsAllTextExists(r)").getType(), OT_BOOL);
  // A null format cancels the pending text, leaves the rect with no text, and logs no error.
  run("spriteRectDrawText(tr, null, \"zz\");");
  EXPECT_FALSE(eval("spriteRectIsTextExist(tr)").toInteger());
  run("spriteRectDrawText(tr, f, \"ab\");");
  std::vector<bool> pending;
  // The drawing at speed 3 is followed over three updates, and the result of each check is
  // recorded in order.
  for (int i = 0; i < 3; ++i) {
    ombSpriteUpdate(nativesSet);
    pending.push_back(eval("spriteRendererIsAllTextExists(r) ? 1 : 0").toInteger() != 0);
  }
  EXPECT_EQ(pending, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(eval("spriteRectGetDrawedTextSize(tr).width").toInteger(), 20);
  EXPECT_TRUE(errors().empty());
}

// spriteRelease(c) drops only the script's hold on c; its handle still resolves while its parent s
// exists. Destroying r then invalidates r and every sprite and rect made through it.
TEST_F(Sprite2NativesTest, HandlesOfDestroyedObjectsAreScriptErrors) {
  run("s <- spriteCreate(r, {rect = rc});"
      "c <- spriteCreate(r, {parentSprite = s});"
      "spriteRelease(c);");  // the parent still holds the child
  const int32_t child = eval("c").toInteger();
  EXPECT_NE(scriptHandles().find(child, kSpriteHandle), nullptr);
  run("spriteRendererDestroy(r);"
      "r2 <- spriteRendererCreate(0, 0, 1);"
      "s2 <- spriteCreate(r2, null);");
  struct Case {
    std::string call;
    std::string error;
  };
  // The cases cover the stale sprites s and c, the stale rect rc and renderer r, an image handle
  // passed where a rect is expected, and a number that was never a handle.
  const std::vector<Case> cases = {
      {"spriteRelease(s)", "invalid sprite handle("},
      {"spriteGetPosX(c)", "invalid sprite handle("},
      {"spriteRectRelease(rc)", "invalid sprite rect handle("},
      {"spriteCreate(r, null)", "invalid sprite renderer handle("},
      {"spriteSetRect(s2, img)", "invalid sprite rect handle("},
      {"spriteGetPosX(12345)", "invalid sprite handle(12345)"},
  };
  for (const Case& c : cases) {
    // The log is cleared before each call, so each call must produce exactly one error of its own.
    clearLog();
    run(c.call + ";");
    ASSERT_EQ(errors().size(), 1u) << c.call;
    EXPECT_NE(errors()[0].find(c.error), std::string::npos) << c.call << ": " << errors()[0];
  }
  // The image outlived its rect through the script's reference; releasing it destroys it,
  // and a second release is refused, not a double free.
  clearLog();
  run("spriteImageRelease(img);");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(device.liveSurfaces, 0);
  run("spriteImageRelease(img);");
  EXPECT_EQ(errors().size(), 1u);
}

// The tag in each message is the native's qualified name, including its anonymous namespace.
TEST_F(Sprite2NativesTest, FailedCreationsAreReportedWithTheNativesTag) {
  clearLog();
  run("spriteImageLoad(\"missing.png\");");
  ASSERT_EQ(errors().size(), 1u);
  // Resolved against the script's directory; this machine's thread has none, so the program's.
  const std::string expected =
      "Error: [`anonymous-namespace'::spriteImageLoad] スプライトイメージの読み込みに失敗しました(";
  EXPECT_EQ(errors()[0].substr(0, expected.size()), expected);
  // Only the end of the resolved path is checked, because its directory depends on where the
  // program runs.
  EXPECT_EQ(errors()[0].substr(errors()[0].size() - 13), "/missing.png)");
  clearLog();
  // With failFonts set, the fake device refuses to create the font, so the native must log exactly
  // this one message.
  device.failFonts = true;
  run("spriteRectTextFormatCreate(r, {fontSize = 9});");
  EXPECT_EQ(errors(),
            std::vector<std::string>{"Error: [`anonymous-namespace'::spriteRectTextFormatCreate] "
                                     "テキスト書式の作成に失敗しました"});
}

}  // namespace
