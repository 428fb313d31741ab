#include "render/L3DRadixSort.h"

#include "foundation/dbtl/DBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct RankBuffers {
  dbtl::DBuffer<uint32_t, 256> a;
  dbtl::DBuffer<uint32_t, 256> b;
};

// A thread's own: the depth-sorted lists sort on whichever thread fills them.
RankBuffers& buffers() {
  static thread_local RankBuffers own;
  return own;
}

inline uint32_t bitsOf(float key) {
  uint32_t bits;
  std::memcpy(&bits, &key, 4);
  return bits;
}

inline uint32_t byteOf(uint32_t bits, uint32_t pass) { return (bits >> (8 * pass)) & 0xFF; }

// The sign byte: non-negative keys ascend by their byte from after the negatives; negative
// keys (byte 128 and above) descend by magnitude, byte 255 first, each placed from the end of
// its range downwards so that a larger magnitude lands earlier.
void signPass(const float* keys, uint32_t count, const uint32_t (&histogram)[256],
              const uint32_t* from, uint32_t* to) {
  uint32_t negatives = 0;
  for (uint32_t b = 128; b < 256; ++b) negatives += histogram[b];
  uint32_t slot[256];
  slot[0] = negatives;
  for (uint32_t b = 1; b < 128; ++b) slot[b] = slot[b - 1] + histogram[b - 1];
  // For the negatives, slot holds the end of the byte's range.
  slot[255] = histogram[255];
  for (uint32_t b = 254; b >= 128; --b) slot[b] = slot[b + 1] + histogram[b];
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rank = from[i];
    const uint32_t b = byteOf(bitsOf(keys[rank]), 3);
    if (b < 128) {
      to[slot[b]++] = rank;
    } else {
      to[--slot[b]] = rank;
    }
  }
}

// At most this many keys are sorted by insertion: four histogram walks cost more than that.
constexpr uint32_t kInsertionMax = 16;

// The order the passes give as one unsigned number: non-negative keys above every negative key
// and ascending by their bits, negative keys descending by their magnitude.
inline uint32_t orderOf(float key) {
  const uint32_t bits = bitsOf(key);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The passes' order by insertion, ties resolved as the passes resolve them: equal non-negative
// keys in input order, equal negative keys reversed.
void insertionSort(const float* keys, uint32_t count, uint32_t* ranks) {
  uint32_t order[kInsertionMax];
  for (uint32_t i = 0; i < count; ++i) order[i] = orderOf(keys[i]);
  auto before = [&](uint32_t a, uint32_t b) {
    if (order[a] != order[b]) return order[a] < order[b];
    return (order[a] & 0x80000000u) == 0 && a > b;
  };
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t rank = ranks[i];
    uint32_t j = i;
    for (; j > 0 && before(rank, ranks[j - 1]); --j) ranks[j] = ranks[j - 1];
    ranks[j] = rank;
  }
}

// Up to this many keys a comparison sort of packed keys costs less than the passes, whose
// 256-entry prefix sums dominate a short sort.
constexpr uint32_t kPackedMax = 64;

// The passes' order by sorting (order, tie) pairs packed in 64 bits, the tie ascending with the
// input position for non-negative keys and descending for negative ones: every pair differs,
// so the result is the passes' own.
void packedSort(const float* keys, uint32_t count, uint32_t* ranks) {
  uint64_t packed[kPackedMax];
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t order = orderOf(keys[i]);
    const uint32_t tie = (order & 0x80000000u) != 0 ? i : 0xFFFFFFFFu - i;
    packed[i] = uint64_t(order) << 32 | tie;
  }
  std::sort(packed, packed + count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t tie = uint32_t(packed[i]);
    ranks[i] = (packed[i] >> 63) != 0 ? tie : 0xFFFFFFFFu - tie;
  }
}

}  // namespace

const uint32_t* l3dRadixSort(const float* keys, uint32_t count) {
  if (keys == nullptr || count == 0) return nullptr;
  RankBuffers& own = buffers();
  own.a.Reserve(count);
  own.b.Reserve(count);
  uint32_t* ranks = own.a.GetData();
  uint32_t* other = own.b.GetData();
  for (uint32_t i = 0; i < count; ++i) ranks[i] = i;

  if (count <= kPackedMax) {
    for (uint32_t i = 1; i < count; ++i) {
      if (keys[i] < keys[i - 1]) {
        if (count <= kInsertionMax) {
          insertionSort(keys, count, ranks);
        } else {
          packedSort(keys, count, ranks);
        }
        break;
      }
    }
    return ranks;
  }

  uint32_t histogram[4][256] = {};
  bool ordered = true;
  for (uint32_t i = 0; i < count; ++i) {
    // The four bytes written out: a loop over them is kept as one, shifting by a count in a
    // register.
    const uint32_t bits = bitsOf(keys[i]);
    ++histogram[0][byteOf(bits, 0)];
    ++histogram[1][byteOf(bits, 1)];
    ++histogram[2][byteOf(bits, 2)];
    ++histogram[3][byteOf(bits, 3)];
    if (ordered && i > 0 && keys[i] < keys[i - 1]) ordered = false;
  }
  if (ordered) return ranks;

  const uint32_t first = bitsOf(keys[0]);
  for (uint32_t pass = 0; pass < 3; ++pass) {
    const uint32_t(&h)[256] = histogram[pass];
    if (h[byteOf(first, pass)] == count) continue;
    uint32_t slot[256];
    slot[0] = 0;
    for (uint32_t b = 1; b < 256; ++b) slot[b] = slot[b - 1] + h[b - 1];
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t rank = ranks[i];
      other[slot[byteOf(bitsOf(keys[rank]), pass)]++] = rank;
    }
    std::swap(ranks, other);
  }

  const uint32_t sign = byteOf(first, 3);
  if (histogram[3][sign] == count) {
    // All negative: ascending magnitude is descending value.
    if (sign >= 128) {
      for (uint32_t i = 0, j = count - 1; i < j; ++i, --j) std::swap(ranks[i], ranks[j]);
    }
    return ranks;
  }
  signPass(keys, count, histogram[3], ranks, other);
  return other;
}

void l3dRadixSortRelease() {
  buffers().a.Release();
  buffers().b.Release();
}
