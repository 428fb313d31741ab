// Shaders translated to GLSL compute what the interpreter computes: each case is a vertex or
// pixel shader whose result varies over a quad (from the vertices' colours and coordinates),
// drawn by the software pipeline and by OpenGL, the pictures compared.

#include "platform/d3d9/shader/tests/ShaderTestKit.h"
#include "platform/d3d9gl/GlBackend.h"
#include "platform/d3d9gl/tests/GlPictures.h"

#include <gtest/gtest.h>

namespace d3d9 {
namespace {

using namespace testing;

// Both fields may be null. A null vertex shader becomes kPass when the shader is built. A null
// pixel shader leaves none bound, so the fixed stage set to SELECTARG2 decides the colour.
struct ShaderCase {
  const char* name;
  const char* vertex;  // null: a pass-through vertex shader
  const char* pixel;   // null: the fixed stages (the diffuse colour)
};

// Positions in clip space, a colour and a coordinate pair varying over the quad.
constexpr const char* kPass = R"(vs_1_1
    dcl_position v0
    dcl_color v1
    dcl_texcoord v2
    mov oPos, v0
    mov oD0, v1
    mov oT0, v2)";

// VertexPartialPrecision's m3x3 reads c4 to c6, which the test sets from rows. In
// VertexFlowControl, rep i0 adds c0.xyzz three times, giving (0.3, 0.6, 0.9, 0.9). The loop over
// i1 then runs aL through 2 and 3 and adds c2 and c3, giving (0.35, 0.9, 1.05, 0.9) before the
// multiply by v1.
const ShaderCase kShaderCases[] = {
    {"VertexArithmetic", R"(vs_2_0
        dcl_position v0
        dcl_color v1
        dcl_texcoord v2
        def c0, 0.5, 2, 0.25, 1
        mov oPos, v0
        mad r0, v1, c0.y, -c0.x
        frc r1, r0
        exp r2.x, v2.x
        log r2.y, v2.y
        rcp r2.z, c0.y
        rsq r2.w, c0.z
        mul r2, r2, c0.zzzz
        lit r3, v1.yxzw
        dst r4, v1, v2
        sge r5, v1, v2.xxxx
        slt r6, v1, v2.yyyy
        add r0, r1, r2
        lrp r0, r3.y, r0, r4
        max r0, r0, r5
        min r0, r0, r6.wzyx
        mov oD0, r0)",
     nullptr},
    {"VertexPartialPrecision", R"(vs_1_1
        dcl_position v0
        dcl_color v1
        dcl_texcoord v2
        def c0, 3, 0.5, 1, 0
        mov oPos, v0
        mul r0, v2, c0.x
        expp r1, r0.x
        logp r2, r0.y
        mul r1.xy, r1.yx, c0.y
        mul r2.xy, r2.yx, c0.y
        m3x3 r3.xyz, v1, c4
        mov r3.w, c0.z
        add oD0, r1.xxyy, r2.xyxy
        mov oD1, r3)",
     nullptr},
    {"VertexFlowControl", R"(vs_2_0
        dcl_position v0
        dcl_color v1
        defi i0, 3, 0, 1, 0
        defi i1, 2, 2, 1, 0
        defb b0, true
        defb b1, false
        def c0, 0.1, 0.2, 0.3, 1
        def c1, 0, 0, 0, 0
        def c2, 0.05, 0.1, 0.05, 0
        def c3, 0, 0.2, 0.1, 0
        def c4, 0.3, 0, 0.2, 0
        def c5, -1.55009923e-006, -2.17013894e-005, 0.00260416674, 0.00026041668
        def c6, -0.020833334, -0.125, 1, 0.5
        mov oPos, v0
        mov r0, c1
        rep i0
          add r0, r0, c0.xyzz
        endrep
        loop aL, i1
          add r0, r0, c[aL]
        endloop
        if b0
          mul r0, r0, v1
        else
          mov r0, c1
        endif
        callnz l1, b1
        call l2
        mov oD0, r0
        ret
      label l1
        mov r0, c1
        ret
      label l2
        sincos r1.xy, v1.x, c5, c6
        mad r0.xy, r1.xy, c0.xx, r0.xy
        mov r0.w, c0.w
        ret)",
     nullptr},
    {"Pixel11Modifiers", kPass, R"(ps_1_1
        def c0, 0.5, 0.25, 0.75, 1
        tex t0
        mov r1, t0_bx2
        mad_x2 r0, v0_bias, c0, r1
        dp3 r1, t0_bx2, v0_bx2
        cnd r0.rgb, r0.a, r0, 1-v0
        +mul_sat r0.a, r1.a, c0.b
        lrp r0, c0.y, r0, r1)"},
    {"Pixel14", kPass, R"(ps_1_4
        def c0, 0.5, 0.25, 0.75, 1
        texcrd r1.xyz, t0
        texld r2, t0
        mad r0, r2, c0.x, r1
        cmp r0, r0_bias, r0, 1-r2
        sub_x4 r0.rg, r0, c0.z
        mov_d2 r0.b, r2.g)"},
    {"Pixel20", kPass, R"(ps_2_0
        dcl v0
        dcl t0.xy
        dcl_2d s0
        def c0, 0.5, 2, 0.25, 1
        def c1, 3, 1, 0, 0
        mul r1, t0, c1.x
        texld r0, r1, s0
        dp2add r2, t0, c0.yz, c0.z
        nrm r3, v0
        pow r4, t0.x, c0.y
        cmp r0, r2.x, r0, r3
        mad r0.rgb, r4.x, r0, v0
        abs r0.a, r3.z
        texkill t0
        mov oC0, r0)"},
};

