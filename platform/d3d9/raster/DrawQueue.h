#pragma once

// The draws of a device that run on the raster threads while the caller goes on: a draw shared
// among the threads is handed to an open job of the worker pool (WorkerPool::open) and draw()
// returns before its pixels are written, so that the vertices and triangles of the next draws
// are shaded and gathered while the rows of the earlier ones are drawn. A few pipelines take
// the draws in turn, each keeping what its draw reads (stages, shaded vertices, gathered
// triangles) until it is done, and holding a reference to every resource the draw uses.
//
// A draw's job has three stages: its vertex blocks, its parts of the triangles, its row shares
// (Pipeline.h). The items of a later stage wait for those of the earlier one, so each stage is
// handed to the threads one draw later than the one before it: with draw N come the vertex
// blocks of N, the parts of N - 1 and the row shares of N - 2, in that order. The items the
// threads take are then mostly ready to run instead of waiting for the work of the items just
// before them, and a draw from the caller's memory, which waits for its blocks before its call
// returns, finds them first.
//
// A draw too small to pay for a job of its own (a few quads, thousands a frame) joins a batch.
// One through the fixed pixel stage is handed over before its vertices are shaded: an item of
// its own shades them, gathers its triangles and marks the bands they reach, on whichever thread
// takes it, while the caller prepares the next draws (the caller's thread would otherwise do
// all of that for every draw, and the threads wait for it). Others are shaded and gathered on
// the caller's thread. A batch of up to 32 such draws is handed to the threads as one item per
// band of rows, after the preparation items of its draws: the screen's groups of rows in a few
// bands, each drawing the triangles of the batch's draws with a row in it, in their order, through
// the draw's own preparation (its pixel stage is only read, each thread shading with scratch of its
// own): nothing of the draw is prepared again for another thread, and a triangle is set up only
// by the bands it reaches (most, a few rows high, lie in one). A batch with a draw whose pixel
// stage cannot be shared so (a pixel shader's) is one item that draws every draw whole with its
// pipeline's stages. One thread at a time draws a band, batch after batch (a thread whose item
// finds another drawing its band takes the next item instead of waiting), so a thread seldom
// waits for the rows of the batch before; a band is drawn once its draws are prepared. The caller
// wakes a helper asleep for each batch and each draw prepared by an item unless a helper is
// looking for items (that one wakes the next when it leaves some); helpers look for items long
// enough to find the next awake. A caller that waits for a pipeline to come free runs items
// meanwhile: on more than two threads only those its draw waits for, and later ones only while
// no helper is looking for items, so that it does not take up a band's walk that helpers would
// take and that would hold it after the pipeline came free.
//
// Every pixel still sees the draws in their order: each group of rows has a mark, the order
// number of the last draw or batch that finished those rows, and an item begins only once the
// draw before it finished every group of its rows (each draw's items together cover every
// group), and a draw not handed over (one drawn on one thread, from the caller's memory, or
// sampling its own target) first finishes the queue. Whatever reads or changes what a draw
// still running uses finishes the queue first (`finish`): the device does so before it reads or
// writes pixels, locks a buffer, changes its targets, resets or goes.

#include "platform/d3d9/raster/Pipeline.h"
#include "platform/d3d9/raster/SpinWait.h"

#include <array>

namespace d3d9 {

class DrawQueue {
 public:
  DrawQueue();
  ~DrawQueue();
  DrawQueue(const DrawQueue&) = delete;
  DrawQueue& operator=(const DrawQueue&) = delete;

  // Pipeline::draw on the next pipeline; with `handOver` false the draw runs to its end before
  // this returns (the draws before it too).
  HRESULT draw(const DeviceState& state, IDirect3DSurface9& target, IDirect3DSurface9* depth,
               D3DPRIMITIVETYPE type, uint32_t primitiveCount, const DrawSource& source,
               DrawWork work, bool handOver);
  // Waits until every draw handed over is done (running items on the caller's thread meanwhile)
  // and releases what they held.
  void finish();
  // Hands every draw still held back (the batch being filled, the later stages of the last
  // draws) to the threads, without waiting for them.
  void flush();
  // True while draws handed over may still be running.
  bool pending() const { return open_; }
  // True while draws made wait for a later call to reach the threads: the batch being filled, or
  // later stages of the last draws.
  bool holdsBack() const { return fillingCount_ > 0 || stagedCount_ > 0; }

