// The ways of finding a row's covered columns (testing each pixel centre, solving each edge,
// stepping each edge's bound down the rows) must agree to the column: rows of hand-worked
// triangles, then the places where rounding could part them (centres exactly on edges, top-left
// ties, negative rows and columns, positions at the rasteriser's limit) and many small triangles at
// random sub-pixel positions.

#include "platform/d3d9/raster/EdgeSpan.h"
#include "platform/d3d9/raster/Rasteriser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace d3d9 {
namespace {

struct SubPixelTriangle {
  int64_t x[3], y[3];  // sub-pixel steps
};

// The edges as the rasteriser makes them: the vertices turned clockwise on screen (their rows
// in that order in `rows`, when given).
bool clockwiseEdges(SubPixelTriangle t, Edge (&edges)[3], int64_t (*rows)[3] = nullptr) {
  const int64_t cross =
      (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
  if (cross == 0) return false;
  if (cross < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.y[1], t.y[2]);
  }
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    edges[i] = makeEdge(t.x[i], t.y[i], t.x[j], t.y[j]);
    if (rows) (*rows)[i] = t.y[i];
  }
  return true;
}

// The rows and columns of the pixel centres in a triangle's bounding box.
struct CentreBox {
  int64_t top, bottom, left, right;
};
CentreBox centreBox(const SubPixelTriangle& t) {
  const auto [minY, maxY] = std::minmax({t.y[0], t.y[1], t.y[2]});
  const auto [minX, maxX] = std::minmax({t.x[0], t.x[1], t.x[2]});
  return {firstCentre(minY), lastCentre(maxY), firstCentre(minX), lastCentre(maxX)};
}

std::string text(const ColumnSpan& s) {
  return s.first > s.last ? "none" : std::to_string(s.first) + ".." + std::to_string(s.last);
}

// Both ways over windows of columns around each end of the solved span and of the range given.
void expectAgreement(const Edge (&edges)[3], int64_t row, int64_t first, int64_t last) {
  const ColumnSpan whole = spanBySolving(edges, row, first, last);
  const int64_t marks[] = {first, last, whole.first, whole.last};
  for (const int64_t mark : marks) {
    for (int64_t from = mark - 3; from <= mark + 1; ++from) {
      for (int64_t to = from; to <= from + 6; ++to) {
        const ColumnSpan solved = spanBySolving(edges, row, from, to);
        const ColumnSpan tested = spanByTesting(edges, row, from, to);
        ASSERT_EQ(text(tested), text(solved))
            << "row " << row << ", columns " << from << ".." << to;
      }
    }
  }
}

constexpr int64_t P = kSubPixels;  // one pixel in sub-pixel steps

