#pragma once

#include "script/ScriptIndex.h"

#include <cstdint>

namespace rond {

// The versus engine's form of the one index check (script/ScriptIndex.h): every index a script
// hands to the engine (player slots, controllers, flag bytes, parameters, definitions) outside
// [0, count) is the script error "[] Script Error: <what> index out of range(<index>)" and false.
inline bool checkScriptIndex(int32_t index, int32_t count, const char16_t* what) {
  return ::checkScriptIndex(index, count, what, ScriptIndexText::kOutOfRange);
}

}  // namespace rond
