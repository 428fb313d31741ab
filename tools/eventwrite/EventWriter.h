#pragma once

// The event writer's description reader: modelwrite's description (tools/modelwrite/
// ModelWriter.h) with two more items, events of an animation that start an effect of the
// system effect data or play a sound effect:
//
//   effect ANIM FRAME NUMBER PART [TRAIL_A TRAIL_B [LIFE]]
//       at FRAME of ANIM, effect NUMBER starts at the root of PART and follows it; with two
//       more parts, its trails follow their roots; LIFE frames (none: until the animation is
//       set again)
//   sound ANIM FRAME GROUP NUMBER [PART]
//       at FRAME of ANIM, sound NUMBER of the model's sound-effect group GROUP (its place in
//       the group list the engine loads the model with) plays at the root of PART (none: at the
//       model's own place)

#include "tools/modelwrite/ModelWriter.h"

#include <string>

namespace eventwrite {

// The model of a description; a line that cannot be read is a modelwrite::DescriptionError
// with its number.
modelfile::Model modelFromDescription(const std::string& text);

}  // namespace eventwrite
