#pragma once

// Triangle rasterisation by the rules the renderer's pixel arithmetic relies on: pixel centres
// on integer coordinates, the top-left fill convention, 8 bits of sub-pixel precision, culling
// by screen-space winding. Covered pixels are walked row by row in spans found from the edge
// functions; depth is tested per span before the pixel stage shades the survivors, and every
// attribute is interpolated perspective-correctly.

#include "platform/d3d9/raster/EdgeSpan.h"
#include "platform/d3d9/raster/OutputMerger.h"
#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/raster/Stages.h"

namespace d3d9 {

// A vertex after projection is kScreenFloats floats and its channels: screen x and y, depth,
// 1/w, then each channel multiplied by 1/w.
constexpr uint32_t kScreenFloats = 4;

struct ClipRect {
  int32_t left;
  int32_t top;
  int32_t right;   // exclusive
  int32_t bottom;  // exclusive
};

// The largest screen coordinate the rasteriser takes, in pixels either way. With 8 bits of
// sub-pixel precision a position is at most 2^28 steps, an edge's extent 2^29, and every
// product of the edge arithmetic stays below 2^63. Callers clip to a band well inside it.
constexpr float kRasterLimit = 1048576.0f;

// The rows one of several rasterisers sharing a target draws: screen rows go in groups of
// `groupRows` from row 0, dealt out in turn to `groups` rasterisers, of which this one is
// number `mine`. Every row is drawn whole by one rasteriser, so each pixel gets the same bits
// whatever the sharing.
struct RowShare {
  uint32_t groupRows = 1;
  uint32_t groups = 1;
  uint32_t mine = 0;

  // The first row from `row` on (row >= 0) that belongs to this share.
  int64_t next(int64_t row) const {
    if (groups == 1) return row;
    const int64_t group = row / groupRows;
    const int64_t turn = group % groups;
    if (turn == mine) return row;
    return (group + (int64_t(mine) - turn + groups) % groups) * groupRows;
  }
};

// n / d and n % d for any 32-bit n by a fixed d >= 1, with multiplications: the quotient is the
// high word of n times ceil(2^64 / d), exact for every 32-bit n and d from 2 on, and the
// remainder the high word of d times the low word of that product (the fraction of n / d in 64
// bits). A divisor of 1 keeps n.
class Divisor {
 public:
  explicit Divisor(uint32_t d = 1) : d_(d), m_(d > 1 ? UINT64_MAX / d + 1 : 0) {}
  uint32_t quotient(uint32_t n) const {
    return d_ > 1 ? uint32_t((static_cast<unsigned __int128>(m_) * n) >> 64) : n;
  }
  uint32_t remainder(uint32_t n) const {
    return d_ > 1 ? uint32_t((static_cast<unsigned __int128>(m_ * n) * d_) >> 64) : 0;
  }

 private:
  uint32_t d_;
  uint64_t m_;
};

// The rows of a share one after another, from its first row at or after a given one, without
// the 64-bit divisions of RowShare::next: the first row found with two divisions by constants of
// the share (made once per share, ShareRows::Plan), none for the rows after it (down to the end
// of its group, then on to the share's next group).
class ShareRows {
 public:
  // A share with the divisors of its first rows.
  struct Plan {
    Plan() = default;
    explicit Plan(const RowShare& s) : share(s), byGroupRows(s.groupRows), byGroups(s.groups) {}
    RowShare share;
    Divisor byGroupRows, byGroups;
  };

