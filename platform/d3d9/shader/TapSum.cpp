#include "platform/d3d9/shader/TapSum.h"

#include "platform/d3d9/raster/PixelColour.h"

#include <algorithm>
#include <array>
#include <bit>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

using namespace shader;

namespace {

// What a register component holds, found by following the program once with the draw's
// constants.
struct TapValue {
  enum Kind : uint8_t { Unknown, Constant, Coordinate, Channel, Chain } kind = Unknown;
  float constant = 0.0f;
  TapSum::Coordinate coordinate;
  uint8_t tap = 0, channel = 0;
  uint16_t chain = 0;  // index into the chains found so far
};

}  // namespace

bool takeTapRead(const Instruction& ins, TapRead& read) {
  const Operand& s = ins.src[0];
  if (ins.control != 0 || s.relative != Relative::None || s.modifier != kModNone ||
      ins.src[1].number >= 16) {
    return false;
  }
  read = TapRead{};
  read.stage = uint8_t(ins.src[1].number);
  if (s.type == kTexture && s.swizzle[0] == 0 && s.swizzle[1] == 1) {
    // Read as the stage reads interpolated coordinates, from the set's own channels.
    read.direct = true;
    read.set = uint8_t(s.number);
    return read.set < 8;
  }
  return true;
}

bool analyseTapSum(const Program& p, const float* constants, uint32_t count,
                   const uint32_t (&texComponents)[8], TapSum& out) {
  out = TapSum{};
  if (p.kind != Kind::Pixel || p.version != 0x200) return false;
  std::vector<std::array<TapValue, 4>> lanes(size_t(p.laneSlots) + 1);
  // Registers a program writes start at zero, as the stage clears them before a run.
  for (auto& r : lanes) {
    for (TapValue& v : r) v.kind = TapValue::Constant;
  }
  for (const InputBinding& in : p.inputs) {
    if (in.type != kTexture || in.slot >= lanes.size() || in.number >= 8) return false;
    for (uint32_t k = 0; k < 4; ++k) {
      TapValue& v = lanes[in.slot][k];
      if (k < texComponents[in.number]) {
        v.kind = TapValue::Coordinate;
        v.coordinate = {uint8_t(in.number), uint8_t(k), 0, {}};
      } else {
        v.kind = TapValue::Constant;
        v.constant = k == 3 ? 1.0f : 0.0f;
      }
    }
  }
  std::vector<std::vector<TapSum::Term>> chains;
  // The value of component c of a source after its swizzle and modifier (negation only).
  const auto source = [&](const Operand& o, uint32_t c, TapValue& v) {
    if (o.relative != Relative::None) return false;
    if (o.modifier != kModNone && o.modifier != kModNeg) return false;
    const uint32_t s = o.swizzle[c];
    if (o.file == File::Lane) {
      if (o.slot >= lanes.size()) return false;
      v = lanes[o.slot][s];
    } else if (o.file == File::Const) {
      v = TapValue{};
      v.kind = TapValue::Constant;
      v.constant = o.slot < count ? constants[size_t(o.slot) * 4 + s] : 0.0f;
    } else {
      return false;
    }
    if (o.modifier == kModNeg) {
      if (v.kind != TapValue::Constant) return false;
      v.constant = -v.constant;
    }
    return v.kind != TapValue::Unknown;
  };
  for (const Instruction& ins : p.code) {
    if (ins.coissue) return false;
    if (!runsPerLane(ins.opcode)) continue;
    const Destination& d = ins.dst;
    if (d.file != File::Lane || d.slot >= lanes.size() || d.saturate || d.shift != 0) return false;
    std::array<TapValue, 4>& dst = lanes[d.slot];
    std::array<TapValue, 4> next = dst;
    if (ins.opcode == kTex) {
      const Operand& s = ins.src[0];
      TapRead read;
      if (out.taps.size() == TapSum::kMaxTaps || !takeTapRead(ins, read)) return false;
      TapSum::Tap tap;
      tap.stage = read.stage;
      tap.direct = read.direct;
      tap.set = read.set;
      if (!read.direct) {
        TapValue u, v;
        if (!source(s, 0, u) || !source(s, 1, v) || u.kind != TapValue::Coordinate ||
            v.kind != TapValue::Coordinate) {
          return false;
        }
        tap.u = u.coordinate;
        tap.v = v.coordinate;
      }
      const uint8_t index = uint8_t(out.taps.size());
      out.taps.push_back(tap);
      for (uint32_t c = 0; c < 4; ++c) {
        if (!(d.mask >> c & 1)) continue;
        next[c] = TapValue{};
        next[c].kind = TapValue::Channel;
        next[c].tap = index;
        next[c].channel = uint8_t(c);
      }
      dst = next;
      continue;
    }
    if (ins.opcode != kMov && ins.opcode != kAdd && ins.opcode != kMul && ins.opcode != kMad) {
      return false;
    }
    for (uint32_t c = 0; c < 4; ++c) {
      if (!(d.mask >> c & 1)) continue;
      TapValue a, b, e;
      if (!source(ins.src[0], c, a)) return false;
      if (ins.opcode != kMov && !source(ins.src[1], c, b)) return false;
      if (ins.opcode == kMad && !source(ins.src[2], c, e)) return false;
      TapValue r;
      switch (ins.opcode) {
        case kMov:
          r = a;
          break;
        case kAdd:
          if (a.kind == TapValue::Constant && b.kind == TapValue::Constant) {
            r = a;
            r.constant = a.constant + b.constant;
          } else if (a.kind == TapValue::Coordinate || b.kind == TapValue::Coordinate) {
            // A coordinate with a constant added (the sum's operands in either order).
            const TapValue& coordinate = a.kind == TapValue::Coordinate ? a : b;
            const TapValue& added = a.kind == TapValue::Coordinate ? b : a;
            if (added.kind != TapValue::Constant ||
                coordinate.coordinate.adds == TapSum::kMaxAdds) {
              return false;
            }
            r = coordinate;
            r.coordinate.add[r.coordinate.adds++] = added.constant;
          } else {
            return false;
          }
          break;
        case kMul:
          if (a.kind == TapValue::Constant && b.kind == TapValue::Constant) {
            r = a;
            r.constant = a.constant * b.constant;
          } else if ((a.kind == TapValue::Channel && b.kind == TapValue::Constant) ||
                     (a.kind == TapValue::Constant && b.kind == TapValue::Channel)) {
            // The first product of a chain.
            const TapValue& channel = a.kind == TapValue::Channel ? a : b;
            const TapValue& weight = a.kind == TapValue::Channel ? b : a;
            if (chains.size() == 0xFFFF) return false;
            r.kind = TapValue::Chain;
            r.chain = uint16_t(chains.size());
            chains.push_back({{channel.tap, channel.channel, weight.constant}});
          } else {
            return false;
          }
          break;
        default: {  // kMad: a product added onto a chain
          if (e.kind != TapValue::Chain) return false;
          if (!((a.kind == TapValue::Channel && b.kind == TapValue::Constant) ||
                (a.kind == TapValue::Constant && b.kind == TapValue::Channel))) {
            return false;
          }
          const TapValue& channel = a.kind == TapValue::Channel ? a : b;
          const TapValue& weight = a.kind == TapValue::Channel ? b : a;
          if (chains.size() == 0xFFFF) return false;
          std::vector<TapSum::Term> chain = chains[e.chain];
          chain.push_back({channel.tap, channel.channel, weight.constant});
          r.kind = TapValue::Chain;
          r.chain = uint16_t(chains.size());
          chains.push_back(std::move(chain));
          break;
        }
      }
      next[c] = r;
    }
    dst = next;
  }
  const int32_t colour = p.slotOf(kColorOut, 0);
  if (out.taps.empty() || colour < 0 || size_t(colour) >= lanes.size()) return false;
  for (uint32_t c = 0; c < 4; ++c) {
    const TapValue& v = lanes[size_t(colour)][c];
    TapSum::Output& o = out.out[c];
    switch (v.kind) {
      case TapValue::Constant:
        o.kind = TapSum::OutputKind::Constant;
        o.constant = v.constant;
        break;
      case TapValue::Channel:
        o.kind = TapSum::OutputKind::Channel;
        o.tap = v.tap;
        o.channel = v.channel;
        break;
      case TapValue::Chain:
        o.kind = TapSum::OutputKind::Chain;
        o.first = uint16_t(out.terms.size());
        o.count = uint16_t(chains[v.chain].size());
        out.terms.insert(out.terms.end(), chains[v.chain].begin(), chains[v.chain].end());
        break;
      default:
        return false;
    }
  }
  return true;
}

