#pragma once

// Copies into memory this thread will not read again soon, without reading the destination's
// lines in first or keeping them in the caches: a buffer the raster threads read a few draws
// later, a presented frame that only a read of the front buffer or a window reads. The stores
// are weakly ordered: the writer calls streamFence() before it hands the bytes to anyone.

#include "platform/d3d9/raster/Simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

inline void streamCopy(uint8_t* out, const uint8_t* in, size_t bytes) {
#if D3D9_SSE2
  const size_t head = std::min(bytes, size_t(-reinterpret_cast<uintptr_t>(out) & 15));
  std::memcpy(out, in, head);
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 48), d);
  }
  for (; i + 16 <= bytes; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  }
  std::memcpy(out + i, in + i, bytes - i);
#else
  std::memcpy(out, in, bytes);
#endif
}

// Makes this thread's streamCopy stores complete before what follows.
inline void streamFence() {
#if D3D9_SSE2
  _mm_sfence();
#endif
}

}  // namespace d3d9
