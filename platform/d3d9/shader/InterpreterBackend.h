#pragma once

// The shader back end that runs shaders with the interpreter: each draw prepares the vertex or
// pixel stage from the shader's compiled form (made when the shader was created) and the
// device state. A draw pipeline takes one for a draw with a shader. Each stage is made the first
// time it is needed: many draws run a vertex shader alone, and the pixel stage is the larger
// (about 70 KB against 42; its scratch rows, about 190 KB, are the shading thread's, not its own).

#include "platform/d3d9/raster/ShaderBackend.h"
#include "platform/d3d9/shader/ShaderPixelStage.h"
#include "platform/d3d9/shader/ShaderVertexStage.h"

#include <memory>

namespace d3d9 {

class InterpreterBackend final : public ShaderBackend {
 public:
  HRESULT vertexStage(IDirect3DVertexShader9& shader, const DeviceState& state,
                      const VertexLayout& layout, VertexStage*& stage) override;
  HRESULT pixelStage(IDirect3DPixelShader9& shader, const DeviceState& state,
                     PixelStage*& stage) override;
  // Whether its pixel stage was made.
  bool hasPixelStage() const { return pixel_ != nullptr; }

 private:
  std::unique_ptr<ShaderVertexStage> vertex_;
  std::unique_ptr<ShaderPixelStage> pixel_;
};

// The compiled form of a token stream, or null when the stream is not a valid shader.
std::shared_ptr<ShaderProgram> compileShader(const std::vector<DWORD>& tokens);

}  // namespace d3d9