// Gives the test output the case's name instead of the struct's bytes.
void PrintTo(const ShaderCase& c, std::ostream* os) { *os << c.name; }

class GlShader : public ::testing::TestWithParam<ShaderCase> {};

// The same quad, texture, constants and shaders go to both devices. Any difference in the pictures
// therefore comes from the drawers, judged with a tighter bound than the scene pictures: 0.1 mean
// and 0.1% of pixels off.
TEST_P(GlShader, ComputesWhatTheInterpreterComputes) {
  const ShaderCase& c = GetParam();
  constexpr uint32_t kSize = 64;
  auto soft = make2D(kSize, kSize);
  auto gpu = make2D(kSize, kSize);
  std::string why;
  // Fails the case and prints the reason when the second device cannot be moved to OpenGL.
  ASSERT_TRUE(gl::useGl(*gpu.device, why)) << why;
  // An ASSERT failing inside this loop ends the whole test body, not just the iteration.
  for (IDirect3DDevice9* d : {soft.device.get(), gpu.device.get()}) {
    struct V {
      float x, y, z;
      uint32_t diffuse;
      float u, v;
    };
    // A quad over the whole target in clip space; coordinates from -0.47 to 1.53 (texel edges
    // between pixel centres).
    const V quad[6] = {
        {-1, 1, 0.5f, 0xFF2080F0u, -0.47f, -0.47f}, {1, 1, 0.5f, 0x80F04020u, 1.53f, -0.47f},
        {-1, -1, 0.5f, 0x4040F080u, -0.47f, 1.53f}, {-1, -1, 0.5f, 0x4040F080u, -0.47f, 1.53f},
        {1, 1, 0.5f, 0x80F04020u, 1.53f, -0.47f},   {1, -1, 0.5f, 0xFFFFFF00u, 1.53f, 1.53f}};
    IDirect3DTexture9* t = nullptr;
    // The texture is 8 by 8 with one level, and the Ref on the next line releases it at the end of
    // the iteration.
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    Ref<IDirect3DTexture9> texture(t);
    D3DLOCKED_RECT r{};
    t->LockRect(0, &r, nullptr, 0);
    for (UINT y = 0; y < 8; ++y) {
      for (UINT x = 0; x < 8; ++x) {
        // Pitch is in bytes, so dividing by 4 gives words. Red is x*32, green is y*32, and blue
        // alternates 0xC0 and 0x30 as a checkerboard. For x=3, y=5 the texel is 0xFF60A030.
        static_cast<uint32_t*>(r.pBits)[y * r.Pitch / 4 + x] =
            0xFF000000u | (x * 32) << 16 | (y * 32) << 8 | ((x ^ y) & 1 ? 0xC0u : 0x30u);
      }
    }
    t->UnlockRect(0);
    d->SetTexture(0, t);
    // Only three rows of four floats go to the shader constants, filling c4, c5 and c6 for the
    // m3x3.
    const float rows[4][4] = {{0.2f, 0.5f, 0.3f, 0}, {0.6f, 0.1f, 0.3f, 0}, {0.1f, 0.1f, 0.8f, 0}};
    d->SetVertexShaderConstantF(4, &rows[0][0], 3);
    auto vs = vertexShader(d, c.vertex ? c.vertex : kPass);
    Ref<IDirect3DPixelShader9> ps(nullptr);
    if (c.pixel) ps = pixelShader(d, c.pixel);
    d->SetVertexShader(vs.get());
    d->SetPixelShader(ps.get());
    // For the cases without a pixel shader, the fixed stage outputs its second argument, the
    // diffuse colour.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK);
    d->EndScene();
    // Unbinding before the loop's Refs release the shaders and texture leaves the device pointing
    // at none of them.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
  }
  expectClose(target(soft.device.get()), target(gpu.device.get()), {0.1, 0.001},
              std::string("gl_shader_") + c.name);
}

// Each instance is named after its case, for example
// Kinds/GlShader.ComputesWhatTheInterpreterComputes/Pixel20.
INSTANTIATE_TEST_SUITE_P(Kinds, GlShader, ::testing::ValuesIn(kShaderCases),
                         [](const ::testing::TestParamInfo<ShaderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace d3d9
