#pragma once

// The OpenGL back end of the device stand-in: draws, clears and reads pixels through OpenGL 3.3
// core on a context of its own, made without a window through EGL (Mesa's surfaceless
// platform), into framebuffer objects over textures that mirror the device's surfaces. The
// device keeps its states, resources and checks; see platform/d3d9gl/README.md.

#include "platform/d3d9/DrawBackend.h"

#include <memory>
#include <string>

namespace d3d9 {
class IDirect3DDevice9;
}

namespace d3d9::gl {

// A back end on a new EGL context; null (with the reason in `why`) when no OpenGL 3.3 core
// context can be made.
std::unique_ptr<DrawBackend> createGlBackend(std::string& why);

// Puts a new back end on the device; false with the reason when none can be made (the device
// then draws in software as before).
bool useGl(IDirect3DDevice9& device, std::string& why);

}  // namespace d3d9::gl
