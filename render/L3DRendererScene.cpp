/*
 * Holds the renderer's scene state: the view and projection with lazily inverted copies, the light
 * direction, the fog and its render states, the vertex shader choice and its constants, and the
 * entry points into the depth-sorted draw lists. SetViewProjection bumps a view serial that every
 * registration carries, so a list can tell whether all its groups share one view. Between
 * BeginZsdAside and EndZsdAside, registrations go to a kept list, which EndZsdAside then joins in
 * just before the marked point of the main list. DrawZsd draws and empties the main list.
 */
#include "foundation/lerr/lerr.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// A colour channel 0..1 as a byte: x 255 rounded to nearest (ties to even), low 8 bits kept
// without clamping, so 1.5 gives 382 and its byte 0x7E. fmod keeps every finite value defined;
// a value that is no number gives 0.
uint32_t channelByte(float value) {
  // 0.5 gives 127.5, and ties to even round it to 128; 1.5 gives 382.5, which rounds to 382.
  const float scaled = std::nearbyint(value * 255.0f);
  // An infinite or not-a-number product would make fmod give no number, so it returns 0 here
  // first.
  if (!std::isfinite(scaled)) return 0;
  float low = std::fmod(scaled, 256.0f);
  // fmod keeps the dividend's sign: -1 gives -255, and adding 256 makes it 1.
  if (low < 0.0f) low += 256.0f;
  return uint32_t(low) & 0xFF;
}

// The floating-point control that products are made under (rounding, denormals as zero; not the
// sticky exception flags), where it can be read whole; elsewhere no product is kept.
#if defined(__SSE__)
constexpr bool kProductsKept = true;
uint32_t floatControl() { return _mm_getcsr() & ~0x3Fu; }
#else
constexpr bool kProductsKept = false;
uint32_t floatControl() { return 0; }
#endif

}  // namespace

void L3DRenderer::SetViewProjection(const LMat& view, const LMat& projection) {
  m_view = view;
  m_projection = projection;
  // Regist records this serial per list, and Draw only takes the reordering path when it matches.
  ++m_viewSerial;
  LMat::Mul(view, projection, m_viewProjection);
  LMat::Transpose(m_viewProjectionT, m_viewProjection);
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 4; ++j) {
      // Each element is copied into four lanes so that vector code can load one element as a whole
      // register.
      for (int lane = 0; lane < 4; ++lane)
        m_viewProjectionSpread[k][j][lane] = m_viewProjection.m[k][j];
    }
  }
  // Both inverses are stale now; clearing the flags makes the two getters below recompute on their
  // next call.
  m_cacheFlags = 0;
}

const LMat& L3DRenderer::GetInverseViewProjection() {
  if (!(m_cacheFlags & L3D_RENDERER_CACHE_INV_VIEWPROJ)) {
    LMat::Inverse(m_viewProjection, m_inverseViewProjection);
    m_cacheFlags |= L3D_RENDERER_CACHE_INV_VIEWPROJ;
  }
  return m_inverseViewProjection;
}

const LMat& L3DRenderer::GetInverseProjection() {
  if (!(m_cacheFlags & L3D_RENDERER_CACHE_INV_PROJ)) {
    LMat::Inverse(m_projection, m_inverseProjection);
    m_cacheFlags |= L3D_RENDERER_CACHE_INV_PROJ;
  }
  return m_inverseProjection;
}

void L3DRenderer::SetLightDirection(const float direction[3]) {
  const float x = direction[0];
  const float y = direction[1];
  const float z = direction[2];
  const float length = std::sqrt(x * x + y * y + z * z);
  // A zero vector would divide 0 by 0, so it leaves a zero light instead.
  if (length == 0.0f) {
    m_light[0] = m_light[1] = m_light[2] = 0.0f;
    return;
  }
  m_light[0] = x / length;
  m_light[1] = y / length;
  m_light[2] = z / length;
}

void L3DRenderer::SetFogColor(float red, float green, float blue) {
  // The result is packed as 0x00RRGGBB, so (1, 0, 0) gives 0xFF0000.
  fog.color = channelByte(red) << 16 | channelByte(green) << 8 | channelByte(blue);
}

void L3DRenderer::_SetFogStates() {
  if (fog.enabled) {
    m_device->SetStateRender(d3d9::D3DRS_FOGENABLE, 1);
    m_device->SetStateRender(d3d9::D3DRS_FOGCOLOR, fog.color);
  } else {
    m_device->SetStateRender(d3d9::D3DRS_FOGENABLE, 0);
  }
}