namespace {

// Where channel k (red, green, blue, alpha) lies in an A8R8G8B8 word.
constexpr uint32_t kTapShift[4] = {16, 8, 0, 24};

// The value of one output channel at pixel i, in the interpreter's scalar arithmetic.
float outputAt(const TapSum& t, const TapSum::Output& o, const uint32_t* const* texels,
               uint32_t i) {
  const auto channel = [&](uint32_t tap, uint32_t k) {
    return float(texels[tap][i] >> kTapShift[k] & 255) / 255.0f;
  };
  switch (o.kind) {
    case TapSum::OutputKind::Constant:
      return o.constant;
    case TapSum::OutputKind::Channel:
      return channel(o.tap, o.channel);
    default: {
      const TapSum::Term* term = t.terms.data() + o.first;
      float sum = channel(term[0].tap, term[0].channel) * term[0].weight;
      for (uint32_t k = 1; k < o.count; ++k) {
        const float product = channel(term[k].tap, term[k].channel) * term[k].weight;
        sum = product + sum;
      }
      return sum;
    }
  }
}

}  // namespace

void sumTaps(SimdLevel simd, const TapSum& t, const uint32_t* const* texels, uint32_t n,
             uint32_t* argb) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i byte = _mm_set1_epi32(255);
    const __m128 scale = _mm_set1_ps(255.0f);
    // A channel of four sampled words as unpackColours gives it.
    const auto channel = [&](uint32_t tap, uint32_t k, uint32_t at) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels[tap] + at));
      return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, int(kTapShift[k])), byte)),
                        scale);
    };
    for (; i + 4 <= n; i += 4) {
      __m128i word = _mm_setzero_si128();
      for (uint32_t c = 0; c < 4; ++c) {
        const TapSum::Output& o = t.out[c];
        __m128 v;
        if (o.kind == TapSum::OutputKind::Constant) {
          v = _mm_set1_ps(o.constant);
        } else if (o.kind == TapSum::OutputKind::Channel) {
          v = channel(o.tap, o.channel, i);
        } else {
          const TapSum::Term* term = t.terms.data() + o.first;
          v = _mm_mul_ps(channel(term[0].tap, term[0].channel, i), _mm_set1_ps(term[0].weight));
          for (uint32_t k = 1; k < o.count; ++k) {
            const __m128 product =
                _mm_mul_ps(channel(term[k].tap, term[k].channel, i), _mm_set1_ps(term[k].weight));
            v = _mm_add_ps(product, v);
          }
        }
        // toByte of four values: max and min return their second operand for NaN, which makes
        // NaN 0.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128i b = _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
        word = _mm_or_si128(word, _mm_slli_epi32(b, int(kTapShift[c])));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + i), word);
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c)
      word |= toByte(outputAt(t, t.out[c], texels, i)) << kTapShift[c];
    argb[i] = word;
  }
}

