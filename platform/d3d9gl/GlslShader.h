#pragma once

// Translation of a decoded shader (the stand-in's own form, shader/ShaderProgram.h) into GLSL
// 3.30, once per shader. The vertex program reads each input register v<n> at attribute
// location n and writes the varyings every pixel program of the back end reads (colours,
// texture coordinates, fog); the pixel program leaves its colour in `shaded` for the back end's
// common end (fog, alpha test), which it appends.

#include "platform/d3d9/shader/ShaderProgram.h"

#include <string>

namespace d3d9::gl {

// Uniform arrays of the translated programs: `vc` and `pc` hold this many registers.
constexpr uint32_t kVertexConstants = 256;
constexpr uint32_t kPixelConstants = 32;

// The varyings between the vertex and the pixel programs, for both the translated and the
// fixed-function programs.
extern const char* const kVaryings;

// The body of a vertex program: declarations and main(); `out` receives the source.
std::string vertexGlsl(const shader::Program& p);
// The pixel program's declarations and a function `vec4 shade()` that runs it, discarding the
// pixels its texkill kills.
std::string pixelGlsl(const shader::Program& p);

}  // namespace d3d9::gl
