#include "platform/d3d9/raster/DrawQueue.h"

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Shaders.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/raster/SpinWait.h"

namespace d3d9 {
namespace {

// Item numbers of one open job stay below this; the queue is finished and opened anew before.
constexpr uint32_t kMaxItems = 1u << 31;

}  // namespace

DrawQueue::DrawQueue() = default;

DrawQueue::~DrawQueue() { finish(); }

void DrawQueue::Held::release() {
  for (IUnknown* o : objects) o->Release();
  objects.clear();
}

void DrawQueue::hold(uint32_t slot, const DeviceState& state, IDirect3DSurface9& target,
                     IDirect3DSurface9* depth) {
  std::vector<IUnknown*>& held = held_[slot].objects;
  auto keep = [&](IUnknown* o) {
    if (!o) return;
    o->AddRef();
    held.push_back(o);
  };
  keep(&target);
  keep(depth);
  keep(state.stream);
  keep(state.indices);
  keep(state.vertexShader);
  keep(state.pixelShader);
  for (IDirect3DBaseTexture9* t : state.textures) keep(t);
}

HRESULT DrawQueue::draw(const DeviceState& state, IDirect3DSurface9& target,
                        IDirect3DSurface9* depth, D3DPRIMITIVETYPE type, uint32_t count,
                        const DrawSource& source, DrawWork work, bool handOver) {
  const uint32_t threads = workers_.decide();
  if (!handOver || (open_ && (threads != threads_ || nextItem_ >= kMaxItems ||
                              !workers_.underCallersFloatControl()))) {
    finish();
  }
  const uint32_t slot = next_;
  if (!pipelines_[slot]) pipelines_[slot] = std::make_unique<Pipeline>(workers_);
  Pipeline& p = *pipelines_[slot];
  // The pipeline's last draw must be done before it takes this one; the caller helps meanwhile
  // (its draw may be in the batch being filled, which is handed over first).
  if (p.busy()) flushBatch();
  const uint32_t items = p.jobItems_;
  waitUntil(
      p.finishedItems_, [items](uint32_t finished) { return finished == items; },
      [&] { return workers_.helpOne(); });
  held_[slot].release();
  const HRESULT hr =
      p.draw(state, target, depth, type, count, source, work, handOver ? this : nullptr);
  if (p.busy()) {
    hold(slot, state, target, depth);
    next_ = (slot + 1) % kPipelines;
  }
  return hr;
}

bool DrawQueue::openJob(uint32_t threads, uint32_t shares) {
  if (!workers_.open(threads, &DrawQueue::runItem, this)) return false;
  open_ = true;
  threads_ = threads;
  nextItem_ = 0;
  shares_ = shares;
  if (rowsSize_ < shares_) {
    rowsSize_ = shares_;
    rows_ = std::make_unique<LineMark[]>(rowsSize_);
  }
  for (uint32_t s = 0; s < shares_; ++s) {
    rows_[s].reset(lastOrder_);
  }
  flushed_.store(0, std::memory_order_relaxed);
  walker_.walked = 0;
  walker_.latest.store(0, std::memory_order_relaxed);
  return true;
}

DrawQueue::RowOrder DrawQueue::nextOrder() {
  const uint64_t after = lastOrder_;
  return RowOrder{rows_.get(), after, ++lastOrder_};
}

bool DrawQueue::submit(Pipeline& p, uint32_t threads, uint32_t items) {
  if (!open_ && !openJob(threads, p.job_.shares)) return false;
  if (threads != threads_ || p.job_.shares != shares_) return false;
  // The small draws before this one are ordered before it.
  flushBatch();
  const RowOrder o = nextOrder();
  p.job_.rows = o.rows;
  p.job_.after = o.after;
  p.job_.order = o.order;
  p.jobItems_ = items;
  p.finishedItems_.reset(0);
  uint32_t slot = 0;
  while (pipelines_[slot].get() != &p) ++slot;
  staged_[stagedCount_++] = {slot, 0};
  advance();
  return true;
}

bool DrawQueue::addToBatch(Pipeline& p, uint32_t threads) {
  if (!open_ && !openJob(threads, p.job_.shares)) return false;
  if (threads != threads_ || p.job_.shares != shares_) return false;
  p.jobItems_ = 1;
  p.finishedItems_.reset(0);
  uint32_t slot = 0;
  while (pipelines_[slot].get() != &p) ++slot;
  filling_[fillingCount_++] = slot;
  if (fillingCount_ == kBatch) flushBatch();
  return true;
}

void DrawQueue::flushBatch() {
  if (fillingCount_ == 0) return;
  // Every stage of the draws before the batch first: a batch waits only for items handed over
  // before it.
  while (stagedCount_ > 0) advance();
  const uint64_t index = flushed_.load(std::memory_order_relaxed);
  Batch& b = batches_[index % kBatches];
  // The record's last batch must be done; its item was handed over, the caller helps.
  const uint32_t items = b.items;
  waitUntil(
      b.finished, [items](uint32_t finished) { return finished == items; },
      [&] { return workers_.helpOne(); });
  b.slots = filling_;
  b.count = fillingCount_;
  fillingCount_ = 0;
  b.shares = shares_;
  b.order = nextOrder();
  b.finished.reset(0);
  b.items = 1;
  b.index = index;
  // One item for the whole batch.
  b.range.store(uint64_t(nextItem_) << 32 | 1, std::memory_order_relaxed);
  nextItem_ += 1;
  // Seen by a walker that finds the batch and by the walker the item starts, whichever first.
  flushed_.store(b.index + 1, std::memory_order_seq_cst);
  // A helper asleep is woken only once a few batches wait for it: waking it for each would cost
  // the caller a system call per batch, where a helper awake draws a batch in a fraction of the
  // time the caller takes to prepare one. Batches no helper takes the caller draws itself when
  // it waits for them (finish, or a pipeline to come free).
  workers_.add(1, workers_.untaken() + 1 >= kWakeBacklog ? RasterWorkers::Wake::One
                                                         : RasterWorkers::Wake::None);
}

bool DrawQueue::ready(const Batch& b) const {
  const RowOrder& o = b.order;
  for (uint32_t share = 0; share < b.shares; ++share) {
    if (o.rows[share].load() != o.after) return false;
  }
  return true;
}

void DrawQueue::walkBatch(Batch& b) {
  const RowOrder& o = b.order;
  for (uint32_t share = 0; share < b.shares; ++share) Pipeline::waitForRows(o.rows, o.after, share);
  for (uint32_t i = 0; i < b.count; ++i) {
    Pipeline& p = *pipelines_[b.slots[i]];
    p.drawWhole();
    p.finishedItems_.add(1);
  }
  for (uint32_t share = 0; share < b.shares; ++share) o.rows[share].store(o.order);
  b.finished.add(1);
}

void DrawQueue::walk(uint64_t batch) {
  Walker& w = walker_;
  uint64_t latest = w.latest.load(std::memory_order_relaxed);
  while (latest < batch + 1 &&
         !w.latest.compare_exchange_weak(latest, batch + 1, std::memory_order_seq_cst)) {
  }
  for (;;) {
    bool idle = false;
    // Another thread walks the batches: it walks this one too, or leaves it to this item.
    if (!w.walking.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) return;
    uint64_t k = w.walked;
    const uint64_t end = flushed_.load(std::memory_order_acquire);
    for (; k < end; ++k) {
      Batch& b = batches_[k % kBatches];
      // A batch after a draw of its own job still drawing, whose item has not begun: that
      // item walks it, once the draw's items are all taken.
      if (k >= w.latest.load(std::memory_order_seq_cst) && !ready(b)) break;
      walkBatch(b);
    }
    w.walked = k;
    w.walking.store(false, std::memory_order_seq_cst);
    // Done unless the item of a batch not walked began meanwhile (and left it to this one).
    if (k >= w.latest.load(std::memory_order_seq_cst)) return;
  }
}

void DrawQueue::advance() {
  const uint32_t first = nextItem_;
  for (uint32_t i = 0; i < stagedCount_; ++i) {
    Staged& d = staged_[i];
    const Pipeline::Job& job = pipelines_[d.slot]->job_;
    const uint32_t count = d.stage == 0   ? job.vertexItems
                           : d.stage == 1 ? job.gatherItems
                                          : job.shares;
    ranges_[d.slot][d.stage].store(uint64_t(nextItem_) << 32 | count, std::memory_order_relaxed);
    nextItem_ += count;
    ++d.stage;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < stagedCount_; ++i) {
    if (staged_[i].stage < kStages) staged_[kept++] = staged_[i];
  }
  stagedCount_ = kept;
  // Publishes the pipelines' jobs and ranges to the threads that take the items.
  if (nextItem_ > first) workers_.add(nextItem_ - first);
}

void DrawQueue::runItem(void* self, uint32_t item, uint32_t lane) {
  auto& q = *static_cast<DrawQueue*>(self);
  for (uint32_t i = 0; i < kPipelines; ++i) {
    for (uint32_t stage = 0; stage < kStages; ++stage) {
      const uint64_t range = q.ranges_[i][stage].load(std::memory_order_relaxed);
      const uint32_t first = uint32_t(range >> 32), count = uint32_t(range);
      if (item - first >= count) continue;
      Pipeline& p = *q.pipelines_[i];
      const Pipeline::Job& job = p.job_;
      const uint32_t base = stage == 0   ? 0
                            : stage == 1 ? job.vertexItems
                                         : job.vertexItems + job.gatherItems;
      p.runItem(base + item - first, lane);
      p.finishedItems_.add(1);
      return;
    }
  }
  for (Batch& b : q.batches_) {
    const uint64_t range = b.range.load(std::memory_order_relaxed);
    const uint32_t first = uint32_t(range >> 32), count = uint32_t(range);
    if (item - first >= count) continue;
    q.walk(b.index);
    return;
  }
}

void DrawQueue::finish() {
  if (!open_) return;
  flushBatch();
  while (stagedCount_ > 0) advance();
  open_ = false;
  // Once every item is done (also when one threw), the next job numbers its items from 0 again
  // and what the draws held goes.
  struct After {
    DrawQueue& q;
    ~After() {
      for (auto& stages : q.ranges_) {
        for (auto& r : stages) r.store(0, std::memory_order_relaxed);
      }
      for (Batch& b : q.batches_) b.range.store(0, std::memory_order_relaxed);
      for (Held& h : q.held_) h.release();
    }
  } after{*this};
  workers_.finish();
}

}  // namespace d3d9
