#include "render/L3DZsdList.h"

#include "foundation/lerr/lerr.h"
#include "render/L3DIndexBlocks.h"
#include "render/L3DRadixSort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A merged batch must stay addressable by 16-bit indices.
constexpr uint32_t kBatchVertexLimit = 65535;
// An element moves before at most this many elements drawn after the one it joins: the test of
// each new element stays bounded however long the list is.
constexpr uint32_t kReorderChecks = 64;
// The margin around a screen rectangle, in normalised device units (a few pixels of any target),
// for the rounding between the positions of the list and those the vertex shaders compute.
constexpr float kScreenMargin = 0.01f;

// The box of the view-space positions of count vertices; false when one of them is not finite.
template <class V>
bool boundsOf(const V* posed, uint32_t count, float low[3], float high[3]) {
  if (posed == nullptr || count == 0) return false;
#if defined(__SSE2__)
  // x, y and z of a vertex in three lanes (the fourth, what follows z, is left out): the
  // minimum and maximum take the same operand on ties as std::min and std::max below. A
  // position's difference from itself is zero for a number and no number for an infinity or no
  // number, and a sum stays no number once one of its terms is: the sum of the differences marks
  // the box unbounded.
  __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  __m128 away = _mm_setzero_ps();
  uint32_t v = 0;
  for (; v + 2 <= count; v += 2) {
    const __m128 p = _mm_loadu_ps(&posed[v].x);
    const __m128 q = _mm_loadu_ps(&posed[v + 1].x);
    away = _mm_add_ps(away, _mm_add_ps(_mm_sub_ps(p, p), _mm_sub_ps(q, q)));
    lo = _mm_min_ps(q, _mm_min_ps(p, lo));
    hi = _mm_max_ps(q, _mm_max_ps(p, hi));
  }
  if (v < count) {
    const __m128 p = _mm_loadu_ps(&posed[v].x);
    away = _mm_add_ps(away, _mm_sub_ps(p, p));
    lo = _mm_min_ps(p, lo);
    hi = _mm_max_ps(p, hi);
  }
  if ((_mm_movemask_ps(_mm_cmpunord_ps(away, away)) & 0x7) != 0) return false;
  float l[4], h[4];
  _mm_storeu_ps(l, lo);
  _mm_storeu_ps(h, hi);
  for (int k = 0; k < 3; ++k) {
    low[k] = l[k];
    high[k] = h[k];
  }
#else
  for (int k = 0; k < 3; ++k) {
    low[k] = std::numeric_limits<float>::infinity();
    high[k] = -std::numeric_limits<float>::infinity();
  }
  for (uint32_t v = 0; v < count; ++v) {
    const float p[3] = {posed[v].x, posed[v].y, posed[v].z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(p[k])) return false;
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
#endif
  return true;
}

// The projection's columns x, y and w (0, 1 and 3) as screenOf reads them: row r of column c
// as four copies in columns[c][r].
void screenColumns(const float (*p)[4], float (*columns)[4][4]) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int lane = 0; lane < 4; ++lane) columns[c][r][lane] = p[r][c == 2 ? 3 : c];
    }
  }
}

// The rectangle (x0, y0, x1, y1, normalised device units) the box covers under the projection
// (its columns, screenColumns); false when a corner lies on or behind the eye's plane, where the
// box may cover anything.
bool screenOf(const _L3D_RENDERER_ZSD_REGISTELEMENT& e, const float (*columns)[4][4],
              float out[4]) {
  if (!e.bounded) return false;
#if defined(__SSE2__)
  // Four corners a lane (x from low or high by the corner's bit 0, y by bit 1), the near four
  // and the far four in turn: each lane sums and divides as the loop below does, x's and y's
  // products summed once for both. Only the order in which the minima and maxima meet differs,
  // which matters for ties of zeros alone, and the margin makes -0 and +0 the same.
  const __m128 x = _mm_setr_ps(e.low[0], e.high[0], e.low[0], e.high[0]);
  const __m128 y = _mm_setr_ps(e.low[1], e.low[1], e.high[1], e.high[1]);
  const __m128i exponent = _mm_set1_epi32(0x7F800000);
  __m128 lowX = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 lowY = lowX;
  __m128 highX = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  __m128 highY = highX;
  __m128 valid = _mm_castsi128_ps(_mm_set1_epi32(-1));
  auto row = [&](int c, int r) { return _mm_load_ps(columns[c][r]); };
  auto planar = [&](int c) {
    return _mm_add_ps(_mm_mul_ps(x, row(c, 0)), _mm_mul_ps(y, row(c, 1)));
  };
  const __m128 planarX = planar(0);
  const __m128 planarY = planar(1);
  const __m128 planarW = planar(2);
  auto corners = [&](float zValue) {
    const __m128 z = _mm_set1_ps(zValue);
    auto column = [&](__m128 sum, int c) {
      return _mm_add_ps(_mm_add_ps(sum, _mm_mul_ps(z, row(c, 2))), row(c, 3));
    };
    const __m128 cx = column(planarX, 0);
    const __m128 cy = column(planarY, 1);
    const __m128 cw = column(planarW, 2);
    valid = _mm_and_ps(valid, _mm_cmpgt_ps(cw, _mm_set1_ps(1e-6f)));
    const __m128 sx = _mm_div_ps(cx, cw);
    const __m128 sy = _mm_div_ps(cy, cw);
    const __m128i infinite =
        _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(sx), exponent), exponent),
                     _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(sy), exponent), exponent));
    valid = _mm_andnot_ps(_mm_castsi128_ps(infinite), valid);
    lowX = _mm_min_ps(sx, lowX);
    lowY = _mm_min_ps(sy, lowY);
    highX = _mm_max_ps(sx, highX);
    highY = _mm_max_ps(sy, highY);
  };
  corners(e.low[2]);
  corners(e.high[2]);
  if (_mm_movemask_ps(valid) != 0xF) return false;
  // The lanes folded in halves, x beside y: the least x and y in the low two lanes of low, the
  // greatest in high's; then those four with the margin added (a subtraction of the margin is
  // the addition of its negation), in the order of out.
  __m128 low = _mm_min_ps(_mm_unpacklo_ps(lowX, lowY), _mm_unpackhi_ps(lowX, lowY));
  __m128 high = _mm_max_ps(_mm_unpacklo_ps(highX, highY), _mm_unpackhi_ps(highX, highY));
  low = _mm_min_ps(low, _mm_movehl_ps(low, low));
  high = _mm_max_ps(high, _mm_movehl_ps(high, high));
  _mm_storeu_ps(
      out, _mm_add_ps(_mm_movelh_ps(low, high),
                      _mm_setr_ps(-kScreenMargin, -kScreenMargin, kScreenMargin, kScreenMargin)));
  return true;
