/*
 * Builds what the post effect needs from the System: its configuration (device, renderer, display
 * size, compatibility flag, and the System as loader), the water mesh read from a model, and the
 * lookup of a machine's engine's post effect. The water reader walks every part and each of its
 * materials, expands each corner into a full vertex built from three separately indexed tables,
 * and copies the material's indices unchanged.
 */
#include "host/engine/EnginePostEffect.h"

#include "foundation/lerr/lerr.h"
#include "host/config/Config.h"
#include "host/engine/Engine.h"
#include "host/system/System.h"
#include "model/L3DObjectData.h"
#include "model/L3DPartData.h"
#include "model/load/Da3dObject.h"
#include "model/object/L3DModelServices.h"
#include "render/post/PostEffectWater.h"

namespace {

// Only the renderer and pack are set; every other member keeps its default-constructed value.
L3DModelServices services(System& system) {
  L3DModelServices out;
  out.renderer = system.renderer();
  out.pack = system.GetPack();
  return out;
}

// The number a point entry names must lie inside the array it indexes.
uint32_t checked(uint32_t index, uint32_t count, const char* what) {
  // The valid numbers run from 0 to count − 1, so index 4 against a count of 4 is reported through
  // lerrFatal.
  if (index >= count) {
    lerrFatal(
        "[PostEffect::createWaterMesh] %s number %u of a water point is past the %u the "
        "part has",
        what, index, count);
  }
  return index;
}

}  // namespace

bool engineReadWaterModel(System& system, const char16_t* directory, const char16_t* name,
                          PostEffectWaterModel& model) {
  dbtl::rcptr<L3DObjectData> data = da3dLoadObjectData(services(system), directory, name);
  // A failed load returns before any record is added to the model.
  if (!data) return false;
  for (auto it = data->parts.Begin(); it != data->parts.End(); it = dbtl::DListBase::Next(it)) {
    const auto* part = static_cast<const L3DPartData*>(it->elementObject);
    if (part == nullptr) continue;
    for (uint32_t m = 0; m < part->matCount; ++m) {
      const L3D_PARTDATA_MAT& mat = part->mats.Get()[m];
      // Each material appends one record, so records already present in the model stay ahead of
      // the new ones.
      PostEffectWaterRecord& record = model.records.emplace_back();
      record.vertices.reserve(mat.cornerCount);
      for (uint32_t c = 0; c < mat.cornerCount; ++c) {
        const L3DPartCorner& corner = mat.corners.Get()[c];
        // The position is indexed within the material's own points, while the colour and uv below
        // come from tables shared by the whole part.
        const LVec3& p = mat.points.Get()[checked(corner.pointIndex, mat.pointCount, "position")];
        const uint32_t colour =
            part->colours.Get()[checked(corner.colourIndex, part->colourCount, "colour")];
        const L3DPartUV& uv = part->uvs.Get()[checked(corner.uvIndex, part->uvCount, "uv")];
        PostEffectVertex v{};
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        v.colour = colour;
        for (auto& pair : v.uv) {
          pair[0] = uv.u;
          pair[1] = uv.v;
        }
        record.vertices.push_back(v);
      }
      record.indices.assign(mat.indices.Get(), mat.indices.Get() + mat.indexCount);
    }
  }
  return true;
}

PostEffectConfig enginePostEffectConfig(System& system) {
  PostEffectConfig config;
  // Without a renderer the System has not brought its device and pack up: no post effect.
  config.device = system.renderer() != nullptr ? &system.device() : nullptr;
  config.renderer = system.renderer();
  if (const Config* c = system.config()) {
    config.width = uint32_t(c->display.width);
    config.height = uint32_t(c->display.height);
    config.compatible = (c->display.flags & CONFIG_DISPLAY_COMPATIBLE) != 0;
  }
  config.loader = &system;
  return config;
}

PostEffect* enginePostEffectOf(HSQUIRRELVM vm) {
  Engine* engine = Engine::fromVm(vm);
  return engine != nullptr ? engine->postEffect() : nullptr;
}
