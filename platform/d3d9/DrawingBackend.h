#pragma once

// Drawing backends: the ways a device can draw, by name, beside the window, input, dialog and
// sound-output backends (platform/backend/Registry.h). "software" is the stand-in's own
// rasteriser, what every device draws with unless given another drawer; a backend in a library
// of its own (one that draws through a graphics library, such as platform/d3d9gl's OpenGL, linked
// only into the programs that offer it) registers the factory of its drawer under its name, and
// the program chooses among the registered ones (offerDrawingBackends).

#include "platform/d3d9/DrawBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace d3d9 {

class IDirect3DDevice9;

// Makes the drawer of a device CreateDevice has just made (drawing into the device's window
// when the backend can); null with the reason in `why` when it cannot. The software backend's
// factory answers null with no reason: the device keeps its own rasteriser.
using DrawerFactory = std::unique_ptr<DrawBackend> (*)(IDirect3DDevice9& device, std::string& why);

inline constexpr const char* kSoftwareDrawing = "software";

// A name registered already ("software" is, from the start) is refused with a line on standard
// error.
bool registerDrawingBackend(const std::string& name, DrawerFactory factory);
// Takes a registration away (tests that register backends of their own).
void unregisterDrawingBackend(const std::string& name);
// The factory of that name; null when none is registered.
DrawerFactory findDrawingBackend(const std::string& name);
// The registered names, in order.
std::vector<std::string> drawingBackendNames();

// The backend the command line's last "--renderer=NAME" names, else GAME_RENDERER; empty for
// the default choice.
std::string askedDrawingBackend(int argc, char** argv);

// Puts the drawer of the backend `asked` names on a new device (empty: the default choice) and
// answers the one line that tells which draws: "renderer: <the drawer's name>" ("renderer: gl
// (llvmpipe ...)") or "renderer: software". The default is software without a window; in a
// window it is the first other backend whose drawer does not draw on the processor (a software
// OpenGL is slower than the software rasteriser). A backend asked for, or tried by default, that
// cannot draw leaves software: "renderer: software (<name>: <why>)".
std::string chooseDrawingBackend(IDirect3DDevice9& device, const std::string& asked, bool window);

// From now on every device CreateDevice makes gets its drawer by chooseDrawingBackend, and `log`
// receives the line. Windows made from now on are made for OpenGL when a backend other than
// software may be chosen.
void offerDrawingBackends(const std::string& asked, bool window, void (*log)(const char* line));

}  // namespace d3d9