TEST(D3dEdgeSpan, HandWorkedRows) {
  struct Case {
    const char* name;
    SubPixelTriangle t;
    int64_t row, first, last;  // the row and the columns searched
    const char* covered;
  } cases[] = {
      // (0,0) (2,0) (0,2): the top and left edges own their centres, the long edge does not.
      {"top edge", {{0, 2 * P, 0}, {0, 0, 2 * P}}, 0, -2, 4, "0..1"},
      {"left edge, long edge excluded", {{0, 2 * P, 0}, {0, 0, 2 * P}}, 1, -2, 4, "0..0"},
      {"bottom vertex on the long edge", {{0, 2 * P, 0}, {0, 0, 2 * P}}, 2, -2, 4, "none"},
      {"the same given anticlockwise", {{0, 0, 2 * P}, {0, 2 * P, 0}}, 0, -2, 4, "0..1"},
      // (1,-4) (5,4) (1,4): at row 2 the right edge passes column 4 and excludes it, the left
      // edge passes column 1 and includes it.
      {"left and right edges through centres",
       {{P, 5 * P, P}, {-4 * P, 4 * P, 4 * P}},
       2,
       0,
       6,
       "1..3"},
      // A bottom edge (horizontal, running left) on row 4 excludes the row.
      {"bottom edge on a row", {{0, 4 * P, 0}, {0, 4 * P, 4 * P}}, 4, -1, 5, "none"},
      // Half a pixel wide around column -3 at row -5.
      {"negative row and column",
       {{-3 * P - P / 4, -3 * P + P / 4, -3 * P}, {-6 * P, -6 * P, -4 * P}},
       -5,
       -5,
       0,
       "-3..-3"},
      // (2,2) (5,2) (2,5): the corner of the top and the left edge is covered.
      {"top-left corner on a centre",
       {{2 * P, 5 * P, 2 * P}, {2 * P, 2 * P, 5 * P}},
       2,
       0,
       7,
       "2..4"},
      {"range clipped on the left", {{0, 8 * P, 0}, {0, 0, 8 * P}}, 1, 3, 9, "3..6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edge edges[3];
    ASSERT_TRUE(clockwiseEdges(c.t, edges));
    EXPECT_EQ(text(spanBySolving(edges, c.row, c.first, c.last)), c.covered);
    EXPECT_EQ(text(spanByTesting(edges, c.row, c.first, c.last)), c.covered);
  }
}

TEST(D3dEdgeSpan, TestingAgreesWithSolvingWhereRoundingCouldPartThem) {
  constexpr int64_t L = int64_t(kRasterLimit) * P;  // the limit in sub-pixel steps
  const struct Case {
    const char* name;
    SubPixelTriangle t;
  } cases[] = {
      {"vertices on centres", {{0, 5 * P, 2 * P}, {0, P, 6 * P}}},
      {"vertical edge on a column", {{3 * P, 3 * P, 7 * P}, {0, 6 * P, 2 * P}}},
      {"horizontal top and bottom", {{0, 6 * P, 3 * P}, {2 * P, 2 * P, 2 * P + 1}}},
      {"edge one step off a centre", {{1, 4 * P + 1, 2 * P - 1}, {-P, 3 * P - 1, 2 * P}}},
      {"steep sliver", {{P - 1, P + 1, P}, {-9 * P, 9 * P, 1}}},
      {"flat sliver", {{-9 * P, 9 * P, 1}, {P - 1, P + 1, P}}},
      {"negative quadrant", {{-7 * P - 3, -P + 5, -4 * P}, {-9 * P + 1, -8 * P, -2 * P - 7}}},
      {"at the limit, corner", {{-L, L, -L}, {-L, -L, L}}},
      {"at the limit, opposite corner", {{L, -L, L}, {L, L, -L}}},
      {"across the limit, thin", {{-L, L, L - 3}, {-L + 1, L - 1, L}}},
      {"long and near the limit", {{L - 10 * P, L, L - 5 * P + 1}, {-L, L, L - 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edge edges[3];
    ASSERT_TRUE(clockwiseEdges(c.t, edges));
    const auto [top, bottom, left, right] = centreBox(c.t);
    // The first and last rows and a few in the middle (a triangle at the limit has millions).
    for (int64_t row = top - 1; row <= bottom + 1; ++row) {
      if (row > top + 3 && row < bottom - 3 && row != (top + bottom) / 2) continue;
      expectAgreement(edges, row, left, right);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(D3dEdgeSpan, TestingAgreesWithSolvingOnSmallTrianglesAnywhere) {
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&](int64_t span) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return int64_t((seed >> 33) % uint64_t(span));
  };
  for (int n = 0; n < 4000; ++n) {
    // Within three pixels of a point anywhere from -64 to 64 pixels, so positions fall on
    // centres, on whole sub-pixel steps and between in every way.
    const int64_t cx = (next(128) - 64) * P, cy = (next(128) - 64) * P;
    SubPixelTriangle t;
    for (int i = 0; i < 3; ++i) {
      // Every fourth coordinate on a pixel centre or half-way between two.
      t.x[i] = cx + (n % 4 == 0 ? next(7) * P / 2 : next(3 * P));
      t.y[i] = cy + (n % 4 == 1 ? next(7) * P / 2 : next(3 * P));
    }
    Edge edges[3];
    if (!clockwiseEdges(t, edges)) continue;
    const auto [top, bottom, left, right] = centreBox(t);
    for (int64_t row = top - 1; row <= bottom + 1; ++row) {
      const ColumnSpan solved = spanBySolving(edges, row, left - 1, right + 1);
      const ColumnSpan tested = spanByTesting(edges, row, left - 1, right + 1);
      ASSERT_EQ(text(tested), text(solved)) << "triangle " << n << ", row " << row;
    }
  }
}

// A walk started at `from` and stepped row by row must give spanBySolving's columns on every row
// to `to`.
void expectWalkAgrees(const Edge (&edges)[3], const int64_t (&rows)[3], int64_t from, int64_t to,
                      int64_t first, int64_t last) {
  EdgeWalk walk;
  walk.start(edges, rows, from);
  for (int64_t row = from; row <= to; ++row, walk.next()) {
    ASSERT_EQ(text(walk.span(first, last)), text(spanBySolving(edges, row, first, last)))
        << "walk from row " << from << ", row " << row;
  }
}

TEST(D3dEdgeSpan, WalkingDownTheRowsAgreesWithSolvingEachRow) {
  constexpr int64_t L = int64_t(kRasterLimit) * P;
  const struct Case {
    const char* name;
    SubPixelTriangle t;
  } cases[] = {
      // Edges of every slope sign and steepness, vertical and horizontal ones, and quotients
      // whose remainders wrap on some rows and not on others.
      {"right triangle on centres", {{0, 40 * P, 0}, {0, 0, 30 * P}}},
      {"wide, both sides leaning right",
       {{3 * P + 17, 50 * P + 3, 20 * P - 5}, {-9, 7 * P, 37 * P}}},
      {"leaning left", {{60 * P, 2 * P + 100, 45 * P - 1}, {P / 3, 25 * P, 41 * P + 7}}},
      {"vertical and horizontal edges", {{5 * P, 5 * P, 33 * P}, {4 * P, 29 * P, 4 * P}}},
      {"steep sliver", {{P - 1, P + 1, 2 * P}, {-40 * P, 40 * P, 1}}},
      {"flat and wide", {{-70 * P, 70 * P, 3}, {P - 1, P + 2, 3 * P}}},
      {"negative quadrant", {{-37 * P - 3, -P + 5, -20 * P}, {-45 * P + 1, -30 * P, -2 * P - 7}}},
      {"at the limit, corner", {{-L, L, -L}, {-L, -L, L}}},
      {"long and near the limit", {{L - 10 * P, L, L - 5 * P + 1}, {-L, L, L - 1}}},
      // The row through the middle vertex, where the edges that bound the rows change, and the
      // rows on either side of it.
      {"middle vertex on a centre, right", {{0, 30 * P + 9, 12 * P + 5}, {0, 9 * P, 20 * P}}},
      {"middle vertex on a centre, left", {{20 * P, 3 * P, 30 * P - 1}, {0, 9 * P, 20 * P}}},
      {"middle vertex on a centre column too", {{0, 30 * P, 12 * P}, {0, 9 * P, 20 * P}}},
      {"middle vertex a step above a centre",
       {{0, 30 * P + 9, 12 * P + 5}, {0, 9 * P - 1, 20 * P}}},
      {"middle vertex a step below a centre",
       {{0, 30 * P + 9, 12 * P + 5}, {0, 9 * P + 1, 20 * P}}},
      {"flat bottom on a row", {{10 * P, 0, 25 * P}, {3 * P + 7, 20 * P, 20 * P}}},
      {"flat bottom between rows", {{10 * P, 0, 25 * P}, {3 * P + 7, 20 * P + 99, 20 * P + 99}}},
      {"flat top between rows", {{10 * P, 25 * P, 4 * P}, {-P / 2, -P / 2, 14 * P + 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edge edges[3];
    int64_t rows[3];
    ASSERT_TRUE(clockwiseEdges(c.t, edges, &rows));
    const auto [top, bottom, left, right] = centreBox(c.t);
    // Walks from above the top, from the middle and to below the bottom, some dozens of rows
    // each (a triangle at the limit has millions), over the triangle's columns and a window
    // cutting them.
    const int64_t middle = top + (bottom - top) / 2;
    for (const int64_t from : {top - 2, middle - 20, bottom - 40}) {
      expectWalkAgrees(edges, rows, from, std::min(from + 60, bottom + 2), left - 1, right + 1);
      expectWalkAgrees(edges, rows, from, std::min(from + 60, bottom + 2),
                       left + (right - left) / 3, right - (right - left) / 4);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(D3dEdgeSpan, WalkingAgreesWithSolvingOnTrianglesAnywhere) {
  uint64_t seed = 0x2545F4914F6CDD1Du;
  auto next = [&](int64_t span) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return int64_t((seed >> 33) % uint64_t(span));
  };
  for (int n = 0; n < 3000; ++n) {
    // Up to 24 pixels across around a point anywhere from -64 to 64 pixels; every third
    // triangle's rows on centres or half-way between two, so that middle vertices, flat tops and
    // flat bottoms fall on rows.
    const int64_t cx = (next(128) - 64) * P, cy = (next(128) - 64) * P;
    SubPixelTriangle t;
    for (int i = 0; i < 3; ++i) {
      t.x[i] = cx + (n % 3 == 0 ? next(49) * P / 2 : next(24 * P));
      t.y[i] = cy + (n % 3 != 2 ? next(49) * P / 2 : next(24 * P));
    }
    Edge edges[3];
    int64_t rows[3];
    if (!clockwiseEdges(t, edges, &rows)) continue;
    const auto [top, bottom, left, right] = centreBox(t);
    EdgeWalk walk;
    walk.start(edges, rows, top - 1);
    for (int64_t row = top - 1; row <= bottom + 1; ++row, walk.next()) {
      ASSERT_EQ(text(walk.span(left - 1, right + 1)),
                text(spanBySolving(edges, row, left - 1, right + 1)))
          << "triangle " << n << ", row " << row;
    }
  }
}

TEST(D3dEdgeSpan, ShareRowsVisitTheRowsOfTheShareInOrder) {
  const struct {
    uint32_t groupRows, groups, mine;
    int64_t from;
  } cases[] = {
      // A start row in the share, and one before it (the first row then the share's next
      // group's), for groups of every kind of size and count.
      {16, 1, 0, 5},
      {16, 4, 0, 0},
      {16, 4, 3, 50},
      {16, 4, 3, 5},
      {32, 3, 1, 33},
      {32, 3, 2, 95},
      {32, 3, 2, 10},
      {1, 2, 1, 7},
      {1, 2, 1, 8},
      {64, 12, 11, 0},
      {64, 12, 5, 700},
      {8, 5, 4, 39},
      {8, 5, 0, 39},
      // Rows near the top of the range, where a quotient by multiplication could slip.
      {16, 4, 1, 2147483000},
      {48, 7, 6, 2147483000},
      {3, 5, 2, 2147482999},
  };
  for (const auto& c : cases) {
    const RowShare share{c.groupRows, c.groups, c.mine};
    ShareRows rows(share, c.from);
    int64_t expected = share.next(c.from);
    for (int step = 0; step < 400; ++step) {
      ASSERT_EQ(rows.row(), expected) << c.groupRows << " " << c.groups << " " << c.mine;
      const int64_t next = share.next(expected + 1);
      EXPECT_EQ(rows.belowIsMine(), next == expected + 1) << "row " << expected;
      EXPECT_EQ(rows.next(), next == expected + 1) << "row " << expected;
      expected = next;
    }
  }
}

// Quotients and remainders by multiplication against the division's, for divisors small and
// large, powers of two and not, and dividends at the ends of the 32-bit range.
TEST(D3dEdgeSpan, DivisorsGiveTheQuotientAndRemainderOfDivision) {
  uint64_t seed = 0x853C49E6748FEA9Bu;
  auto random32 = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(seed >> 32);
  };
  std::vector<uint32_t> divisors = {1,  2,  3,    5,     7,          12,          16,         48,
                                    64, 96, 1000, 65537, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (int k = 0; k < 20; ++k) divisors.push_back(random32() >> (k % 31) | 1);
  for (const uint32_t d : divisors) {
    const Divisor by(d);
    std::vector<uint32_t> ns = {0,          1,           d - 1,          d, d + 1, 2 * d - 1,
                                0x7FFFFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu - d};
    for (int k = 0; k < 200; ++k) ns.push_back(random32() >> (k % 32));
    for (const uint32_t n : ns) {
      ASSERT_EQ(by.quotient(n), n / d) << n << " / " << d;
      ASSERT_EQ(by.remainder(n), n % d) << n << " % " << d;
    }
  }
}

TEST(D3dEdgeSpan, CentreBoundsRoundTowardsTheInside) {
  const struct {
    int64_t steps, first, last;
  } cases[] = {
      {0, 0, 0},
      {1, 1, 0},
      {P - 1, 1, 0},
      {P, 1, 1},
      {-1, 0, -1},
      {-P, -1, -1},
      {-P - 1, -1, -2},
      {3 * P + P / 2, 4, 3},
      {-3 * P / 2, -1, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstCentre(c.steps), c.first) << c.steps;
    EXPECT_EQ(lastCentre(c.steps), c.last) << c.steps;
  }
}

}  // namespace
}  // namespace d3d9
