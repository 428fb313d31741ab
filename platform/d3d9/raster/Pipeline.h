#pragma once

// One draw call from fetched vertices to pixels: index assembly, the vertex stage, clipping,
// projection with the viewport, rasterisation, the pixel stage and the output merger. Owned by
// the device's queue of draws (DrawQueue.h), which has a few. The buffers a draw fills and the
// interpreters it runs shaders with are taken for each draw from what the queue's pipelines
// share, and given back once it is done.

#include "platform/d3d9/Surface.h"
#include "platform/d3d9/raster/Clipper.h"
#include "platform/d3d9/raster/FixedPixelStage.h"
#include "platform/d3d9/raster/FixedVertexStage.h"
#include "platform/d3d9/raster/Indices.h"
#include "platform/d3d9/raster/OutputMerger.h"
#include "platform/d3d9/raster/PreparedCache.h"
#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/d3d9/raster/Rasteriser.h"
#include "platform/d3d9/raster/SpinWait.h"
#include "platform/d3d9/shader/InterpreterBackend.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace d3d9 {

// Where a draw's vertices and indices come from, already bounds-checked by the device for
// buffer sources; user-memory sources are trusted for the range the call declares.
struct DrawSource {
  const uint8_t* vertices = nullptr;  // vertex 0 of the source
  uint64_t vertexLimit = 0;           // vertices available from `vertices` (0: unknown)
  uint32_t stride = 0;
  const uint8_t* indices = nullptr;  // null for a non-indexed draw
  uint64_t indexLimit = 0;           // indices available from `indices`
  bool indices32 = false;
  int64_t baseVertex = 0;  // added to every index (or the first vertex)
  uint32_t minIndex = 0;   // user-memory indexed draws: the declared vertex range
  uint32_t vertexCount = 0;
  bool declaredRange = false;
  // The vertices lie in the caller's memory, which is the caller's again once the draw call
  // returns: a draw handed to a queue shades them before the call returns, or takes a copy of
  // those it reads (indices, and the vertices of a small draw shaded later).
  bool callerMemory = false;
};

// What a draw does once its states, shaders and indices have been checked.
enum class DrawWork { Rasterise, CheckOnly };

class DrawQueue;

class Pipeline {
  struct Lane;
  struct Shared;

 public:
  // `shared`: what the queue's pipelines share (Shared).
  Pipeline(RasterWorkers& workers, Shared& shared) : workers_(workers), shared_(shared) {}

  // With CheckOnly the draw answers exactly as a rasterised one would (refused states, shaders
  // and index ranges alike) but runs no vertex or pixel stage and leaves the targets untouched.
  // With a queue, a draw shared among the raster threads may be handed to it and still run
  // when draw() returns (busy()); whatever it reads must then stay as it was until the queue
  // is finished. A draw not handed over finishes the queue before it touches the targets.
  HRESULT draw(const DeviceState& state, IDirect3DSurface9& target, IDirect3DSurface9* depth,
               D3DPRIMITIVETYPE type, uint32_t primitiveCount, const DrawSource& source,
               DrawWork work = DrawWork::Rasterise, DrawQueue* queue = nullptr);

  // The raster threads, also for the device's work on whole surfaces between draws.
  RasterWorkers& workers() { return workers_; }

  // True while items of a draw handed to the queue are unfinished.
  bool busy() const { return finishedItems_.load() != jobItems_; }

  // Rows in groups of kGroupRows, dealt out in turn to twice as many shares as threads, so that
  // a thread that finishes early takes another share: an even height keeps the two rows of the
  // pixel stages' 2 x 2 blocks together, and a small triangle falls in one or two groups and is
  // set up once or twice, where pairs of rows would have every thread set it up. The draws
  // handed over keep their order on every pixel by a mark per group (DrawQueue): an item waits
  // until the draw before it finished the groups of its rows. Groups of 8 would split a 320 x
  // 240 pass's rows evenly between two threads (15 groups of 16 go 8 and 7), but drew a frame
  // of large triangles at 1280 x 960 about 8 per cent slower on two (bench/render).
  static constexpr uint32_t kGroupRows = 16;

