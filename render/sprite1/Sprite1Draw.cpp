// Drawing: renderers level by level, rects batched by texture and blend kind into the
// system's two work buffers and drawn as indexed triangle lists through the application's
// renderer.

#include "foundation/math/DetMath.h"
#include "foundation/math/LMat.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "render/sprite1/sprite1.h"

#include <utility>

namespace sprite1 {

namespace {

using namespace d3d9;

// The device belongs to the renderer held in the system's config, and every state change and draw
// below goes through it.
L3DDevice& deviceOf(const System* system) { return *system->config.renderer->GetDevice(); }

// The right-handed off-centre orthographic projection of the renderer's logical area: x from
// 0 to width, y from 0 at the top to height at the bottom, z from -1 to 1.
LMat orthoProjection(float width, float height) {
  // The matrix maps x 0 to -1 and width to 1, and y 0 to 1 and height to -1, so screen y grows
  // downward. For example, with height 480, y 240 lands at 0. Translation sits in the fourth row,
  // so points are multiplied as row vectors.
  const float left = 0.0f, right = width, bottom = height, top = 0.0f;
  const float zn = -1.0f, zf = 1.0f;
  LMat m{};
  m.m[0][0] = 2.0f / (right - left);
  m.m[1][1] = 2.0f / (top - bottom);
  // With zn -1 and zf 1, m[2][2] is -0.5 and m[3][2] is 0.5. The z of 0 that updatePositions gives
  // every vertex therefore maps to depth 0.5, inside the 0 to 1 range.
  m.m[2][2] = 1.0f / (zn - zf);
  m.m[3][0] = (left + right) / (left - right);
  m.m[3][1] = (top + bottom) / (bottom - top);
  m.m[3][2] = zn / (zn - zf);
  m.m[3][3] = 1.0f;
  return m;
}

// A batch is a run of consecutive rects sharing one texture and blend kind. vertices and indices
// count what has been written into the system's work buffers since the last flush.
struct Batch {
  L3DTexture* texture = nullptr;
  uint32_t vertices = 0;
  uint32_t indices = 0;
};

// Draws the batch's indices/3 triangles straight from the system's work arrays, with the batch
// texture (or none when null) on stage 0. It then resets the batch, so the next rect writes from
// element 0 again.
void flush(System* system, Batch& batch) {
  L3DDevice& device = deviceOf(system);
  device.SetStateTexture(0, batch.texture != nullptr ? batch.texture->texture : nullptr);
  device.ApplyState();
  device.GetDevice()->DrawIndexedPrimitiveUP(
      D3DPT_TRIANGLELIST, 0, batch.vertices, batch.indices / 3, system->indices.get(),
      D3DFMT_INDEX16, system->vertices.get(), sizeof(L3D_RENDERER_VERTEX));
  // The user-pointer draw leaves the device's stream and index bindings unset, so the wrapper is
  // told to drop the bindings it has cached.
  device._ForgetStreamBindings();
  batch = Batch{};
}

// Writes the rect's corners into its cached vertices as (x0,y0), (x0,y1), (x1,y0) and (x1,y1).
// Mirroring measures from the renderer's right or bottom edge. For example, width 640, drawX 100,
// drawWidth 50 and pivotX 10 give x 90..140 normally and 500..550 mirrored.
void updatePositions(const Renderer* r, Rect* rect) {
  float x0, x1, y0, y1;
  const bool mirrorX = (rect->flags & SPRITE1_RECT_DRAW_REVERSE_X) != 0;
  const bool mirrorY = (rect->flags & SPRITE1_RECT_DRAW_REVERSE_Y) != 0;
  if (mirrorX) {
    x0 = static_cast<float>(r->width - rect->drawX - rect->drawWidth + rect->pivotX);
    x1 = static_cast<float>(r->width - rect->drawX + rect->pivotX);
  } else {
    x0 = static_cast<float>(rect->drawX - rect->pivotX);
    x1 = static_cast<float>(rect->drawX + rect->drawWidth - rect->pivotX);
  }
  if (mirrorY) {
    y0 = static_cast<float>(r->height - rect->drawY - rect->drawHeight + rect->pivotY);
    y1 = static_cast<float>(r->height - rect->drawY + rect->pivotY);
  } else {
    y0 = static_cast<float>(rect->drawY - rect->pivotY);
    y1 = static_cast<float>(rect->drawY + rect->drawHeight - rect->pivotY);
  }
  x0 -= r->hx;
  x1 -= r->hx;
  y0 -= r->hy;
  y1 -= r->hy;
  L3D_RENDERER_VERTEX* v = rect->vertices;
  v[0].x = x0, v[0].y = y0;
  v[1].x = x0, v[1].y = y1;
  v[2].x = x1, v[2].y = y0;
  v[3].x = x1, v[3].y = y1;
  for (int i = 0; i < 4; ++i) v[i].z = 0.0f;
  // Corners turn about the pivot by the stored angle in radians, and a zero angle skips the
  // trigonometry. With a quarter turn (c 0, s 1), a corner 1 unit right of the pivot ends 1 unit
  // above it, because y grows downward.
  if (rect->rotation != 0.0f) {
    // The draw position: the pivot, seen from the corner the mirroring keeps at the origin.
    const float px =
        mirrorX ? x1 - static_cast<float>(rect->pivotX) : x0 + static_cast<float>(rect->pivotX);
    const float py =
        mirrorY ? y1 - static_cast<float>(rect->pivotY) : y0 + static_cast<float>(rect->pivotY);
    const float c = detmath::cos(rect->rotation);
    const float s = detmath::sin(rect->rotation);
    for (int i = 0; i < 4; ++i) {
      const float dx = v[i].x - px;
      const float dy = v[i].y - py;
      v[i].x = px + (dx * c + dy * s);
      v[i].y = py + (-dx * s + dy * c);
    }
  }
}

// Texture coordinates are the map rectangle divided by the image size. For example, an image 256
// wide with mapX 64 and mapWidth 32 gives u 0.25 to 0.375. Reversal swaps the two edges, flipping
// the image inside the same rectangle.
void updateMap(Rect* rect) {
  const float w = static_cast<float>(rect->imageWidth);
  const float h = static_cast<float>(rect->imageHeight);
  float uL = static_cast<float>(rect->mapX) / w;
  float uR = static_cast<float>(rect->mapX + rect->mapWidth) / w;
  float vT = static_cast<float>(rect->mapY) / h;
  float vB = static_cast<float>(rect->mapY + rect->mapHeight) / h;
  if (rect->flags & SPRITE1_RECT_MAP_REVERSE_X) std::swap(uL, uR);
  if (rect->flags & SPRITE1_RECT_MAP_REVERSE_Y) std::swap(vT, vB);
  L3D_RENDERER_VERTEX* v = rect->vertices;
  v[0].u = v[1].u = uL;
  v[2].u = v[3].u = uR;
  v[0].v = v[2].v = vT;
  v[1].v = v[3].v = vB;
}

}  // namespace

// system->blend caches the last kind applied, so runs of the same kind send nothing, and force
// re-sends states when the device may not match the cache. Kind 0 is ordinary alpha blending, 1
// additive, 2 a source already multiplied by alpha, and 3 a multiply by the destination colour.
// Kinds 0 and 1 also drop pixels whose alpha is 0.
void setBlend(System* system, int32_t kind, bool force) {
  if (kind == system->blend && !force) return;
  system->blend = kind;
  L3DDevice& device = deviceOf(system);
  auto states = [&](uint32_t source, uint32_t destination, bool alphaTest) {
    device.SetStateRender(D3DRS_SRCBLEND, source);
    device.SetStateRender(D3DRS_DESTBLEND, destination);
    device.SetStateRender(D3DRS_ALPHATESTENABLE, alphaTest ? 1u : 0u);
    if (alphaTest) {
      device.SetStateRender(D3DRS_ALPHAREF, 0);
      device.SetStateRender(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    }
  };
  switch (kind) {
    case 0:
      states(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true);
      break;
    case 1:
      states(D3DBLEND_SRCALPHA, D3DBLEND_ONE, true);
      break;
    case 2:
      states(D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false);
      break;
    case 3:
      states(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false);
      break;
    default:
      break;  // an unknown kind keeps the states of the previous one
  }
}

// Does nothing unless owned. ResetState wipes device state, so the shared states are set again and
// kind 0 is forced to bring the cache in line with the device before the renderers draw in list
// order.
void drawAll(System* system) {
  if (!system->owned) return;
  L3DDevice& device = deviceOf(system);
  device.ResetState();
  device.SetStateRender(D3DRS_ZENABLE, 0);
  device.SetStateTexStage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetStateRender(D3DRS_ALPHABLENDENABLE, 1);
  setBlend(system, 0, true);
  for (OMB_LIST_LINK* l = system->renderers.head.next; l != &system->renderers.head; l = l->next) {
    rendererDraw(static_cast<Renderer*>(ombListElement(&system->renderers, l)));
  }
}

// World and view are identity, so vertex positions are in renderer pixels. Levels are walked from
// first through each next index until a negative one, and rects within a level in list order, so
// later rects are drawn over earlier ones.
void rendererDraw(Renderer* renderer) {
  System* system = renderer->owner;
  L3DRenderer& l3d = *system->config.renderer;
  l3d.SetTransform(
      l3d.GetIdentity(), l3d.GetIdentity(),
      orthoProjection(static_cast<float>(renderer->width), static_cast<float>(renderer->height)));
  Batch batch;
  for (int32_t index = renderer->first; index >= 0; index = renderer->levels[index].next) {
    OMB_LIST& rects = renderer->levels[index].rects;
    for (OMB_LIST_LINK* l = rects.head.next; l != &rects.head; l = l->next) {
      Rect* rect = static_cast<Rect*>(ombListElement(&rects, l));
      // A disabled rect is skipped before its dirty marks are read, so the marks wait for the draw
      // after it is enabled.
      if ((rect->flags & SPRITE1_RECT_ENABLE) == 0) continue;
      // A rect whose texture or blend kind differs from the open batch closes that batch first.
      // One draw carries one texture and whatever blend states are current at flush, so the new
      // rect's blend is set only after the older rects are drawn.
      const bool other = rect->texture.Get() != batch.texture || rect->blend != system->blend;
      // The batch also closes when adding 4 vertices or 6 indices would reach the work buffer
      // sizes, so both counts always stay below kWorkVertices and kWorkIndices.
      if ((other && batch.vertices != 0) || batch.vertices + 4 >= kWorkVertices ||
          batch.indices + 6 >= kWorkIndices) {
        flush(system, batch);
      }
      // Cached vertices are rebuilt only when a setter marked them; both marks are then cleared.
      if (rect->flags & SPRITE1_RECT_DIRTY_DRAW) updatePositions(renderer, rect);
      if (rect->flags & SPRITE1_RECT_DIRTY_MAP) updateMap(rect);
      rect->flags &= ~(SPRITE1_RECT_DIRTY_DRAW | SPRITE1_RECT_DIRTY_MAP);
      batch.texture = rect->texture.Get();
      const uint16_t n = static_cast<uint16_t>(batch.vertices);
      for (int i = 0; i < 4; ++i) system->vertices[batch.vertices + i] = rect->vertices[i];
      // The two triangles (n, n+1, n+2) and (n+2, n+1, n+3) cover the quad. n is 16-bit to match
      // the index format flush draws with.
      const uint16_t six[6] = {
          n, uint16_t(n + 1), uint16_t(n + 2), uint16_t(n + 2), uint16_t(n + 1), uint16_t(n + 3)};
      for (int i = 0; i < 6; ++i) system->indices[batch.indices + i] = six[i];
      batch.vertices += 4;
      batch.indices += 6;
      setBlend(system, rect->blend, false);
    }
  }
  // The last open batch is drawn here; an empty one is skipped.
  if (batch.vertices != 0) flush(system, batch);
}

}  // namespace sprite1
