/*
 * Converts rows of A8R8G8B8 pixels into a window picture's own layout. fromMasks turns each colour
 * mask into a PixelChannel that takes the channel's highest bits from its A8R8G8B8 place and moves
 * them to the mask's place. It stores in keep_ whether every channel already sits where A8R8G8B8
 * has it. convertRow then chooses a plain copy, a mask, or a channel-by-channel conversion to 4 or
 * 2 bytes. Each conversion has an SSE2 loop over groups of pixels and a scalar loop for the rest.
 */
#include "platform/window/PixelLayout.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::window {
namespace {

// Where each channel's 8 bits sit in an A8R8G8B8 word, in the order of PixelLayout's channels.
constexpr uint32_t kSourceShift[4] = {16, 8, 0, 24};

// For RGB565 red (mask 0xF800), from is 19, mask 0x1F and to is 11: the top 5 red bits move from
// bits 19..23 to bits 11..15.
uint32_t convertPixel(uint32_t p, const PixelChannel (&c)[4]) {
  return ((p >> c[0].from) & c[0].mask) << c[0].to | ((p >> c[1].from) & c[1].mask) << c[1].to |
         ((p >> c[2].from) & c[2].mask) << c[2].to | ((p >> c[3].from) & c[3].mask) << c[3].to;
}

#if defined(__SSE2__)
// Four pixels at once, with the same shifts as convertPixel.
struct VectorSteps {
  // The from and to counts sit in the low lane, because _mm_srl_epi32 and _mm_sll_epi32 shift all
  // four lanes by that one count.
  __m128i from0, from1, from2, from3, mask0, mask1, mask2, mask3, to0, to1, to2, to3;
  explicit VectorSteps(const PixelChannel (&c)[4])
      : from0(_mm_cvtsi32_si128(int(c[0].from))),
        from1(_mm_cvtsi32_si128(int(c[1].from))),
        from2(_mm_cvtsi32_si128(int(c[2].from))),
        from3(_mm_cvtsi32_si128(int(c[3].from))),
        mask0(_mm_set1_epi32(int(c[0].mask))),
        mask1(_mm_set1_epi32(int(c[1].mask))),
        mask2(_mm_set1_epi32(int(c[2].mask))),
        mask3(_mm_set1_epi32(int(c[3].mask))),
        to0(_mm_cvtsi32_si128(int(c[0].to))),
        to1(_mm_cvtsi32_si128(int(c[1].to))),
        to2(_mm_cvtsi32_si128(int(c[2].to))),
        to3(_mm_cvtsi32_si128(int(c[3].to))) {}
  __m128i convert(__m128i p) const {
    // The right shift is logical, so alpha's top bit is not spread into the lower bits.
    const __m128i r = _mm_sll_epi32(_mm_and_si128(_mm_srl_epi32(p, from0), mask0), to0);
    const __m128i g = _mm_sll_epi32(_mm_and_si128(_mm_srl_epi32(p, from1), mask1), to1);
    const __m128i b = _mm_sll_epi32(_mm_and_si128(_mm_srl_epi32(p, from2), mask2), to2);
    const __m128i a = _mm_sll_epi32(_mm_and_si128(_mm_srl_epi32(p, from3), mask3), to3);
    return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, a));
  }
};
#endif

// Layouts whose channels sit where they sit in A8R8G8B8 (X8R8G8B8, the usual 24-bit display)
// only drop bits: a mask. A window's picture is read next by the window system, not by this
// process: where the row allows it, it is written past the caches, which neither read its lines
// in first nor keep them (a 1280 x 960 picture is 4.9 MB).
void maskWords32(const uint32_t* argb, uint32_t count, uint8_t* out, uint32_t keep) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(int(keep));
  // Streaming stores need a 16-byte-aligned target, so they are used only when out is aligned; the
  // loop below then has no group left to do.
  if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
    for (; i + 4 <= count; i += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + i));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), _mm_and_si128(p, mask));
    }
    // Orders the streaming stores before any later store.
    _mm_sfence();
  }
  for (; i + 4 <= count; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), _mm_and_si128(p, mask));
  }
#endif
  // memcpy writes the tail because out may not be aligned for a uint32_t.
  for (; i < count; ++i) {
    const uint32_t word = argb[i] & keep;
    std::memcpy(out + size_t(i) * 4, &word, 4);
  }
}