  // `from` lies from 0 to 2^31 - 1 (a row of a target, or past its last).
  ShareRows(const Plan& plan, int64_t from) : row_(from) {
    const RowShare& share = plan.share;
    if (share.groups == 1) return;
    const uint32_t group = plan.byGroupRows.quotient(uint32_t(from));
    const uint32_t turn = plan.byGroups.remainder(group);
    // The groups from this one to the next of the share, below 2 x groups before the wrap.
    uint32_t ahead = share.mine + share.groups - turn;
    if (ahead >= share.groups) ahead -= share.groups;
    const uint32_t mine = group + ahead;
    if (mine != group) row_ = int64_t(mine) * share.groupRows;
    groupEnd_ = (int64_t(mine) + 1) * share.groupRows;
    skip_ = int64_t(share.groups - 1) * share.groupRows;
    period_ = int64_t(share.groups) * share.groupRows;
  }
  ShareRows(const RowShare& share, int64_t from) : ShareRows(Plan(share), from) {}
  int64_t row() const { return row_; }
  // Whether the row below the current one is the share's too (in the same group).
  bool belowIsMine() const { return row_ + 1 != groupEnd_; }
  // Moves to the share's next row; answers whether it is the row just below the last.
  bool next() {
    if (++row_ != groupEnd_) return true;
    row_ += skip_;
    groupEnd_ += period_;
    return skip_ == 0;
  }

 private:
  int64_t row_;
  int64_t groupEnd_ = INT64_MAX;
  int64_t skip_ = 0;
  int64_t period_ = 0;
};

// The rows of the screen a triangle's pixels can lie on, from the same snapped positions the
// rasteriser uses (before clipping to a target); first > last when it has none or is not drawn.
struct RowRange {
  int64_t first;
  int64_t last;
};
RowRange triangleRows(const float* a, const float* b, const float* c);

// A position in sub-pixel steps as the rasteriser snaps it: the nearest step, halves away from
// zero.
struct SnappedPoint {
  int32_t x, y;
};
// The snapped position of a drawable vertex (x and y within kRasterLimit). Its rows are those
// from firstCentre(y) to lastCentre(y); the rows of a triangle of drawable vertices run from
// the least first of its vertices to the greatest last.
SnappedPoint snapPoint(const float* v);

class Rasteriser {
 public:
  void begin(PixelStage* stage, const MergeSetup* merge, const DepthSetup* depth, uint32_t cullMode,
             const ClipRect& clip, const RowShare& share = {});
  // Draws nothing when a vertex's x or y is not a number within kRasterLimit.
  void triangle(const float* a, const float* b, const float* c);
  // The same for drawable vertices whose positions the caller snapped already (snapPoint):
  // the positions of a, b and c are read only when the triangle has a pixel.
  void triangle(const float* a, const float* b, const float* c, SnappedPoint sa, SnappedPoint sb,
                SnappedPoint sc);

  // The depths of a row from its plane's row value and step, and their test by one depth
  // function, into z and live; answers the index past the last pixel that passed (0: none).
  // `readable` values of the depth row may be read.
  using RowTest = uint32_t (*)(float base, float step, int32_t x, uint32_t count,
                               const float* depth, uint32_t readable, float* z, uint8_t* live);

  // Planes of the last triangle drawn with a pixel: value = base + dx * px + dy * py, over its
  // depth (0), rhw (1) and channels (2 on), as the spans were interpolated from them. (A
  // triangle refused as hidden makes its depth and rhw planes alone.)
  struct Plane {
    double base, dx, dy;
  };
  const Plane& plane(uint32_t i) const { return planes_[i]; }

 private:
  static constexpr uint32_t kChunk = kMaxSpan;

  // triangle() from the snapped positions X, Y of the vertices v; made part of each triangle()
  // (inlined), whose arrays then stay in registers.
  void snapped(const float* (&v)[3], int64_t (&X)[3], int64_t (&Y)[3]);

