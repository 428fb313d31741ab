#pragma once

// Helpers for the shader tests: shaders written as assembly sources and assembled in the test
// with the project's assembler.

#include "platform/d3d9/shader/ShaderPixelStage.h"
#include "platform/d3d9/tests/D3dDrawHelpers.h"
#include "tools/vsasm/ShaderAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d3d9::testing {

inline std::vector<DWORD> assembled(const std::string& source) {
  const vsasm::Assembled a = vsasm::assemble(source);
  EXPECT_TRUE(a.ok) << a.error << "\n" << source;
  return a.tokens;
}

inline Ref<IDirect3DVertexShader9> vertexShader(IDirect3DDevice9* d, const std::string& source) {
  const auto tokens = assembled(source);
  IDirect3DVertexShader9* s = nullptr;
  EXPECT_EQ(d->CreateVertexShader(tokens.data(), tokens.size() * 4, &s), D3D_OK) << source;
  return Ref<IDirect3DVertexShader9>(s);
}

inline Ref<IDirect3DPixelShader9> pixelShader(IDirect3DDevice9* d, const std::string& source) {
  const auto tokens = assembled(source);
  IDirect3DPixelShader9* s = nullptr;
  EXPECT_EQ(d->CreatePixelShader(tokens.data(), tokens.size() * 4, &s), D3D_OK) << source;
  return Ref<IDirect3DPixelShader9>(s);
}

// Bytes of an A8R8G8B8 colour differ by at most `tolerance`.
inline bool near(uint32_t a, uint32_t b, int tolerance = 1) {
  for (int s = 0; s < 32; s += 8) {
    const int d = int(a >> s & 255) - int(b >> s & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Texels whose channels take every byte value, the four channels unalike.
inline Ref<IDirect3DTexture9> noiseTexture(IDirect3DDevice9* d, uint32_t w, uint32_t h,
                                           uint32_t seed) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT r{};
  t->LockRect(0, &r, nullptr, 0);
  for (uint32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = seed;
    }
  }
  t->UnlockRect(0);
  return Ref<IDirect3DTexture9>(t);
}

// Two noise textures bound to samplers 0 and 1 with one filter and one address mode for both
// axes (a border colour unlike the texels'), as a screen pass's tests draw them.
struct NoisePair {
  Ref<IDirect3DTexture9> textures[2];
};
inline NoisePair bindNoisePair(IDirect3DDevice9* d, uint32_t w, uint32_t h, DWORD filter,
                               DWORD address) {
  NoisePair pair{{noiseTexture(d, w, h, 12345), noiseTexture(d, w, h, 777)}};
  for (DWORD s = 0; s < 2; ++s) {
    d->SetTexture(s, pair.textures[s].get());
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
    d->SetSamplerState(s, D3DSAMP_BORDERCOLOR, 0x80FF4020u);
  }
  return pair;
}

// The render target's pixels, row by row.
inline std::vector<uint32_t> targetPixels(IDirect3DDevice9* d, uint32_t w, uint32_t h) {
  const PixelStore& s = target(d);
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) pixels.push_back(pixelAt(s, x, y));
  }
  return pixels;
}

// A screen pass: the texture it reads, the target it covers and the texture coordinates at the
// target's corners (by default a little past the texture on every side).
struct PassSize {
  uint32_t texW, texH, width, height;
  float u0 = -0.13f, v0 = -0.21f, u1 = 1.17f, v1 = 1.09f;
};

// How the pass samples its texture.
struct PassSampling {
  DWORD filter;
  DWORD address;
};

// The pixel stage's own forms a draw may take instead of the interpreter; none is the
// interpreter alone.
struct PixelForms {
  bool tables = false;
  bool tapSums = false;
  bool tapPrograms = false;
};

// A pass drawn into an A8R8G8B8 render texture (alpha kept), as the post effects draw theirs:
// the rectangle's edges half a pixel before the pixel centres, the coordinates past the
// texture's edges on every side (so that the address mode matters, and coordinates cross zero),
// a noise texture in sampler 0, c0 to c2 set to `constants`; drawn with `forms` and every form
// back on afterwards.
inline std::vector<uint32_t> drawScreenPass(const std::string& source, const PassSize& z,
                                            const PassSampling& sampling,
                                            const float (&constants)[3][4], PixelForms forms) {
  setPixelShaderTables(forms.tables);
  setPixelShaderTapSums(forms.tapSums);
  setPixelShaderTapPrograms(forms.tapPrograms);
  auto t = make2D(z.width, z.height);
  IDirect3DDevice9* d = t.device.get();
  auto targetTexture = makeRenderTexture(d, z.width, z.height);
  auto level = levelZero(targetTexture.get());
  EXPECT_EQ(d->SetRenderTarget(0, level.get()), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
  const NoisePair noise = bindNoisePair(d, z.texW, z.texH, sampling.filter, sampling.address);
  d->SetPixelShaderConstantF(0, &constants[0][0], 3);
  auto ps = pixelShader(d, source);
  d->SetPixelShader(ps.get());
  const auto quad = quadList(-0.5f, -0.5f, float(z.width) - 0.5f, float(z.height) - 0.5f,
                             0xFF80C040u, z.u0, z.v0, z.u1, z.v1);
  EXPECT_EQ(drawList(d, quad.data(), 2), D3D_OK) << source;
  setPixelShaderTables(true);
  setPixelShaderTapSums(true);
  setPixelShaderTapPrograms(true);
  return targetPixels(d, z.width, z.height);
}

// Two pictures of rows `width` pixels wide the same pixel for pixel; otherwise how many pixels
// differ and the first of them, both ways.
inline ::testing::AssertionResult samePixels(const std::vector<uint32_t>& a,
                                             const std::vector<uint32_t>& b, uint32_t width) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.size() << " pixels against " << b.size();
  }
  uint32_t differ = 0, first = 0;
  for (uint32_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && differ++ == 0) first = i;
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << differ << " pixels differ, the first at (" << first % width << ", " << first / width
         << "): " << std::hex << a[first] << " against " << b[first];
}

}  // namespace d3d9::testing