 private:
  friend class DrawQueue;
  // With `deferWidening`, a list of 16-bit indices is checked but not widened into order_: the
  // parts of a shared draw widen each their own triangles' indices (Job::narrow), and any other
  // path widens them all first (widenOrder). A draw checked only answers from the indices'
  // bounds and takes no buffers.
  HRESULT assemble(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const DrawSource& source,
                   bool deferWidening, DrawWork work = DrawWork::Rasterise);
  // Refuses a draw whose indices (their least and greatest, `bounds`) reach outside the declared
  // range or the source's vertices, or span more vertices than a draw shades.
  static HRESULT checkRange(IndexBounds bounds, const DrawSource& source);
  // The refusals of the stages' and the output merger's preparation, for a draw checked only
  // with the interpreter's stages: nothing is prepared.
  HRESULT checkStates(const DeviceState& state, D3DFORMAT target);
  // Widens the indices assembly left narrow for triangles first to end - 1 into order_.
  void widenOrder(const uint8_t* narrow, uint32_t first, uint32_t end);

  // The triangles one part of the draw gave after clipping and projection, in draw order, as
  // entries of three corners each, a corner being a vertex of `stride_` floats (Rasteriser.h).
  // An entry is the triangle's number in the draw, its corners the vertices projected once for
  // the whole draw (projected_, numbered by order_), or, with kClipped set, the number of a
  // triangle clipping made, whose corners are in `vertices` at the offsets of `clipped`. When
  // the rows are shared among threads, the shares' lists hold for each share the entries that
  // reach its rows, in draw order; the list of all entries is then the gathering thread's own
  // (ThreadLane:: entries), read by no other thread. Other threads read what an entry needs and no
  // more: the numbers of the vertices (written once a draw, by the caller) and their projection.
  // Each on cache lines of its own: the thread gathering a part stores into its vectors while
  // the shares read the part before it.
  struct alignas(64) Gathered {
    std::vector<uint32_t> entries;                 // when the part is drawn on one thread
    std::vector<std::array<uint32_t, 3>> clipped;  // per clipped triangle three offsets in floats
    std::vector<float> vertices;
    double area = 0;  // the pixels of their bounding boxes (only when it decides the sharing)
    // When the rows are shared: per share s, the entries that reach its rows, shareCounts[s] of
    // them from shareEntries[s * shareStride] on (one array written with plain stores).
    std::vector<uint32_t> shareEntries;
    std::vector<uint32_t> shareCounts;
    size_t shareStride = 0;
    std::vector<uint32_t>* list = nullptr;  // where gathering adds the entries
    // Of a draw in a batch drawn by bands, per entry the bands its rows reach (bit per band).
    std::vector<uint64_t> bands;
  };
  // What a raster thread draws with, whatever the draw: its rasteriser, a copy of the draw's
  // fixed vertex stage, a pixel stage shading through the draw's own preparation of the fixed
  // stages (fixedPixel_) with scratch of its own, and the list of the part it gathers. One per
  // lane of the pool (lane 0 the caller's), prepared for a draw as the thread starts an item of
  // it: nothing is made for a draw.
  struct ThreadLane {
    Rasteriser raster;
    FixedVertexStage vertex;
    SharedFixedStage pixel;
    std::vector<uint32_t> entries;
  };
  // A helper's stages for a draw with a shader, from an interpreter taken for the draw (null:
  // the fixed stages, from the helper's ThreadLane).
  struct Lane {
    std::unique_ptr<InterpreterBackend> interpreter;
    VertexStage* vertex = nullptr;
    PixelStage* pixel = nullptr;
  };
  // What a draw fills, sized by the draw, in two sets apart from the pipeline: those sized by its
  // triangles and those sized by its vertices. A pipeline takes a set of each for a draw and
  // gives them back once the draw is done (giveBack), so that the memory follows the draws in
  // flight and not the largest draw each pipeline ever drew. A set's `size` is the most
  // triangles or vertices of the draws it serves (setSizeAt): a draw takes a spare set of its
  // size (or of one of the next two) or has one made, sized at once, so that once a scene's
  // draws have found a set for every size they have in flight at once, no draw grows one (but
  // for the vertices' copies and projections, whose widths vary).
  struct TriangleBuffers {
    std::vector<uint32_t> numbers, order;
    std::vector<Gathered> gathered;
    std::unique_ptr<LineMark[]> done;
    uint32_t doneSize = 0;
    std::vector<uint8_t> indexCopy;
    uint32_t size = 0;
  };
  struct VertexBuffers {
    std::vector<float> clipSpace;
    std::vector<uint8_t> codes;
    std::vector<float> projected;
    std::vector<uint8_t> projectedOk;
    std::vector<SnappedPoint> snapped;
    std::vector<uint8_t> vertexCopy;
    uint32_t size = 0;
  };
  // What the vertex stage of an interpreter was last prepared from: a draw with the same program,
  // vertex format, SIMD level and constants finds the stage prepared, and its preparation (mostly
  // a copy of the constants, 4 KB for a program that indexes them, into memory the raster threads
  // read last) is left out. `program` null: nothing is known. What the stage was limited to
  // write since (VertexStage::writeOnly, by outputsRead of the channels; kUnlimited: not yet) and
  // whether it is pretransformed are kept too: a draw that finds the stage prepared reads none of
  // its lines, which the raster thread that ran it last holds.
  static constexpr uint64_t kUnlimited = UINT64_MAX;
  struct VertexPrepared {
    const void* program = nullptr;
    DWORD fvf = 0;
    SimdLevel simd = SimdLevel::Scalar;
    bool pretransformed = false;
    uint64_t constants = 0;  // the stamp of the constants (Shared::constantsStamp)
    VertexStage* stage = nullptr;
    uint64_t writes = kUnlimited;
  };
  // What the pipelines of one queue share: the threads' lanes (made on the caller's thread for
  // every lane of a draw before the draw's items run: makeThreadLanes), the sets of buffers and
  // the interpreters not in use (a draw takes them, giveBack returns them), and the count of their
  // draws, which numbers each draw (Job::serial) apart from every other draw of theirs: the
  // marks of done_ move with the buffers from pipeline to pipeline, and a number a draw on
  // another pipeline left in them must not be taken for this draw's.
  struct Shared {
    // The spare sets by the number of their size (setSizeAt: sizes up to 2^32).
    static constexpr size_t kSetSizes = 57;
    std::array<std::vector<TriangleBuffers>, kSetSizes> spareTriangles;
    std::array<std::vector<VertexBuffers>, kSetSizes> spareVertices;
    std::array<std::unique_ptr<ThreadLane>, kMaxRasterThreads> threadLanes;
    // An interpreter prepares its stages faster, and allocates nothing, for the shaders it ran
    // last: each spare one with the shaders of its last draw, and what its vertex stage was
    // prepared from when it was the draw's own.
    struct SpareInterpreter {
      std::unique_ptr<InterpreterBackend> interpreter;
      const void* vertexShader;
      const void* pixelShader;
      bool pixelStage;  // it made its pixel stage
      VertexPrepared vertex;
    };
    std::vector<SpareInterpreter> spareInterpreters;
    // Spares from which on a draw whose shaders no spare ran takes one bound to others instead
    // of having one made (takeInterpreter): the storm's draws keep about 160 spare between
    // them with a new one made each time, and a scene of many shaders stops there.
    static constexpr size_t kSpareInterpreters = 256;
    uint64_t draws = 0;
    // The last few tables of vertex constants the draws had, each with a stamp of its own: a
    // draw's constants are known by the stamp of the table they equal, so that the preparations
    // of two draws are compared by their stamps (VertexPrepared) rather than by their values. The
    // tables are compared in the order of their last use (mostly the last draw's matches), and a
    // new table takes the place of the one used longest ago.
    struct ConstantTable {
      uint64_t stamp = 0;  // 0: empty
      uint64_t used = 0;
      std::vector<float> values;
    };
    static constexpr size_t kConstantTables = 8;
    std::array<ConstantTable, kConstantTables> constantTables;
    uint32_t lastTable = 0;
    uint64_t stamps = 0, uses = 0;
    // The stamp of the vertex constants of `state` (its vertexConstantsSet registers); the last
    // one found when the device changed none of them since (DeviceState::vertexConstantsChanges),
    // without comparing them.
    uint64_t constantsStamp(const DeviceState& state);
    // The stamp of the `count` registers at `values`.
    uint64_t constantsStamp(const float* values, uint32_t count);
    const DeviceState* stampedState = nullptr;
    uint64_t stampedChanges = 0, stamped = 0;
    // The fixed pixel stages and the merges the draws prepared, each shared by the draws of the
    // same states until it is made again for others (PreparedCache), and the words that describe
    // the states of the draw being prepared. The storm's small draws go through a few of each in
    // turn (their blends alternate), which each draw took a copy of before.
    PreparedCache<FixedPixelStage> fixedStages;
    PreparedCache<MergeSetup> merges;
    std::vector<uint64_t> key;
    // Makes the lanes below `count` that are missing.
    void makeThreadLanes(uint32_t count) {
      for (uint32_t lane = 0; lane < count && lane < kMaxRasterThreads; ++lane) {
        if (!threadLanes[lane]) threadLanes[lane] = std::make_unique<ThreadLane>();
      }
    }
  };