  RasterWorkers& workers() { return workers_; }

  // Called by a pipeline for its draw's job of `items` items on `threads` threads: false when
  // the job cannot be handed over (the pool is taken), and the pipeline runs it itself.
  bool submit(Pipeline& pipeline, uint32_t threads, uint32_t items);
  // Called by a pipeline for a small draw (Pipeline::handToBatch, deferToBatch): adds it to the
  // current batch; false when it cannot be handed over, and the pipeline draws it. A draw
  // prepared Later is shaded and gathered by an item of its own (Pipeline::prepareForBands),
  // handed to the threads at once; the bands of its batch wait for it.
  enum class Prepared { Now, Later };
  bool addToBatch(Pipeline& pipeline, uint32_t threads, Prepared prepared);

 private:
  // Three draws are in their stages at once, and one more is being prepared; a batch holds up
  // to kBatch, and the pipelines of the batches handed over before stay busy while they run.
  // On more than two threads the draws take eight batches' worth in turn, and the caller goes
  // on with the next draws while the helpers draw a third of a storm frame's batches: with four
  // it waited for the oldest batch's bands for about two fifths of its time, drawing bands
  // meanwhile, and on many processors the helpers had only the bands of four batches to share.
  // On two threads, where the caller draws about half the rows itself, they take four batches'
  // worth: eight drew the heavy scenes about a tenth slower there (each draw's preparation
  // finding less of the pipelines in the caller's caches).
  static constexpr uint32_t kBatch = 32;
  static constexpr uint32_t kPipelines = 8 * kBatch;
  static constexpr uint32_t kStages = 3;
  // From this many threads on, the draws take every pipeline in turn, and the caller waiting
  // for a pipeline leaves the items handed over after its draw to the helpers while one is
  // looking for items (draw). With two the caller draws about half the rows: it takes any item.
  static constexpr uint32_t kLeaveToHelpersFrom = 3;

  // The references a draw handed over holds on what it reads and writes.
  struct Held {
    // The target, the depth surface, the stream, the indices, the two shaders and the textures:
    // in place, as the draws in flight come and go by the thousand.
    std::array<IUnknown*, 6 + kSamplerCount> objects{};
    uint32_t count = 0;
    void release();
  };
  void hold(uint32_t slot, const DeviceState& state, IDirect3DSurface9& target,
            IDirect3DSurface9* depth);
  // Item `item` of the open job: the pipeline whose range holds it runs it.
  static void runItem(void* self, uint32_t item, uint32_t lane);
  // Per lane, where runItem found the lane's last item: the pipeline and the batch record. Only
  // a hint; each on a line of its own, written by its lane alone.
  struct alignas(64) Hint {
    uint32_t slot = 0;
    uint32_t batch = 0;
    // The batched triangles the lane's preparations found in the open job, and their rows.
    uint32_t triangles = 0;
    uint64_t rows = 0;
    void count(const Pipeline& p) {
      triangles += p.markedTriangles_;
      rows += p.markedRows_;
    }
  };
  std::array<Hint, kMaxRasterThreads> hints_{};
  // Hands the next stage of every draw in stages to the threads, the newest draw's first.
  void advance();
  // Opens the job for `threads` threads and `shares` shares; false when it cannot be.
  bool openJob(uint32_t threads, uint32_t shares);
  // The order of the rows for the next draw or batch handed over: the marks its items wait for
  // and store, the order number they wait for and its own.
  struct RowOrder {
    LineMark* rows;
    uint64_t after;
    uint64_t order;
  };
  RowOrder nextOrder();
  // Hands the current batch to the threads (after every stage of the draws before it).
  void flushBatch();

