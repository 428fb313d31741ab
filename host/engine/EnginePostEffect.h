#pragma once

#include "render/post/PostEffect.h"
#include "squirrel/squirrel.h"

class System;

// The post effect as an engine of this host makes it: the System's device and renderer, the
// configured display mode and its compatibility flag, and the System as its loader of noise
// textures and water models.
PostEffectConfig enginePostEffectConfig(System& system);

// The water surface's model as the post effect takes it: every material record of every part,
// in list order; each point entry becomes a vertex with the record's point position, the part's
// colour and the part's texture coordinates in all eight pairs; the indices stay the record's
// own. Read by the model library's loader from the System's pack; false without model data.
bool engineReadWaterModel(System& system, const char16_t* directory, const char16_t* name,
                          PostEffectWaterModel& model);

// The post effect of the engine a script machine works for (null when it has none): the
// resolver that engines offering the post-effect natives hand to registerPostEffectApi.
PostEffect* enginePostEffectOf(HSQUIRRELVM vm);
