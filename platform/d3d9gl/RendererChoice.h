#pragma once

// Which drawer a program's devices get: the software pipeline or the OpenGL back end. The whole
// choice is here, in one function a program installs (`offerRenderers`): asked for by
// "--renderer=software|gl" or GAME_RENDERER, else software without a window and, in a window,
// OpenGL when its context is hardware-accelerated (a software OpenGL is slower than the
// software pipeline). OpenGL asked for but not to be had falls back to software.

#include <string>

namespace d3d9 {
class IDirect3DDevice9;
}

namespace d3d9::gl {

enum class RendererAsk { Default, Software, Gl };

// The renderer the last "--renderer=" of the command line or else GAME_RENDERER names; false
// with the name in `unknown` when it is neither "software" nor "gl" (empty names the default).
bool askedRenderer(int argc, char** argv, RendererAsk& asked, std::string& unknown);

// Puts the chosen drawer on a new device and answers the one line that tells which draws:
// "renderer: gl (<GL renderer>)", "renderer: software", or "renderer: software (gl: <why>)"
// when OpenGL was asked for and cannot be made.
std::string chooseRenderer(IDirect3DDevice9& device, RendererAsk asked, bool window);

// From now on every device CreateDevice makes gets its drawer by chooseRenderer, and `log`
// receives the line.
void offerRenderers(RendererAsk asked, bool window, void (*log)(const char* line));

}  // namespace d3d9::gl
