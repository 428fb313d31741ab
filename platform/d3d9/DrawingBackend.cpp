#include "platform/d3d9/DrawingBackend.h"

#include "platform/backend/Registry.h"

namespace d3d9 {

namespace {

HRESULT createSoftwareDevice(IDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                             DWORD behavior, D3DPRESENT_PARAMETERS* params,
                             IDirect3DDevice9** device) {
  return direct3d.CreateDevice(adapter, type, focus, behavior, params, device);
}

platform::Registry<DrawingDeviceFactory>& backends() {
  static platform::Registry<DrawingDeviceFactory> registry{
      "drawing backend", {{kSoftwareDrawing, &createSoftwareDevice}}};
  return registry;
}

}  // namespace

bool registerDrawingBackend(const std::string& name, DrawingDeviceFactory factory) {
  return factory != nullptr && backends().add(name, factory);
}

void unregisterDrawingBackend(const std::string& name) { backends().remove(name); }

DrawingDeviceFactory findDrawingBackend(const std::string& name) {
  return backends().find(name).value_or(nullptr);
}

std::vector<std::string> drawingBackendNames() { return backends().keys(); }

}  // namespace d3d9
