// The root table's post-effect natives: the host's, acting on the engine's own post effect.

#include "render/post/PostEffectNatives.h"

#include "engines/vell/Engine.h"
#include "engines/vell/natives/NativeTables.h"
#include "host/engine/EnginePostEffect.h"

namespace vell {

// A machine whose engine the renderer refused a post effect gets null: registering then gives 0.
void registerPostEffectNatives(const ScriptObject& table) {
  registerPostEffectApi(table, &enginePostEffectOf);
}

}  // namespace vell
