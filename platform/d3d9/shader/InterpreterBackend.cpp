/*
 * Compiles shader token streams and hands a draw the backend's one vertex or pixel stage, prepared
 * from the shader's compiled program and the device state; each stage is made on first use and
 * reused by later draws.
 */
#include "platform/d3d9/shader/InterpreterBackend.h"

namespace d3d9 {

std::shared_ptr<ShaderProgram> compileShader(const std::vector<DWORD>& tokens) {
  shader::DecodeResult r = shader::decodeShader(tokens.data(), tokens.size());
  // A stream that fails to decode yields null, which both stage methods turn into
  // D3DERR_INVALIDCALL.
  if (!r.ok) return nullptr;
  return std::make_shared<ShaderProgram>(std::move(r.program));
}

namespace {

// Shader objects made by the device carry their compiled form; others are compiled here once.
template <class Shader>
const std::shared_ptr<ShaderProgram>& programOf(Shader& shader) {
  // A failed compile leaves the program null, so it is tried again on the next draw.
  if (!shader.program) shader.program = compileShader(shader.tokens());
  return shader.program;
}

}  // namespace

HRESULT InterpreterBackend::vertexStage(IDirect3DVertexShader9& shader, const DeviceState& state,
                                        const VertexLayout& layout, VertexStage*& stage) {
  const auto& program = programOf(shader);
  if (!program) return D3DERR_INVALIDCALL;
  if (!vertex_) vertex_ = std::make_unique<ShaderVertexStage>();
  // On failure `stage` is left untouched.
  if (const HRESULT hr = vertex_->prepare(program, state, layout); FAILED(hr)) return hr;
  // The stage stays owned by the backend; the next prepare changes what it holds.
  stage = vertex_.get();
  return D3D_OK;
}

HRESULT InterpreterBackend::pixelStage(IDirect3DPixelShader9& shader, const DeviceState& state,
                                       PixelStage*& stage) {
  const auto& program = programOf(shader);
  if (!program) return D3DERR_INVALIDCALL;
  if (!pixel_) pixel_ = std::make_unique<ShaderPixelStage>();
  if (const HRESULT hr = pixel_->prepare(program, state); FAILED(hr)) return hr;
  stage = pixel_.get();
  return D3D_OK;
}

}  // namespace d3d9
