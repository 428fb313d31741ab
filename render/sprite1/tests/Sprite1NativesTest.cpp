// The natives on a script machine over a real system: rect creation from tables, the
// setters and getters with their dirty flags, degrees, sizes, and handles of destroyed
// objects refused with the script error.

#include "render/sprite1/Sprite1Natives.h"

#include "render/sprite1/tests/Sprite1Fixture.h"
#include "script/ScriptManager.h"
#include "script/ScriptStackTop.h"
#include "script/ScriptThread.h"
#include "testsupport/Text.h"

#include <memory>

namespace {

using namespace sprite1;
using testsupport::u16;
using testsupport::u8;

// Runs sprite layer 1's script natives through a real Squirrel thread over the fixture's system
// and checks what they leave in the C++ objects. SetUp registers the natives in the manager's root
// table. MakeObjects then creates an image, a four-level renderer, a font and a dynamic text
// image, publishes their handles as integer globals, and makes two rects from script: base with
// every key set and rc with defaults. run compiles and calls a snippet on the thread, and Int and
// RectOf read results back through it. Errors drains the captured log, so each check sees only the
// errors logged since the previous drain.
class Sprite1NativesTest : public Sprite1Test {
 protected:
  void SetUp() override {
    Sprite1Test::SetUp();
    // The thread runs on a new table of its own from the manager; every snippet in these tests
    // compiles and runs on this thread's VM.
    thread = std::make_unique<ScriptThread>(&manager, manager.newTable(nullptr));
    registerSprite1Api(manager.rootTable);
    // The file is painted before MakeObjects loads it as pic.png under n; spriteGetImageSize later
    // reads its width as 16.
    Paint("n/pic.png");
    MakeObjects();
  }

  // Fresh objects under the script's global names.
  void MakeObjects() {
    // Called again for each row of HandlesOfDestroyedObjectsAreRefused, because every row's script
    // destroys some of these objects; the globals are then overwritten with the new handles.
    image = imageLoad(u"n", &system, u"pic.png");
    // The renderer has four levels, so script levels are kept to 0 to 3: level 99 becomes 3 and -5
    // becomes 0 in the tests below.
    renderer = rendererCreate(&system, kWidth, kHeight, 4);
    font = fontHandleCreate(&system, 16);
    text = imageCreateDynamic(&system, 64, 32);
    Global(u"img", sprite1ImageHandle(image));
    Global(u"r", sprite1RendererHandle(renderer));
    Global(u"font", sprite1FontHandle(font));
    Global(u"textImage", sprite1ImageHandle(text));
    // base sets every key a rect table takes, so the base rows of
    // RectTablesTakeBaseGroupsThenSingleKeys can tell each group apart; rc takes only defaults and
    // is the rect the setter test works on.
    run("base <- spriteCreateRect(r, img, {level = 2, mapX = 1, mapY = 2, mapWidth = 8,"
        " mapHeight = 4, pivotX = 3, pivotY = 4, drawX = 5, drawY = 6, drawWidth = 20,"
        " drawHeight = 10, drawRotation = 90, blend = 1});"
        "rc <- spriteCreateRect(r, img, {});");
    // Errors also clears the captured messages, so a leftover from creation or from the previous
    // row cannot count toward the next check.
    EXPECT_TRUE(Errors().empty());
  }

  void TearDown() override {
    // The thread is released before the base fixture's own teardown runs.
    thread.reset();
    Sprite1Test::TearDown();
  }

  void Global(const char16_t* name, int32_t value) {
    // An integer slot in the root table reads as a global in scripts; handles are plain integers
    // on the script side.
    manager.rootTable.setIntegerSlot(name, value);
  }