#else
  // The projection's element (r, c) of columns x, y and w (0, 1, 3) in the first lane.
  auto p = [&](int r, int c) { return columns[c == 3 ? 2 : c][r][0]; };
  out[0] = out[1] = std::numeric_limits<float>::infinity();
  out[2] = out[3] = -std::numeric_limits<float>::infinity();
  for (int corner = 0; corner < 8; ++corner) {
    const float x = (corner & 1) ? e.high[0] : e.low[0];
    const float y = (corner & 2) ? e.high[1] : e.low[1];
    const float z = (corner & 4) ? e.high[2] : e.low[2];
    const float cx = x * p(0, 0) + y * p(1, 0) + z * p(2, 0) + p(3, 0);
    const float cy = x * p(0, 1) + y * p(1, 1) + z * p(2, 1) + p(3, 1);
    const float cw = x * p(0, 3) + y * p(1, 3) + z * p(2, 3) + p(3, 3);
    if (!(cw > 1e-6f)) return false;
    const float sx = cx / cw;
    const float sy = cy / cw;
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    out[0] = std::min(out[0], sx);
    out[1] = std::min(out[1], sy);
    out[2] = std::max(out[2], sx);
    out[3] = std::max(out[3], sy);
  }
  out[0] -= kScreenMargin;
  out[1] -= kScreenMargin;
  out[2] += kScreenMargin;
  out[3] += kScreenMargin;
  return true;
#endif
}

bool mayOverlap(const _L3D_RENDERER_ZSD_REGISTELEMENT& a,
                const _L3D_RENDERER_ZSD_REGISTELEMENT& b) {
  if (!a.onScreen || !b.onScreen) return true;
  return a.screen[0] <= b.screen[2] && b.screen[0] <= a.screen[2] && a.screen[1] <= b.screen[3] &&
         b.screen[1] <= a.screen[3];
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameFog(const L3DRendererFog& a, const L3DRendererFog& b) {
  return a.enabled == b.enabled && a.color == b.color && sameBits(a.scale, b.scale) &&
         sameBits(a.offset, b.offset);
}

// Indices beyond the element's vertices would make the sort and the draw read past its copy.
void checkIndices(const L3D_RENDERER_ZSD_ELEMENTDESC& d) {
  if (d.indexCount == 0 || d.vertexCount > 0xFFFF) return;  // every 16-bit index is in range
  // The shared ribbon's list from its start (an effect's trail), known by its place: its first c
  // indices reach vertex c / 3 + 1 at most (pair k's six, 2k .. 2k + 3, come after the 6k before).
  if (d.indices == kL3DRibbon.indices && d.indexCount <= std::size(kL3DRibbon.indices) &&
      d.indexCount / 3 + 1 < d.vertexCount) {
    return;
  }
  // Only a list that fails is walked again for the index to name.
  if (d.vertexCount != 0 && l3dIndicesBelow(d.indices, d.indexCount, d.vertexCount)) return;
  for (uint32_t i = 0; i < d.indexCount; ++i) {
    if (d.indices[i] >= d.vertexCount) {
      lerrFatal("[L3DRenderer::_RegistZsdElement] index %u is beyond the %u vertices",
                unsigned(d.indices[i]), unsigned(d.vertexCount));
    }
  }
}

// Room for more elements after used ones: the capacity at least doubles, so a frame's copies
// move a bounded number of times while the arrays grow to the frame's size.
template <class T, uint32_t N>
void makeRoom(dbtl::DBuffer<T, N>& buffer, uint32_t used, uint32_t more) {
  const uint64_t need = uint64_t(used) + more;
  if (need <= buffer.GetCapacity()) return;
  if (need > 0xFFFFFFFFu)
    lerrFatal("[L3DRenderer::_RegistZsdElement] too many vertices in a frame");
  const uint64_t doubled = uint64_t(buffer.GetCapacity()) * 2;
  buffer.Reserve(uint32_t(std::min<uint64_t>(std::max(need, doubled), 0xFFFFFFFFu - N)));
}

// Appends count vertices to the copies of a form, unless they were built where they go (the
// rooms after the copies: PlainRoom, StripRoom); the index of the first.
template <class V, uint32_t N>
uint32_t appendCopies(dbtl::DBuffer<V, N>& buffer, uint32_t& used, const V* from, uint32_t count) {
  const uint32_t first = used;
  makeRoom(buffer, used, count);
  V* to = buffer.GetData() + used;
  if (count != 0 && from != to) std::memcpy(to, from, sizeof(V) * count);
  used += count;
  return first;
}

// Appends another list's count copies after used ones (JoinBefore); the index of the first. Apart
// from appendCopies, so that the registrations' path stays as it is compiled without it.
template <class T, uint32_t N>
__attribute__((noinline)) uint32_t appendList(dbtl::DBuffer<T, N>& buffer, uint32_t& used,
                                              const dbtl::DBuffer<T, N>& from, uint32_t count) {
  const uint32_t first = used;
  if (count == 0) return first;
  const uint64_t need = uint64_t(used) + count;
  if (need > 0xFFFFFFFFu)
    lerrFatal("[L3DRenderer::_RegistZsdElement] too many vertices in a frame");
  if (need > buffer.GetCapacity()) {
    const uint64_t doubled = uint64_t(buffer.GetCapacity()) * 2;
    buffer.Reserve(uint32_t(std::min<uint64_t>(std::max(need, doubled), 0xFFFFFFFFu - N)));
  }
  std::memcpy(buffer.GetData() + used, from.GetData(), sizeof(T) * count);
  used += count;
  return first;
}

// The whole vertices of count plain ones: the position, zero weights and slots, a zero normal,
// the colour and the texture coordinates.
void expandPlain(const L3D_RENDERER_ZSD_PLAINVERTEX* in, uint32_t count, L3D_RENDERER_VERTEX* out) {
  static_assert(offsetof(L3D_RENDERER_VERTEX, weights) == 12);
  static_assert(offsetof(L3D_RENDERER_VERTEX, nx) == 32);
  static_assert(offsetof(L3D_RENDERER_VERTEX, colour) == 44);
  static_assert(offsetof(L3D_RENDERER_VERTEX, u) == 48);
  static_assert(offsetof(L3D_RENDERER_ZSD_PLAINVERTEX, v) ==
                offsetof(L3D_RENDERER_ZSD_PLAINVERTEX, u) + 4);
#if defined(__SSE2__)
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t i = 0; i < count; ++i) {
    const L3D_RENDERER_ZSD_PLAINVERTEX& p = in[i];
    char* o = reinterpret_cast<char*>(out + i);
    // x, y, z and the first weight; the other weights and the slots; the normal and the colour;
    // u and v.
    _mm_storeu_ps(reinterpret_cast<float*>(o), _mm_and_ps(_mm_loadu_ps(&p.x), xyz));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                     _mm_slli_si128(_mm_cvtsi32_si128(int32_t(p.colour)), 12));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 48),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.u)));
  }
#else
  for (uint32_t i = 0; i < count; ++i) {
    L3D_RENDERER_VERTEX v;
    v.x = in[i].x;
    v.y = in[i].y;
    v.z = in[i].z;
    v.colour = in[i].colour;
    v.u = in[i].u;
    v.v = in[i].v;
    out[i] = v;
  }
