#pragma once

#include <cstdint>

// The forms of an index error, each a text scripts already see: the versus engine names what
// the index counts, the field engine the kind of slot.
enum class ScriptIndexText {
  kOutOfRange,   // "[] Script Error: <what> index out of range(<index>)"
  kInvalidSlot,  // "[] Script Error: invalid <what> slot(<index>)"
};

// Every index or slot a script hands to a native passes this one check before it is used: an
// index outside [0, count) is the level-0 script error in the given form and false, never a read
// or write outside a table. A count of 0 or less refuses every index.
bool checkScriptIndex(int32_t index, int64_t count, const char16_t* what, ScriptIndexText text);