  ScriptObject run(const std::string& source) {
    HSQUIRRELVM vm = thread->vm.vm;
    const std::u16string code = u16(source);
    ScriptObject closure;
    {
      // The closure is taken out of the stack within this scope, so it stays usable after the
      // ScriptStackTop scope ends and the call is made.
      ScriptStackTop top(vm);
      // SQTrue has Squirrel raise compile errors; a snippet that does not compile fails the test
      // and yields an empty ScriptObject instead of running.
      if (SQ_FAILED(sq_compilebuffer(vm, code.c_str(), static_cast<SQInteger>(code.size()),
                                     u"snippet", SQTrue))) {
        ADD_FAILURE() << "does not compile: " << source;
        return ScriptObject();
      }
      closure = ScriptObject::fromStack(vm, -1);
    }
    // A script error does not stop the test here; it shows up in the captured log, which the
    // refusal test reads through Errors.
    return thread->vm.prepareCall(closure).run();
  }
  int32_t Int(const std::string& expression) {
    // Wraps an expression in a return statement: Int("spriteGetImageSize(img).width") runs return
    // spriteGetImageSize(img).width; and converts the result to an integer.
    return run("return " + expression + ";").toInteger();
  }

  Rect* RectOf(const std::string& expression) {
    // Reads the script value as a handle number and looks it up as a rect; a destroyed rect or a
    // handle of another kind gives nullptr, which the row loops assert against.
    return static_cast<Rect*>(scriptHandles().find(Int(expression), kSprite1RectHandle));
  }

  static std::vector<std::string> Errors() {
    std::vector<std::string> texts;
    for (const LogCapture::Message& m : LogCapture::messages()) {
      // Only error-level messages are kept, converted to UTF-8; messages of other levels are
      // dropped by the clear below.
      if (m.level == OMB_LOG_ERROR) texts.push_back(u8(m.text));
    }
    // Clearing every captured message, not just the errors, makes each call a drain: a second call
    // right after this one returns empty.
    LogCapture::messages().clear();
    return texts;
  }