#endif
}

// The whole vertices of count strip ones with their colour and the v of the even and odd ones: as
// expandPlain.
void expandStrip(const L3D_RENDERER_ZSD_STRIPVERTEX* in, uint32_t count, uint32_t colour,
                 const float v[2], L3D_RENDERER_VERTEX* out) {
#if defined(__SSE2__)
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128i zero = _mm_setzero_si128();
  const __m128i normalColour = _mm_slli_si128(_mm_cvtsi32_si128(int32_t(colour)), 12);
  auto one = [&](const L3D_RENDERER_ZSD_STRIPVERTEX& p, float vOf, L3D_RENDERER_VERTEX& w) {
    char* o = reinterpret_cast<char*>(&w);
    _mm_storeu_ps(reinterpret_cast<float*>(o), _mm_and_ps(_mm_loadu_ps(&p.x), xyz));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), normalColour);
    std::memcpy(o + 48, &p.u, sizeof(float));
    std::memcpy(o + 52, &vOf, sizeof(float));
  };
  const float even = v[0];
  const float odd = v[1];
  // A pair of vertices a step, walked by pointers: the even one's v, then the odd one's.
  const L3D_RENDERER_ZSD_STRIPVERTEX* p = in;
  L3D_RENDERER_VERTEX* w = out;
  for (const L3D_RENDERER_ZSD_STRIPVERTEX* pairsEnd = in + (count & ~1u); p != pairsEnd;
       p += 2, w += 2) {
    one(p[0], even, w[0]);
    one(p[1], odd, w[1]);
  }
  if ((count & 1) != 0) one(*p, even, *w);
#else
  for (uint32_t i = 0; i < count; ++i) {
    L3D_RENDERER_VERTEX w;
    w.x = in[i].x;
    w.y = in[i].y;
    w.z = in[i].z;
    w.colour = colour;
    w.u = in[i].u;
    w.v = v[i & 1];
    out[i] = w;
  }
#endif
}

// Asks for the cache lines of size bytes from p on.
void prefetchBytes(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset);
}

// A key's order with its triangle's number below it: the keys of SortTriangles are sums of
// squares, and the bits of a key without a sign bit that is a number (infinity included) ascend
// with its value, so these numbers are all different and ascend as the sort's ranks do, equal
// keys by number.
inline uint64_t stripOrder(const float* keys, uint32_t t) {
  uint32_t bits;
  std::memcpy(&bits, &keys[t], sizeof bits);
  return uint64_t(bits) << 32 | t;
}

// Every second triangle from first on, walked from the largest order down: false when their
// orders do not rise or fall all the way.
struct StripRun {
  uint32_t at = 0;
  int32_t step = 0;
  uint32_t left = 0;
};

// The order of an earlier triangle is below a later one's exactly when its key's bits are not
// above the later key's: the bits alone are compared along a run.
inline uint32_t keyBits(const float* keys, uint32_t t) {
  uint32_t bits;
  std::memcpy(&bits, &keys[t], sizeof bits);
  return bits;
}

// Which steps from a triangle to the second after it fall (the later key's bits below the
// earlier's) and which do not, by the first triangle's parity: bit 0 for the even triangles,
// bit 1 for the odd ones. The keys are numbers without a sign bit, whose bits compare the same
// as signed and as unsigned numbers.
void stripSteps(const float* keys, uint32_t triangles, uint32_t& falls, uint32_t& holds) {
  const uint32_t steps = triangles - 2;
  falls = holds = 0;
#if defined(__SSE2__)
  if (steps >= 4) {
    // Four steps a block, the last block ending at the last step (overlapping the one before
    // it, which only repeats what the masks already hold); a block from an odd step has its
    // lanes' pairs swapped so that lanes 0 and 2 hold the even triangles' steps.
    __m128i fell = _mm_setzero_si128();
    __m128i held = _mm_setzero_si128();
    auto block = [&](uint32_t s) {
      const __m128i earlier = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + s));
      const __m128i later = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + s + 2));
      __m128i falling = _mm_cmpgt_epi32(earlier, later);
      __m128i holding = _mm_cmpeq_epi32(falling, _mm_setzero_si128());
      if ((s & 1) != 0) {
        falling = _mm_shuffle_epi32(falling, _MM_SHUFFLE(2, 3, 0, 1));
        holding = _mm_shuffle_epi32(holding, _MM_SHUFFLE(2, 3, 0, 1));
      }
      fell = _mm_or_si128(fell, falling);
      held = _mm_or_si128(held, holding);
    };
    uint32_t s = 0;
    for (; s + 4 <= steps; s += 4) block(s);
    if (s < steps) block(steps - 4);
    const uint32_t f = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(fell)));
    const uint32_t h = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(held)));
    falls = (f | f >> 2) & 3;
    holds = (h | h >> 2) & 3;
    return;
  }
#endif
  for (uint32_t s = 0; s < steps; ++s) {
    if (keyBits(keys, s) > keyBits(keys, s + 2)) {
      falls |= 1u << (s & 1);
    } else {
      holds |= 1u << (s & 1);
    }
  }
}

// The run of every second triangle from first on, when all its steps fell or none did.
bool stripRun(uint32_t triangles, uint32_t first, uint32_t falls, uint32_t holds, StripRun& run) {
  const uint32_t bit = 1u << first;
  if ((falls & bit) != 0 && (holds & bit) != 0) return false;
  run.left = (triangles - first + 1) / 2;
  const bool rising = (falls & bit) == 0;
  run.at = rising ? first + 2 * (run.left - 1) : first;
  run.step = rising ? -2 : 2;
  return true;
}

// Strips of up to this many triangles whose sides do not each run one way have each side put in
// order on its own (stripSide), then the two merged.
constexpr uint32_t kStripSidesMax = 64;

// One side of a strip (every second triangle from first on) as orders, largest first, in side.
// A side mostly rises or falls, or turns once (a trail that bends towards the eye or away): its
// two runs, each walked from its largest order, are merged; a side that turns more often is put
// in order by insertion.
uint32_t stripSide(const float* keys, uint32_t triangles, uint32_t first, uint64_t* side) {
  const uint32_t count = (triangles - first + 1) / 2;
  uint64_t along[kStripSidesMax / 2];
  for (uint32_t n = 0; n < count; ++n) along[n] = stripOrder(keys, first + 2 * n);
  // The orders all differ: a step rises or falls. The first run ends at turn, the second at end.
  const bool rises = along[1] > along[0];
  uint32_t turn = 1;
  while (turn + 1 < count && (along[turn + 1] > along[turn]) == rises) ++turn;
  uint32_t end = turn;
  while (end + 1 < count && (along[end + 1] > along[end]) != rises) ++end;
  if (end + 1 != count) {
    for (uint32_t n = 0; n < count; ++n) {
      uint32_t j = n;
      for (; j > 0 && side[j - 1] < along[n]; --j) side[j] = side[j - 1];
      side[j] = along[n];
    }
    return count;
  }
  // Rising then falling: the first run from its end backwards and the second from its start;
  // falling then rising: the first from its start and the second from its end backwards.
  const uint64_t* a = rises ? along + turn : along;
  const uint64_t* b = rises ? along + turn + 1 : along + count - 1;
  const ptrdiff_t aStep = rises ? -1 : 1;
  const ptrdiff_t bStep = -aStep;
  uint32_t aLeft = turn + 1;
  uint32_t bLeft = count - aLeft;
  uint64_t* to = side;
  while (aLeft != 0 && bLeft != 0) {
    if (*a > *b) {
      *to++ = *a;
      a += aStep;
      --aLeft;
    } else {
      *to++ = *b;
      b += bStep;
      --bLeft;
    }
  }
  for (; aLeft != 0; --aLeft, a += aStep) *to++ = *a;
  for (; bLeft != 0; --bLeft, b += bStep) *to++ = *b;
  return count;
}

