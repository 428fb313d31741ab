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
// blocks of N, the parts of N - 1 and the row shares of N - 2. The items the threads take are
// then mostly ready to run instead of waiting for the work of the items just before them.
//
// A draw too small to pay for a job of its own (a few quads, thousands a frame) is shaded and
// gathered on the caller's thread and joins a batch. A batch of up to 32 such draws is handed
// to the threads as one item, which draws every draw of the batch whole, in their order, with
// the stages and the rasteriser of the draw's own pipeline, as one thread draws it: nothing of
// the draw is prepared again for another thread, no triangle is set up twice, and one thread at
// a time draws the batches, one after another. The caller, whose preparing of the draws is most
// of their work, wakes a helper asleep only once a few batches wait.
//
// Every pixel still sees the draws in their order: a share of the rows of a draw begins only
// once the draw before it finished the same rows (the draws of one job share their rows out
// alike), and a draw not handed over (one drawn on one thread, from the caller's memory, or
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
  // True while draws handed over may still be running.
  bool pending() const { return open_; }

  RasterWorkers& workers() { return workers_; }

  // Called by a pipeline for its draw's job of `items` items on `threads` threads: false when
  // the job cannot be handed over (the pool is taken), and the pipeline runs it itself.
  bool submit(Pipeline& pipeline, uint32_t threads, uint32_t items);
  // Called by a pipeline for a small draw shaded and gathered (Pipeline::handToBatch): adds
  // it to the current batch; false when it cannot be handed over, and the pipeline draws it.
  bool addToBatch(Pipeline& pipeline, uint32_t threads);

 private:
  // Three draws are in their stages at once, and one more is being prepared; a batch holds up
  // to kBatch, and the pipelines of the batches handed over before stay busy while they run.
  static constexpr uint32_t kBatch = 32;
  static constexpr uint32_t kPipelines = 2 * kBatch;
  static constexpr uint32_t kStages = 3;

  // The references a draw handed over holds on what it reads and writes.
  struct Held {
    std::vector<IUnknown*> objects;
    void release();
  };
  void hold(uint32_t slot, const DeviceState& state, IDirect3DSurface9& target,
            IDirect3DSurface9* depth);
  // Item `item` of the open job: the pipeline whose range holds it runs it.
  static void runItem(void* self, uint32_t item, uint32_t lane);
  // Hands the next stage of every draw in stages to the threads, the oldest draw's first.
  void advance();
  // Opens the job for `threads` threads and `shares` shares; false when it cannot be.
  bool openJob(uint32_t threads, uint32_t shares);
  // The order of the rows for the next draw or batch handed over: the marks its shares wait
  // for and store, the order number they wait for and its own.
  struct RowOrder {
    LineMark* rows;
    uint64_t after;
    uint64_t order;
  };
  RowOrder nextOrder();
  // Hands the current batch to the threads (after every stage of the draws before it).
  void flushBatch();

  RasterWorkers workers_;
  std::array<std::unique_ptr<Pipeline>, kPipelines> pipelines_;  // made when first needed
  std::array<Held, kPipelines> held_;
  // Per pipeline and stage, the items of the open job the stage has: the first in the upper 32
  // bits, the count in the lower.
  std::array<std::array<std::atomic<uint64_t>, kStages>, kPipelines> ranges_{};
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
  // Per row share, the order number of the last draw or batch that finished its rows.
  std::unique_ptr<LineMark[]> rows_;
  uint32_t rowsSize_ = 0;

  // Batches waiting for a helper (this one among them) before one asleep is woken.
  static constexpr uint32_t kWakeBacklog = 2;
  // The draws of a batch (their pipelines) and the order of its rows. A batch handed over is
  // done once `finished` reaches `items`; its record is then free for another.
  struct Batch {
    std::array<uint32_t, kBatch> slots{};
    uint32_t count = 0;
    uint32_t shares = 0;  // the row shares of the open job, whose marks it waits for and stores
    uint32_t items = 0;   // 1 once handed over
    RowOrder order{};
    std::atomic<uint64_t> range{0};  // its item: the first in the upper 32 bits, the count
    WaitWord<uint32_t> finished;     // 1 once drawn
    uint64_t index = 0;              // its number in the open job
  };
  static constexpr uint32_t kBatches = kPipelines;
  std::array<Batch, kBatches> batches_;
  // Batches handed over in the open job; batch k has record k % kBatches.
  std::atomic<uint64_t> flushed_{0};
  // One thread at a time draws the batches, batch after batch: a thread whose item finds another
  // drawing them leaves the batch to it and takes the next item instead of waiting.
  struct alignas(64) Walker {
    std::atomic<bool> walking{false};
    uint64_t walked = 0;              // batches done, written by the thread walking
    std::atomic<uint64_t> latest{0};  // 1 + the last batch whose item began
  };
  Walker walker_;
  // True when the draw or batch before batch `b` finished every row share.
  bool ready(const Batch& b) const;
  void walkBatch(Batch& b);
  // The item of batch `batch`: draws every batch handed over not yet drawn, unless another
  // thread is drawing them.
  void walk(uint64_t batch);
  // The batch being filled: its draws' pipelines.
  std::array<uint32_t, kBatch> filling_{};
  uint32_t fillingCount_ = 0;
};

}  // namespace d3d9
