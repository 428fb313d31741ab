#pragma once

#include "script/ScriptError.h"
#include "script/ScriptIndex.h"

#include <cstdint>
#include <new>
#include <stdexcept>

namespace rond {

// The versus engine's form of the one index check (script/ScriptIndex.h): every index a script
// hands to the engine (player slots, controllers, flag bytes, parameters, definitions) outside
// [0, count) is the script error "[] Script Error: <what> index out of range(<index>)" and false.
inline bool checkScriptIndex(int32_t index, int32_t count, const char16_t* what) {
  return ::checkScriptIndex(index, count, what, ScriptIndexText::kOutOfRange);
}

// Runs `allocate`, which makes what a script's count asks for (parameters, score tips, a bullet
// type's bullets). Counts are not capped: only an allocation that fails (memory exhausted, or a
// byte size past what the heap can hold) is refused, as the script error
// "[] Script Error: out of memory for <what>(<count>)" and false. `allocate` builds into its
// own objects and hands them over only when everything was made, so a refusal changes nothing.
template <class Allocate>
bool allocateForScript(int32_t count, const char16_t* what, Allocate&& allocate) {
  try {
    allocate();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  scriptError(u"[%ls] Script Error: out of memory for %ls(%d)", what, count);
  return false;
}

}  // namespace rond
