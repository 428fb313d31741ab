// Drawing backends by name: "software" makes the device CreateDevice makes; another backend
// registers beside it, and a second registration of a name is refused.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/DrawingBackend.h"
#include "platform/d3d9/Surface.h"

#include "D3dTestDevice.h"

#include <gtest/gtest.h>

namespace {

using namespace d3d9;
using d3d9::testing::Ref;

int fakeDevicesAsked = 0;
HRESULT createFakeDevice(IDirect3D9&, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                         IDirect3DDevice9** device) {
  ++fakeDevicesAsked;
  *device = nullptr;
  return D3DERR_NOTAVAILABLE;
}

TEST(D3dDrawingBackend, SoftwareMakesTheDeviceOfCreateDevice) {
  const DrawingDeviceFactory software = findDrawingBackend(kSoftwareDrawing);
  ASSERT_NE(software, nullptr);
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
  D3DPRESENT_PARAMETERS params = d3d9::testing::windowedParams(32, 16);
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(software(*d3d, 0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                     &device),
            D3D_OK);
  Ref<IDirect3DDevice9> made(device);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(made->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  back->Release();
  // The same checks as CreateDevice: an adapter the profile does not have is refused.
  EXPECT_EQ(software(*d3d, 7, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                     &device),
            D3DERR_INVALIDCALL);
}

TEST(D3dDrawingBackend, ABackendRegistersOnceBesideSoftware) {
  ASSERT_TRUE(registerDrawingBackend("fake", &createFakeDevice));
  EXPECT_EQ(findDrawingBackend("fake"), &createFakeDevice);
  EXPECT_EQ(drawingBackendNames(), (std::vector<std::string>{"fake", "software"}));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(registerDrawingBackend("software", &createFakeDevice));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("drawing backend \"software\" is registered twice"), std::string::npos)
      << said;
  // The software device is still what "software" makes.
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
  D3DPRESENT_PARAMETERS params = d3d9::testing::windowedParams(8, 8);
  IDirect3DDevice9* device = nullptr;
  const int asked = fakeDevicesAsked;
  ASSERT_EQ(
      findDrawingBackend(kSoftwareDrawing)(*d3d, 0, D3DDEVTYPE_HAL, nullptr,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device),
      D3D_OK);
  Ref<IDirect3DDevice9> made(device);
  EXPECT_EQ(fakeDevicesAsked, asked);
  unregisterDrawingBackend("fake");
  EXPECT_EQ(findDrawingBackend("fake"), nullptr);
}

}  // namespace
