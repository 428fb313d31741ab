#pragma once

#include "host/engine/EngineFactory.h"
#include "script/ScriptObject.h"
#include "squirrel/squirrel.h"

#include <string>

// What engines read alike from the table a script hands to their queueing native.

// The string of the slot, or the empty string when the slot is absent or not a string.
std::u16string setupString(const ScriptObject& table, const char16_t* key);
// True for the bool true only.
bool setupIsTrue(const ScriptObject& value);

// Set-up reader of the engines whose table holds "dir" (the empty string when absent).
void engineReadDirectory(HSQUIRRELVM vm, const ScriptObject& table, EngineStart& start);
// Set-up reader of the engines whose table holds "dir" and "args": the arguments are serialised
// when the table has the slot and its value is not null, in the calling thread's machine.
void engineReadDirectoryAndArgs(HSQUIRRELVM vm, const ScriptObject& table, EngineStart& start);