  // Clips and projects triangle `t` of the draw into `out`.
  void drawTriangle(uint32_t t, Gathered& out) const;
  // Shades the vertices of `batch` a block at a time on this thread and classifies them.
  void shadeInBlocks(VertexStage* stage, const VertexBatch& batch);
  // Of the shaded vertices first to first + count - 1 (`shaded`, one after the other): the clip
  // planes they fail, into codes_, their position and channels, into clipSpace_, and the
  // projections of those that need no clipping.
  // classify also sets the block's flag in blockProjected_ (`first` begins a block);
  // classifyVertices does the rest.
  void classify(uint32_t first, uint32_t count, const ShadedVertex* shaded);
  void classifyVertices(uint32_t first, uint32_t count, const ShadedVertex* shaded);
  // classify for vertices of clip space with SSE2, four at a time, with the same arithmetic;
  // answers how many it took (a multiple of four), the rest being left to classify's loops.
  uint32_t classifyFours(uint32_t first, uint32_t count, const ShadedVertex* shaded);
  void gather(const ShadedVertex& v, float* out) const;
  // Projects a clip-space vertex of `width` floats (`in`) onto the viewport into `out`, which may
  // be `in`: x, y, z, 1/w and the channels times 1/w, all linear on screen.
  void project(const float* in, float* out, uint32_t width) const;
  static constexpr uint32_t kClipped = 0x80000000u;
  // Adds the entry of a triangle of projected vertices (`corners`) to the part's list.
  void addTriangle(const float* const (&corners)[3], uint32_t entry, Gathered& out) const;
  // The corners of a part's entry.
  void corners(const Gathered& part, uint32_t entry, const float* (&out)[3]) const {
    if (entry & kClipped) {
      const uint32_t* c = part.clipped[entry & ~kClipped].data();
      const float* base = part.vertices.data();
      out[0] = base + c[0];
      out[1] = base + c[1];
      out[2] = base + c[2];
    } else {
      const uint32_t* v = order_.data() + 3 * size_t(entry);
      const float* base = projected_.data();
      const size_t stride = stride_;
      out[0] = base + v[0] * stride;
      out[1] = base + v[1] * stride;
      out[2] = base + v[2] * stride;
    }
  }
  // Draws the triangle of a part's entry with `raster`; one of vertices projected once is set
  // up from their positions snapped once.
  void drawGathered(Rasteriser& raster, const Gathered& part, uint32_t entry) const {
    if (entry & kClipped) {
      const float* c[3];
      corners(part, entry, c);
      raster.triangle(c[0], c[1], c[2]);
      return;
    }
    const uint32_t* v = order_.data() + 3 * size_t(entry);
    const float* base = projected_.data();
    const size_t stride = stride_;
    const SnappedPoint* snapped = snapped_.data();
    raster.triangle(base + v[0] * stride, base + v[1] * stride, base + v[2] * stride, snapped[v[0]],
                    snapped[v[1]], snapped[v[2]]);
  }
  // Draws every entry of every part with `raster`, in draw order.
  void drawParts(Rasteriser& raster) const;
  // Emits triangle `t` of the draw, of vertices projected once each (projected_).
  void emitProjected(uint32_t t, Gathered& out) const;
  void emit(ClipVertex* polygon, uint32_t count, bool screenSpace, Gathered& out) const;
  // Writes the triangles' vertex numbers of a strip or a fan into order_.
  void assembleStripOrFan(D3DPRIMITIVETYPE type, uint32_t count, uint32_t low);
  // The steps of a draw after assembly: shading the vertices, gathering the triangles (clipped
  // and projected) and rasterising them, shared among the raster threads when the draw is
  // large enough for it to pay.
  void shadeAndDraw(const DeviceState& state, const VertexLayout& layout, VertexStage* vertexStage,
                    PixelStage* pixelStage, ShaderBackend* backend, const VertexBatch& batch,
                    const ClipRect& clip, DrawQueue* queue);
  void shadeVertices(const DeviceState& state, const VertexLayout& layout, VertexStage* stage,
                     ShaderBackend* backend, const VertexBatch& batch);
  // Shades block `item` of the vertices on lane `lane` and classifies them.
  void shadeBlock(uint32_t item, uint32_t lane, VertexStage* stage, const VertexBatch& batch);
  // Clips and projects part `part` of the triangles into gathered_[part] on lane `lane`; with
  // shares > 1 lists which of them reach the rows of each share instead of keeping them all.
  // `projected`: every vertex the part's triangles read needs no clipping (blocksProjected).
  void gatherPart(uint32_t part, uint32_t shares, uint32_t lane = 0, bool projected = false);
  // Whether every vertex of the blocks `first` to `last` was projected once (projectedOk_).
  bool blocksProjected(uint32_t first, uint32_t last) const;
  // Lists which of the part's entries `all` reach the rows of each share, from the rows of
  // their snapped positions: a draw on one thread never needs them.
  void listShares(Gathered& part, const std::vector<uint32_t>& all, uint32_t shares) const;
  // A small draw, shaded and gathered on the caller's thread, handed to the queue's current
  // batch (DrawQueue::addToBatch); false when it cannot be.
  bool handToBatch(const DeviceState& state, PixelStage* pixelStage, ShaderBackend* backend,
                   const ClipRect& clip, uint32_t cull, DrawQueue& queue);
  // A small draw through the fixed pixel stage handed to the queue's current batch before its
  // vertices are shaded: a thread of the queue prepares it (prepareForBands) while the caller
  // goes on with the next draws. False when it cannot be handed over; nothing is then shaded.
  bool deferToBatch(const DeviceState& state, const VertexLayout& layout, VertexStage* vertexStage,
                    ShaderBackend* backend, const VertexBatch& batch, const ClipRect& clip,
                    uint32_t cull, DrawQueue& queue);
  // Shades the vertices of a draw deferred to a batch, gathers its triangles and marks the
  // bands they reach (markBands), on whichever thread runs the draw's preparation item; then
  // stores the draw's serial in prepared_. The bands of its batch wait for that.
  void prepareForBands(uint32_t bandRows, uint32_t bands);
  // True once the draw in the pipeline's batch is prepared for its bands.
  bool prepared() const { return prepared_.load() == job_.serial; }
  // Draws every triangle of a batched draw with the pipeline's own stages and `raster`, on
  // whichever thread draws the batch (one at a time; the caller leaves a busy pipeline alone).
  void drawWhole(Rasteriser& raster);
  // True when the draw's pixel stage is the pipeline's fixed one, which drawBand shares.
  bool sharesPixelStage() const { return job_.pixelStage == &fixedPixel_; }
  // Lists for each entry of a batched draw the bands its rows reach, the rows being dealt out
  // in runs of `bandRows` (a power of two) to `bands` bands (at most 64) in turn from row 0.
  void markBands(uint32_t bandRows, uint32_t bands);
  // What the last markBands found: the triangles with a row on the target, and their rows.
  uint32_t markedTriangles_ = 0;
  uint64_t markedRows_ = 0;
  // Draws the rows of band `share.mine` (of markBands) of a batched draw with `raster`, shading
  // through `stage` with the pipeline's fixed pixel stage (sharesPixelStage); a triangle that
  // does not reach the band is not set up. Several threads draw bands of one draw at once: it
  // only reads the pipeline.
  void drawBand(Rasteriser& raster, SharedFixedStage& stage, const RowShare& share) const;
  // Prepares the helpers' stages for `threads` threads; answers the count that can work (1 or
  // `threads`).
  uint32_t prepareVertexLanes(const DeviceState& state, const VertexLayout& layout,
                              ShaderBackend* backend, uint32_t threads);
  uint32_t preparePixelLanes(const DeviceState& state, ShaderBackend* backend, uint32_t threads);
  // Waits until entry `item` of done_ holds `serial`.
  void waitFor(uint32_t item, uint64_t serial) const;
  // Item `item` of the draw's job (job_): a block of vertices, a part of the triangles or a
  // share of the rows, on lane `lane`.
  void runItem(uint32_t item, uint32_t lane);
  // Grows the helpers' lanes to `count` - 1 and makes the threads' lanes they need; false when a
  // bound shader's stage comes from a back end other than the interpreter, which prepares one
  // stage at a time.
  bool makeLanes(const DeviceState& state, ShaderBackend* backend, uint32_t count);

