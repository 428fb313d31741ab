/*
 * Joins the engine and the map to the decal code. The engine loads a decal texture from its "sys/"
 * directory into a handle. The map stamps a handle on the land found under the stamp's centre.
 * Each frame, drawDecals sets the device's blend, test and sampler states, then collectDecals
 * walks the live stamps and the shadows that have ground into a DecalBatch. The batch's flush
 * binds the handle's texture and draws the vertices as a triangle list. collectDecals only talks
 * to the batch, so the walk can run without a device.
 */
#include "engines/vell/Engine.h"
#include "engines/vell/FieldMath.h"
#include "engines/vell/map/Decal.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/map/Shadow.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "host/system/System.h"
#include "model/load/Da3dObject.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "render/device/L3DTexture.h"

#include <string>
#include <utility>

namespace vell {

DecalHandle* Engine::createDecalHandle(const char16_t* name, float alpha) {
  // A null base directory leaves the path as the bare relative "sys/".
  const std::u16string sys =
      std::u16string(baseDirectory_ != nullptr ? baseDirectory_ : u"") + u"sys/";
  // A texture file that is not there ends the game in the renderer's loader, with its message;
  // the engine's own message is for a loader that gives no texture.
  dbtl::rcptr<L3DTexture> texture = da3dLoadTextureInDir(modelServices(), sys.c_str(), name, 1);
  if (!texture) {
    lerrFatal(
        lerrText(u"Error: [vell::Engine::createDecalHandle] テクスチャ\"%s\"を読み込めませんでした")
            .c_str(),
        lerrText(name).c_str());
  }
  return decals_.add(std::move(texture), alpha);
}

void Map::addDecal(const DecalHandle* handle, const DecalStamp& stamp) {
  // findLand takes fixed-point coordinates, so the float centre is converted first; the stamp
  // attaches to the land triangle nearest in height to that centre.
  const std::optional<LandHit> land =
      findLand(::vec3ToFixed(stamp.centre.x, stamp.centre.y, stamp.centre.z));
  if (!land) return;
  decals.add(land->triangle, handle, stamp);
}

void Map::collectDecals(DecalBatch& batch, const ShadowList* shadows) {
  if (flags & kMapHidden) return;
  for (uint32_t i = 0; i < decals.count(); ++i) {
    const DecalSlot& s = decals.slot(i);
    // Besides stale slots, this keeps decalFade's negative past-life value out of the batch.
    if (s.age >= s.life) continue;
    const LVec3& v0 = s.triangle->f0;
    // The centre is rebuilt from the triangle's current vertex 0 each frame, so a stamp on a
    // moving triangle goes with it.
    const LVec3 centre{s.offset.x + v0.x, s.offset.y + v0.y, s.offset.z + v0.z};
    // Moves the centre to the origin, turns by the stamp's rotation and scales by inverseSize,
    // giving the box the batch expects: with inverseSize 0.25 a point 2 units off reaches 0.5, the
    // box edge.
    const LMat43 m =
        mat43TransRotScale({-centre.x, -centre.y, -centre.z}, s.rotation, s.inverseSize);
    // The drawn opacity is the fade times the stamp's own alpha: half-way through a fade (0.5)
    // with alpha 0.8 gives 0.4.
    batch.draw(s.triangle, s.handle, decalFade(s.age, s.fadeIn, s.fadeOut, s.life) * s.alpha, m);
  }
  if (shadows != nullptr) {
    for (const Shadow* shadow : shadows->shadows()) {
      // A shadow with no ground triangle has nowhere for the walk to start.
      if (shadow->caster.ground == nullptr) continue;
      batch.draw(shadow->caster.ground, shadow->handle, shadow->alpha, shadowMatrix(*shadow));
    }
  }
  // Without finish the last partly filled batch would never reach the device.
  batch.finish();
}

void Map::drawDecals(const ShadowList* shadows) {
  L3DRenderer* renderer =
      engine != nullptr && engine->system() != nullptr ? engine->system()->renderer() : nullptr;
  if (renderer == nullptr || (flags & kMapHidden)) return;
  // Nothing to draw leaves the device's states alone.
  if (decals.count() == 0 && (shadows == nullptr || shadows->shadows().empty())) return;
  L3DDevice& device = *renderer->GetDevice();
  device.ResetState();
  device.SetStateRender(22, 1);  // cull none
  device.SetStateRender(14, 0);  // no depth writes
  device.SetStateRender(27, 1);  // alpha blending, source alpha over inverse source alpha
  device.SetStateRender(19, 5);
  device.SetStateRender(20, 6);
  device.SetStateRender(15, 1);  // alpha test: greater than 0
  device.SetStateRender(25, 5);
  device.SetStateRender(24, 0);
  device.SetStateSampler(0, 1, 4);  // border addressing with a transparent border
  device.SetStateSampler(0, 2, 4);
  device.SetStateSampler(0, 4, 0);
  LMat identity;
  identity.SetIdentity();
  // The batch's vertices are land positions already in world space, so the world transform is the
  // identity while the renderer's view and projection stay.
  renderer->SetTransform(identity, renderer->GetView(), renderer->GetProjection());
  DecalBatch batch(
      [&device](const DecalHandle& handle, const L3D_RENDERER_VERTEX* vertices, uint32_t count) {
        device.SetStateTexture(0, handle.texture ? handle.texture->texture : nullptr);
        device.ApplyState();
        // The batch appends whole triangles, so count is a multiple of three and count / 3 is the
        // number of triangles.
        device.DrawTriangleListUP(vertices, count / 3);
      },
      decalOffset, drawStamp);
  collectDecals(batch, shadows);
}

}  // namespace vell