  // The rows of the current triangle from the one `rows` is at, whose columns are `span`, to
  // `rowLast`, for a triangle whose rows all take gatherRow() with rowTest_ and are shorter
  // than a span: triangle()'s row loop and addRow() with the draw's and the triangle's values
  // held, and rowTest_'s depth function kFunc made part of it. The columns by testing each
  // centre (kTesting) or by the walk, which goes on from where it is (on the current row, or
  // not started). The walk is taken by reference and copied only where it is stepped (not
  // kTesting): a copy made at the call is a string move, which stalls a small triangle's set-up.
  // Rows before `openRow` are known to have no pixel that passes (firstOpenRow()).
  template <bool kTesting, uint32_t kFunc>
  void gatheredRows(const Edge (&edges)[3], const int64_t (&Y)[3], ShareRows rows,
                    const EdgeWalk& from, ColumnSpan span, int64_t colFirst, int64_t colLast,
                    int64_t rowLast, int64_t openRow);
  // The same for a uniform triangle whose rows all take shortUniformRow() or uniformRow()
  // (uniformRows_) and are shorter than a span, the depth function kFunc made part of it (0:
  // the depths are not tested).
  template <bool kTesting, uint32_t kFunc>
  void uniformRows(const Edge (&edges)[3], const int64_t (&Y)[3], ShareRows rows,
                   const EdgeWalk& from, ColumnSpan span, int64_t colFirst, int64_t colLast,
                   int64_t rowLast);
  // The first row of the share, from the one `rows` is at to rowLast, where a pixel of the
  // current triangle's box (columns colFirst to colLast) may pass the depth test, by its
  // depths' least value over the box against the depths stored in that row; past rowLast when
  // none may (the triangle is hidden). For LESS and LESSEQUAL with the SSE2 loops
  // (hiddenTest_); the depths are read as they are, so nothing is kept between draws.
  int64_t firstOpenRow(ShareRows rows, int64_t colFirst, int64_t colLast, int64_t rowLast) const;
  // Adds a run of covered pixels of the current triangle: shaded at once, or batched with the
  // triangle's other rows when it is in perspective. `fetchBelow`: the row below is the
  // triangle's and this rasteriser's.
  void addRow(int32_t x, int32_t y, uint32_t count, bool fetchBelow);
  // addRow() for the triangles whose rows are not all gathered (gathered_ false): uniform ones,
  // and those whose short rows shortPackedRow() takes.
  void otherRow(int32_t x, int32_t y, uint32_t count);
  // Depth-tests a run and, when a pixel passed, interpolates it and gathers it for the pixel
  // stage; the batching of the triangle's rows is decided (batchKnown_).
  void gatherRow(int32_t x, int32_t y, uint32_t count);
  // Interpolation of a run whose depths depthRow() made, into the arrays from index pos_.
  // The SSE2 loops write the values of the channels that are not flat; the flat ones' one
  // value (index 0) is stored once a triangle, by flatValues().
  template <bool kWide>
  void interpolate(int32_t x, int32_t y, uint32_t count);
  // The same made part of its caller (the gathered rows' loop).
  template <bool kWide>
  [[gnu::always_inline]] void interpolateHere(int32_t x, int32_t y, uint32_t count);
  void flatValues();
  // flat_ from flatBits_, which a triangle of short packed rows leaves until its first row
  // gathered.
  void flatBytes();
  // The depths and the depth test of a run alone, into zs_ and live_ from index pos_. Answers 0
  // when no pixel passed, else the index past the last one that did (`count` without a test).
  template <bool kWide>
  [[gnu::always_inline]] uint32_t depthRow(int32_t x, int32_t y, uint32_t count);
  // The colour of every pixel of the current triangle, all of whose channels are flat, from a
  // stage that gives such a triangle one colour: shaded as a span of one pixel, or taken from
  // the last triangle shaded so when its flat values were the same.
  uint32_t uniformColour();
  // A short row of a uniform triangle straight into a target that takes colours as they are
  // (MergeSetup::direct, no alpha test): each pixel's depth, its test, its depth write and its
  // colour word in one pass, the same arithmetic as the span loops and the merger.
  void shortUniformRow(int32_t x, int32_t y, uint32_t count);
  // A longer row of such a triangle, in groups of four with the SSE2 loops' comparisons; false
  // (nothing drawn) for a depth function they do not make.
  bool uniformRow(int32_t x, int32_t y, uint32_t count);
  template <bool kTest, class Pass>
  void uniformGroups(int32_t x, int32_t y, uint32_t count, Pass pass);
  // A short row of any other triangle whose colour the rasteriser packs itself (packDiffuse_)
  // into such a target, nothing gathered before it: its depths, their test, its colours and
  // their merge in one group of four lanes, without the arrays of a span. The same arithmetic
  // as depthRow(), interpolate() and the merger's direct loop.
  void shortPackedRow(int32_t x, int32_t y, uint32_t count);
  // Shades the rows gathered and merges them into the target.
  void flush();
  // For a triangle in perspective whose stage has a window (ChannelMap::window), with the
  // columns and rows of its box: where along each row its coordinates u = P / Q (P, Q = rhw
  // planar along the row, as interpolate() rounds them in floats) may lie inside each bound.
  // P / Q further beyond a bound than the rounding can move u leaves u beyond it too; that
  // distance comes from the box's largest values (each rounding at most 2^-24 of its result),
  // taken eight times, with 10^-6 more against the rounding of the doubles. The columns kept
  // along a row are then where a + b X has the bound's sign, one column more either side.
  // Nothing is cut where Q comes near 0 or a value is not finite.
  void cutWindow(int64_t colFirst, int64_t colLast, int64_t rowFirst, int64_t rowLast);
  // Narrows a row of such a triangle to the pixels whose coordinates may lie inside the window,
  // by an even number of pixels from its start so that pairs stay pairs; false when none may.
  bool narrowRow(int32_t& x, int32_t y, uint32_t& count) const;