  RasterWorkers workers_;
  // What the pipelines share (Pipeline::Shared): the threads' lanes, made once for each lane,
  // and what a draw takes and gives back once it is done, sets of buffers and interpreters, made
  // only when no spare one fits, so that after a scene's first frames its draws find what they
  // need among what its earlier draws gave back.
  Pipeline::Shared shared_;
  std::array<std::unique_ptr<Pipeline>, kPipelines> pipelines_;  // made with the queue
  // Has pipeline `slot` give back what it took, its draw being done.
  void takeBack(uint32_t slot);
  // Takes back what the pipelines whose handed-over draws are done took, oldest first, up to
  // the first still running.
  void takeBackDone();
  // The pipelines whose draws were handed over and have not given back what they took, oldest
  // first: a list linked through lentNext_ and lentPrev_ (kNoSlot ends it).
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  std::array<uint32_t, kPipelines> lentNext_{}, lentPrev_{};
  std::array<bool, kPipelines> lentListed_{};
  uint32_t lentFirst_ = kNoSlot, lentLast_ = kNoSlot;
  std::array<Held, kPipelines> held_;
  // Per pipeline whose draw is handed over: the end of the items it waits for, its own and all
  // before them (UINT32_MAX while some of its own are held back), and the batches handed over
  // up to it (its own, or those before a draw of its own job).
  std::array<uint32_t, kPipelines> neededItems_{};
  std::array<uint64_t, kPipelines> neededBatches_{};
  // The batches the caller's walk of a band takes up beyond those whose item of the band began
  // (walk): all while it finishes the queue, those of the draw it waits for while it waits for a
  // pipeline.
  uint64_t callerBatches_ = UINT64_MAX;
  // Per pipeline and stage, the items of the open job the stage has: the first in the upper 32
  // bits, the count in the lower.
  std::array<std::array<std::atomic<uint64_t>, kStages>, kPipelines> ranges_{};
  // Per pipeline, the item preparing its draw for a batch's bands (Prepared::Later), as above.
  std::array<std::atomic<uint64_t>, kPipelines> preparing_{};
  // Draws whose stages are not all handed over, oldest first: the pipeline, the next stage.
  struct Staged {
    uint32_t slot;
    uint32_t stage;
  };
  std::array<Staged, kPipelines> staged_{};
  uint32_t stagedCount_ = 0;
  uint32_t next_ = 0;  // the pipeline of the next draw
  bool open_ = false;
  uint32_t threads_ = 0;    // of the open job
  uint32_t shares_ = 0;     // row shares of every draw of the open job
  uint32_t nextItem_ = 0;   // number of the open job's next item
  uint64_t lastOrder_ = 0;  // the order number of the last draw handed over
  // The groups of rows (Pipeline::kGroupRows) of the open job's target, and of the draw being
  // handed over (a draw on another target finishes the job first).
  uint32_t groups_ = 0;
  uint32_t drawGroups_ = 0;
  // Per group of rows, the order number of the last draw or batch that finished its rows.
  std::unique_ptr<LineMark[]> rows_;
  uint32_t rowsSize_ = 0;
  // The bands of a batch: rows in runs of bandGroups_ groups, dealt out in turn to `bands_`
  // bands. A bullet's triangles, a few rows high, mostly lie in one run, and the rows of a
  // crowded part of the screen spread over every band. A triangle that reaches two runs is set
  // up by both bands: on two threads (four bands) runs of 64 rows (kWideRuns), 15 of them on a
  // target of 960 rows, set up half as many twice as runs of 32; on more threads, with more
  // bands to deal the runs to, and on targets of fewer than 768 rows (three wide runs a band),
  // runs of 32 rows (kNarrowRuns) keep a band's rows near the mean's.
  static constexpr uint32_t kNarrowRuns = 2, kWideRuns = 4;
  uint32_t bandGroups_ = kNarrowRuns;
  // Per height of target (in groups of rows), whether the last job on one had small batched
  // triangles: of a mean height of a group of rows or less. Only jobs on such targets take wide
  // runs: of larger triangles (the crowd's walkers) the rows are most of the work, and narrow
  // runs spread them over the bands more evenly.
  struct Heights {
    uint32_t groups = 0;
    bool small = false;
  };
  std::array<Heights, 4> heights_{};
  uint32_t nextHeight_ = 0;
  // Whether the last job on a target of `groups` groups of rows had small triangles.
  bool smallTriangles(uint32_t groups) const;
  // Keeps what the lanes counted in the open job for its height of target.
  void keepHeights();
  uint32_t bands_ = 0;
  // The rows of a run of the open job's bands.
  uint32_t bandRows() const { return bandGroups_ * Pipeline::kGroupRows; }