  ScriptManager manager;
  std::unique_ptr<ScriptThread> thread;
  Image* image = nullptr;
  Renderer* renderer = nullptr;
  Font* font = nullptr;
  Image* text = nullptr;
};

TEST_F(Sprite1NativesTest, RectTablesTakeBaseGroupsThenSingleKeys) {
  struct Row {
    const char* table;
    int32_t level, map[4], pivot[2], draw[4];
    float degrees;
    int32_t blend;
  };
  // Defaults come from the 16 x 16 image: map 0, 0, 16, 16 and a draw size that follows the map
  // size, so mapWidth = 32 alone also makes drawWidth 32, and baseMap gives a draw size of 8 x 4.
  // base copies every group, a baseX key copies just its own group, and single keys are applied
  // last: drawWidth = 7 beats base's 20, while drawY = null keeps base's 6. Levels clamp to the
  // four-level renderer, drawX = 2.9 is cut to 2, and blend 7 is stored as given.
  const Row rows[] = {
      {"{}", 0, {0, 0, 16, 16}, {0, 0}, {0, 0, 16, 16}, 0.0f, 0},
      {"null", 0, {0, 0, 16, 16}, {0, 0}, {0, 0, 16, 16}, 0.0f, 0},
      {"{base = base}", 2, {1, 2, 8, 4}, {3, 4}, {5, 6, 20, 10}, 90.0f, 1},
      {"{base = base, drawWidth = 7}", 2, {1, 2, 8, 4}, {3, 4}, {5, 6, 7, 10}, 90.0f, 1},
      {"{mapWidth = 32}", 0, {0, 0, 32, 16}, {0, 0}, {0, 0, 32, 16}, 0.0f, 0},
      {"{baseMap = base}", 0, {1, 2, 8, 4}, {0, 0}, {0, 0, 8, 4}, 0.0f, 0},
      {"{baseDraw = base, level = 3, drawY = null}",
       3,
       {0, 0, 16, 16},
       {0, 0},
       {5, 6, 20, 10},
       90.0f,
       0},
      {"{baseLevel = base, basePivot = base, baseBlend = base, pivotX = 9}",
       2,
       {0, 0, 16, 16},
       {9, 4},
       {0, 0, 16, 16},
       0.0f,
       1},
      {"{level = -5}", 0, {0, 0, 16, 16}, {0, 0}, {0, 0, 16, 16}, 0.0f, 0},
      {"{level = 99}", 3, {0, 0, 16, 16}, {0, 0}, {0, 0, 16, 16}, 0.0f, 0},
      {"{drawX = 2.9, drawHeight = 3, drawRotation = -45, blend = 7}",
       0,
       {0, 0, 16, 16},
       {0, 0},
       {2, 0, 16, 3},
       -45.0f,
       7},
  };
  for (const Row& row : rows) {
    run(std::string("made <- spriteCreateRect(r, img, ") + row.table + ");");
    Rect* rect = RectOf("made");
    ASSERT_NE(rect, nullptr) << row.table;
    EXPECT_EQ(rect->level, row.level) << row.table;
    EXPECT_EQ((std::vector<int32_t>{rect->mapX, rect->mapY, rect->mapWidth, rect->mapHeight}),
              (std::vector<int32_t>(row.map, row.map + 4)))
        << row.table;
    EXPECT_EQ(rect->pivotX, row.pivot[0]) << row.table;
    EXPECT_EQ(rect->pivotY, row.pivot[1]) << row.table;
    EXPECT_EQ((std::vector<int32_t>{rect->drawX, rect->drawY, rect->drawWidth, rect->drawHeight}),
              (std::vector<int32_t>(row.draw, row.draw + 4)))
        << row.table;
    // The rect keeps radians: 90 degrees becomes 90 × 0.017453292 ≈ 1.5708.
    EXPECT_NEAR(rect->rotation, row.degrees * 0.017453292f, 1e-6f) << row.table;
    EXPECT_EQ(rect->blend, row.blend) << row.table;
    // Every new rect starts enabled with both dirty flags set, whatever the table held, and with a
    // white vertex colour.
    EXPECT_EQ(rect->flags, SPRITE1_RECT_ENABLE | SPRITE1_RECT_DIRTY_DRAW | SPRITE1_RECT_DIRTY_MAP);
    EXPECT_EQ(rect->vertices[0].colour, 0xFFFFFFFFu);
    EXPECT_TRUE(Errors().empty()) << row.table;
  }
}

TEST_F(Sprite1NativesTest, SettersStoreTheirValuesAndMarkWhatTheyChange) {
  constexpr uint32_t kDraw = SPRITE1_RECT_DIRTY_DRAW;
  constexpr uint32_t kMap = SPRITE1_RECT_DIRTY_MAP;
  struct Row {
    const char* call;
    const char* read;
    int32_t value;
    uint32_t dirty;
  };
  // The level setter clamps as creation does: -5 gives 0 and 4 gives 3 on the four-level renderer.
  // Level and blend mark nothing, the pivot and draw setters mark the draw flag, and the map
  // setters mark the map flag. Rows that read "0" check only the flags, since no getter is read
  // for the reverse setters.
  const Row rows[] = {
      {"spriteSetRectLevel(rc, -5)", "spriteGetRectLevel(rc)", 0, 0},
      {"spriteSetRectLevel(rc, 3)", "spriteGetRectLevel(rc)", 3, 0},
      {"spriteSetRectLevel(rc, 4)", "spriteGetRectLevel(rc)", 3, 0},
      {"spriteSetRectPivotX(rc, 7)", "spriteGetRectPivotX(rc)", 7, kDraw},
      {"spriteSetRectPivotY(rc, -7)", "spriteGetRectPivotY(rc)", -7, kDraw},
      {"spriteSetRectPivotPos(rc, 1, 2)", "spriteGetRectPivotPos(rc).y", 2, kDraw},
      {"spriteSetRectDrawX(rc, 11)", "spriteGetRectDrawX(rc)", 11, kDraw},
      {"spriteSetRectDrawY(rc, 12)", "spriteGetRectDrawY(rc)", 12, kDraw},
      {"spriteSetRectDrawPos(rc, 3, 4)", "spriteGetRectDrawPos(rc).x", 3, kDraw},
      {"spriteSetRectDrawWidth(rc, -13)", "spriteGetRectDrawWidth(rc)", -13, kDraw},
      {"spriteSetRectDrawHeight(rc, 14)", "spriteGetRectDrawHeight(rc)", 14, kDraw},
      {"spriteSetRectDrawSize(rc, 5, 6)", "spriteGetRectDrawSize(rc).height", 6, kDraw},
      {"spriteSetRectDrawPosSize(rc, 1, 2, 3, 4)", "spriteGetRectDrawPosSize(rc).width", 3, kDraw},
      {"spriteSetRectDrawReverseX(rc, true)", "0", 0, kDraw},
      {"spriteSetRectDrawReverseY(rc, false)", "0", 0, kDraw},
      {"spriteSetRectMapX(rc, 21)", "spriteGetRectMapX(rc)", 21, kMap},
      {"spriteSetRectMapY(rc, 22)", "spriteGetRectMapY(rc)", 22, kMap},
      {"spriteSetRectMapPos(rc, 7, 8)", "spriteGetRectMapPos(rc).y", 8, kMap},
      {"spriteSetRectMapWidth(rc, 23)", "spriteGetRectMapWidth(rc)", 23, kMap},
      {"spriteSetRectMapHeight(rc, 24)", "spriteGetRectMapHeight(rc)", 24, kMap},
      {"spriteSetRectMapSize(rc, 9, 10)", "spriteGetRectMapSize(rc).width", 9, kMap},
      {"spriteSetRectMapPosSize(rc, 1, 2, 3, 4)", "spriteGetRectMapPosSize(rc).height", 4, kMap},
      {"spriteSetRectMapReverseX(rc, true)", "0", 0, kMap},
      {"spriteSetRectMapReverseY(rc, true)", "0", 0, kMap},
      {"spriteSetRectBlend(rc, 3)", "spriteGetRectBlend(rc)", 3, 0},
  };
  Rect* rect = RectOf("rc");
  for (const Row& row : rows) {
    // drawAll clears both dirty flags, so the flags after each call show only what that one setter
    // marked.
    drawAll(&system);
    ASSERT_EQ(rect->flags & (kDraw | kMap), 0u);
    run(std::string(row.call) + ";");
    EXPECT_EQ(Int(row.read), row.value) << row.call;
    EXPECT_EQ(rect->flags & (kDraw | kMap), row.dirty) << row.call;
  }
  // Only the reverse flags passed true are set; DrawReverseY was passed false and stays clear.
  EXPECT_EQ(rect->flags & (SPRITE1_RECT_DRAW_REVERSE_X | SPRITE1_RECT_DRAW_REVERSE_Y |
                           SPRITE1_RECT_MAP_REVERSE_X | SPRITE1_RECT_MAP_REVERSE_Y),
            SPRITE1_RECT_DRAW_REVERSE_X | SPRITE1_RECT_MAP_REVERSE_X | SPRITE1_RECT_MAP_REVERSE_Y);
  run("spriteSetRectEnable(rc, false);");
  EXPECT_EQ(rect->flags & SPRITE1_RECT_ENABLE, 0u);
  // Colour 0.5 rounds to 127.5 + 0.5 = 128 = 0x80 and alpha 2 clamps to 255, giving ARGB
  // 0xFFFF0080 in vertex 3.
  run("spriteSetRectColor(rc, 1.0, 0, 0.5); spriteSetRectAlpha(rc, 2);");
  EXPECT_EQ(rect->vertices[3].colour, 0xFFFF0080u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Sprite1NativesTest, RotationsAreDegreesForScripts) {
  run("spriteSetRectDrawRotation(rc, 90);");
  EXPECT_NEAR(RectOf("rc")->rotation, 1.5707963f, 1e-6f);
  // The getter converts back to degrees within float rounding; base, made with drawRotation = 90
  // in its table, reads the same.
  EXPECT_NEAR(run("return spriteGetRectDrawRotation(rc);").toFloat(), 90.0f, 1e-4f);
  EXPECT_NEAR(run("return spriteGetRectDrawRotation(base);").toFloat(), 90.0f, 1e-4f);
}

TEST_F(Sprite1NativesTest, SizesOfImagesRenderersAndTexts) {
  EXPECT_EQ(Int("spriteGetImageSize(img).width"), 16);
  EXPECT_EQ(Int("spriteGetRendererSize(r).height"), static_cast<int32_t>(kHeight));
  // Text heights count in the font's line height: empty text still takes one line, and text with
  // one line feed takes two.
  const int32_t line = font->context->lineHeight;
  EXPECT_EQ(Int("spriteDrawImageText(textImage, font, \"\").width"), 0);
  EXPECT_EQ(Int("spriteDrawImageText(textImage, font, \"\").height"), line);
  // "確A\nA" is two lines; its width of 24 is measured with the 16-pixel font made in MakeObjects.
  EXPECT_EQ(Int("spriteDrawImageText(textImage, font, \"確A\\nA\").width"), 24);
  EXPECT_EQ(Int("spriteDrawImageText(textImage, font, \"確A\\nA\").height"), 2 * line);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Sprite1NativesTest, HandlesOfDestroyedObjectsAreRefused) {
  struct Row {
    const char* what;
    const char* script;
    const char* error;
  };
  // Each row uses one bad handle: a destroyed object, a rect destroyed twice, a rect whose
  // renderer went away, a rect handle given where an image is expected, a number never handed out,
  // or a base key that is no rect. The message names the kind, followed by the handle number in
  // parentheses.
  const Row rows[] = {
      {"a destroyed rect", "spriteDestroyRect(rc); spriteGetRectLevel(rc);",
       "invalid sprite1 rect handle("},
      {"a rect destroyed twice", "spriteDestroyRect(rc); spriteDestroyRect(rc);",
       "invalid sprite1 rect handle("},
      {"a rect of a destroyed renderer", "spriteDestroyRenderer(r); spriteSetRectDrawX(base, 1);",
       "invalid sprite1 rect handle("},
      {"a destroyed renderer", "spriteDestroyRenderer(r); spriteGetRendererSize(r);",
       "invalid sprite1 renderer handle("},
      {"a destroyed image", "spriteDestroyImage(img); spriteCreateRect(r, img, {});",
       "invalid sprite1 image handle("},
      {"a destroyed font", "spriteDestroyFont(font); spriteDrawImageText(textImage, font, \"A\");",
       "invalid sprite1 font handle("},
      {"a rect for an image", "spriteGetImageSize(rc);", "invalid sprite1 image handle("},
      {"a made-up number", "spriteGetRectBlend(12345);", "invalid sprite1 rect handle(12345)"},
      {"a destroyed base rect", "spriteDestroyRect(base); spriteCreateRect(r, img, {base = base});",
       "invalid sprite1 rect handle("},
      {"a base that is no rect", "spriteCreateRect(r, img, {baseMap = \"x\"});",
       "invalid sprite1 rect handle("},
  };
  for (const Row& row : rows) {
    // Fresh objects for each row, since the previous row's script destroyed some of them;
    // MakeObjects also drains the log.
    MakeObjects();
    run(row.script);
    const std::vector<std::string> errors = Errors();
    // Exactly one error per script: the refused call is reported once and nothing else in the
    // script logs.
    ASSERT_EQ(errors.size(), 1u) << row.what;
    EXPECT_NE(errors[0].find(row.error), std::string::npos) << row.what << ": " << errors[0];
    // rfind at position 0 is a prefix test: the message must begin with the script error prefix.
    EXPECT_EQ(errors[0].rfind("[] Script Error: ", 0), 0u) << errors[0];
  }
}

TEST_F(Sprite1NativesTest, DestroyingTheSystemRetiresEveryHandle) {
  // Handle numbers are read through the script before the system goes; afterwards each is looked
  // up under its own kind, both rects under the rect kind.
  const int32_t handles[] = {Int("img"), Int("r"), Int("font"), Int("rc"), Int("base")};
  const ScriptHandleKind* kinds[] = {&kSprite1ImageHandle, &kSprite1RendererHandle,
                                     &kSprite1FontHandle, &kSprite1RectHandle, &kSprite1RectHandle};
  systemDestroy(&system);
  for (size_t i = 0; i < std::size(handles); ++i) {
    EXPECT_EQ(scriptHandles().find(handles[i], *kinds[i]), nullptr) << i;
  }
}

}  // namespace
