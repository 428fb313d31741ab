// The shader pass of one mesh: render and stage states, textures, the vertex (and for map3 the
// pixel) shader and the constant registers the shader programs of the archive read. The
// register layout is the contract with those programs.

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace d3d9;

namespace {

enum class Pass { Normal, Highlight, Furlight, Texlight, TexHighlight, TexFurlight, Map3 };

struct Choice {
  Pass pass = Pass::Normal;
  bool white = false;
};

// The fourth component of the first skinned register: 3 x 255 and a margin, so that a blend
// index byte read as byte / 255 becomes three times the index (one palette entry is 3
// registers) when the shader rounds it down.
constexpr float kIndexScale = 765.01f;

struct Vec4 {
  float v[4] = {};
};

void normalise(float v[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0f) return;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

// The upper 3 x 3 of the inverse of m, as LMat::Inverse computes it (the same cofactors in
// double precision, in the same order, each divided by the same determinant), without the
// cofactors of the last column, which directions never read; out is left alone where
// LMat::Inverse gives the identity.
void inverseUpper3x3(const LMat& m, float out[3][3]) {
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m.m[i / 4][i % 4];
  double inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (det == 0.0 || float(det) == 0.0f) return;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = float(inv[r * 4 + c] / det);
  }
}

// v x the upper 3 x 3 of the inverse of m, normalised: a direction of the world seen from the
// object whose world matrix m is (the identity's rows where m has no inverse).
void objectDirectionThrough(const LMat& m, const float in[3], float out[3]) {
  float inverse[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  inverseUpper3x3(m, inverse);
  float r[3];
  for (int c = 0; c < 3; ++c) {
    r[c] = in[0] * inverse[0][c] + in[1] * inverse[1][c] + in[2] * inverse[2][c];
  }
  std::memcpy(out, r, sizeof r);
  normalise(out);
}

// The origin seen through the inverse of m, normalised: the eye of the view.
void eyeThrough(const LMat& inverse, float out[3]) {
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  vec3TransformCoord(inverse, origin, out);
  normalise(out);
}

Vec4 vec(float x, float y, float z, float w) { return Vec4{{x, y, z, w}}; }
Vec4 vec3w(const float v[3], float w) { return Vec4{{v[0], v[1], v[2], w}}; }

struct BlendRow {
  bool zWriteOff;
  uint32_t src, dest;
  bool separate;
  uint32_t srcAlpha, destAlpha;
  uint32_t alphaFunc;  // 0: no alpha test
  uint32_t alphaRef;
};

// Modes 1 to 13; mode 0, 12 and values above 13 leave blending off and Z writes on.
constexpr BlendRow kBlendRows[14] = {
    {},
    {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA,
     D3DCMP_GREATER, 0},
    {true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, D3DBLEND_ZERO, D3DBLEND_ONE, D3DCMP_GREATER, 0},
    {true, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCALPHA, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_DESTCOLOR, D3DBLEND_ONE, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {false, D3DBLEND_ONE, D3DBLEND_ZERO, true, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DCMP_GREATEREQUAL,
     255},
    {false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA,
     D3DCMP_GREATER, 0},
    {true, D3DBLEND_ONE, D3DBLEND_ONE, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_DESTCOLOR, D3DBLEND_SRCALPHA, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, true, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {},
    {true, D3DBLEND_ONE, D3DBLEND_ONE, false, 0, 0, D3DCMP_GREATER, 0},
};

void setBlendStates(L3DDevice& device, uint32_t mode) {
  if (mode == 0 || mode == 12 || mode > 13) return;
  const BlendRow& row = kBlendRows[mode];
  device.SetStateRender(D3DRS_ALPHABLENDENABLE, 1);
  if (row.zWriteOff) device.SetStateRender(D3DRS_ZWRITEENABLE, 0);
  device.SetStateRender(D3DRS_SRCBLEND, row.src);
  device.SetStateRender(D3DRS_DESTBLEND, row.dest);
  if (row.separate) {
    device.SetStateRender(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    device.SetStateRender(D3DRS_SRCBLENDALPHA, row.srcAlpha);
    device.SetStateRender(D3DRS_DESTBLENDALPHA, row.destAlpha);
  }
  if (row.alphaFunc != 0) {
    device.SetStateRender(D3DRS_ALPHATESTENABLE, 1);
    device.SetStateRender(D3DRS_ALPHAFUNC, row.alphaFunc);
    device.SetStateRender(D3DRS_ALPHAREF, row.alphaRef);
  }
}

// Blend modes whose colours send 0 as their fourth component.
bool clearsColourAlpha(uint32_t mode) {
  return mode == 0 || mode == 4 || mode == 6 || mode == 9 || mode == 11;
}

Choice choosePass(uint32_t kind, uint32_t textures, bool pixelShaders, bool threeUVs) {
  switch (kind) {
    case L3D_SHADER_NORMAL:
      return {Pass::Normal, false};
    case L3D_SHADER_HIGHLIGHT:
      return textures >= 2 ? Choice{Pass::Highlight, false} : Choice{Pass::Normal, false};
    case L3D_SHADER_FURLIGHT:
      return textures >= 2 ? Choice{Pass::Furlight, false} : Choice{Pass::Normal, false};
    case L3D_SHADER_TEXLIGHT:
      return textures >= 2 ? Choice{Pass::Texlight, false} : Choice{Pass::Normal, true};
    case L3D_SHADER_TEXHIGHLIGHT:
      if (textures >= 3) return {Pass::TexHighlight, false};
      return textures == 2 ? Choice{Pass::Texlight, false} : Choice{Pass::Normal, true};
    case L3D_SHADER_TEXFURLIGHT:
      if (textures >= 3) return {Pass::TexFurlight, false};
      return textures == 2 ? Choice{Pass::Texlight, false} : Choice{Pass::Normal, true};
    case L3D_SHADER_MAP3:
      if (pixelShaders && textures >= 3 && threeUVs) return {Pass::Map3, false};
      return {Pass::Normal, false};
    default:
      lerrFatal("%s", lerrText(u"[L3DRenderer::_SetShaderPass] サポートしていない形式").c_str());
  }
}

uint32_t passKind(Pass pass) {
  switch (pass) {
    case Pass::Normal:
      return L3D_SHADER_NORMAL;
    case Pass::Highlight:
      return L3D_SHADER_HIGHLIGHT;
    case Pass::Furlight:
      return L3D_SHADER_FURLIGHT;
    case Pass::Texlight:
      return L3D_SHADER_TEXLIGHT;
    case Pass::TexHighlight:
      return L3D_SHADER_TEXHIGHLIGHT;
    case Pass::TexFurlight:
      return L3D_SHADER_TEXFURLIGHT;
    case Pass::Map3:
      return L3D_SHADER_MAP3;
  }
  return L3D_SHADER_NORMAL;
}

// What the constants read of the option, whatever its class.
struct OptionValues {
  Vec4 colourA{{1.0f, 1.0f, 1.0f, 1.0f}};
  Vec4 colourB{{1.0f, 1.0f, 1.0f, 1.0f}};
  float parameter1 = 0.0f;
  float parameter2 = 0.0f;
  float direction[3] = {};
};

template <class T>
void takeColours(OptionValues& out, L3D_RENDERER_SHADEROPT& option) {
  T& o = l3dShaderOptAs<T>(option);
  std::memcpy(out.colourA.v, o.colourA, sizeof out.colourA.v);
  std::memcpy(out.colourB.v, o.colourB, sizeof out.colourB.v);
}

OptionValues optionValues(L3D_RENDERER_SHADEROPT& option, bool white) {
  OptionValues out;
  switch (option.kind) {
    case L3D_SHADER_NORMAL:
      takeColours<L3D_RENDERER_SHADEROPT_NORMAL>(out, option);
      break;
    case L3D_SHADER_HIGHLIGHT:
      takeColours<L3D_RENDERER_SHADEROPT_HIGHLIGHT>(out, option);
      out.parameter1 = l3dShaderOptAs<L3D_RENDERER_SHADEROPT_HIGHLIGHT>(option).parameter;
      break;
    case L3D_SHADER_FURLIGHT: {
      takeColours<L3D_RENDERER_SHADEROPT_FURLIGHT>(out, option);
      auto& o = l3dShaderOptAs<L3D_RENDERER_SHADEROPT_FURLIGHT>(option);
      out.parameter1 = o.parameter;
      std::memcpy(out.direction, o.direction, sizeof out.direction);
      break;
    }
    case L3D_SHADER_TEXLIGHT:
      out.parameter1 = l3dShaderOptAs<L3D_RENDERER_SHADEROPT_TEXLIGHT>(option).parameter;
      break;
    case L3D_SHADER_TEXHIGHLIGHT: {
      auto& o = l3dShaderOptAs<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT>(option);
      out.parameter1 = o.parameter;
      out.parameter2 = o.parameter2;
      break;
    }
    case L3D_SHADER_TEXFURLIGHT: {
      auto& o = l3dShaderOptAs<L3D_RENDERER_SHADEROPT_TEXFURLIGHT>(option);
      out.parameter1 = o.parameter;
      out.parameter2 = o.parameter2;
      std::memcpy(out.direction, o.direction, sizeof out.direction);
      break;
    }
    case L3D_SHADER_MAP3:
      takeColours<L3D_RENDERER_SHADEROPT_MAP3>(out, option);
      break;
    default:
      break;
  }
  if (white) {
    out.colourA = vec(1.0f, 1.0f, 1.0f, 1.0f);
    out.colourB = vec(1.0f, 1.0f, 1.0f, 1.0f);
  }
  if (clearsColourAlpha(option.blendMode)) {
    out.colourA.v[3] = 0.0f;
    out.colourB.v[3] = 0.0f;
  }
  return out;
}

d3d9::IDirect3DBaseTexture9* baseOf(const L3DTexture* texture) {
  return texture != nullptr ? texture->texture : nullptr;
}

// The world x view x projection transposed into four registers: one register a column. Every
// rigid layout ends with these.
void storeColumns(const LMat& wvp, float regs[4][4]) {
#if defined(__SSE__)
  __m128 c0 = _mm_loadu_ps(wvp.m[0]);
  __m128 c1 = _mm_loadu_ps(wvp.m[1]);
  __m128 c2 = _mm_loadu_ps(wvp.m[2]);
  __m128 c3 = _mm_loadu_ps(wvp.m[3]);
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  _mm_storeu_ps(regs[0], c0);
  _mm_storeu_ps(regs[1], c1);
  _mm_storeu_ps(regs[2], c2);
  _mm_storeu_ps(regs[3], c3);
#else
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) regs[c][r] = wvp.m[r][c];
  }
#endif
}

// The registers of a rigid mesh's pass in the order of its layout, from its world matrix;
// returns how many. A draw of many meshes at once computes each mesh's with this too.
// Vectors that only registers outside `needed` hold are left zero: a program that reads none
// of their registers does not need them.
uint32_t rigidRegisters(Pass pass, const OptionValues& values, const LMat& world,
                        const LMat& viewProjection, const float light[3], const L3DRendererFog& fog,
                        float regs[9][4], uint32_t needed = ~0u) {
  uint32_t count = 0;
  auto push = [&](const Vec4& v) { std::memcpy(regs[count++], v.v, sizeof v.v); };
  const Vec4 fogRegister = vec(fog.scale, fog.offset, 0.0f, 0.0f);
  const float p1 = values.parameter1;
  const float p2 = values.parameter2;
  LMat wvp;
  LMat::Mul(world, viewProjection, wvp);
  // The registers that hold the light, the direction and the eye in each layout.
  const bool twoLights = pass == Pass::TexHighlight;
  const uint32_t directionAt = pass == Pass::Furlight ? 0x8 : pass == Pass::TexFurlight ? 0x2 : 0;
  const uint32_t eyeAt = pass == Pass::Highlight ? 0x8 : pass == Pass::TexHighlight ? 0x4 : 0;
  float objectLight[3] = {};
  if ((needed & (twoLights ? 0x3 : 0x1)) != 0) objectDirectionThrough(world, light, objectLight);
  const float halfLight[3] = {0.5f * objectLight[0], 0.5f * objectLight[1], 0.5f * objectLight[2]};
  // Only the fur passes read the option's direction.
  float objectDirection[3] = {};
  if ((needed & directionAt) != 0) {
    objectDirectionThrough(world, values.direction, objectDirection);
  }
  const float halfDirection[3] = {0.5f * objectDirection[0], 0.5f * objectDirection[1],
                                  0.5f * objectDirection[2]};
  float eye[3] = {};
  if ((needed & eyeAt) != 0) {
    LMat wvpInverse;
    LMat::Inverse(wvp, wvpInverse);
    eyeThrough(wvpInverse, eye);
  }
  switch (pass) {
    case Pass::Normal:
    case Pass::Map3:
      push(vec3w(objectLight, 0.0f));
      push(values.colourA);
      push(values.colourB);
      push(fogRegister);
      break;
    case Pass::Highlight:
      push(vec3w(objectLight, p1));
      push(values.colourA);
      push(values.colourB);
      push(vec3w(eye, 0.5f));
      push(fogRegister);
      break;
    case Pass::Furlight:
      push(vec3w(objectLight, p1));
      push(values.colourA);
      push(values.colourB);
      push(vec3w(halfDirection, 0.5f));
      push(fogRegister);
      break;
    case Pass::Texlight:
      push(vec3w(halfLight, 0.5f));
      push(vec(p1, fog.scale, fog.offset, 0.0f));
      break;
    case Pass::TexHighlight:
      push(vec3w(objectLight, p1));
      push(vec3w(halfLight, 0.5f));
      push(vec3w(eye, p2));
      push(fogRegister);
      break;
    case Pass::TexFurlight:
      push(vec3w(halfLight, 0.5f));
      push(vec3w(halfDirection, 0.5f));
      push(vec(p1, p2, fog.scale, fog.offset));
      break;
  }
  storeColumns(wvp, regs + count);
  return count + 4;
}

uint32_t rigidRegisterCount(Pass pass) {
  switch (pass) {
    case Pass::Highlight:
    case Pass::Furlight:
      return 9;
    case Pass::Texlight:
      return 6;
    case Pass::TexFurlight:
      return 7;
    default:
      return 8;
  }
}

// The registers of a rigid pass that follow the mesh's world matrix (the rest follow the
// option, the light and the fog, shared by meshes of one material).
uint32_t rigidInstanceMask(Pass pass) {
  switch (pass) {
    case Pass::Normal:
    case Pass::Map3:
      return 0xF1;  // c0, c4-c7
    case Pass::Highlight:
    case Pass::Furlight:
      return 0x1E9;  // c0, c3, c5-c8
    case Pass::Texlight:
      return 0x3D;  // c0, c2-c5
    case Pass::TexHighlight:
      return 0xF7;  // c0-c2, c4-c7
    case Pass::TexFurlight:
      return 0x7B;  // c0, c1, c3-c6
  }
  return 0;
}

}  // namespace

bool L3DRenderer::_SetShaderPass(uint32_t pass, const LMat* matrices,
                                 const L3D_RENDERER_DRAWMESH& mesh, uint32_t flags) {
  if (pass != 0) return false;
  L3DDevice& device = *m_device;
  const L3D_ANIMINST_MAT& material = *mesh.material;
  L3D_RENDERER_SHADEROPT& option = *material.option;
  const d3d9::D3DCAPS9& caps = device.GetCaps();
  const Choice choice = choosePass(option.kind, caps.MaxSimultaneousTextures,
                                   (device.GetFlags() & L3DDEV_FLAG_PSHADER) != 0,
                                   (mesh.flags & L3D_DRAWMESH_PACKED) != 0);
  const OptionValues values = optionValues(option, choice.white);

  device.ResetState();
  _SetFogStates();
  setBlendStates(device, option.blendMode);

  switch (choice.pass) {
    case Pass::Highlight:
    case Pass::Furlight:
      device.SetStateTexStage(1, D3DTSS_COLOROP, D3DTOP_ADD);
      device.SetStateTexStage(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      break;
    case Pass::Texlight:
      device.SetStateTexStage(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device.SetStateTexStage(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      break;
    case Pass::TexHighlight:
    case Pass::TexFurlight:
      device.SetStateTexStage(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device.SetStateTexStage(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device.SetStateTexStage(2, D3DTSS_COLOROP, D3DTOP_ADD);
      device.SetStateTexStage(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      break;
    default:
      break;
  }

  _SetVShader(mesh.bonesPerVertex, passKind(choice.pass));

  const bool wrap =
      option.addressMode == L3D_SHADEROPT_ADDRESS_WRAP || (mesh.flags & L3D_DRAWMESH_WRAP) != 0;
  if ((flags & L3D_DRAW_KEEP_STAGE0) == 0) {
    auto bind = [&](uint32_t stage, const L3DTexture* texture) {
      device.SetStateTexture(stage, baseOf(texture));
      if (texture != nullptr && wrap) {
        device.SetStateSampler(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device.SetStateSampler(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
      }
    };
    if (choice.pass == Pass::Map3) {
      bind(0, material.texture.Get());
      bind(1, material.texture2.Get());
      bind(2, material.texture3.Get());
      const dbtl::rcptr<L3DPShader>& shader = m_pshaders[L3D_SHADER_MAP3];
      device.SetPShader(shader ? shader->shader : nullptr);
    } else {
      bind(0, mesh.texture);
    }
  }

  // Constants.
  const float* light = m_light;
  Vec4 regs[9];
  uint32_t count = 0;
  auto push = [&](const Vec4& v) { regs[count++] = v; };
  auto pushMatrix = [&](const LMat& m) {
    for (int r = 0; r < 4; ++r) push(vec(m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]));
  };
  const float p1 = values.parameter1;
  const float p2 = values.parameter2;

  if (mesh.bonesPerVertex > 0) {
    const Vec4 s = vec(1.0f, fog.scale, fog.offset, kIndexScale);
    const float halfLight[3] = {0.5f * light[0], 0.5f * light[1], 0.5f * light[2]};
    const float halfDirection[3] = {0.5f * values.direction[0], 0.5f * values.direction[1],
                                    0.5f * values.direction[2]};
    float eye[3] = {};
    if (choice.pass == Pass::Highlight || choice.pass == Pass::TexHighlight) {
      eyeThrough(GetInverseViewProjection(), eye);
    }
    push(s);
    switch (choice.pass) {
      case Pass::Normal:
      case Pass::Map3:
        push(vec3w(light, 0.0f));
        push(values.colourA);
        push(values.colourB);
        break;
      case Pass::Highlight:
        push(vec3w(light, p1));
        push(values.colourA);
        push(values.colourB);
        push(vec3w(eye, 0.5f));
        break;
      case Pass::Furlight:
        push(vec3w(light, p1));
        push(values.colourA);
        push(values.colourB);
        push(vec3w(halfDirection, 0.5f));
        break;
      case Pass::Texlight:
        push(vec3w(halfLight, 0.5f));
        push(vec(p1, 0.0f, 0.0f, 0.0f));
        break;
      case Pass::TexHighlight:
        push(vec3w(light, p1));
        push(vec3w(halfLight, 0.5f));
        push(vec3w(eye, p2));
        break;
      case Pass::TexFurlight:
        push(vec3w(halfLight, 0.5f));
        push(vec3w(halfDirection, 0.5f));
        push(vec(p1, p2, 0.0f, 0.0f));
        break;
    }
    pushMatrix(m_viewProjectionT);
    // Palette slot 0, then the bone list; an entry naming a matrix the part does not have
    // sends matrix 0 instead of reading past the palette.
    const uint32_t slots = 1 + mesh.boneCount;
    m_constants.Reserve((count + 3 * slots) * 4);
    float* out = m_constants.GetData();
    std::memcpy(out, regs, count * sizeof(Vec4));
    float* block = out + count * 4;
    const LMat* palette = m_palette.GetData();
    for (uint32_t k = 0; k < slots; ++k) {
      uint32_t entry = k == 0 ? 0 : mesh.bones[k - 1];
      if (entry >= m_paletteCount) entry = 0;
      const LMat& m = m_paletteCount > 0 ? palette[entry] : m_identity;
      std::memcpy(block + k * 12, &m.m[0][0], 12 * sizeof(float));
    }
    device.GetDevice()->SetVertexShaderConstantF(0, out, count + 3 * slots);
  } else {
    const LMat& world = matrices != nullptr ? matrices[0] : m_identity;
    float rigid[9][4];
    count = rigidRegisters(choice.pass, values, world, m_viewProjection, light, fog, rigid);
    device.GetDevice()->SetVertexShaderConstantF(0, &rigid[0][0], count);
  }

  // Extra stage textures, bound also when the caller keeps stage 0.
  switch (choice.pass) {
    case Pass::Highlight:
    case Pass::Furlight: {
      const L3D_ANIMINST_MAT* own = mesh.ownMaterial != nullptr ? mesh.ownMaterial : &material;
      device.SetStateTexture(1, baseOf(own->texture2.Get()));
      break;
    }
    case Pass::Texlight:
      device.SetStateTexture(1, baseOf(material.texture2.Get()));
      break;
    case Pass::TexHighlight:
    case Pass::TexFurlight:
      device.SetStateTexture(1, baseOf(material.texture2.Get()));
      device.SetStateTexture(2, baseOf(material.texture3.Get()));
      break;
    default:
      break;
  }
  return true;
}

const L3D_RENDERER_INDEXEDSHADER* L3DRenderer::_MergePass(
    const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh, uint32_t flags, bool joinable,
    L3D_RENDERER_MERGEKEY& key, float regs[9][4], uint32_t& count, bool& matrixOnly,
    L3D_RENDERER_MERGESAME& same) {
  matrixOnly = false;
  same.option = nullptr;
  // A mesh drawn with the caller's stage 0 is drawn with whatever the caller set before it,
  // which a run drawn later would not see.
  if (mesh.bonesPerVertex != 0 || (mesh.flags & L3D_DRAWMESH_PACKED) != 0 ||
      (flags & L3D_DRAW_KEEP_STAGE0) != 0) {
    return nullptr;
  }
  L3DDevice& device = *m_device;
  const L3D_ANIMINST_MAT& material = *mesh.material;
  L3D_RENDERER_SHADEROPT& option = *material.option;
  const Choice choice = choosePass(option.kind, device.GetCaps().MaxSimultaneousTextures,
                                   (device.GetFlags() & L3DDEV_FLAG_PSHADER) != 0, false);
  const uint32_t kind = passKind(choice.pass);
  const L3D_RENDERER_INDEXEDSHADER& indexed =
      _IndexedShader(kind, rigidInstanceMask(choice.pass), rigidRegisterCount(choice.pass));
  if (!indexed.shader) return nullptr;
  key = L3D_RENDERER_MERGEKEY{};
  key.kind = kind;
  key.blendMode = option.blendMode;
  key.wrap =
      option.addressMode == L3D_SHADEROPT_ADDRESS_WRAP || (mesh.flags & L3D_DRAWMESH_WRAP) != 0;
  key.textures[0] = baseOf(mesh.texture);
  // The textures of stages 1 and 2, and where they came from for the meshes that follow.
  const L3DTexture* extra[2] = {};
  uint32_t extraFrom = L3D_MERGESAME_NO_EXTRA;
  switch (choice.pass) {
    case Pass::Highlight:
    case Pass::Furlight: {
      const L3D_ANIMINST_MAT* own = mesh.ownMaterial != nullptr ? mesh.ownMaterial : &material;
      extra[0] = own->texture2.Get();
      extraFrom = L3D_MERGESAME_OWN_SECOND;
      break;
    }
    case Pass::Texlight:
      extra[0] = material.texture2.Get();
      extraFrom = L3D_MERGESAME_SECOND;
      break;
    case Pass::TexHighlight:
    case Pass::TexFurlight:
      extra[0] = material.texture2.Get();
      extra[1] = material.texture3.Get();
      extraFrom = L3D_MERGESAME_SECOND_THIRD;
      break;
    default:
      break;
  }
  key.textures[1] = baseOf(extra[0]);
  key.textures[2] = baseOf(extra[1]);
  key.fogEnabled = fog.enabled ? 1 : 0;
  key.fogColour = fog.enabled ? fog.color : 0;
  key.instanceMask = indexed.layout.instanceMask;
  // Every layout ends with the world x view x projection. A program that reads nothing else
  // needs no option values (nor the light and directions, which rigidRegisters leaves out of
  // what `readMask` does not ask for).
  const uint32_t registerCount = rigidRegisterCount(choice.pass);
  const uint32_t matrixRows = 0xFu << (registerCount - 4);
  const bool readsMatrixOnly = (indexed.readMask & ~matrixRows) == 0;
  if (readsMatrixOnly) {
    same.option = &option;
    same.texture = mesh.texture;
    same.extra[0] = extra[0];
    same.extra[1] = extra[1];
    same.extraFrom = extraFrom;
    same.meshFlags = mesh.flags;
    same.registerCount = registerCount;
    same.indexed = &indexed;
  }
  // A mesh that joins the waiting run leaves every register but its own block to the run's first
  // mesh; when its program reads nothing but the matrix, that block is all of what it reads (the
  // matrix rows always follow the mesh), and the rest need not be made.
  if (joinable && readsMatrixOnly && m_run.meshes < indexed.maxMeshes && key == m_run.key) {
    _WorldRegisters(matrices, regs + (registerCount - 4));
    count = registerCount;
    matrixOnly = true;
    return &indexed;
  }
  const LMat& world = matrices != nullptr ? matrices[0] : m_identity;
  const OptionValues values = readsMatrixOnly ? OptionValues{} : optionValues(option, choice.white);
  count = rigidRegisters(choice.pass, values, world, m_viewProjection, m_light, fog, regs,
                         indexed.readMask);
  return &indexed;
}
