/*
 * Carries out the drawing behind each post effect entry on the device of one PostEffect, using its
 * width and height as W and H. Every pass follows one pattern: bind a target, a vertex and a pixel
 * shader and their constants, then draw one rectangle through drawTexture or drawTexture2 and
 * drawQuad. run picks the passes by entry type. The glow types reduce the scene into 1/4 to 1/32
 * work textures, blur and add those levels back up, and add or combine the result with the scene.
 * Passes that cannot write onto their own source draw scene_ into copy_ and then swap the two
 * pointers, so scene_ always holds the latest image.
 */
#include "render/post/PostEffectPasses.h"

#include "render/device/L3DDevice.h"

#include <cmath>
#include <utility>

using namespace d3d9;

namespace {

using S = PostEffectShaders;

// A level takes part in a glow only from this alpha on.
constexpr float kMinimumAlpha = 0.003f;

// trunc(value x 255) mod 256, also for values outside 0..1; a value too large for an integer
// gives 0 rather than an undefined conversion.
uint32_t colourByte(float value) {
  // Examples: 0.5 gives 127, 1.0 gives 255, and -0.5 truncates to -127, whose low byte is 129. NaN
  // fails the range test and gives 0.
  const float scaled = value * 255.0f;
  if (!(std::fabs(scaled) < 9.0e18f)) return 0;
  return uint32_t(int64_t(scaled)) & 0xFFu;
}

}  // namespace

// Keeps references to the PostEffect and its device, so the object must not outlive either.
PostEffectPasses::PostEffectPasses(PostEffect& effect)
    : fx(effect), device(*effect.config_.device), W(effect.width_), H(effect.height_) {}

void PostEffectPasses::target(const Texture& texture) { device.SetRenderTarget(false, texture); }

void PostEffectPasses::vertexShader(uint32_t slot) {
  device.SetVShader(false, fx.shaders_.vertex[slot]->shader);
}

void PostEffectPasses::pixelShader(uint32_t slot) {
  device.SetPShader(fx.shaders_.pixel[slot]->shader);
}

void PostEffectPasses::noShaders() {
  device.SetVShader(device.IsSoftwareVP(), nullptr);
  device.SetPShader(nullptr);
}