// The two sides' orders, each largest first, merged: the triangles farthest first into out.
void mergeStripSides(const uint64_t* even, uint32_t evenCount, const uint64_t* odd,
                     uint32_t oddCount, const uint16_t* indices, uint16_t* out) {
  const uint64_t* evenEnd = even + evenCount;
  const uint64_t* oddEnd = odd + oddCount;
  while (even != evenEnd && odd != oddEnd) {
    const bool fromEven = *even > *odd;
    const uint32_t at = uint32_t(fromEven ? *even : *odd);
    std::memcpy(out, indices + size_t(at) * 3, sizeof(uint16_t) * 3);
    out += 3;
    even += fromEven ? 1 : 0;
    odd += fromEven ? 0 : 1;
  }
  for (; even != evenEnd; ++even, out += 3) {
    std::memcpy(out, indices + size_t(uint32_t(*even)) * 3, sizeof(uint16_t) * 3);
  }
  for (; odd != oddEnd; ++odd, out += 3) {
    std::memcpy(out, indices + size_t(uint32_t(*odd)) * 3, sizeof(uint16_t) * 3);
  }
}

// A strip of at most kStripSidesMax triangles whose sides do not each run one way: each side
// put in order, then the two merged.
__attribute__((noinline)) void sortStripSides(const float* keys, const uint16_t* indices,
                                              uint32_t triangles, uint16_t* out) {
  uint64_t even[kStripSidesMax / 2];
  uint64_t odd[kStripSidesMax / 2];
  const uint32_t evenCount = stripSide(keys, triangles, 0, even);
  const uint32_t oddCount = stripSide(keys, triangles, 1, odd);
  mergeStripSides(even, evenCount, odd, oddCount, indices, out);
}

// A strip's triangles as sortStrip's merge walks them: a run's place is a number that grows with
// the triangle's number t and gives t and the triangle's index triple. From a list, the place is
// t and the triple is read.
class ListTriples {
 public:
  explicit ListTriples(const uint16_t* indices) : m_indices(indices) {}
  uint32_t Place(uint32_t t) const { return t; }
  uint32_t Step(int32_t step) const { return uint32_t(step); }
  static uint32_t Triangle(uint32_t p) { return p; }
  void Put(uint32_t p, uint16_t* out) const {
    std::memcpy(out, m_indices + size_t(p) * 3, sizeof(uint16_t) * 3);
  }
  void PutLast(uint32_t p, uint16_t* out) const { Put(p, out); }

 private:
  const uint16_t* m_indices;
};

// A ribbon's triples made from its first index b instead of read (l3dRibbonIndices): triangle t
// is (b + t, b + t + 1, b + t + 2) when even and (b + t + 1, b + t, b + t + 2) when odd. Its place
// is one word of four 16-bit numbers, the triple and then t: no number of a ribbon's triangle
// passes 65535, so a step of s triangles moves each of the four by s without a carry, and t on
// top orders the places as the triangles. A place before the first triangle (t below zero) is
// above every other as an unsigned number, as the list's is. A triple is written as the whole
// word: its fourth number lands where the next triple goes, which is written after it.
class RibbonTriples {
 public:
  explicit RibbonTriples(uint32_t base) : m_base(base) {}
  uint64_t Place(uint32_t t) const {
    const uint64_t rest = (t & 1) != 0 ? 0x0000000200000001ull : 0x0000000200010000ull;
    return uint64_t(m_base + t) * kTriple + rest + (uint64_t(t) << 48);
  }
  uint64_t Step(int32_t step) const { return uint64_t(int64_t(step)) * kEach; }
  static uint32_t Triangle(uint64_t p) { return uint32_t(p >> 48); }
  void Put(uint64_t p, uint16_t* out) const { std::memcpy(out, &p, sizeof p); }
  void PutLast(uint64_t p, uint16_t* out) const { std::memcpy(out, &p, sizeof(uint16_t) * 3); }

 private:
  static constexpr uint64_t kTriple = 0x0000000100010001ull;
  static constexpr uint64_t kEach = 0x0001000100010001ull;
  uint32_t m_base;
};

// The two runs of a strip merged farthest first into out (sortStrip).
template <class Triples>
inline void mergeRuns(const float* keys, const Triples& triples, uint32_t triangles,
                      const StripRun& even, const StripRun& odd, uint16_t* out) {
  const auto evenStep = triples.Step(even.step);
  const auto oddStep = triples.Step(odd.step);
  // The place of the last triangle: a look-ahead past either end of a run reads its order
  // instead, which is never taken.
  const auto last = triples.Place(triangles - 1);
  auto evenAt = triples.Place(even.at);
  auto oddAt = triples.Place(odd.at);
  uint32_t evenLeft = even.left, oddLeft = odd.left;
  auto orderAt = [&](auto p) { return stripOrder(keys, Triples::Triangle(std::min(p, last))); };
  // The runs stay in registers, and each run's order after its current one is read before it
  // is needed: the choice of one step then waits for no load of the step before. Only the run
  // a step took from can run out, and a triple written here is followed by the other run's.
  uint64_t evenKey = orderAt(evenAt), oddKey = orderAt(oddAt);
  uint64_t evenNext = orderAt(evenAt + evenStep), oddNext = orderAt(oddAt + oddStep);
  for (;;) {
    if (evenKey > oddKey) {
      triples.Put(evenAt, out);
      out += 3;
      evenAt += evenStep;
      evenKey = evenNext;
      evenNext = orderAt(evenAt + evenStep);
      if (--evenLeft == 0) break;
    } else {
      triples.Put(oddAt, out);
      out += 3;
      oddAt += oddStep;
      oddKey = oddNext;
      oddNext = orderAt(oddAt + oddStep);
      if (--oddLeft == 0) break;
    }
  }
  auto rest = [&](auto at, auto step, uint32_t left) {
    for (; left > 1; --left, at += step, out += 3) triples.Put(at, out);
    triples.PutLast(at, out);
  };
  if (evenLeft != 0) rest(evenAt, evenStep, evenLeft);
  if (oddLeft != 0) rest(oddAt, oddStep, oddLeft);
}

