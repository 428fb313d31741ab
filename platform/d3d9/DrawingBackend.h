#pragma once

// Drawing backends: the ways a device can draw, by name, beside the window, input, dialog and
// sound-output backends (platform/backend/Registry.h). "software" is the stand-in's own
// rasteriser, what IDirect3D9::CreateDevice makes; a backend in a library of its own (one that
// draws through a graphics library, linked only into the programs that offer it) registers its
// factory under its name, and whoever creates the device picks the factory by name.

#include "platform/d3d9/Direct3D9.h"

#include <string>
#include <vector>

namespace d3d9 {

// Makes a device for the adapter of `direct3d` as CreateDevice does (the same arguments, checks
// and result codes), drawing the backend's way.
using DrawingDeviceFactory = HRESULT (*)(IDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type,
                                         HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* params,
                                         IDirect3DDevice9** device);

inline constexpr const char* kSoftwareDrawing = "software";

// A name registered already ("software" is, from the start) is refused with a line on standard
// error.
bool registerDrawingBackend(const std::string& name, DrawingDeviceFactory factory);
// Takes a registration away (tests that register backends of their own).
void unregisterDrawingBackend(const std::string& name);
// The factory of that name; null when none is registered.
DrawingDeviceFactory findDrawingBackend(const std::string& name);
// The registered names, in order.
std::vector<std::string> drawingBackendNames();

}  // namespace d3d9