  // The draws of a batch (their pipelines) and the order of its rows. A batch handed over is
  // done once `finished` is 1; its record is then free for another.
  struct Batch {
    std::array<uint32_t, kBatch> slots{};
    uint32_t count = 0;
    uint32_t items = 0;  // its items in the job: one per band, or one drawing it whole
    uint32_t parts = 0;  // what `done` counts to: its bands, and its items once they ran
    bool whole = false;  // a draw's pixel stage cannot be shared among bands
    uint64_t index = 0;  // its number in the open job
    RowOrder order{};
    std::atomic<uint64_t> range{0};  // its items: the first in the upper 32 bits, the count
    std::atomic<uint32_t> done{0};
    std::atomic<bool> prepared{false};  // every draw found prepared (Pipeline::prepared)
    WaitWord<uint32_t> finished;        // 1 once every part is done and its pipelines are told
  };
  static constexpr uint32_t kBatches = kPipelines;
  std::array<Batch, kBatches> batches_;
  // Batches handed over in the open job; batch k has record k % kBatches.
  std::atomic<uint64_t> flushed_{0};
  // One thread at a time draws a band of the batches, batch after batch: a thread whose item
  // finds another drawing that band leaves the batch to it and takes the next item instead of
  // waiting. A batch drawn whole is drawn by its own item, and the walkers of the bands pass it
  // (each counts one of its parts, so that its record is not taken for another batch while a
  // walker may still read it).
  struct alignas(64) Walker {
    std::atomic<bool> walking{false};
    uint64_t walked = 0;              // batches passed, written by the thread walking
    std::atomic<uint64_t> latest{0};  // 1 + the last batch whose item of the band began
  };
  static constexpr uint32_t kMaxBands = 64;
  std::array<Walker, kMaxBands> walkers_;
  // True when the draw or batch before batch `b` finished the rows of band `band`.
  bool ready(const Batch& b, uint32_t band) const;
  // True when every draw of batch `b` is prepared for its bands; waits for it with `wait`.
  bool prepared(Batch& b) const;
  void waitPrepared(Batch& b) const;
  // Calls f(g) for each group of rows g of band `band`.
  template <class F>
  void eachGroup(uint32_t band, const F& f) const {
    for (uint32_t run = band * bandGroups_; run < groups_; run += bands_ * bandGroups_) {
      for (uint32_t g = run; g < std::min(groups_, run + bandGroups_); ++g) f(g);
    }
  }
  // Draws band `band` of batch `b` on lane `lane`, once the rows before it are done.
  void drawBand(Batch& b, uint32_t band, uint32_t lane);
  // Counts a part of batch `b` done; the last tells its pipelines and frees the record.
  void partDone(Batch& b);
  // Band `band`'s item of batch `batch` (every band's for a batch drawn whole): draws that band
  // of every batch handed over and still undrawn, unless another thread is drawing it.
  void walk(uint64_t batch, uint32_t band, uint32_t lane);
  // The item of a batch drawn whole: waits for every row, draws it, then walks every band.
  void drawWholeBatch(Batch& b, uint32_t lane);
  // The batch being filled: its draws' pipelines, and whether each shares its pixel stage.
  std::array<uint32_t, kBatch> filling_{};
  uint32_t fillingCount_ = 0;
  bool fillingWhole_ = false;
};

}  // namespace d3d9
