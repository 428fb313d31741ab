/*
 * Checks a script-supplied index against [0, count); index 5 with count 5 fails and reports the
 * level-0 script error in the requested wording.
 */
#include "script/ScriptIndex.h"

#include "script/ScriptError.h"

bool checkScriptIndex(int32_t index, int64_t count, const char16_t* what, ScriptIndexText text) {
  if (index >= 0 && index < count) return true;
  if (text == ScriptIndexText::kOutOfRange) {
    scriptError(u"[%ls] Script Error: %ls index out of range(%d)", what, index);
  } else {
    scriptError(u"[%ls] Script Error: invalid %ls slot(%d)", what, index);
  }
  return false;
}