void L3DRenderer::_SetVShader(uint32_t bones, uint32_t kind) {
  if (kind >= L3D_SHADER_KINDS || bones > L3D_SHADER_MAX_BONES) {
    lerrFatal("[L3DRenderer::_SetVShader] no shader of kind %u with %u bones", unsigned(kind),
              unsigned(bones));
  }
  // The check counts the bones a vertex blends, not the palette entries a mesh sends.
  const uint32_t needed = m_baseConstants[kind] + m_boneConstants[kind] * bones;
  // The hardware path is used only when the device offers it and every constant this shader needs
  // fits in the device's register count.
  const bool hardware = (m_device->GetFlags() & L3DDEV_FLAG_VSHADER) != 0 &&
                        needed <= m_device->GetCaps().MaxVertexShaderConst;
  // Each kind owns five consecutive entries, and the bone count picks one of them.
  const dbtl::rcptr<L3DVShader>& shader = m_vshaders[kind * 5 + bones];
  m_device->SetVShader(!hardware, shader ? shader->shader : nullptr);
}

void L3DRenderer::SetTransform(const LMat& a, const LMat& b, const LMat& c) {
  _SetFogStates();
  _SetVShader(0, L3D_SHADER_NOLIGHT);
  KeptTransform& kept = m_keptTransform;
  const uint32_t control = floatControl();
  // The cached product is reused only for bit-identical factors under the same rounding control,
  // since either one can change the product's bits.
  if (!kProductsKept || !kept.valid || kept.control != control ||
      std::memcmp(&kept.factors[0], &a, sizeof a) != 0 ||
      std::memcmp(&kept.factors[1], &b, sizeof b) != 0 ||
      std::memcmp(&kept.factors[2], &c, sizeof c) != 0) {
    LMat product;
    LMat::Mul(a, b, product);
    LMat::Mul(product, c, product);
    LMat::Transpose(kept.transposed, product);
    kept.factors[0] = a;
    kept.factors[1] = b;
    kept.factors[2] = c;
    kept.control = control;
    kept.valid = true;
  }
  // Register 0 holds the fog scale and offset; registers 1 to 4 hold the transposed product.
  float constants[5][4] = {{fog.scale, fog.offset, 0.0f, 0.0f}};
  std::memcpy(constants[1], kept.transposed.m, sizeof kept.transposed.m);
  m_device->GetDevice()->SetVertexShaderConstantF(0, &constants[0][0], 5);
}

void L3DRenderer::_RegistZsdElement(const L3D_RENDERER_ZSD_GROUPDESC& group) {
  (m_zsdAside ? m_zsdKept : m_zsd).Regist(fog, group, m_viewSerial);
}

void L3DRenderer::RegistZsd(const float center[3], uint32_t vertexCount,
                            const L3D_RENDERER_VERTEX* vertices, const L3D_RENDERER_VERTEX* posed,
                            const uint16_t* indices, uint32_t indexCount, L3DZsdDrawFunc draw,
                            void* context, uint32_t flags) {
  L3D_RENDERER_ZSD_ELEMENTDESC element;
  element.vertexCount = vertexCount;
  element.vertices = vertices;
  element.posed = posed;
  element.indexCount = indexCount;
  element.indices = indices;
  element.draw = draw;
  element.context = context;
  element.flags = flags;
  L3D_RENDERER_ZSD_GROUPDESC group;
  group.center[0] = center[0];
  group.center[1] = center[1];
  group.center[2] = center[2];
  // The element and group live on this stack frame, so the list must copy what it keeps before
  // Regist returns.
  group.first = &element;
  (m_zsdAside ? m_zsdKept : m_zsd).Regist(fog, group, m_viewSerial);
}

void L3DRenderer::BeginZsdAside() {
  // The mark is the newest group so far; EndZsdAside places the kept groups just older than it.
  m_zsdMark = m_zsd.Mark();
  m_zsdAside = true;
}

void L3DRenderer::EndZsdAside() {
  // The flag is cleared first, so registrations made after this point go to the main list again.
  m_zsdAside = false;
  m_zsd.JoinBefore(m_zsdMark, m_zsdKept, fog);
  m_zsdMark = nullptr;
}

void L3DRenderer::DrawZsd() {
  m_zsd.Draw(this, fog, m_projection.m, m_viewSerial);
  // The blended-mesh records of this frame have been drawn.
  m_alphaUsed = 0;
}
