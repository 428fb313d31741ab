#pragma once

#include "squirrel/squirrel.h"

#include <cstdint>

// Native bodies that the script-only engines and the versus engine register alike.

// A uniform integer between the smaller and the larger argument, both included, from the
// calling engine's seeded generator: the action engines' randomRange, so the same word gives the
// same integer in every engine.
int32_t engineGetRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b);
// Stops the music stream (the one-shot sounds keep playing); nothing when no music plays.
void bgmStop(HSQUIRRELVM vm);
// The playing music stream's volume; nothing when none plays.
void bgmSetVolume(HSQUIRRELVM vm, float volume);
// Fades the playing music out over the time in milliseconds (a negative time counts as 1).
void bgmFadeout(HSQUIRRELVM vm, int32_t time);
// Replaces the input-mapping script (an empty name removes it).
void inputCustomize(HSQUIRRELVM vm, const char16_t* name);
