#pragma once

// The pixel centres of one row inside a triangle, from the edge functions over snapped positions
// (8 bits of sub-pixel precision). Three ways give the same columns: solving each edge for the
// row's first or last column (three 64-bit divisions a row), the same bounds stepped down the
// rows from a row solved once (additions only), which wider triangles take, and testing each
// centre of a narrow row one by one (additions only), which tiny triangles take.

#include <algorithm>
#include <cstdint>

namespace d3d9 {

constexpr int64_t kSubPixels = 256;  // sub-pixel steps per pixel

// n / d rounded down and up, d > 0.
inline int64_t floorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
inline int64_t ceilDiv(int64_t n, int64_t d) { return -floorDiv(-n, d); }

// A position in sub-pixel steps to the first and last pixel centre on or after, and on or
// before it: an arithmetic shift rounds down.
inline int64_t firstCentre(int64_t steps) { return -((-steps) >> 8); }
inline int64_t lastCentre(int64_t steps) { return steps >> 8; }

struct Edge {
  int64_t a, b, c;  // E(P) = a * Px + b * Py + c, P in sub-pixel units; inside where E >= 0
};

// The edge from vertex i to vertex j of a clockwise triangle (y pointing down).
inline Edge makeEdge(int64_t xi, int64_t yi, int64_t xj, int64_t yj) {
  const int64_t dx = xj - xi, dy = yj - yi;
  // Pixels exactly on an edge belong to the triangle only for top edges (horizontal, running
  // right on a clockwise triangle) and left edges (running up); the others exclude them.
  const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
  return {-dy, dx, dy * xi - dx * yi - (topLeft ? 0 : 1)};
}

// Covered columns of a row; first > last when there are none.
struct ColumnSpan {
  int64_t first;
  int64_t last;
};

// The columns from `first` to `last` of pixel row `row` inside all three edges, each edge solved
// for the row's bounds. Exact for positions within kRasterLimit: every product stays below 2^63.
inline ColumnSpan spanBySolving(const Edge (&edges)[3], int64_t row, int64_t first, int64_t last) {
  for (const Edge& e : edges) {
    // a * (px * kSubPixels) + r >= 0 solved for px.
    const int64_t r = e.b * row * kSubPixels + e.c;
    const int64_t a = e.a * kSubPixels;
    if (a > 0) {
      first = std::max(first, ceilDiv(-r, a));
    } else if (a < 0) {
      last = std::min(last, floorDiv(r, -a));
    } else if (r < 0) {
      last = first - 1;
    }
  }
  return {first, last};
}

// The columns spanBySolving finds, for rows one after another: each edge's bound on the columns
// is kept as a quotient with its remainder and stepped from row to row by additions, so that a
// walk divides once per edge where it starts and never on the rows after.
class EdgeWalk {
 public:
  // Starts at row `row`.
  void start(const Edge (&edges)[3], int64_t row) {
    for (int i = 0; i < 3; ++i) {
      const Edge& e = edges[i];
      Bound& b = bounds_[i];
      // As in spanBySolving: a * px + r >= 0, with a and r scaled to sub-pixel steps.
      const int64_t r = e.b * row * kSubPixels + e.c;
      const int64_t a = e.a * kSubPixels;
      const int64_t step = e.b * kSubPixels;  // what a row down adds to r
      // Each bound is floor(v / d) for a numerator v that a row down changes by `delta`, kept as
      // v = q * d + s with 0 <= s < d, and delta as dq * d + dr with 0 <= dr < d. The first
      // column is ceil(-r / a) = floor((-r + a - 1) / a), the last floor(r / -a); a horizontal
      // edge keeps r itself (d = 1), which excludes the row when negative.
      b.kind = a > 0 ? Bound::kFirst : a < 0 ? Bound::kLast : Bound::kEither;
      b.d = a > 0 ? a : a < 0 ? -a : 1;
      const int64_t v = a > 0 ? -r + a - 1 : r;
      const int64_t delta = a > 0 ? -step : step;
      b.q = floorDiv(v, b.d);
      b.s = v - b.q * b.d;
      b.dq = floorDiv(delta, b.d);
      b.dr = delta - b.dq * b.d;
    }
  }

  // The current row's columns from `first` to `last` inside the three edges.
  ColumnSpan span(int64_t first, int64_t last) const {
#pragma GCC unroll 3
    for (const Bound& b : bounds_) {
      if (b.kind == Bound::kFirst) {
        first = std::max(first, b.q);
      } else if (b.kind == Bound::kLast) {
        last = std::min(last, b.q);
      } else if (b.q < 0) {
        last = first - 1;
      }
    }
    return {first, last};
  }

  // Moves to the row below: v + delta = (q + dq) * d + (s + dr), with s + dr below 2d.
  void next() {
#pragma GCC unroll 3
    for (Bound& b : bounds_) {
      // All ones when s + dr reaches d, from the sign of d - 1 - (s + dr): no branch to
      // mispredict, the wrap coming on rows in no order.
      const int64_t s = b.s + b.dr;
      const int64_t over = (b.d - 1 - s) >> 63;
      b.s = s - (b.d & over);
      b.q += b.dq - over;
    }
  }

 private:
  struct Bound {
    enum Kind : int32_t { kFirst, kLast, kEither } kind;
    int64_t q, s, d, dq, dr;
  };
  Bound bounds_[3];
};

// The same columns found by evaluating the three edge functions at each centre from `first` to
// `last`, stepping them by addition. A triangle is convex, so the centres inside make one run.
inline ColumnSpan spanByTesting(const Edge (&edges)[3], int64_t row, int64_t first, int64_t last) {
  const int64_t y = row * kSubPixels, x = first * kSubPixels;
  int64_t e0 = edges[0].a * x + edges[0].b * y + edges[0].c;
  int64_t e1 = edges[1].a * x + edges[1].b * y + edges[1].c;
  int64_t e2 = edges[2].a * x + edges[2].b * y + edges[2].c;
  const int64_t s0 = edges[0].a * kSubPixels, s1 = edges[1].a * kSubPixels,
                s2 = edges[2].a * kSubPixels;
  ColumnSpan span{last + 1, last};
  for (int64_t px = first; px <= last; ++px) {
    // The sign bit of the union is set when any of the three is negative.
    if ((e0 | e1 | e2) >= 0) {
      span.first = std::min(span.first, px);
    } else if (span.first <= last) {
      span.last = px - 1;
      break;
    }
    e0 += s0;
    e1 += s1;
    e2 += s2;
  }
  return span;
}

}  // namespace d3d9