// Resets the device, then sets the vertex format and the flat 2D state that drawQuad's vertices
// and the passes rely on. Both stages modulate colour and take alpha from the second argument.
void PostEffectPasses::setup2D() {
  device.ResetState();
  noShaders();
  device.SetFVF(POSTEFFECT_FVF);
  device.SetStateRender(D3DRS_ZENABLE, FALSE);
  device.SetStateRender(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetStateRender(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  for (uint32_t stage = 0; stage < 2; ++stage) {
    device.SetStateTexStage(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device.SetStateTexStage(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  }
}

// Turns a pixel rectangle of the current render target into clip space with a half-pixel shift.
// For a 640-wide target, x = 0.5 and w = 640 give xl = -1 and xr = 1, covering the target exactly.
// The rectangles r0 and r1 hold left, top, right and bottom texture coordinates for stages 0 and
// 1.
void PostEffectPasses::drawQuad(float x, float y, float w, float h, const float r0[4],
                                const float r1[4], uint32_t colour) {
  const float tw = float(device.GetRenderTargetWidth());
  const float th = float(device.GetRenderTargetHeight());
  const float xl = (x - 0.5f) * 2.0f / tw - 1.0f;
  const float xr = (x + w - 0.5f) * 2.0f / tw - 1.0f;
  const float yt = 1.0f - (y - 0.5f) * 2.0f / th;
  const float yb = 1.0f - (y + h - 0.5f) * 2.0f / th;
  PostEffectVertex v[4] = {};
  const float px[4] = {xl, xl, xr, xr};
  const float py[4] = {yt, yb, yt, yb};
  // Vertex 0 is top-left, 1 bottom-left, 2 top-right and 3 bottom-right.
  const uint32_t u[4] = {0, 0, 2, 2};  // left or right of each rectangle
  const uint32_t t[4] = {1, 3, 1, 3};  // top or bottom
  for (uint32_t i = 0; i < 4; ++i) {
    v[i].x = px[i];
    v[i].y = py[i];
    v[i].z = 0.0f;
    v[i].colour = colour;
    v[i].uv[0][0] = r0[u[i]];
    v[i].uv[0][1] = r0[t[i]];
    v[i].uv[1][0] = r1[u[i]];
    v[i].uv[1][1] = r1[t[i]];
  }
  // Two triangles, 0-1-2 and 2-1-3, cover the quad with the same winding; culling is off anyway
  // after setup2D.
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
  device.ApplyState();
  device.DrawIndexedPrimitiveUP(sizeof(PostEffectVertex), D3DPT_TRIANGLELIST, 4, 2, kIndices, v);
}

void PostEffectPasses::drawTexture(float x, float y, float w, float h, float sx, float sy, float sw,
                                   float sh, float grey, float alpha, const Texture& texture) {
  device.SetStateTexture(0, texture->texture);
  const float tw = float(texture->width);
  const float th = float(texture->height);
  // Source texels become 0..1 coordinates of the texture, so sx = 0 and sw = width span the whole
  // texture. Stage 1 gets zeros because nothing is bound to it here.
  const float r0[4] = {sx / tw, sy / th, (sx + sw) / tw, (sy + sh) / th};
  const float r1[4] = {};
  const uint32_t g = colourByte(grey);
  // The vertex colour is ARGB, with grey repeated in red, green and blue. grey 1 and alpha 0.5
  // give 0x7FFFFFFF.
  drawQuad(x, y, w, h, r0, r1, colourByte(alpha) << 24 | g << 16 | g << 8 | g);
}

void PostEffectPasses::drawTexture2(float x, float y, float w, float h, float sx, float sy,
                                    float sw, float sh, float grey, float alpha,
                                    const Texture& texture, float s2x, float s2y, float s2w,
                                    float s2h, const Texture& texture2) {
  device.SetStateTexture(0, texture->texture);
  device.SetStateTexture(1, texture2->texture);
  const float tw = float(texture->width);
  const float th = float(texture->height);
  const float t2w = float(texture2->width);
  const float t2h = float(texture2->height);
  const float r0[4] = {sx / tw, sy / th, (sx + sw) / tw, (sy + sh) / th};
  const float r1[4] = {s2x / t2w, s2y / t2h, (s2x + s2w) / t2w, (s2y + s2h) / t2h};
  const uint32_t g = colourByte(grey);
  drawQuad(x, y, w, h, r0, r1, colourByte(alpha) << 24 | g << 16 | g << 8 | g);
  // Leaves stage 1 empty again for the single-texture passes that follow.
  device.SetStateTexture(1, nullptr);
}

void PostEffectPasses::passCopy(float x, float y, float w, float h, float sx, float sy, float sw,
                                float sh, const Texture& dst, const Texture& src) {
  target(dst);
  vertexShader(S::kThrough1);
  device.SetPShader(nullptr);
  drawTexture(x, y, w, h, sx, sy, sw, sh, 1.0f, 1.0f, src);
}

void PostEffectPasses::passBlend(float alpha, float x, float y, float w, float h, float sx,
                                 float sy, float sw, float sh, const Texture& dst,
                                 const Texture& src) {
  passBlended(D3DBLEND_INVSRCALPHA, alpha, x, y, w, h, sx, sy, sw, sh, dst, src);
}

void PostEffectPasses::passBlendTexAlpha(float alpha, float x, float y, float w, float h, float sx,
                                         float sy, float sw, float sh, const Texture& dst,
                                         const Texture& src) {
  // With MODULATE, the draw's alpha is the product of stage 0's two alpha arguments rather than
  // the second alone, so the source texture's alpha scales the weight. The state is set back to
  // what setup2D left.
  device.SetStateTexStage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  passBlend(alpha, x, y, w, h, sx, sy, sw, sh, dst, src);
  device.SetStateTexStage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

void PostEffectPasses::passAdd(float alpha, float x, float y, float w, float h, float sx, float sy,
                               float sw, float sh, const Texture& dst, const Texture& src) {
  passBlended(D3DBLEND_ONE, alpha, x, y, w, h, sx, sy, sw, sh, dst, src);
}

// The source drawn with its alpha over the target, which keeps (1 - alpha) of itself or all.
void PostEffectPasses::passBlended(uint32_t destBlend, float alpha, float x, float y, float w,
                                   float h, float sx, float sy, float sw, float sh,
                                   const Texture& dst, const Texture& src) {
  target(dst);
  vertexShader(S::kThrough1);
  device.SetPShader(nullptr);
  device.SetStateRender(D3DRS_ALPHABLENDENABLE, TRUE);
  device.SetStateRender(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // INVSRCALPHA gives a mix: alpha 0.25 leaves 0.75 of the target plus 0.25 of the source. ONE,
  // used by passAdd, keeps the whole target and adds 0.25 of the source.
  device.SetStateRender(D3DRS_DESTBLEND, destBlend);
  drawTexture(x, y, w, h, sx, sy, sw, sh, 1.0f, alpha, src);
  device.SetStateRender(D3DRS_ALPHABLENDENABLE, FALSE);
}

void PostEffectPasses::passDown4(uint32_t shader, const float* pixelConstant, float x, float y,
                                 float w, float h, float sx, float sy, float sw, float sh,
                                 const Texture& dst, const Texture& src) {
  target(dst);
  vertexShader(S::kDown4);
  // The down4 vertex shader gets the source size in c0.xy.
  const float size[4] = {float(src->width), float(src->height), 0.0f, 0.0f};
  device.GetDevice()->SetVertexShaderConstantF(0, size, 1);
  pixelShader(shader);
  // Only the bright pass hands over a constant; in the other passes c0 of the pixel shader keeps
  // whatever was set before.
  if (pixelConstant != nullptr) {
    const float c0[4] = {*pixelConstant, 0.0f, 0.0f, 0.0f};
    device.GetDevice()->SetPixelShaderConstantF(0, c0, 1);
  }
  drawTexture(x, y, w, h, sx, sy, sw, sh, 1.0f, 1.0f, src);
}

void PostEffectPasses::passColour(const PostEffectEntry& e, const Texture& dst,
                                  const Texture& src) {
  target(dst);
  vertexShader(S::kThrough1);
  IDirect3DDevice9* d3d = device.GetDevice();
  // Any type other than overlay and softlight uses the hardlight shader. Overlay loads colour and
  // factor, softlight loads only colour, and hardlight also loads step into c2.
  switch (e.type) {
    case POSTEFFECT_OVERLAY_COLOR:
      pixelShader(S::kOverlay);
      d3d->SetPixelShaderConstantF(0, e.colour, 1);
      d3d->SetPixelShaderConstantF(1, e.factor, 1);
      break;
    case POSTEFFECT_SOFTLIGHT_COLOR:
      pixelShader(S::kSoftlight);
      d3d->SetPixelShaderConstantF(0, e.colour, 1);
      break;
    default:
      pixelShader(S::kHardlight);
      d3d->SetPixelShaderConstantF(0, e.colour, 1);
      d3d->SetPixelShaderConstantF(1, e.factor, 1);
      d3d->SetPixelShaderConstantF(2, e.step, 1);
      break;
  }
  drawTexture(0, 0, W, H, 0, 0, W, H, 1.0f, 1.0f, src);
}

void PostEffectPasses::passZoomBlur(const PostEffectEntry& e, float x, float y, float w, float h,
                                    const Texture& dst, const Texture& src) {
  target(dst);
  vertexShader(S::kThrough1);
  pixelShader(S::kZoomBlur);
  const float c0[4] = {e.centerX, e.centerY, e.range, e.bias};
  // c1 holds texel steps of the blurred area, the entry's phase and its aspect ratio w/h.
  const float c1[4] = {1.0f / w, 1.0f / h, e.phase, w / h};
  device.GetDevice()->SetPixelShaderConstantF(0, c0, 1);
  device.GetDevice()->SetPixelShaderConstantF(1, c1, 1);
  drawTexture(x, y, w, h, x, y, w, h, 1.0f, 1.0f, src);
}

void PostEffectPasses::passShimmer(const PostEffectEntry& e, const Texture& dst,
                                   const Texture& src) {
  target(dst);
  vertexShader(S::kThrough2);
  pixelShader(S::kShimmer);
  const float c0[4] = {e.powerX, e.powerY, 0.0f, 0.0f};
  device.GetDevice()->SetPixelShaderConstantF(0, c0, 1);
  // Wrap lets the noise coordinates, which are offset and scale divided by the noise texture's
  // size, run past 0..1 and repeat. The sampler goes back to clamp afterwards.
  device.SetStateSampler(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device.SetStateSampler(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  drawTexture2(0, 0, W, H, 0, 0, W, H, 1.0f, 1.0f, src, e.offsetX, e.offsetY, e.scaleX, e.scaleY,
               fx.noise_);
  device.SetStateSampler(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device.SetStateSampler(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

void PostEffectPasses::passDiffuse(float bias, const Texture& dst, const Texture& src,
                                   const Texture& glowTexture) {
  target(dst);
  vertexShader(S::kThrough2);
  pixelShader(S::kDiffuse);
  const float c0[4] = {bias, 0.0f, 0.0f, 0.0f};
  device.GetDevice()->SetPixelShaderConstantF(0, c0, 1);
  // The glow accumulator is a quarter-size texture and is read over W/4 by H/4 texels, so it is
  // stretched over the full scene.
  drawTexture2(0.5f, 0.5f, W, H, 0.5f, 0.5f, W, H, 1.0f, 1.0f, src, 1.125f, 1.125f, W / 4, H / 4,
               glowTexture);
}

void PostEffectPasses::passGauss(float x, float y, float w, float h, uint32_t level,
                                 const Texture& a, const Texture& b, const Texture& c) {
  // Border addressing with colour 0 makes taps outside the texture read transparent black instead
  // of edge texels. Clamp is restored at the end.
  device.SetStateSampler(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  device.SetStateSampler(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
  device.SetStateSampler(0, D3DSAMP_BORDERCOLOR, 0);
  IDirect3DDevice9* d3d = device.GetDevice();
  const float cw = float(c->width);
  const float ch = float(c->height);

  // The first half blurs c along x into a; the second blurs a along y into b. Callers pass the
  // same texture as b and c, so the blurred level replaces its input.
  target(a);
  vertexShader(S::kGaussX);
  const float vx[4] = {cw, 0.0f, 0.0f, 0.0f};
  d3d->SetVertexShaderConstantF(0, vx, 1);
  // level comes from the entry's gaussLevel and picks one of the gauss pixel shaders counted from
  // kGauss0.
  pixelShader(S::kGauss0 + level);
  const float px[4] = {16.0f / cw, 0.0f, 0.0f, 0.0f};
  d3d->SetPixelShaderConstantF(0, px, 1);
  drawTexture(x + 0.5f, y + 0.5f, w, h, x, y, w, h, 1.0f, 1.0f, c);

  target(b);
  vertexShader(S::kGaussY);
  const float vy[4] = {ch, 0.0f, 0.0f, 0.0f};
  d3d->SetVertexShaderConstantF(0, vy, 1);
  const float py[4] = {0.0f, 16.0f / ch, 0.0f, 0.0f};
  d3d->SetPixelShaderConstantF(0, py, 1);
  drawTexture(x + 0.5f, y + 0.5f, w, h, x, y, w, h, 1.0f, 1.0f, a);

  device.SetStateSampler(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device.SetStateSampler(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// Each level size uses slot [0] for the reduced image, [1] as blur scratch and [2] as the
// accumulator. The scene is reduced by four with a shader chosen by type, then halved three times
// by passCopy. The levels are added from the smallest up, and each accumulator is copied one size
// up before the next level is added.
void PostEffectPasses::glow(const PostEffectEntry& e) {
  const Texture* w4 = fx.work4_;
  const Texture* w8 = fx.work8_;
  const Texture* w16 = fx.work16_;
  const Texture* w32 = fx.work32_;
  const float W4 = W / 4, H4 = H / 4, W8 = W / 8, H8 = H / 8;
  const float W16 = W / 16, H16 = H / 16, W32 = W / 32, H32 = H / 32;

  const uint32_t down = e.type == POSTEFFECT_BRIGHT    ? S::kBrightDown4
                        : e.type == POSTEFFECT_DIFFUSE ? S::kMulDown4
                                                       : S::kAlphaDown4;
  passDown4(down, e.type == POSTEFFECT_BRIGHT ? &e.bright : nullptr, 0.5f, 0.5f, W4, H4, 1, 1, W, H,
            w4[0], fx.scene_);
  passCopy(0.5f, 0.5f, W8, H8, 1, 1, W4, H4, w8[0], w4[0]);
  passCopy(0.5f, 0.5f, W16, H16, 1, 1, W8, H8, w16[0], w8[0]);
  passCopy(0.5f, 0.5f, W32, H32, 1, 1, W16, H16, w32[0], w16[0]);
  // Clears the 1/16 accumulator first, because level 3 adds into it, and level 2 adds into it when
  // level 3 is skipped.
  w16[2]->FillColor(0x00000000u);
  // A level whose alpha is under kMinimumAlpha is neither blurred nor added; with all four under
  // it, the result is the cleared accumulator.
  if (e.alpha[3] >= kMinimumAlpha) {
    passGauss(0, 0, W32, H32, e.gaussLevel[3], w32[1], w32[0], w32[0]);
    passAdd(e.alpha[3], 0.5f, 0.5f, W16, H16, 0.75f, 0.75f, W32, H32, w16[2], w32[0]);
  }
  if (e.alpha[2] >= kMinimumAlpha) {
    passGauss(0, 0, W16, H16, e.gaussLevel[2], w16[1], w16[0], w16[0]);
    passAdd(e.alpha[2], 0, 0, W16, H16, 0, 0, W16, H16, w16[2], w16[0]);
  }
  // Passes the combined 1/16 and 1/32 levels up to the 1/8 accumulator, doubling them in size.
  passCopy(0.5f, 0.5f, W8, H8, 0.75f, 0.75f, W16, H16, w8[2], w16[2]);
  if (e.alpha[1] >= kMinimumAlpha) {
    passGauss(0, 0, W8, H8, e.gaussLevel[1], w8[1], w8[0], w8[0]);
    passAdd(e.alpha[1], 0, 0, W8, H8, 0, 0, W8, H8, w8[2], w8[0]);
  }
  passCopy(0.5f, 0.5f, W4, H4, 0.75f, 0.75f, W8, H8, w4[2], w8[2]);
  if (e.alpha[0] >= kMinimumAlpha) {
    passGauss(0, 0, W4, H4, e.gaussLevel[0], w4[1], w4[0], w4[0]);
    passAdd(e.alpha[0], 0, 0, W4, H4, 0, 0, W4, H4, w4[2], w4[0]);
  }
  // Diffuse combines scene and glow in a shader into copy_ and then swaps, because the shader
  // reads scene_. The other glow types add the accumulator, stretched four times, straight onto
  // scene_.
  if (e.type == POSTEFFECT_DIFFUSE) {
    passDiffuse(e.bias, fx.copy_, fx.scene_, w4[2]);
    std::swap(fx.scene_, fx.copy_);
  } else {
    passAdd(1.0f, 0.5f, 0.5f, W, H, 1.125f, 1.125f, W4, H4, fx.scene_, w4[2]);
  }
}

void PostEffectPasses::run(PostEffectEntry& e) {
  switch (e.type) {
    case POSTEFFECT_BRIGHT:
    case POSTEFFECT_DIFFUSE:
    case POSTEFFECT_ALPHA:
      glow(e);
      break;
    case POSTEFFECT_OVERLAY_COLOR:
    case POSTEFFECT_SOFTLIGHT_COLOR:
    case POSTEFFECT_HARDLIGHT_COLOR:
      // The shader reads scene_, so it writes copy_, and the swap makes copy_'s result the scene.
      passColour(e, fx.copy_, fx.scene_);
      std::swap(fx.scene_, fx.copy_);
      break;
    case POSTEFFECT_ZOOM_BLUR: {
      const Texture* w4 = fx.work4_;
      const float W4 = W / 4, H4 = H / 4;
      passDown4(S::kDown4P, nullptr, 0.5f, 0.5f, W4, H4, 1, 1, W, H, w4[0], fx.scene_);
      // The four passes bounce between w4[1] and w4[2] and end in w4[2], which is blended back at
      // full size.
      passZoomBlur(e, 0, 0, W4, H4, w4[1], w4[0]);
      passZoomBlur(e, 0, 0, W4, H4, w4[2], w4[1]);
      passZoomBlur(e, 0, 0, W4, H4, w4[1], w4[2]);
      passZoomBlur(e, 0, 0, W4, H4, w4[2], w4[1]);
      // The weight is multiplied by w4[2]'s own alpha through passBlendTexAlpha.
      passBlendTexAlpha(e.weight, 0.5f, 0.5f, W, H, 0.125f, 0.125f, W4, H4, fx.scene_, w4[2]);
      break;
    }
    case POSTEFFECT_SHIMMER:
      passShimmer(e, fx.copy_, fx.scene_);
      // Mixes the distorted copy back over scene_ by blendAlpha, without a swap.
      passBlend(e.blendAlpha, 0, 0, W, H, 0, 0, W, H, fx.scene_, fx.copy_);
      break;
    default:
      break;
  }
}