// The triangles of a strip (a trail's ribbon) farthest first in one merge. Its triangles on
// either side of the ribbon come in turn, and the depths of each side's triangles mostly rise or
// fall along it while the two sides stay apart by the ribbon's width: when the even and the odd
// triangles each run one way, merging the two runs gives the radix sort's order (ties by the
// later triangle first); a short strip whose sides turn has each side put in order first. A
// longer one, or a key with its sign bit set or that is no number (which the sort's test for
// keys already in order does not see), answers false and is left to the sort; the caller has
// seen to that. ribbonBase is the first index of a ribbon's list (l3dRibbonIndices), -1 for any
// other list.
bool sortStrip(const float* keys, const uint16_t* indices, uint32_t triangles, int32_t ribbonBase,
               uint16_t* out) {
  if (triangles < 4) return false;
  uint32_t falls = 0, holds = 0;
  stripSteps(keys, triangles, falls, holds);
  StripRun even;
  StripRun odd;
  if (!stripRun(triangles, 0, falls, holds, even) || !stripRun(triangles, 1, falls, holds, odd)) {
    if (triangles > kStripSidesMax) return false;
    sortStripSides(keys, indices, triangles, out);
    return true;
  }
  if (ribbonBase >= 0) {
    mergeRuns(keys, RibbonTriples(uint32_t(ribbonBase)), triangles, even, odd, out);
  } else {
    mergeRuns(keys, ListTriples(indices), triangles, even, odd, out);
  }
  return true;
}

}  // namespace

struct L3DZsdList::Batch {
  bool open = false;
  // The vertices, the indices are in the merge buffers.
  bool mergedVertices = false;
  bool mergedIndices = false;
  L3DZsdDrawFunc draw = nullptr;
  void* context = nullptr;
  uint32_t vertexCount = 0;
  const L3D_RENDERER_VERTEX* vertices = nullptr;
  uint32_t indexCount = 0;
  const uint16_t* indices = nullptr;
  L3DRendererFog fog;
};

void L3DZsdList::Regist(const L3DRendererFog& fog, const L3D_RENDERER_ZSD_GROUPDESC& desc,
                        uint32_t view) {
  if (m_groupCount == 0) {
    m_view = view;
    m_viewMixed = false;
  } else if (view != m_view) {
    m_viewMixed = true;
  }
  _L3D_RENDERER_ZSD_REGISTGROUP* group = m_groups.Pop();
  const float* c = desc.center;
  group->depth = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  group->fog = fog;
  group->first = nullptr;
  group->next = m_head;
  if (m_head == nullptr) m_oldest = group;
  m_head = group;
  ++m_groupCount;

  _L3D_RENDERER_ZSD_REGISTELEMENT* last = nullptr;
  for (const L3D_RENDERER_ZSD_ELEMENTDESC* d = desc.first; d != nullptr; d = d->next) {
    checkIndices(*d);
    _L3D_RENDERER_ZSD_REGISTELEMENT* element = m_elements.Pop();
    element->next = nullptr;
    element->store = this;
    element->draw = d->draw;
    element->context = d->context;
    element->form = d->strip != nullptr   ? L3DZsdForm::Strip
                    : d->plain != nullptr ? L3DZsdForm::Plain
                                          : L3DZsdForm::Whole;
    element->vertexCount = d->vertexCount;
    if (element->form == L3DZsdForm::Strip) {
      element->bounded = boundsOf(d->strip, d->vertexCount, element->low, element->high);
      element->stripColour = d->stripColour;
      element->stripV[0] = d->stripV[0];
      element->stripV[1] = d->stripV[1];
      element->firstVertex =
          appendCopies(m_stripVertices, m_stripVertexCount, d->strip, d->vertexCount);
    } else if (element->form == L3DZsdForm::Plain) {
      element->bounded = boundsOf(d->plain, d->vertexCount, element->low, element->high);
      element->firstVertex =
          appendCopies(m_plainVertices, m_plainVertexCount, d->plain, d->vertexCount);
    } else {
      element->bounded = boundsOf(d->posed, d->vertexCount, element->low, element->high);
      element->firstVertex =
          appendCopies(m_copiedVertices, m_copiedVertexCount, d->vertices, d->vertexCount);
    }
    element->screenKnown = m_screenSet;
    if (m_screenSet) element->onScreen = screenOf(*element, m_screenColumns, element->screen);
    // The indices go to their copy sorted, or as they are.
    const bool sorts = !(d->flags & L3D_ZSD_KEEP_ORDER) && d->indexCount >= 3;
    const uint32_t count = sorts ? d->indexCount / 3 * 3 : d->indexCount;
    element->indexCount = count;
    element->firstIndex = m_copiedIndexCount;
    makeRoom(m_copiedIndices, m_copiedIndexCount, count);
    uint16_t* copied = m_copiedIndices.GetData() + m_copiedIndexCount;
    if (sorts && element->form == L3DZsdForm::Strip) {
      _SortInto(d->strip, d->indices, count / 3, copied);
    } else if (sorts && element->form == L3DZsdForm::Plain) {
      _SortInto(d->plain, d->indices, count / 3, copied);
    } else if (sorts) {
      _SortInto(d->posed, d->indices, count / 3, copied);
    } else if (count != 0) {
      std::memcpy(copied, d->indices, sizeof(uint16_t) * count);
    }
    m_copiedIndexCount += count;
    if (last == nullptr) {
      group->first = element;
    } else {
      last->next = element;
    }
    last = element;
  }
}

void L3DZsdList::SetScreenProjection(const float projection[4][4]) {
  if (!m_screenSet) {
    std::memcpy(m_screenProjection, projection, sizeof m_screenProjection);
    screenColumns(projection, m_screenColumns);
    m_screenSet = true;
  } else if (std::memcmp(m_screenProjection, projection, sizeof m_screenProjection) != 0) {
    m_screenMixed = true;
  }
}

void L3DZsdList::_TakeScreenProjection(const L3DZsdList& other) {
  if (other.m_screenMixed) m_screenMixed = true;
  if (other.m_screenSet) SetScreenProjection(other.m_screenProjection);
}

// The same bits make the same rectangles.
bool L3DZsdList::_ScreensKnownUnder(const float (*projection)[4]) const {
  return m_screenSet && !m_screenMixed &&
         std::memcmp(m_screenProjection, projection, sizeof m_screenProjection) == 0;
}

