/*
 * Implements the device's state setters and getters. Each one checks its index against the
 * DeviceState array sizes or the known-state functions, then writes or reads state_ directly.
 * Object bindings (textures, shaders, the stream and the indices) go through rebind, so state_
 * holds one reference per bound object. Vertex shader constants keep a bound on the possibly
 * nonzero registers and a change counter, and both move only when the data or the bound change.
 * Every setter logs its arguments first; the getters do not log.
 */
#include "platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {
namespace {

// Pointers are logged as integers.
uint64_t address(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// Replaces a held reference with another, taking the new one first so that setting the same
// object again never frees it.
template <class T>
void rebind(T*& slot, T* value) {
  if (value) value->AddRef();
  safeRelease(slot);
  // A null value releases the old object and leaves the slot empty.
  slot = value;
}

// Only the world, view and projection transforms have slots; any other type yields null, so
// SetTransform and GetTransform fail for it.
D3DMATRIX* transformSlot(DeviceState& s, D3DTRANSFORMSTATETYPE which) {
  switch (which) {
    case D3DTS_WORLD:
      return &s.world;
    case D3DTS_VIEW:
      return &s.view;
    case D3DTS_PROJECTION:
      return &s.projection;
    default:
      return nullptr;
  }
}

}  // namespace

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  log("SetRenderState", {state, value});
  // The table lookup refuses unknown numbers, and the value itself is stored unchecked.
  if (!renderStateKnown(state)) return D3DERR_INVALIDCALL;
  state_.render[state] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
  if (!value || !renderStateKnown(state)) return D3DERR_INVALIDCALL;
  *value = state_.render[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
  log("SetSamplerState", {sampler, state, value});
  // The sampler index must be below kSamplerCount (8).
  if (sampler >= kSamplerCount || !samplerStateKnown(state)) return D3DERR_INVALIDCALL;
  state_.sampler[sampler][state] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state,
                                          DWORD* value) const {
  if (!value || sampler >= kSamplerCount || !samplerStateKnown(state)) return D3DERR_INVALIDCALL;
  *value = state_.sampler[sampler][state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                               DWORD value) {
  log("SetTextureStageState", {stage, state, value});
  if (stage >= kStageCount || !stageStateKnown(state)) return D3DERR_INVALIDCALL;
  state_.stage[stage][state] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                               DWORD* value) const {
  if (!value || stage >= kStageCount || !stageStateKnown(state)) return D3DERR_INVALIDCALL;
  *value = state_.stage[stage][state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  log("SetTexture", {stage, address(texture)});
  if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
  // A null texture unbinds the stage and releases the previous texture.
  rebind(state_.textures[stage], texture);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= kSamplerCount) return D3DERR_INVALIDCALL;
  *texture = state_.textures[stage];
  // The caller receives its own reference and must release it.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  log("SetFVF", {fvf});
  // The FVF is stored without any check.
  state_.fvf = fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) const {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  log("SetVertexShader", {address(shader)});
  rebind(state_.vertexShader, shader);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  log("SetPixelShader", {address(shader)});
  rebind(state_.pixelShader, shader);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  log("SetVertexShaderConstantF", {start, count});
  // Software processing allows all kVertexConstantCount registers, while hardware stops at
  // caps.MaxVertexShaderConst. The sum is taken in 64 bits so it cannot wrap: start 0xFFFFFFFF
  // with count 2 gives 0x100000001 and fails, rather than giving 1.
  const uint64_t limit =
      state_.softwareVertexProcessing ? kVertexConstantCount : adapter_.caps.MaxVertexShaderConst;
  if (!data || uint64_t(start) + count > limit) return D3DERR_INVALIDCALL;
  // Compared as bits: +0 and -0 differ to a program that takes a reciprocal.
  float* registers = state_.vertexConstants.data() + size_t(start) * 4;
  const size_t bytes = size_t(count) * 4 * sizeof(float);
  // The bound only grows. With a bound of 8, writing registers 20..23 raises it to 24, and a later
  // write to registers 0..3 leaves it at 24.
  const uint32_t set = std::max(state_.vertexConstantsSet, uint32_t(start + count));
  // Nothing changes when the bound stays the same and the bytes are equal, which includes a count
  // of 0.
  if (set != state_.vertexConstantsSet || (bytes && std::memcmp(registers, data, bytes) != 0)) {
    std::memcpy(registers, data, bytes);
    state_.vertexConstantsSet = set;
    ++state_.vertexConstantsChanges;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  log("SetPixelShaderConstantF", {start, count});
  // Pixel constants are copied whether or not they differ, and no counter records the change.
  if (!data || uint64_t(start) + count > kPixelConstantCount) return D3DERR_INVALIDCALL;
  std::copy_n(data, size_t(count) * 4, state_.pixelConstants.begin() + size_t(start) * 4);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                          UINT stride) {
  log("SetStreamSource", {stream, address(buffer), offset, stride});
  // Only stream 0 exists, and the stride is capped by the caps. The offset is not checked.
  if (stream != 0 || stride > adapter_.caps.MaxStreamStride) return D3DERR_INVALIDCALL;
  rebind(state_.stream, buffer);
  state_.streamOffset = offset;
  state_.streamStride = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
  log("SetIndices", {address(buffer)});
  rebind(state_.indices, buffer);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE which, const D3DMATRIX* matrix) {
  log("SetTransform", {which});
  D3DMATRIX* slot = transformSlot(state_, which);
  if (!slot || !matrix) return D3DERR_INVALIDCALL;
  *slot = *matrix;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE which, D3DMATRIX* matrix) const {
  // The const_cast lets the read path reuse transformSlot; the slot is only read through it.
  const D3DMATRIX* slot = transformSlot(const_cast<DeviceState&>(state_), which);
  if (!slot || !matrix) return D3DERR_INVALIDCALL;
  *matrix = *slot;
  return D3D_OK;
}

}  // namespace d3d9
