// The set-ups the draws share: a set-up is found under the words it was placed with and no
// others, one that could not be made is found under none, and one that a draw holds is never
// given to other words, however many are placed meanwhile.

#include "platform/d3d9/raster/PreparedCache.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace d3d9 {
namespace {

using Cache = PreparedCache<int>;

// Places `key` and makes its set-up: the key's first word.
uint32_t placeMade(Cache& cache, const std::vector<uint64_t>& key) {
  const uint32_t e = cache.place(key.data(), key.size());
  cache.value(e) = int(key[0]);
  return e;
}

uint32_t find(Cache& cache, const std::vector<uint64_t>& key) {
  return cache.find(key.data(), key.size());
}

TEST(D3dPreparedCache, ASetUpIsFoundUnderItsOwnWordsAlone) {
  Cache cache;
  const std::vector<uint64_t> a{1, 2, 3}, b{2, 2, 3}, shorter{1, 2}, longer{1, 2, 3, 0};
  EXPECT_EQ(find(cache, a), Cache::kNone);
  const uint32_t ea = placeMade(cache, a), eb = placeMade(cache, b);
  EXPECT_NE(ea, eb);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(find(cache, a), ea);
    EXPECT_EQ(find(cache, b), eb);
    EXPECT_EQ(find(cache, shorter), Cache::kNone);
    EXPECT_EQ(find(cache, longer), Cache::kNone);
  }
  EXPECT_EQ(cache.value(ea), 1);
  EXPECT_EQ(cache.value(eb), 2);
  // No words at all are a key like any other.
  const std::vector<uint64_t> none;
  EXPECT_EQ(find(cache, none), Cache::kNone);
  const uint32_t empty = cache.place(none.data(), 0);
  EXPECT_EQ(find(cache, none), empty);
  EXPECT_EQ(find(cache, a), ea);
}

TEST(D3dPreparedCache, ASetUpThatCouldNotBeMadeIsFoundUnderNoWords) {
  Cache cache;
  const std::vector<uint64_t> a{7}, b{8};
  const uint32_t eb = placeMade(cache, b);
  const uint32_t ea = placeMade(cache, a);
  // Found last, then forgotten: the one found before is still found, this one not.
  cache.drop(ea);
  EXPECT_EQ(find(cache, a), Cache::kNone);
  EXPECT_EQ(find(cache, b), eb);
  const uint32_t again = placeMade(cache, a);
  EXPECT_EQ(find(cache, a), again);
}

// Far more keys than the cache keeps free set-ups for, taken in turn by draws that hold them
// for a while: every held entry keeps its key and its set-up until it is given back.
TEST(D3dPreparedCache, AHeldSetUpIsNeverGivenToOtherWords) {
  Cache cache;
  struct Held {
    uint32_t entry;
    uint64_t word;
  };
  std::vector<Held> held;
  for (uint64_t k = 0; k < 600; ++k) {
    const std::vector<uint64_t> key{k % 97, k % 5};
    uint32_t e = find(cache, key);
    if (e == Cache::kNone) e = placeMade(cache, key);
    cache.take(e);
    held.push_back({e, key[0]});
    // Draws are given back in their order, about forty in flight.
    if (held.size() > 40) {
      cache.give(held.front().entry);
      held.erase(held.begin());
    }
    for (const Held& h : held) {
      ASSERT_EQ(cache.value(h.entry), int(h.word)) << "key " << k;
      ASSERT_GT(cache.users(h.entry), 0u);
    }
  }
  // The entries grew with the set-ups held, not with the keys seen.
  std::set<uint32_t> inUse;
  for (const Held& h : held) inUse.insert(h.entry);
  EXPECT_LT(cache.size(), inUse.size() + 40);
  for (const Held& h : held) cache.give(h.entry);
}

}  // namespace
}  // namespace d3d9
