#pragma once

// The OpenGL back end of the device stand-in: draws, clears and reads pixels through OpenGL 3.3
// core, into framebuffer objects over textures that mirror the device's surfaces, on the OpenGL
// context of the device's window when the window has one (SDL2's: frames are then swapped into
// the window, not read back) and otherwise on a context of its own made without a window through
// EGL (Mesa's surfaceless platform). The device keeps its states, resources and checks; see
// platform/d3d9gl/README.md.

#include "platform/d3d9/DrawBackend.h"

#include <memory>
#include <string>

namespace d3d9 {
class IDirect3DDevice9;
}

namespace d3d9::gl {

// Registers the back end as the drawing backend "gl" (platform/d3d9/DrawingBackend.h).
void registerGlDrawing();

// A back end for the device: in its window's OpenGL context when the window can have one (a
// window that could and cannot make one: null, with the reason in `why`), else on a new EGL
// context; null with the reason when no OpenGL 3.3 core context can be made.
std::unique_ptr<DrawBackend> createGlBackend(IDirect3DDevice9& device, std::string& why);

// A back end on a new EGL context, whatever the device's window.
std::unique_ptr<DrawBackend> createGlBackend(std::string& why);

// Puts a new back end on the device; false with the reason when none can be made (the device
// then draws in software as before).
bool useGl(IDirect3DDevice9& device, std::string& why);

}  // namespace d3d9::gl
