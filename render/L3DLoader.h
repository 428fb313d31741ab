#pragma once

#include "foundation/dbtl/rcptr.h"
#include "render/device/L3DTexture.h"

struct PostEffectWaterModel;

// What the renderer's users (sprite layer 1's images, the post effect's noise and water) load
// through the model library, which lies above this one. The host's System implements it and
// hands it over at construction, like L3DPack.
class L3DLoader {
 public:
  virtual ~L3DLoader() = default;
  // The texture of `name` resolved against `directory`; empty when it cannot be loaded.
  virtual dbtl::rcptr<L3DTexture> LoadTexture(const char16_t* directory, const char16_t* name) = 0;
  // The material records of a model (the post effect's water surface); false when there is no
  // model data.
  virtual bool LoadWaterModel(const char16_t* directory, const char16_t* name,
                              PostEffectWaterModel& model) = 0;
};
