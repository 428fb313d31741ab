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
//
// Only two edges bound a row: above the middle vertex (by rows) the two that meet at the top
// vertex, from its row on the two that meet at the bottom one. Those two span a wedge from their
// common vertex that holds the triangle's part on that side and no point beyond the vertex. A
// point of the wedge off the middle vertex lies strictly inside the third edge, whose edge
// function is then at least 1 at a pixel centre (a whole number), so that its bound takes
// nothing; at the middle vertex itself the edges that meet there both run up or both down, and
// take or leave it alike. One of the two edges runs up (it bounds the first column), the other
// down (the last). A side whose two edges meet on a horizontal one holds no row: nothing lies
// above a flat top, and a flat bottom's row is not drawn (the edge runs left).
class EdgeWalk {
 public:
  // Starts at row `row`, for the edges of a clockwise triangle whose vertices lie at rows (in
  // sub-pixel steps) y: edge i from vertex i to vertex i + 1, as makeEdge made them.
  void start(const Edge (&edges)[3], const int64_t (&y)[3], int64_t row) {
    edges_ = &edges;
    // The vertices by row; ties in any order.
    int t = 0, m = 1, b = 2;
    if (y[m] < y[t]) std::swap(m, t);
    if (y[b] < y[m]) std::swap(b, m);
    if (y[m] < y[t]) std::swap(m, t);
    top_ = t;
    middle_ = m;
    bottom_ = b;
    flatTop_ = y[t] == y[m];
    middleY_ = y[m];
    enter(row, false);
  }

  // The current row's columns from `first` to `last` inside the three edges.
  ColumnSpan span(int64_t first, int64_t last) const {
    return {std::max(first, first_.q), std::min(last, last_.q)};
  }

  // Moves to the row below.
  void next() {
    ++row_;
    first_.next();
    last_.next();
    if (--toSwitch_ == 0) enter(row_, true);
  }

 private:
  // floor(v / d) for a numerator v that a row down changes by `delta`, kept as v = q * d + s
  // with 0 <= s < d, and delta as dq * d + dr with 0 <= dr < d.
  struct Bound {
    int64_t q, s, d, dq, dr;
    // v + delta = (q + dq) * d + (s + dr), with s + dr below 2d.
    void next() {
      // All ones when s + dr reaches d, from the sign of d - 1 - (s + dr): no branch to
      // mispredict, the wrap coming on rows in no order.
      const int64_t t = s + dr;
      const int64_t over = (d - 1 - t) >> 63;
      s = t - (d & over);
      q += dq - over;
    }
  };

  // The edge from vertex i to vertex j or from j to i.
  static int edgeOf(int i, int j) { return (i + 1) % 3 == j ? i : j; }

  // The bound of a sloping edge (a != 0) at row `row`, as spanBySolving solves it: a * px + r
  // >= 0 with a and r scaled to sub-pixel steps. The first column is ceil(-r / a) = floor((-r +
  // a - 1) / a) where a > 0, the last floor(r / -a) where a < 0.
  static Bound bound(const Edge& e, int64_t row) {
    const int64_t r = e.b * row * kSubPixels + e.c;
    const int64_t a = e.a * kSubPixels;
    const int64_t step = e.b * kSubPixels;  // what a row down adds to r
    Bound b;
    b.d = a > 0 ? a : -a;
    const int64_t v = a > 0 ? -r + a - 1 : r;
    const int64_t delta = a > 0 ? -step : step;
    floorDivMod(v, b.d, b.q, b.s);
    floorDivMod(delta, b.d, b.dq, b.dr);
    return b;
  }

  // q = floor(n / d) and r = n - q d (0 <= r < d) for d > 0, from one truncating division.
  static void floorDivMod(int64_t n, int64_t d, int64_t& q, int64_t& r) {
    q = n / d;
    r = n % d;
    if (r < 0) {
      r += d;
      --q;
    }
  }

  // A bound that stays at q.
  static Bound fixed(int64_t q) { return {q, 0, 1, 0, 0}; }

  // Takes the two edges that bound `row` and the rows until that changes. `below`: the walk
  // steps down from the upper side, whose long edge (the one from the top vertex to the bottom
  // one) goes on below on the same side of the row, its bound kept.
  void enter(int64_t row, bool below) {
    row_ = row;
    const Edge(&edges)[3] = *edges_;
    const bool above = row * kSubPixels < middleY_;
    // The common vertex and the two edges from it.
    const int common = above ? top_ : bottom_;
    const int other = above ? bottom_ : top_;
    const Edge& shortEdge = edges[edgeOf(common, middle_)];
    const Edge& longEdge = edges[edgeOf(common, other)];
    if (shortEdge.a == 0) {
      // A flat top (bottom): no row above the middle one (from it on) is covered.
      first_ = fixed(INT64_MAX / 4);
      last_ = fixed(INT64_MIN / 4);
    } else {
      // Both short edges run up, or both down: the long edge keeps its side.
      const bool shortFirst = shortEdge.a > 0;
      const bool keepLong = below && !flatTop_;
      (shortFirst ? first_ : last_) = bound(shortEdge, row);
      if (!keepLong) (shortFirst ? last_ : first_) = bound(longEdge, row);
    }
    // Rows above the middle one go on to the first row at or below it, the others to the end.
    toSwitch_ = above ? firstCentre(middleY_) - row : INT64_MAX;
  }

  // Set by start(): a walk is made for each triangle, and clearing it would cost as much as
  // a row.
  const Edge (*edges_)[3];
  int top_, middle_, bottom_;
  bool flatTop_;
  int64_t middleY_;
  int64_t row_;
  int64_t toSwitch_;
  Bound first_, last_;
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