bool uniformChains(const TapSum& t) {
  const TapSum::Output& red = t.out[0];
  if (red.kind != TapSum::OutputKind::Chain) return false;
  for (uint32_t c = 0; c < 4; ++c) {
    const TapSum::Output& o = t.out[c];
    if (o.kind != TapSum::OutputKind::Chain || o.count != red.count) return false;
    for (uint32_t k = 0; k < o.count; ++k) {
      const TapSum::Term& a = t.terms[red.first + k];
      const TapSum::Term& b = t.terms[o.first + k];
      if (b.tap != a.tap || b.channel != c ||
          std::bit_cast<uint32_t>(b.weight) != std::bit_cast<uint32_t>(a.weight)) {
        return false;
      }
    }
  }
  return true;
}

void sumUniformTaps(const TapSum& t, const uint32_t* const* texels, const float (*const* units)[4],
                    const uint32_t* const* entries, uint32_t n, uint32_t* argb) {
#if D3D9_SSE2
  // Lanes 0 to 3 hold blue, green, red and alpha, as the word's bytes lie: each lane takes the
  // chain of its channel, the operations of sumTaps in the same order, and its byte goes back
  // to its place in the word.
  const TapSum::Term* terms = t.terms.data() + t.out[0].first;
  const uint32_t count = t.out[0].count;
  const __m128 scale = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i none = _mm_setzero_si128();
  // The four channels of a word, divided by 255.
  const auto unitsOfWord = [&](__m128i w) {
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(w, none), none)), scale);
  };
  const auto bytes = [&](__m128 v) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, zero), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, scale), half));
  };
  // Each term's reads and weight, looked up once for the call rather than once for every four
  // pixels (the stores to argb may alias the terms, so the compiler reloads them otherwise).
  // Chains longer than the table take their terms from t as they go.
  constexpr uint32_t kTable = 32;
  const uint32_t* words[kTable];
  const float(*termUnits[kTable])[4];
  const uint32_t* termEntries[kTable];
  __m128 weights[kTable];
  uint32_t unitTerms = 0, entryTerms = 0;
  const bool table = count <= kTable;
  // Where tap `tap`'s units of pixel i lie, read through its entries or not.
  const auto entriesOf = [&](uint32_t tap) -> const uint32_t* {
    return entries != nullptr && units[tap] != nullptr ? entries[tap] : nullptr;
  };
  for (uint32_t k = 0; table && k < count; ++k) {
    words[k] = texels[terms[k].tap];
    termUnits[k] = units[terms[k].tap];
    termEntries[k] = entriesOf(terms[k].tap);
    weights[k] = _mm_set1_ps(terms[k].weight);
    unitTerms += termUnits[k] != nullptr;
    entryTerms += termEntries[k] != nullptr;
  }
  uint32_t i = 0;
  // Tap k's channels of pixels i to i + 3, taken from words or from units.
  struct Four {
    __m128 p0, p1, p2, p3;
  };
  const auto fromUnits = [](const float(*u)[4], uint32_t i) -> Four {
    return {_mm_loadu_ps(u[i]), _mm_loadu_ps(u[i + 1]), _mm_loadu_ps(u[i + 2]),
            _mm_loadu_ps(u[i + 3])};
  };
  // Units read through each pixel's byte offset from u.
  const auto atEntry = [](const float(*u)[4], const uint32_t* e, uint32_t i) {
    return _mm_loadu_ps(
        reinterpret_cast<const float*>(reinterpret_cast<const char*>(u) + size_t(e[i])));
  };
  const auto fromEntries = [&](const float(*u)[4], const uint32_t* e, uint32_t i) -> Four {
    return {atEntry(u, e, i), atEntry(u, e, i + 1), atEntry(u, e, i + 2), atEntry(u, e, i + 3)};
  };
  const auto fromWords = [&](const uint32_t* w, uint32_t i) -> Four {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i low = _mm_unpacklo_epi8(v, none), high = _mm_unpackhi_epi8(v, none);
    return {_mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, none)), scale),
            _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, none)), scale),
            _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, none)), scale),
            _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, none)), scale)};
  };
  const auto store = [&](uint32_t i, __m128 s0, __m128 s1, __m128 s2, __m128 s3) {
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes(s0), bytes(s1)),
                                            _mm_packs_epi32(bytes(s2), bytes(s3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + i), packed);
  };
  // Four pixels at a time, term k's channels and weight from `channels` and `weight`.
  const auto sumFours = [&](auto channels, auto weight) {
    for (; i + 4 <= n; i += 4) {
      const Four c = channels(0, i);
      const __m128 w0 = weight(0);
      __m128 s0 = _mm_mul_ps(c.p0, w0), s1 = _mm_mul_ps(c.p1, w0);
      __m128 s2 = _mm_mul_ps(c.p2, w0), s3 = _mm_mul_ps(c.p3, w0);
      for (uint32_t k = 1; k < count; ++k) {
        const Four d = channels(k, i);
        const __m128 w = weight(k);
        s0 = _mm_add_ps(_mm_mul_ps(d.p0, w), s0);
        s1 = _mm_add_ps(_mm_mul_ps(d.p1, w), s1);
        s2 = _mm_add_ps(_mm_mul_ps(d.p2, w), s2);
        s3 = _mm_add_ps(_mm_mul_ps(d.p3, w), s3);
      }
      store(i, s0, s1, s2, s3);
    }
  };
  const auto tabled = [&](uint32_t k) { return weights[k]; };
  // Every term's reads of one kind: the column pass's taps all come as words, a box's rows all
  // as units.
  if (table && unitTerms == count && entryTerms == 0) {
    sumFours([&](uint32_t k, uint32_t at) { return fromUnits(termUnits[k], at); }, tabled);
  } else if (table && unitTerms == 0) {
    sumFours([&](uint32_t k, uint32_t at) { return fromWords(words[k], at); }, tabled);
  } else if (table) {
    // The row pass's: the centre read at the interpolated coordinates as words, the others as
    // units, in their runs where they step along them, else through their entries (reads
    // between texels, whose weights across change along the row).
    sumFours(
        [&](uint32_t k, uint32_t at) -> Four {
          if (termEntries[k] != nullptr) return fromEntries(termUnits[k], termEntries[k], at);
          if (termUnits[k] != nullptr) return fromUnits(termUnits[k], at);
          return fromWords(words[k], at);
        },
        tabled);
  } else {
    sumFours(
        [&](uint32_t k, uint32_t at) -> Four {
          const float(*u)[4] = units[terms[k].tap];
          if (u == nullptr) return fromWords(texels[terms[k].tap], at);
          const uint32_t* e = entriesOf(terms[k].tap);
          return e != nullptr ? fromEntries(u, e, at) : fromUnits(u, at);
        },
        [&](uint32_t k) { return _mm_set1_ps(terms[k].weight); });
  }
  for (; i < n; ++i) {
    // One pixel: its channels in lane 0 of each vector of four.
    const auto channel = [&](uint32_t tap) {
      if (const uint32_t* e = entriesOf(tap)) return atEntry(units[tap], e, i);
      if (units[tap] != nullptr) return _mm_loadu_ps(units[tap][i]);
      return unitsOfWord(_mm_cvtsi32_si128(int(texels[tap][i])));
    };
    __m128 sum = _mm_mul_ps(channel(terms[0].tap), _mm_set1_ps(terms[0].weight));
    for (uint32_t k = 1; k < count; ++k) {
      sum = _mm_add_ps(_mm_mul_ps(channel(terms[k].tap), _mm_set1_ps(terms[k].weight)), sum);
    }
    const __m128i b = bytes(sum);
    argb[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(b, b), none)));
  }
#else
  (void)t, (void)texels, (void)units, (void)entries, (void)n, (void)argb;
#endif
}

}  // namespace d3d9