void L3DZsdList::JoinBefore(const _L3D_RENDERER_ZSD_REGISTGROUP* mark, L3DZsdList& earlier,
                            const L3DRendererFog& fog) {
  // The oldest group since the mark, each of them given the fog.
  _L3D_RENDERER_ZSD_REGISTGROUP* oldestLater = nullptr;
  for (_L3D_RENDERER_ZSD_REGISTGROUP* g = m_head; g != mark; g = g->next) {
    g->fog = fog;
    oldestLater = g;
  }
  if (earlier.m_groupCount == 0) return;
  // The whole view test of Draw holds when every group of both came from one view.
  if (m_groupCount == 0) {
    m_view = earlier.m_view;
    m_viewMixed = earlier.m_viewMixed;
  } else if (earlier.m_viewMixed || earlier.m_view != m_view) {
    m_viewMixed = true;
  }
  _TakeScreenProjection(earlier);
  const uint32_t wholeBase = appendList(m_copiedVertices, m_copiedVertexCount,
                                        earlier.m_copiedVertices, earlier.m_copiedVertexCount);
  const uint32_t plainBase = appendList(m_plainVertices, m_plainVertexCount,
                                        earlier.m_plainVertices, earlier.m_plainVertexCount);
  const uint32_t stripBase = appendList(m_stripVertices, m_stripVertexCount,
                                        earlier.m_stripVertices, earlier.m_stripVertexCount);
  const uint32_t indexBase = appendList(m_copiedIndices, m_copiedIndexCount,
                                        earlier.m_copiedIndices, earlier.m_copiedIndexCount);
  // Earlier's groups oldest first, so that the new records lie in registration order too.
  const uint32_t count = earlier.m_groupCount;
  m_joinGroups.Reserve(count);
  const _L3D_RENDERER_ZSD_REGISTGROUP** order = m_joinGroups.GetData();
  uint32_t n = count;
  for (const _L3D_RENDERER_ZSD_REGISTGROUP* g = earlier.m_head; g != nullptr; g = g->next) {
    order[--n] = g;
  }
  // Linked newest first: the chain of the copies ends at the mark.
  _L3D_RENDERER_ZSD_REGISTGROUP* chain = const_cast<_L3D_RENDERER_ZSD_REGISTGROUP*>(mark);
  for (uint32_t i = 0; i < count; ++i) {
    const _L3D_RENDERER_ZSD_REGISTGROUP& from = *order[i];
    _L3D_RENDERER_ZSD_REGISTGROUP* group = m_groups.Pop();
    group->depth = from.depth;
    group->fog = from.fog;
    group->first = nullptr;
    group->next = chain;
    if (chain == nullptr) m_oldest = group;
    chain = group;
    _L3D_RENDERER_ZSD_REGISTELEMENT* last = nullptr;
    for (const _L3D_RENDERER_ZSD_REGISTELEMENT* e = from.first; e != nullptr; e = e->next) {
      _L3D_RENDERER_ZSD_REGISTELEMENT* element = m_elements.Pop();
      *element = *e;
      element->next = nullptr;
      element->joined = nullptr;
      element->store = this;
      element->firstVertex += e->form == L3DZsdForm::Strip   ? stripBase
                              : e->form == L3DZsdForm::Plain ? plainBase
                                                             : wholeBase;
      element->firstIndex += indexBase;
      if (last == nullptr) {
        group->first = element;
      } else {
        last->next = element;
      }
      last = element;
    }
  }
  if (oldestLater != nullptr) {
    oldestLater->next = chain;
  } else {
    m_head = chain;
  }
  m_groupCount += count;
  earlier._Empty();
}

void L3DZsdList::Splice(L3DZsdList& later) {
  if (later.m_groupCount == 0) return;
  if (m_groupCount == 0) {
    m_view = later.m_view;
    m_viewMixed = later.m_viewMixed;
    m_oldest = later.m_oldest;
  } else if (later.m_viewMixed || later.m_view != m_view) {
    m_viewMixed = true;
  }
  _TakeScreenProjection(later);
  later.m_screenSet = false;
  later.m_screenMixed = false;
  // Linked newest first: later's oldest group leads on to this list's newest.
  later.m_oldest->next = m_head;
  m_head = later.m_head;
  m_groupCount += later.m_groupCount;
  later.m_head = nullptr;
  later.m_oldest = nullptr;
  later.m_groupCount = 0;
  later.m_lentTo = this;
  later.m_lentAt = m_emptied;
}

void L3DZsdList::Clear() {
  if (m_lentTo != nullptr && m_lentTo->m_emptied == m_lentAt) {
    // The records lent are still drawn from: new ones are handed out after them.
    m_head = nullptr;
    m_oldest = nullptr;
    m_groupCount = 0;
    m_screenSet = false;
    m_screenMixed = false;
    return;
  }
  m_lentTo = nullptr;
  _Empty();
}

L3D_RENDERER_ZSD_PLAINVERTEX* L3DZsdList::PlainRoom(uint32_t more, uint32_t& room) {
  makeRoom(m_plainVertices, m_plainVertexCount, more);
  room = m_plainVertices.GetCapacity() - m_plainVertexCount;
  return m_plainVertices.GetData() + m_plainVertexCount;
}

L3D_RENDERER_ZSD_STRIPVERTEX* L3DZsdList::StripRoom(uint32_t more, uint32_t& room) {
  makeRoom(m_stripVertices, m_stripVertexCount, more);
  room = m_stripVertices.GetCapacity() - m_stripVertexCount;
  return m_stripVertices.GetData() + m_stripVertexCount;
}

const uint16_t* L3DZsdList::SortTriangles(const L3D_RENDERER_VERTEX* posed, const uint16_t* indices,
                                          uint32_t indexCount, uint32_t flags,
                                          uint32_t& sortedCount) {
  if ((flags & L3D_ZSD_KEEP_ORDER) || indexCount < 3) {
    sortedCount = indexCount;
    return indices;
  }
  sortedCount = indexCount / 3 * 3;
  m_sorted.Reserve(sortedCount);
  _SortInto(posed, indices, indexCount / 3, m_sorted.GetData());
  return m_sorted.GetData();
}

