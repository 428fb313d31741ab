// Drawing backends by name: "software" leaves the device its own rasteriser; another backend
// registers beside it (a second registration of a name is refused), and the choice puts the
// drawer asked for, or by default in a window the first one that does not draw on the processor,
// on each new device, with the line that tells which draws.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/DrawingBackend.h"

#include "D3dTestDevice.h"

#include <gtest/gtest.h>

namespace {

using namespace d3d9;

// A drawer that draws nothing; its name says which factory made it.
class FakeDrawer final : public DrawBackend {
 public:
  FakeDrawer(std::string name, bool processor) : name_(std::move(name)), processor_(processor) {}
  std::string name() const override { return name_; }
  bool processorDrawn() const override { return processor_; }
  HRESULT draw(const DeviceState&, IDirect3DSurface9&, IDirect3DSurface9*, D3DPRIMITIVETYPE,
               uint32_t, const DrawSource&) override {
    return D3D_OK;
  }
  void clear(IDirect3DSurface9&, IDirect3DSurface9*, uint32_t, uint32_t, uint32_t, uint32_t, DWORD,
             D3DCOLOR, float) override {}
  void download(const IDirect3DSurface9*) override {}
  void forget(const void*) override {}

 private:
  std::string name_;
  bool processor_;
};

std::unique_ptr<DrawBackend> gpuDrawer(IDirect3DDevice9&, std::string&) {
  return std::make_unique<FakeDrawer>("gpu (fake)", false);
}
std::unique_ptr<DrawBackend> processorDrawer(IDirect3DDevice9&, std::string&) {
  return std::make_unique<FakeDrawer>("cpu (fake)", true);
}
std::unique_ptr<DrawBackend> failingDrawer(IDirect3DDevice9&, std::string& why) {
  why = "no context";
  return nullptr;
}

TEST(D3dDrawingBackend, ABackendRegistersOnceBesideSoftware) {
  ASSERT_NE(findDrawingBackend(kSoftwareDrawing), nullptr);
  ASSERT_TRUE(registerDrawingBackend("gpu", &gpuDrawer));
  EXPECT_EQ(findDrawingBackend("gpu"), &gpuDrawer);
  EXPECT_EQ(drawingBackendNames(), (std::vector<std::string>{"gpu", "software"}));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(registerDrawingBackend("software", &gpuDrawer));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("drawing backend \"software\" is registered twice"), std::string::npos)
      << said;
  // "software" still leaves the device its rasteriser.
  auto t = d3d9::testing::makeDevice("default", 8, 8);
  EXPECT_EQ(chooseDrawingBackend(*t.device, kSoftwareDrawing, true), "renderer: software");
  EXPECT_EQ(t.device->drawBackend(), nullptr);
  unregisterDrawingBackend("gpu");
  EXPECT_EQ(findDrawingBackend("gpu"), nullptr);
}

TEST(D3dDrawingBackend, TheChoicePutsTheDrawerOnTheDeviceAndSaysWhich) {
  struct Case {
    std::vector<std::pair<const char*, DrawerFactory>> registered;
    const char* asked;
    bool window;
    const char* line;
  };
  const Case cases[] = {
      // Without a window software draws unless another is asked for.
      {{{"gpu", &gpuDrawer}}, "", false, "renderer: software"},
      {{{"gpu", &gpuDrawer}}, "gpu", false, "renderer: gpu (fake)"},
      // In a window the first backend that draws on a graphics processor.
      {{{"a", &processorDrawer}, {"b", &gpuDrawer}}, "", true, "renderer: gpu (fake)"},
      {{{"gpu", &gpuDrawer}}, "software", true, "renderer: software"},
      // One that draws on the processor is not taken by default, but when asked for.
      {{{"cpu", &processorDrawer}}, "", true, "renderer: software"},
      {{{"cpu", &processorDrawer}}, "cpu", false, "renderer: cpu (fake)"},
      // A backend that cannot draw leaves software, and the line says why.
      {{{"gpu", &failingDrawer}}, "gpu", false, "renderer: software (gpu: no context)"},
      {{{"gpu", &failingDrawer}}, "", true, "renderer: software (gpu: no context)"},
      {{}, "vulkan", false, "renderer: software (vulkan: no such drawing backend)"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, factory] : c.registered) registerDrawingBackend(name, factory);
    auto t = d3d9::testing::makeDevice("default", 8, 8);
    const std::string line = chooseDrawingBackend(*t.device, c.asked, c.window);
    EXPECT_EQ(line, c.line) << "asked \"" << c.asked << "\", window " << c.window;
    EXPECT_EQ(t.device->drawBackend() != nullptr, line.find("fake") != std::string::npos) << line;
    for (const auto& [name, factory] : c.registered) unregisterDrawingBackend(name);
  }
}

TEST(D3dDrawingBackend, TheCommandLineWinsOverTheEnvironment) {
  struct Case {
    const char* environment;  // null: unset
    std::vector<const char*> arguments;
    const char* asked;
  };
  const Case cases[] = {
      {nullptr, {}, ""},
      {"gl", {}, "gl"},
      {"gl", {"--renderer=software"}, "software"},
      {nullptr, {"--renderer=software", "--renderer=gl"}, "gl"},
      {"software", {"--renderer"}, "software"},
  };
  for (const Case& c : cases) {
    if (c.environment) {
      setenv("GAME_RENDERER", c.environment, 1);
    } else {
      unsetenv("GAME_RENDERER");
    }
    std::vector<char*> argv{const_cast<char*>("game")};
    for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(askedDrawingBackend(int(argv.size()), argv.data()), c.asked);
  }
  unsetenv("GAME_RENDERER");
}

}  // namespace
