// Which drawer a device gets: the command line's last --renderer= over GAME_RENDERER, software
// without a window unless OpenGL is asked for, software in a window whose OpenGL draws on the
// processor (llvmpipe here), and the line the log gets.

#include "platform/d3d9/DrawBackend.h"
#include "platform/d3d9/tests/D3dTestDevice.h"
#include "platform/d3d9gl/RendererChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace d3d9 {
namespace {

using gl::RendererAsk;

// GAME_RENDERER is process-wide, so each case sets or removes it before the call. The cases run in
// order, and each one replaces what the one before left.
TEST(GlRendererChoice, TheCommandLineWinsOverTheEnvironment) {
  struct Case {
    const char* environment;  // null: unset
    std::vector<const char*> arguments;
    bool known;
    RendererAsk asked;
  };
  // These cases pin down the rules. With "gl" in the environment and "--renderer=software" on the
  // command line the answer is Software. Of two --renderer flags the last one wins. An empty
  // variable is known and gives Default. "--renderer=GL" is refused, so the expected spelling is
  // lower case.
  const Case cases[] = {
      {nullptr, {}, true, RendererAsk::Default},
      {"gl", {}, true, RendererAsk::Gl},
      {"gl", {"--renderer=software"}, true, RendererAsk::Software},
      {nullptr, {"--renderer=software", "--renderer=gl"}, true, RendererAsk::Gl},
      {"", {}, true, RendererAsk::Default},
      {"vulkan", {}, false, RendererAsk::Default},
      {"software", {"--renderer=GL"}, false, RendererAsk::Default},
  };
  for (const Case& c : cases) {
    if (c.environment) {
      setenv("GAME_RENDERER", c.environment, 1);
    } else {
      unsetenv("GAME_RENDERER");
    }
    std::vector<char*> argv{const_cast<char*>("game")};
    for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
    // asked starts at Software, which no known case expects, so a call that left it untouched
    // would fail.
    RendererAsk asked = RendererAsk::Software;
    std::string unknown;
    EXPECT_EQ(gl::askedRenderer(int(argv.size()), argv.data(), asked, unknown), c.known)
        << (c.environment ? c.environment : "(unset)");
    if (c.known) {
      EXPECT_EQ(asked, c.asked);
    } else {
      EXPECT_FALSE(unknown.empty());
    }
  }
  // Removed so that later tests in the process do not see the last case's "software".
  unsetenv("GAME_RENDERER");
}

TEST(GlRendererChoice, PutsTheChosenDrawerOnTheDeviceAndSaysWhich) {
  struct Case {
    RendererAsk asked;
    bool window;
    bool gl;  // on llvmpipe
  };
  // Only asking for Gl puts a drawer on the device, with or without a window. Default gives
  // software even in a window.
  const Case cases[] = {
      {RendererAsk::Default, false, false}, {RendererAsk::Default, true, false},
      {RendererAsk::Software, true, false}, {RendererAsk::Gl, false, true},
      {RendererAsk::Gl, true, true},
  };
  for (const Case& c : cases) {
    auto t = testing::makeDevice("default", 16, 16);
    const std::string line = gl::chooseRenderer(*t.device, c.asked, c.window);
    EXPECT_EQ(t.device->drawBackend() != nullptr, c.gl) << line;
    if (c.gl) {
      // rfind at position 0 returns 0 only when the line starts with this prefix.
      EXPECT_EQ(line.rfind("renderer: gl (", 0), 0u) << line;
      EXPECT_NE(line.find("llvmpipe"), std::string::npos) << line;
    } else {
      EXPECT_EQ(line, "renderer: software");
    }
  }
}

}  // namespace
}  // namespace d3d9