// Positions are read as four floats from x: the fourth (the first weight, or a plain vertex's u)
// only ever meets the other vertices' fourth and is left out of the keys.
template <class V>
void L3DZsdList::_SortInto(const V* posed, const uint16_t* indices, uint32_t triangles,
                           uint16_t* out) {
  m_triangleKeys.Reserve(triangles);
  float* keys = m_triangleKeys.GetData();
  // Whether a key has its sign bit set or is no number: such keys leave the order to the sort.
  bool unordered = false;
  // The first index of a ribbon's list (l3dRibbonIndices), -1 for any other list.
  int32_t ribbonBase = -1;
  uint32_t t = 0;
#if defined(__SSE2__)
  auto sumOf = [&](uint32_t k) {
    const uint16_t* i = indices + size_t(k) * 3;
    return _mm_add_ps(_mm_add_ps(_mm_loadu_ps(&posed[i[0]].x), _mm_loadu_ps(&posed[i[1]].x)),
                      _mm_loadu_ps(&posed[i[2]].x));
  };
  // Four triangles a step: x, y and z of each summed in three lanes, squared, then turned so
  // that one register holds four squares of x, one of y and one of z, added as the single
  // triangle's are, x and y first. A sum of squares has its sign bit set only when it is no
  // number, which a comparison of the key with itself finds.
  __m128 beyond = _mm_setzero_ps();
  auto keysOf = [&](__m128 a, __m128 b, __m128 c, __m128 d, uint32_t k) {
    a = _mm_mul_ps(a, a);
    b = _mm_mul_ps(b, b);
    c = _mm_mul_ps(c, c);
    d = _mm_mul_ps(d, d);
    const __m128 ab01 = _mm_unpacklo_ps(a, b);  // ax bx ay by
    const __m128 cd01 = _mm_unpacklo_ps(c, d);  // cx dx cy dy
    const __m128 ab23 = _mm_unpackhi_ps(a, b);  // az bz aw bw
    const __m128 cd23 = _mm_unpackhi_ps(c, d);  // cz dz cw dw
    const __m128 x = _mm_movelh_ps(ab01, cd01);
    const __m128 y = _mm_movehl_ps(cd01, ab01);
    const __m128 z = _mm_movelh_ps(ab23, cd23);
    const __m128 key = _mm_add_ps(_mm_add_ps(x, y), z);
    _mm_storeu_ps(keys + k, key);
    beyond = _mm_or_ps(beyond, _mm_cmpunord_ps(key, key));
  };
  if (l3dRibbonIndices(indices, triangles)) {
    ribbonBase = indices[0];
    // A ribbon's vertices in order, each read once: triangle 2k is (v[2k], v[2k + 1], v[2k + 2])
    // and 2k + 1 is (v[2k + 2], v[2k + 1], v[2k + 3]), each summed in that order as above.
    const V* v = posed + indices[0];
    __m128 p = _mm_loadu_ps(&v[0].x);
    __m128 q = _mm_loadu_ps(&v[1].x);
    // The next four vertices, walked by a pointer.
    const V* w = v + 2;
    for (; t + 4 <= triangles; t += 4, w += 4) {
      const __m128 r = _mm_loadu_ps(&w[0].x);
      const __m128 s = _mm_loadu_ps(&w[1].x);
      const __m128 e = _mm_loadu_ps(&w[2].x);
      const __m128 f = _mm_loadu_ps(&w[3].x);
      keysOf(_mm_add_ps(_mm_add_ps(p, q), r), _mm_add_ps(_mm_add_ps(r, q), s),
             _mm_add_ps(_mm_add_ps(r, s), e), _mm_add_ps(_mm_add_ps(e, s), f), t);
      p = e;
      q = f;
    }
  } else {
    for (; t + 4 <= triangles; t += 4)
      keysOf(sumOf(t), sumOf(t + 1), sumOf(t + 2), sumOf(t + 3), t);
  }
  unordered = _mm_movemask_ps(beyond) != 0;
  for (; t < triangles; ++t) {
    const __m128 sum = sumOf(t);
    const __m128 square = _mm_mul_ps(sum, sum);
    const __m128 xy = _mm_add_ss(square, _mm_shuffle_ps(square, square, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128 key = _mm_add_ss(xy, _mm_shuffle_ps(square, square, _MM_SHUFFLE(2, 2, 2, 2)));
    keys[t] = _mm_cvtss_f32(key);
    unordered |= keyBits(keys, t) > 0x7F800000u;
  }
#else
  for (; t < triangles; ++t) {
    const V& p = posed[indices[t * 3]];
    const V& q = posed[indices[t * 3 + 1]];
    const V& r = posed[indices[t * 3 + 2]];
    const float x = p.x + q.x + r.x;
    const float y = p.y + q.y + r.y;
    const float z = p.z + q.z + r.z;
    keys[t] = x * x + y * y + z * z;
    unordered |= keyBits(keys, t) > 0x7F800000u;
  }
#endif
  if (!unordered && sortStrip(keys, indices, triangles, ribbonBase, out)) return;
  const uint32_t* ranks = l3dRadixSort(keys, triangles);
  for (uint32_t i = triangles; i-- > 0;) {
    std::memcpy(out, indices + ranks[i] * 3, sizeof(uint16_t) * 3);
    out += 3;
  }
}

void L3DZsdList::Draw(L3DRenderer* renderer, L3DRendererFog& fog, const float projection[4][4],
                      uint32_t view) {
  if (m_groupCount != 0) {
    m_sortGroups.Reserve(m_groupCount);
    m_sortGroupKeys.Reserve(m_groupCount);
    _L3D_RENDERER_ZSD_REGISTGROUP** groups = m_sortGroups.GetData();
    float* keys = m_sortGroupKeys.GetData();
    uint32_t n = 0;
    for (_L3D_RENDERER_ZSD_REGISTGROUP* g = m_head; g != nullptr; g = g->next) {
      groups[n] = g;
      keys[n] = g->depth;
      ++n;
    }
    const uint32_t* ranks = l3dRadixSort(keys, n);
    const L3DRendererFog saved = fog;
    if (m_reorder && projection != nullptr && !m_viewMixed && view == m_view) {
      _DrawReordered(renderer, fog, projection, groups, ranks, n);
      fog = saved;
      _Empty();
      return;
    }
    Batch batch;
    // The list runs newest first and the sort keeps equal depths in list order, so walking the
    // ranks backwards draws equal depths in the order they were registered.
    for (uint32_t i = n; i-- > 0;) {
      const _L3D_RENDERER_ZSD_REGISTGROUP* group = groups[ranks[i]];
      for (const _L3D_RENDERER_ZSD_REGISTELEMENT* e = group->first; e != nullptr; e = e->next) {
        if (batch.open && e->draw == batch.draw && e->context == batch.context &&
            batch.vertexCount + e->vertexCount <= kBatchVertexLimit) {
          _Join(batch, _CopiesOf(*e));
          continue;
        }
        _Flush(renderer, fog, batch);
        batch = Batch{};
        batch.open = true;
        batch.draw = e->draw;
        batch.context = e->context;
        _Open(batch, _CopiesOf(*e));
        batch.fog = group->fog;
      }
    }
    _Flush(renderer, fog, batch);
    fog = saved;
  }
  _Empty();
}

void L3DZsdList::_DrawReordered(L3DRenderer* renderer, L3DRendererFog& fog,
                                const float projection[4][4],
                                const _L3D_RENDERER_ZSD_REGISTGROUP* const* groups,
                                const uint32_t* ranks, uint32_t count) {
  m_batches.clear();
  m_copies.clear();
  const bool screensKnown = _ScreensKnownUnder(projection);
  alignas(16) float columns[3][4][4];
  screenColumns(projection, columns);
  for (uint32_t i = count; i-- > 0;) {
    const _L3D_RENDERER_ZSD_REGISTGROUP* group = groups[ranks[i]];
    for (_L3D_RENDERER_ZSD_REGISTELEMENT* e = group->first; e != nullptr; e = e->next) {
      e->joined = nullptr;
      if (!screensKnown || !e->screenKnown) e->onScreen = screenOf(*e, columns, e->screen);
      // The latest batch of the same draw that e can join without passing an element that
      // may cover its pixels. The last batch is joined as neighbours always were, whatever
      // the fog; an earlier one needs the same fog.
      size_t found = m_batches.size();
      uint32_t checked = 0;
      for (size_t j = m_batches.size(); j-- > 0;) {
        const _L3D_RENDERER_ZSD_BATCH& b = m_batches[j];
        if (b.draw == e->draw && b.context == e->context &&
            b.vertexCount + e->vertexCount <= kBatchVertexLimit &&
            (j + 1 == m_batches.size() || sameFog(*b.fog, group->fog))) {
          found = j;
          break;
        }
        bool blocked = false;
        for (const _L3D_RENDERER_ZSD_REGISTELEMENT* o = b.first; o != nullptr; o = o->joined) {
          if (++checked > kReorderChecks || mayOverlap(*o, *e)) {
            blocked = true;
            break;
          }
        }
        if (blocked) break;
      }
      const uint32_t copies = uint32_t(m_copies.size());
      m_copies.push_back(_CopiesOf(*e));
      if (found == m_batches.size()) {
        _L3D_RENDERER_ZSD_BATCH& b = m_batches.emplace_back();
        b.draw = e->draw;
        b.context = e->context;
        b.fog = &group->fog;
        b.vertexCount = e->vertexCount;
        b.first = b.last = e;
        b.firstCopies = b.lastCopies = copies;
      } else {
        _L3D_RENDERER_ZSD_BATCH& b = m_batches[found];
        b.vertexCount += e->vertexCount;
        b.last->joined = e;
        b.last = e;
        m_copies[b.lastCopies].joined = copies;
        b.lastCopies = copies;
      }
    }
  }
  for (const _L3D_RENDERER_ZSD_BATCH& b : m_batches) {
    const Copies& first = m_copies[b.firstCopies];
    Batch batch;
    batch.open = true;
    batch.draw = b.draw;
    batch.context = b.context;
    _Open(batch, first);
    batch.fog = *b.fog;
    for (uint32_t k = first.joined; k != kNoCopies; k = m_copies[k].joined) {
      const Copies& e = m_copies[k];
      // A batch gathers its elements' copies from all over the frame's arrays: the next one's
      // are asked for while this one's are copied.
      if (e.joined != kNoCopies) {
        const Copies& next = m_copies[e.joined];
        if (next.form == L3DZsdForm::Strip) {
          prefetchBytes(_Strip(next), next.vertexCount * sizeof(L3D_RENDERER_ZSD_STRIPVERTEX));
        } else if (next.form == L3DZsdForm::Plain) {
          prefetchBytes(_Plain(next), next.vertexCount * sizeof(L3D_RENDERER_ZSD_PLAINVERTEX));
        } else {
          prefetchBytes(_Vertices(next), next.vertexCount * sizeof(L3D_RENDERER_VERTEX));
        }
        prefetchBytes(_Indices(next), next.indexCount * sizeof(uint16_t));
      }
      _Join(batch, e);
    }
    _Flush(renderer, fog, batch);
  }
}

void L3DZsdList::_Open(Batch& batch, const Copies& element) {
  batch.vertexCount = element.vertexCount;
  batch.indexCount = element.indexCount;
  batch.indices = _Indices(element);
  if (element.form == L3DZsdForm::Whole) {
    batch.vertices = _Vertices(element);
    return;
  }
  m_mergeVertices.Reserve(element.vertexCount);
  _Expand(element, m_mergeVertices.GetData());
  batch.vertices = m_mergeVertices.GetData();
  batch.mergedVertices = true;
}

void L3DZsdList::_Expand(const Copies& element, L3D_RENDERER_VERTEX* out) const {
  if (element.form == L3DZsdForm::Strip) {
    expandStrip(_Strip(element), element.vertexCount, element.stripColour, element.stripV, out);
  } else {
    expandPlain(_Plain(element), element.vertexCount, out);
  }
}

void L3DZsdList::_Join(Batch& batch, const Copies& element) {
  if (!batch.mergedVertices) {
    m_mergeVertices.Reserve(batch.vertexCount);
    if (batch.vertexCount != 0) {
      std::memcpy(m_mergeVertices.GetData(), batch.vertices,
                  sizeof(L3D_RENDERER_VERTEX) * batch.vertexCount);
    }
    batch.mergedVertices = true;
  }
  if (!batch.mergedIndices) {
    m_mergeIndices.Reserve(batch.indexCount);
    if (batch.indexCount != 0) {
      std::memcpy(m_mergeIndices.GetData(), batch.indices, sizeof(uint16_t) * batch.indexCount);
    }
    batch.mergedIndices = true;
  }
  m_mergeVertices.Reserve(batch.vertexCount + element.vertexCount);
  m_mergeIndices.Reserve(batch.indexCount + element.indexCount);
  uint16_t* indices = m_mergeIndices.GetData() + batch.indexCount;
  const uint16_t* from = _Indices(element);
  l3dOffsetIndices(from, element.indexCount, batch.vertexCount, indices);
  L3D_RENDERER_VERTEX* to = m_mergeVertices.GetData() + batch.vertexCount;
  if (element.form != L3DZsdForm::Whole) {
    _Expand(element, to);
  } else if (element.vertexCount != 0) {
    std::memcpy(to, _Vertices(element), sizeof(L3D_RENDERER_VERTEX) * element.vertexCount);
  }
  batch.vertexCount += element.vertexCount;
  batch.indexCount += element.indexCount;
  batch.vertices = m_mergeVertices.GetData();
  batch.indices = m_mergeIndices.GetData();
}

void L3DZsdList::_Flush(L3DRenderer* renderer, L3DRendererFog& fog, const Batch& batch) {
  if (!batch.open || batch.vertexCount == 0 || batch.draw == nullptr) return;
  fog = batch.fog;
  batch.draw(renderer, batch.vertices, batch.vertexCount, batch.indices, batch.indexCount,
             batch.context);
}

void L3DZsdList::_Empty() {
  m_groups.Reset();
  m_elements.Reset();
  m_screenSet = false;
  m_screenMixed = false;
  ++m_emptied;
  m_head = nullptr;
  m_oldest = nullptr;
  m_groupCount = 0;
  m_copiedVertexCount = 0;
  m_plainVertexCount = 0;
  m_stripVertexCount = 0;
  m_copiedIndexCount = 0;
}

void L3DZsdList::Release() {
  ++m_emptied;
  m_screenSet = false;
  m_screenMixed = false;
  m_lentTo = nullptr;
  m_head = nullptr;
  m_oldest = nullptr;
  m_groupCount = 0;
  m_copiedVertexCount = 0;
  m_plainVertexCount = 0;
  m_stripVertexCount = 0;
  m_copiedIndexCount = 0;
  m_copiedVertices.Release();
  m_plainVertices.Release();
  m_stripVertices.Release();
  m_copiedIndices.Release();
  m_groups.Release();
  m_elements.Release();
  m_sortGroups.Release();
  m_sortGroupKeys.Release();
  m_joinGroups.Release();
  m_triangleKeys.Release();
  m_sorted.Release();
  m_mergeVertices.Release();
  m_mergeIndices.Release();
}