  PixelStage* stage_ = nullptr;
  const MergeSetup* merge_ = nullptr;
  const DepthSetup* depth_ = nullptr;
  uint32_t cull_ = 0;
  ClipRect clip_{};
  RowShare share_{};
  ShareRows::Plan rowPlan_{};  // share_ with its divisors
  uint32_t channelCount_ = 0;
  uint64_t stepped_ = 0;
  uint64_t gradientChannels_ = 0;  // channels whose gradients a pixel stage reads
  bool wide_ = false;              // SSE2 loops (Simd.h)
  bool uniformStage_ = false;      // the stage's ChannelMap::uniformWhenFlat
  bool shortRows_ = false;         // the merge of the draw allows shortUniformRow()
  // The draw allows shortPackedRow() for the short rows of a triangle that is not uniform.
  bool shortPacked_ = false;
  bool steppedRows_ = false;  // the stage's ChannelMap::steppedRows
  // The stage's ChannelMap::packsDiffuse, with the SSE2 loops: interpolate() packs each row's
  // colours (at its index of colours_) from the diffuse channels, from channel packDiffuse_ on
  // (-1: the stage shades the rows).
  int32_t packDiffuse_ = -1;
  // The draw's depth test of a gathered row with the SSE2 loops, for the functions they
  // compare (null for the others).
  RowTest rowTest_ = nullptr;
  // Triangles are refused whole when firstOpenRow() finds none of their pixels can pass.
  bool hiddenTest_ = false;
  // The draw's uniform triangles' rows take shortUniformRow() and uniformRow() (uniformRows()).
  bool uniformRows_ = false;
  // Where addRow() fetches the row below from: the depths (null when the draw does not test
  // them) and the target, with their pitches (floats and bytes) and the target's pixel size.
  const float* fetchDepths_ = nullptr;
  size_t depthPitch_ = 0;
  const uint8_t* fetchTarget_ = nullptr;
  size_t targetPitch_ = 0;
  size_t targetBytes_ = 0;
  // The current triangle's rows all take gatherRow(): it is not uniform, and shortPackedRow()
  // does not take its short rows.
  bool gathered_ = false;
  // The merge leaves dead pixels as they are (it writes live ones alone): a gathered row may
  // end at its last live pair.
  bool trimRows_ = false;
  ChannelMap::Window window_{};  // the stage's, when rows may be narrowed to it (narrowRow)
  // The current triangle's bounds along its rows (cutWindow): kept where sign x (a + b X) >= 0
  // with a = r - t s from the row's values r (plane `plane`, whose row value narrowRow() keeps in
  // slot `slot` for both its cuts) and s (rhw). `kind`: which side of a + b X = 0 is kept (from the
  // root on, up to it), or, with b 0, whole rows by the sign of a.
  struct WindowCut {
    enum Kind : uint32_t { kFrom, kUpTo, kLevel };
    uint32_t plane, slot;
    Kind kind;
    double t, b, inverse, sign;
  };
  // narrowRow() takes the cuts in this order, and moves a cut that refuses a row to the front:
  // rows above or below the window are refused by the same cut one after another. The order
  // changes no answer (each cut narrows or refuses on its own).
  mutable WindowCut cuts_[4]{};
  uint32_t cutCount_ = 0;
  bool windowRefuses_ = false;  // a flat coordinate lies outside the window