void convertWords32(const uint32_t* argb, uint32_t count, uint8_t* out,
                    const PixelChannel (&c)[4]) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const VectorSteps v(c);
  for (; i + 4 <= count; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), v.convert(p));
  }
#endif
  for (; i < count; ++i) {
    const uint32_t word = convertPixel(argb[i], c);
    std::memcpy(out + size_t(i) * 4, &word, 4);
  }
}

void convertWords16(const uint32_t* argb, uint32_t count, uint8_t* out,
                    const PixelChannel (&c)[4]) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const VectorSteps v(c);
  for (; i + 8 <= count; i += 8) {
    const __m128i low = v.convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + i)));
    const __m128i high = v.convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + i + 4)));
    // Each word holds 16 bits; sign-extended from them, the signed pack keeps them exactly.
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                                           _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 2), packed);
  }
#endif
  for (; i < count; ++i) {
    // The cast keeps the low 16 bits; fromMasks has made sure that no mask of a 2-byte layout
    // reaches above them.
    const uint16_t word = uint16_t(convertPixel(argb[i], c));
    std::memcpy(out + size_t(i) * 2, &word, 2);
  }
}

}  // namespace

std::optional<PixelLayout> PixelLayout::fromMasks(uint32_t bytesPerPixel, uint32_t red,
                                                  uint32_t green, uint32_t blue, uint32_t alpha) {
  if (bytesPerPixel != 2 && bytesPerPixel != 4) return std::nullopt;
  if (red == 0 || green == 0 || blue == 0) return std::nullopt;
  // The mask is computed in 64 bits so that the 32-bit case does not shift by the full width: 2
  // bytes give 0xFFFF, 4 bytes give 0xFFFFFFFF.
  const uint64_t pixelBits = (uint64_t(1) << (bytesPerPixel * 8)) - 1;
  const uint32_t masks[4] = {red, green, blue, alpha};
  PixelLayout layout;
  layout.bytes_ = bytesPerPixel;
  for (PixelChannel& channel : layout.channels_) channel = {};
  uint32_t taken = 0;
  for (int c = 0; c < 4; ++c) {
    const uint32_t m = masks[c];
    if (m == 0) continue;  // no alpha: its channel stays empty
    const uint32_t shift = uint32_t(std::countr_zero(m));
    const uint32_t bits = uint32_t(std::popcount(m));
    // The mask must be one unbroken run: 0xF0F fails, because 0xF0F >> 0 is not 0xFF. It must also
    // be at most 8 bits wide, inside the pixel, and must not overlap an earlier channel.
    if (bits > 8 || (m >> shift) != (1u << bits) - 1 || (m & ~pixelBits) || (m & taken)) {
      return std::nullopt;
    }
    taken |= m;
    // Green of X8R8G8B8 (0xFF00) gives shift 8 and 8 bits, so from 8, mask 0xFF, to 8.
    layout.channels_[c] = {kSourceShift[c] + 8 - bits, (1u << bits) - 1, shift};
  }
  bool inPlace = bytesPerPixel == 4;
  for (int c = 0; c < 4; ++c) {
    const PixelChannel& channel = layout.channels_[c];
    // A channel stays in place only when its run is exactly where A8R8G8B8 keeps it. Red 0xFF0000
    // does (from 16); red 0xF800 in 4 bytes does not, since 0x1F << 19 is 0xF80000.
    if (channel.mask != 0 && (channel.mask << channel.from) != (masks[c])) inPlace = false;
  }
  // X8R8G8B8 gives keep_ 0x00FFFFFF; adding alpha 0xFF000000 gives all ones, the plain copy. A
  // 2-byte layout always gets 0 and is converted.
  layout.keep_ = inPlace ? taken : 0;
  return layout;
}

void PixelLayout::convertRow(const uint32_t* argb, uint32_t count, uint8_t* out) const {
  // The all-ones value is the one left by the default constructor, or by fromMasks for masks that
  // are A8R8G8B8 itself.
  if (keep_ == 0xFFFFFFFFu) {
    // A8R8G8B8 itself.
    std::memcpy(out, argb, size_t(count) * 4);
  } else if (keep_) {
    maskWords32(argb, count, out, keep_);
  } else if (bytes_ == 4) {
    convertWords32(argb, count, out, channels_);
  } else {
    convertWords16(argb, count, out, channels_);
  }
}

}  // namespace platform::window
