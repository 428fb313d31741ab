// Sphere sets: the bound decides first, then the member spheres; touching counts.

#include "engines/rond/SphereSet.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using rond::Sphere;
using rond::SphereSet;

SphereSet makeSet(FixedVec3 centre, int32_t radius, std::initializer_list<Sphere> spheres) {
  SphereSet set;
  set.clear(centre);
  for (const Sphere& s : spheres) set.append(s);
  // The bound is set after the appends, so each case tests exactly the centre and radius it gives,
  // whatever clear and append leave in them.
  set.centre = centre;
  set.radius = radius;
  return set;
}

// Each case runs in both argument orders, so overlap must not depend on which set comes first; in
// the first case the member centres are 1024 apart and the radii sum to 512 + 512 = 1024, so
// touching counts, while at 1025 apart they miss.
TEST(SphereSet, OverlapTable) {
  struct Case {
    const char* name;
    SphereSet a, b;
    bool overlap;
  } cases[] = {
      {"members touching exactly", makeSet({0, 0, 0}, 1024, {{0, 0, 0, 512}}),
       makeSet({1024, 0, 0}, 1024, {{1024, 0, 0, 512}}), true},
      {"members apart by one unit", makeSet({0, 0, 0}, 1024, {{0, 0, 0, 512}}),
       makeSet({1025, 0, 0}, 1024, {{1025, 0, 0, 512}}), false},
      {"bounds touch, members do not", makeSet({0, 0, 0}, 1024, {{-512, 0, 0, 256}}),
       makeSet({0, 2048, 0}, 1024, {{0, 2560, 0, 256}}), false},
      {"members would meet but the bounds are apart", makeSet({0, 0, 0}, 100, {{0, 0, 5000, 512}}),
       makeSet({0, 0, 5000}, 100, {{0, 0, 5000, 512}}), false},
      {"a later pair meets", makeSet({0, 0, 0}, 4096, {{-3000, 0, 0, 100}, {0, 0, 0, 300}}),
       makeSet({0, 0, 0}, 4096, {{3000, 0, 0, 100}, {0, 600, 0, 300}}), true},
      {"an empty set never overlaps", makeSet({0, 0, 0}, 1024, {}),
       makeSet({0, 0, 0}, 1024, {{0, 0, 0, 512}}), false},
      {"two empty sets", makeSet({0, 0, 0}, 1024, {}), makeSet({0, 0, 0}, 1024, {}), false},
      {"diagonal, in three axes", makeSet({0, 0, 0}, 2048, {{0, 0, 0, 1024}}),
       makeSet({1024, 1024, 1024}, 2048, {{1024, 1024, 1024, 1024}}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rond::overlaps(c.a, c.b), c.overlap) << c.name;
    EXPECT_EQ(rond::overlaps(c.b, c.a), c.overlap) << c.name << " (swapped)";
  }
}

TEST(SphereSet, CollectingKeepsTheStorageAndGrowsBySixteen) {
  SphereSet set;
  // Seventeen appends give 32 slots, not 17: items grows in blocks of 16 (16, then 32), while
  // count holds the spheres in use.
  for (int i = 0; i < 17; ++i) set.append({i, 0, 0, 1});
  EXPECT_EQ(set.count, 17u);
  EXPECT_EQ(set.items.size(), 32u);
  const Sphere* storage = set.items.data();
  // A frame without an instance resets the set to the position, keeping the storage.
  set.radius = 99;
  // The 3 passed here is not what the checks below look at; they only check the reset of count,
  // radius and centre.
  set.collect(nullptr, 3, {5, 6, 7});
  EXPECT_EQ(set.count, 0u);
  EXPECT_EQ(set.radius, 0);
  EXPECT_EQ(set.centre.y, 6);
  // Twenty spheres fit in the 32 slots already held, so the storage pointer must stay the same as
  // before the reset.
  for (int i = 0; i < 20; ++i) set.append({i, 0, 0, 1});
  EXPECT_EQ(set.items.data(), storage);
  EXPECT_EQ(set.items[19].x, 19);
}

}  // namespace