  // The planes of the current triangle (plane()), in the order of a projected vertex's values
  // from its third on, made from its vertices in their canonical order and their positions
  // relative to the first (x0, y0); the SSE2 set-up makes two planes at a time with the same
  // double operations in the same order.
  struct Corners {
    const float *p0, *p1, *p2;
    double x0, y0, x1, y1, x2, y2, det;
  };
  // The depth and rhw planes and the flat channels, which decide uniform_ and gathered_: what
  // firstOpenRow() needs to refuse a triangle.
  void makeDepthPlanes(const Corners& k);
  // The rest, for a triangle that is drawn: the channels' planes (channelNeed_), the colour of
  // a uniform triangle, the batching and the flat channels' values.
  void makeChannelPlanes(const Corners& k);
  template <bool kWide, uint32_t kCount = 0>
  void planesFrom(const Corners& k);
  template <uint32_t kCount = 0>
  void channelPlanesFrom(const Corners& k);
  // The planes of values j and j + 1 of a vertex in the lanes of doubles.
  void pairPlanes(const Corners& k, uint32_t j);
  // The channels whose planes planesFrom() left to channelPlanesFrom() (bit c for channel c).
  uint64_t channelNeed_ = 0;
  static constexpr uint32_t kDepth = 0, kRhw = 1, kChannels = 2;
  Plane planes_[kChannels + kMaxChannels]{};
  bool perspective_ = false;
  float gradX_[kMaxChannels]{};
  float gradY_[kMaxChannels]{};
  // flat_[c]: bit c of flatBits_, for the pixel stage and the gathered rows; set out by
  // flatBytes() where short packed rows leave it.
  bool flat_[kMaxChannels]{};
  float flatValue_[kMaxChannels]{};
  uint64_t flatBits_ = 0;  // bit c set when channel c is flat
  // Bit c (c even) set when channel c or c + 1 of a pair is not flat (flatValues()).
  uint64_t varyingPairs_ = 0;
  // The current triangle's rows take `colour_` without calling the stage; `colourValues_` are
  // the flat values it was shaded from, while `colourKnown_` (reset by begin()).
  bool uniform_ = false;
  bool colourKnown_ = false;
  uint32_t colour_ = 0;
  float colourValues_[kMaxChannels]{};

  float zs_[kChunk]{};
  float ws_[kChunk]{};
  uint8_t live_[kChunk]{};
  float values_[kMaxChannels][kChunk]{};
  const float* channelPtr_[kMaxChannels]{};
  uint32_t colours_[kChunk]{};
  uint32_t scratch_[kChunk]{};
  // The rows gathered for the pixel stage, and where the next one goes in the arrays; whether
  // they may be narrowed to the stage's window (narrowRow), which takes the triangles batched
  // for their perspective or their flat coordinates when the stage has a window.
  bool batch_ = false;
  bool narrowed_ = false;
  // batch_ and narrowed_ hold for the current triangle (and its flat values are set out).
  bool batchKnown_ = false;
  // Decides batch_ and narrowed_ for the current triangle from its planes.
  void decideBatch();
  SpanRow rows_[kChunk / 2]{};
  uint32_t rowCount_ = 0;
  uint32_t pos_ = 0;
};

}  // namespace d3d9