  // Takes the spare sets of buffers for a draw of `triangles` (before assembly) and of `vertices`
  // (the range its indices span), unless it holds them.
  void takeTriangleBuffers(uint32_t triangles);
  void takeVertexBuffers(uint32_t vertices);
  // The bytes vertexCopy_ grows to for a copy of `bytes`, of vertices `stride` bytes apart.
  size_t copySize(size_t bytes, uint32_t stride) const;
  // Exchanges the pipeline's buffers with a set's.
  void swapBuffers(TriangleBuffers& b);
  void swapBuffers(VertexBuffers& b);
  // Gives back what the draw took (its buffers and interpreters) once it is done, or was never
  // handed over.
  void giveBack();
  // A spare interpreter, one that ran the draw's shaders (shaders_) last when there is one, or
  // a new one when every one is taken; with `vertex`, what its vertex stage was prepared from
  // (VertexPrepared) goes there.
  std::unique_ptr<InterpreterBackend> takeInterpreter(VertexPrepared* vertex = nullptr);
  // Points fixedPixel_ at the fixed pixel stage prepared for `state` (fixedEntry_), found among
  // those the draws prepared or prepared anew.
  HRESULT takeFixedPixelStage(const DeviceState& state);
  // Points merge_ at the output merger's set-up for `state` and `target` (mergeEntry_), likewise.
  HRESULT takeMerge(const DeviceState& state, PixelStore& target);
  // The draw's vertex stage from the pipeline's interpreter (interpreter_), prepared for `state`
  // unless vertexPrepared_ says it already is.
  HRESULT interpreterVertexStage(const DeviceState& state, const VertexLayout& layout,
                                 VertexStage*& stage);

