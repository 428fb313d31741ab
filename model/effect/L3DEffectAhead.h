#pragma once

// Fetches ahead for the frame's walks over the playing effects. Every root, part and trail
// tracker is a block of its own, taken from the pools in whatever order effects ended, and a
// frame over a few thousand effects finds few of them in the cache: each walk asks for the
// blocks of the roots a few places ahead, a level of them per step, so that their fetches
// overlap the work on the roots before them instead of meeting each miss in turn.

#include "model/effect/L3DEffectWork.h"

#include <cstddef>

namespace l3deffect {

inline void prefetchBytes(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset);
  __builtin_prefetch(c + size - 1);
}

// The same for a block whose size is known when compiling: one request a line, without a loop.
template <size_t size>
inline void prefetchBytes(const void* p) {
  const char* c = static_cast<const char*>(p);
#pragma GCC unroll 64
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset);
  __builtin_prefetch(c + size - 1);
}

// A trail tracker's counts and the samples they cover (asked for once its first line came).
inline void prefetchTrackerSamples(const L3D_EFFECT_TRACKER* t) {
  if (t == nullptr) return;
  const uint32_t n = t->committed < L3D_EFFECT_TRAIL_SAMPLES ? t->committed : 0;
  if (n != 0) prefetchBytes(t->samples, n * sizeof(L3D_EFFECT_TRAILSAMPLE));
}

// The roots that follow one in the playing list, as far as `size`: at[k] is the root k + 1
// places after it. Only for asking for blocks early: roots live in their pool's chunks until
// the manager is released, so a root that was freed or moved meanwhile is still memory to read,
// and a ring that no longer matches the list is filled again at the next step.
template <int size>
struct RootsAhead {
  L3D_EFFECT_WORKROOT* at[size] = {};
  void fill(L3D_EFFECT_WORKROOT* r) {
    for (int k = 0; k < size; ++k) {
      L3D_EFFECT_WORKROOT* before = k == 0 ? r : at[k - 1];
      at[k] = before != nullptr ? before->next : nullptr;
    }
  }
  // Onto the root after the current one.
  void step(L3D_EFFECT_WORKROOT* next) {
    if (at[0] != next) {
      fill(next);
      return;
    }
    for (int k = 0; k + 1 < size; ++k) at[k] = at[k + 1];
    at[size - 1] = at[size - 2] != nullptr ? at[size - 2]->next : nullptr;
  }
};

}  // namespace l3deffect
