// Presentation in step with the simulated vertical blank, on a scripted platform clock: a
// full-screen swap chain with a presentation interval returns from Present at the start of the
// next blank; an immediate one and a window never wait.

#include "platform/d3d9/tests/D3dTestDevice.h"
#include "platform/kernel/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace d3d9 {
namespace {

using testing::Ref;

// 10,000,000 ticks a second, like the system clock; a sleep moves time on by exactly its length.
class ScriptedClock final : public platform::Clock {
 public:
  uint64_t counterFrequency() override { return 10000000; }
  uint64_t counter() override { return now; }
  uint32_t milliseconds() override { return uint32_t(now / 10000); }
  void sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now += uint64_t(ms) * 10000;
  }
  uint64_t now = 1000000;
  std::vector<uint32_t> sleeps;
};

class InstalledClock {
 public:
  InstalledClock() { platform::setClock(&clock); }
  ~InstalledClock() { platform::setClock(nullptr); }
  ScriptedClock clock;
};

// The beam of a 1024 x 768 swap chain at 60 Hz: a refresh lasts 10,000,000 / 60 = 166,666
// ticks over 768 + 768 / 20 + 1 = 807 lines; the blank begins with line 768, at
// ceil(768 * 166,666 / 807) = 158,612 ticks into the period.
constexpr uint64_t kPeriod = 166666;
constexpr uint64_t kBlankStart = 158612;

Ref<IDirect3DDevice9> makeSwapChain(IDirect3D9* d3d, bool windowed, UINT interval) {
  D3DPRESENT_PARAMETERS pp = d3d9::testing::windowedParams(1024, 768);
  pp.Windowed = windowed;
  pp.FullScreen_RefreshRateInHz = windowed ? 0 : 60;
  pp.PresentationInterval = interval;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3D_OK);
  return Ref<IDirect3DDevice9>(device);
}

TEST(D3dPresentPacing, PresentWaitsForTheNextBlankOnlyInFullScreenWithAnInterval) {
  struct Case {
    const char* name;
    bool windowed;
    UINT interval;
    uint64_t startPhase;           // ticks into the refresh period when Present is called
    std::vector<uint32_t> sleeps;  // what Present slept, in milliseconds
  } cases[] = {
      // 148,612 ticks to the blank: 14.8612 ms, slept as 15 ms (a wake-up never comes early).
      {"default interval", false, D3DPRESENT_INTERVAL_DEFAULT, 10000, {15}},
      {"interval one", false, D3DPRESENT_INTERVAL_ONE, 10000, {15}},
      // Already in the blank: the frame waits for the next one, 166,666 - 160,000 + 158,612 =
      // 165,278 ticks, slept as 17 ms.
      {"called in the blank", false, D3DPRESENT_INTERVAL_ONE, 160000, {17}},
      {"immediate", false, D3DPRESENT_INTERVAL_IMMEDIATE, 10000, {}},
      {"window", true, D3DPRESENT_INTERVAL_DEFAULT, 10000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledClock installed;
    ScriptedClock& clock = installed.clock;
    Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
    const uint64_t epoch = clock.now;  // the beam starts with the device
    Ref<IDirect3DDevice9> device = makeSwapChain(d3d.get(), c.windowed, c.interval);
    ASSERT_TRUE(device);
    clock.now = epoch + c.startPhase;
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    if (!c.sleeps.empty()) {
      D3DRASTER_STATUS status{};
      ASSERT_EQ(device->GetRasterStatus(0, &status), D3D_OK);
      EXPECT_TRUE(status.InVBlank);
    }
  }
}

TEST(D3dPresentPacing, PresentingBackToBackRunsAtTheRefreshRate) {
  InstalledClock installed;
  ScriptedClock& clock = installed.clock;
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
  const uint64_t epoch = clock.now;
  Ref<IDirect3DDevice9> device = makeSwapChain(d3d.get(), false, D3DPRESENT_INTERVAL_DEFAULT);
  ASSERT_TRUE(device);
  // Sixty presents without any work between them: the n-th returns once the n-th blank has
  // begun and before the next one (a wake-up in whole milliseconds may land a little after the
  // 0.8 ms blank), so no refresh is missed and none shows two frames: sixty frames a second.
  for (uint64_t frame = 0; frame < 60; ++frame) {
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const uint64_t elapsed = clock.now - epoch;
    EXPECT_GE(elapsed, frame * kPeriod + kBlankStart) << frame;
    EXPECT_LT(elapsed, (frame + 1) * kPeriod + kBlankStart) << frame;
  }
}

}  // namespace
}  // namespace d3d9
