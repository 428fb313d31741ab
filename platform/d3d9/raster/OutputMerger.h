#pragma once

// The last steps of a pixel: alpha test, depth write, blending with the render target, the
// colour write mask and the conversion into the target's format. Prepared once per draw.

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Format.h"
#include "platform/d3d9/Resource.h"
#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/raster/Stages.h"

#include <vector>

namespace d3d9 {

struct DepthSetup {
  bool test = false;
  bool write = false;
  uint32_t func = D3DCMP_LESSEQUAL;
  float* values = nullptr;  // one float per pixel of the depth surface
  uint32_t pitch = 0;       // floats from row to row
};

struct MergeSetup {
  PixelStore* target = nullptr;
  PixelCodec codec;
  uint32_t bytesPerPixel = 0;
  bool alphaTest = false;
  uint32_t alphaFunc = D3DCMP_ALWAYS;
  uint32_t alphaRef = 0;
  bool blend = false;
  uint32_t srcColour = D3DBLEND_ONE, dstColour = D3DBLEND_ZERO;
  uint32_t srcAlpha = D3DBLEND_ONE, dstAlpha = D3DBLEND_ZERO;
  uint32_t writeMask = 0xFFFFFFFFu;  // A8R8G8B8 bits that are written
  // Colours go straight into a 32-bit A8R8G8B8 or X8R8G8B8 target: no blending, full mask.
  bool direct = false;
  uint32_t directOr = 0;  // alpha forced on for X8R8G8B8
  // The arithmetic of the span loops (Simd.h). The SSE2 loops blend 32-bit targets (A8R8G8B8,
  // X8R8G8B8) in place; `wordOr` is what their decoding and encoding set (alpha for X8R8G8B8).
  SimdLevel simd = SimdLevel::Scalar;
  bool words = false;
  uint32_t wordOr = 0;
  // The blend factors as lane masks over two pixels' channels (blue, green, red, alpha; 16 bits
  // each), for the source and the destination factor: which of the source colour, the source
  // alpha, the destination colour and the destination alpha the factor takes, and the lanes
  // where it is inverted (255 - value). Zero with no inversion is the factor zero; inverted, one.
  uint16_t factorLanes[2][5][8] = {};
  // Whether the source and the destination factor are one for colour and alpha.
  bool factorOne[2] = {};
  // Every factor is ZERO, ONE, SRCALPHA or INVSRCALPHA (the blends over the target and the
  // additions by the source's alpha): the SSE2 loop then takes only the source-alpha and the
  // inversion lanes of factorLanes. A group of four whose source alphas are all 255, or all 0,
  // has factors of 0 or 255 alone, a channel taken whole or not at all: its blend is the
  // saturating sum of the source and the target, each through a byte mask (opaqueMasks and
  // clearMasks: source, target).
  bool bySourceAlpha = false;
  uint32_t opaqueMasks[2] = {};
  uint32_t clearMasks[2] = {};
  // Of those, the two whose lanes are all alike, blended without them: SRCALPHA and INVSRCALPHA
  // for colour and alpha (over the target, the post effects' blend), SRCALPHA and ONE (added to
  // it, the glow's).
  bool sourceOver = false;
  bool sourceAdd = false;
};

// Fails with the interface's codes for blend factors or operations the stand-in does not draw.
HRESULT prepareMerge(const DeviceState& state, PixelStore& target, MergeSetup& out);
// Appends to `key` every value prepareMerge reads: the target, its format, the alpha test,
// blending and write mask states and the SIMD level. Two draws that append the same words
// prepare the same merge.
void describeMerge(const DeviceState& state, const PixelStore& target, std::vector<uint64_t>& key);
// What prepareMerge answers for a target of that format.
HRESULT checkMerge(const DeviceState& state, D3DFORMAT target);

// Compares `value` against `reference` with a D3DCMP function.
inline bool compare(uint32_t func, float value, float reference) {
  switch (func) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return value < reference;
    case D3DCMP_EQUAL:
      return value == reference;
    case D3DCMP_LESSEQUAL:
      return value <= reference;
    case D3DCMP_GREATER:
      return value > reference;
    case D3DCMP_NOTEQUAL:
      return value != reference;
    case D3DCMP_GREATEREQUAL:
      return value >= reference;
    default:
      return true;
  }
}

// Finishes `count` pixels from (x, y): those still live after the alpha test write their depth
// (`z`, when depth writes are on) and are blended into the target. `scratch` holds count words.
// The alpha test clears the live bytes of the pixels that fail it where it is made before the
// blend (depths written, bits to set, the direct copy, the scalar loop); the SSE2 loops of the
// other merges test it with their groups of four and leave the live bytes as they are.
void mergeSpan(const MergeSetup& m, const DepthSetup& depth, uint32_t x, uint32_t y, uint32_t count,
               uint8_t* live, const uint32_t* argb, const float* z, uint32_t* scratch);

// mergeSpan of each row of a span: row r's pixels at index rows[r].begin of live, argb and z.
void mergeRows(const MergeSetup& m, const DepthSetup& depth, const SpanRow* rows, uint32_t rowCount,
               uint8_t* live, const uint32_t* argb, const float* z, uint32_t* scratch);

}  // namespace d3d9