  // The draw's fixed stages, which the threads' lanes copy or shade through.
  FixedVertexStage fixedVertex_;
  // Runs bound shaders unless a back end was installed with setShaderBackend: taken for a draw
  // with a shader (takeInterpreter), about 110 KB that most draws do without.
  std::unique_ptr<InterpreterBackend> interpreter_;
  const void* shaders_[2] = {};    // the draw's vertex and pixel shaders
  VertexPrepared vertexPrepared_;  // of interpreter_
  // The draw's fixed pixel stage: the pipeline's scratch, shading through the stage prepared for
  // the draw's states that the pipeline holds in shared_.fixedStages (fixedEntry_; the threads'
  // lanes shade through it too), and likewise the merge's set-up (mergeEntry_). Neither changes
  // while the pipeline holds it: a draw stores two numbers where it prepared copies of its own.
  SharedFixedStage fixedPixel_;
  uint32_t fixedEntry_ = PreparedCache<FixedPixelStage>::kNone;
  uint32_t mergeEntry_ = PreparedCache<MergeSetup>::kNone;
  // What every thread reads while the items of a draw run begins on a cache line of its own.
  alignas(64) const MergeSetup* merge_ = nullptr;
  DepthSetup depth_;
  ChannelMap channels_;
  // What gather copies of a shaded vertex after the position: floats of ShadedVertex from
  // `from` on to channel `to` on, found once a draw from channels_.
  struct ChannelCopy {
    uint8_t from, to, count;
  };
  ChannelCopy copies_[11]{};
  uint32_t copyCount_ = 0;
  bool pretransformed_ = false;
  D3DVIEWPORT9 viewport_{};
  ClipPlane planes_[7]{};
  uint32_t planeCount_ = 0;
  // The sizes of the sets the draw's buffers below came from (TriangleBuffers, VertexBuffers; 0:
  // none taken).
  uint32_t triangleSet_ = 0, vertexSet_ = 0;
  std::vector<uint32_t> numbers_;  // indices as fetched (without the base vertex)
  // Vertex numbers of the triangles, three by three, from firstVertex_ on; triangles_ of them
  // belong to this draw.
  std::vector<uint32_t> order_;
  uint32_t triangles_ = 0;
  // Per shaded vertex, its position and channels as gather copies them (stride_ floats), read
  // when a triangle is clipped. The whole shaded vertices stay in their thread's block.
  std::vector<float> clipSpace_;
  std::vector<uint8_t> codes_;  // per shaded vertex, the clip planes it fails (bit per plane)
  // Per shaded vertex inside every clip plane, its projection (stride_ floats) when finite and
  // within the screen limits, and whether it is (1) or not (0, also for the others): a triangle
  // of three such vertices needs no clipping and takes them as they are.
  std::vector<float> projected_;
  std::vector<uint8_t> projectedOk_;
  // Per vertex projected once, its snapped position: the triangles are listed for the shares of
  // rows and set up from them, without snapping a vertex again for each of its triangles.
  std::vector<SnappedPoint> snapped_;
  // Per block of the vertex stage (kVerticesPerItem vertices), 1 when each of its vertices was
  // projected once, written by classify: a part reading only such blocks lists every triangle
  // without looking at its vertices.
  std::vector<uint8_t> blockProjected_;
  uint32_t firstVertex_ = 0;
  uint32_t shadedCount_ = 0;
  uint32_t threads_ = 1;      // the raster threads of this draw
  bool measureArea_ = false;  // gathering adds up the triangles' area (Gathered::area)
  SimdLevel simd_ = SimdLevel::Scalar;
  std::vector<Gathered> gathered_;  // one per part of the triangles, in draw order
  uint32_t parts_ = 0;
  uint64_t bandsReached_ = 0;  // the bands of markBands any entry reaches
  // In a draw shared in one job, per block of vertices and then per part of the triangles, the
  // draw's number (Job::serial) once it is done: later items wait for what they read.
  std::unique_ptr<LineMark[]> done_;
  uint32_t doneSize_ = 0;
  uint32_t stride_ = 0;
  std::vector<Lane> lanes_;  // the helpers' (lane 1 on)
  RasterWorkers& workers_;
  Shared& shared_;
  VertexLayout layout_;  // the draw's vertex layout, which job_.batch points to
  // The format layout_ was made for, once it was: a pipeline's draws mostly share one, and the
  // layout is not worked out again for each.
  bool layoutMade_ = false;
  DWORD layoutFvf_ = 0;
  std::vector<uint8_t> vertexCopy_;  // the vertices of a draw from the caller's memory
  // A triangle list's 16-bit indices not yet widened into order_ (in the index buffer, or for
  // the caller's memory in indexCopy_), numbering vertices from narrowBase_; null when order_
  // holds every triangle.
  const uint8_t* narrow_ = nullptr;
  uint32_t narrowBase_ = 0;
  std::vector<uint8_t> indexCopy_;
  bool callerMemory_ = false;  // the draw's vertices lie in the caller's memory

  // What the items of a draw shared among the threads read, kept for as long as they run.
  struct Job {
    VertexStage* vertexStage = nullptr;
    PixelStage* pixelStage = nullptr;
    VertexBatch batch{};
    ClipRect clip{};
    uint32_t cull = 0;
    uint32_t vertexItems = 0;
    uint32_t gatherItems = 0;
    uint32_t shares = 0;
    uint64_t serial = 0;  // the draw's number (Shared::draws)
    // The 16-bit indices each part widens into order_ for its own triangles first (narrow_).
    const uint8_t* narrow = nullptr;
    // Draws handed to the queue keep the order of the rows: a share begins once the mark of
    // each of its groups of rows (rows[g], of `groups`) holds `after` (the draw before it
    // finished those rows) and stores `order` in them when it is done.
    LineMark* rows = nullptr;
    uint64_t after = 0;
    uint64_t order = 0;
    uint32_t groups = 0;
  } job_;
  // Of a draw handed to the queue: its items and how many are finished (counted by every item,
  // on a line of its own apart from the job the items read).
  uint32_t jobItems_ = 0;
  WaitWord<uint32_t> finishedItems_;
  // Of a draw in a batch: its serial (Job::serial) once its triangles are gathered and their
  // bands marked, on the caller's thread or by its preparation item.
  WaitWord<uint64_t> prepared_;
};

}  // namespace d3d9
