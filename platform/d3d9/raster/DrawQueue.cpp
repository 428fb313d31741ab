#include "platform/d3d9/raster/DrawQueue.h"

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Shaders.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/raster/SpinWait.h"

#include <algorithm>

namespace d3d9 {
namespace {

// Item numbers of one open job stay below this; the queue is finished and opened anew before.
constexpr uint32_t kMaxItems = 1u << 31;

}  // namespace

DrawQueue::DrawQueue() {
  // A scene hands over enough draws in its first frames to go round every pipeline: making them
  // here, with the device, spares those frames the fresh memory (a few MB, touched for the first
  // time) they would otherwise take from the heap one draw at a time.
  for (std::unique_ptr<Pipeline>& p : pipelines_) p = std::make_unique<Pipeline>(workers_, shared_);
}

DrawQueue::~DrawQueue() { finish(); }

void DrawQueue::Held::release() {
  for (uint32_t i = 0; i < count; ++i) objects[i]->Release();
  count = 0;
}

void DrawQueue::hold(uint32_t slot, const DeviceState& state, IDirect3DSurface9& target,
                     IDirect3DSurface9* depth) {
  Held& held = held_[slot];
  auto keep = [&](IUnknown* o) {
    if (!o) return;
    o->AddRef();
    held.objects[held.count++] = o;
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
  if (work == DrawWork::CheckOnly && !open_ && !shaderBackend()) {
    // Nothing is queued, so no pipeline is busy or holds anything: a draw that is only checked
    // answers from the next one's checks at once. It takes no buffers, keeps nothing and runs
    // on no other thread, so it neither waits for the workers nor asks how many to use.
    return pipelines_[next_]->draw(state, target, depth, type, count, source, work, nullptr);
  }
  const uint32_t threads = workers_.decide();
  drawGroups_ = (target.pixels().height + Pipeline::kGroupRows - 1) / Pipeline::kGroupRows;
  if (!handOver || (open_ && (threads != threads_ || drawGroups_ != groups_ ||
                              nextItem_ >= kMaxItems || !workers_.underCallersFloatControl()))) {
    finish();
  }
  takeBackDone();
  // The pipelines the draws take in turn: the first half on two threads or fewer.
  const uint32_t window = threads >= kLeaveToHelpersFrom ? kPipelines : kPipelines / 2;
  if (next_ >= window) next_ = 0;
  const uint32_t slot = next_;
  Pipeline& p = *pipelines_[slot];
  // The pipeline's last draw must be done before it takes this one; the caller helps meanwhile
  // (its draw may be in the batch being filled, which is handed over first).
  if (p.busy()) {
    flushBatch();
    // With more threads than two, the caller runs the items the draw waits for (its own and
    // those before them), and a later item only while no helper is looking for one; and it
    // walks a band no further than the draw's batch and the batches whose item of the band
    // began. A later item could start a walk of its band through every batch after it, which
    // the caller drew to its end while the pipeline came free and helpers stood idle.
    const bool leave = threads_ >= kLeaveToHelpersFrom;
    const uint32_t end = leave ? neededItems_[slot] : UINT32_MAX;
    callerBatches_ = leave ? neededBatches_[slot] : UINT64_MAX;
    const uint32_t items = p.jobItems_;
    waitUntil(
        p.finishedItems_, [items](uint32_t finished) { return finished == items; },
        [&] {
          return workers_.helpOne(end) ||
                 (leave && !workers_.helperLooking() && workers_.helpOne());
        });
    callerBatches_ = UINT64_MAX;
  }
  held_[slot].release();
  if (lentListed_[slot]) takeBack(slot);
  const HRESULT hr =
      p.draw(state, target, depth, type, count, source, work, handOver ? this : nullptr);
  if (p.busy()) {
    hold(slot, state, target, depth);
    lentPrev_[slot] = lentLast_;
    lentNext_[slot] = kNoSlot;
    (lentLast_ == kNoSlot ? lentFirst_ : lentNext_[lentLast_]) = slot;
    lentLast_ = slot;
    lentListed_[slot] = true;
    next_ = (slot + 1) % window;
  } else {
    p.giveBack();
  }
  return hr;
}

void DrawQueue::takeBack(uint32_t slot) {
  if (lentListed_[slot]) {
    const uint32_t prev = lentPrev_[slot], next = lentNext_[slot];
    (prev == kNoSlot ? lentFirst_ : lentNext_[prev]) = next;
    (next == kNoSlot ? lentLast_ : lentPrev_[next]) = prev;
    lentListed_[slot] = false;
  }
  pipelines_[slot]->giveBack();
}

void DrawQueue::takeBackDone() {
  while (lentFirst_ != kNoSlot && !pipelines_[lentFirst_]->busy()) takeBack(lentFirst_);
}

bool DrawQueue::openJob(uint32_t threads, uint32_t shares) {
  if (!workers_.open(threads, &DrawQueue::runItem, this)) return false;
  open_ = true;
  threads_ = threads;
  nextItem_ = 0;
  shares_ = shares;
  groups_ = std::max<uint32_t>(drawGroups_, 1);
  if (rowsSize_ < groups_) {
    rowsSize_ = groups_;
    rows_ = std::make_unique<LineMark[]>(rowsSize_);
  }
  for (uint32_t g = 0; g < groups_; ++g) rows_[g].reset(lastOrder_);
  // Twice as many bands as threads, so that a thread whose bands have no work takes another's.
  // Wide runs only where each band has three of them or more (on a smaller target a band of a
  // wide run or two takes a large part of the rows) and the triangles were small.
  bandGroups_ = threads <= 2 && groups_ >= 3 * 2 * threads * kWideRuns && smallTriangles(groups_)
                    ? kWideRuns
                    : kNarrowRuns;
  for (uint32_t lane = 0; lane < threads; ++lane) {
    hints_[lane].triangles = 0;
    hints_[lane].rows = 0;
  }
  bands_ = std::min<uint32_t>({2 * threads, (groups_ + bandGroups_ - 1) / bandGroups_, kMaxBands});
  // Each thread draws the bands of batches with its lane.
  shared_.makeThreadLanes(threads_);
  for (uint32_t band = 0; band < bands_; ++band) {
    walkers_[band].walked = 0;
    walkers_[band].latest.store(0, std::memory_order_relaxed);
  }
  flushed_.store(0, std::memory_order_relaxed);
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
  p.job_.groups = groups_;
  p.jobItems_ = items;
  p.finishedItems_.reset(0);
  uint32_t slot = 0;
  while (pipelines_[slot].get() != &p) ++slot;
  neededItems_[slot] = UINT32_MAX;
  neededBatches_[slot] = flushed_.load(std::memory_order_relaxed);
  staged_[stagedCount_++] = {slot, 0};
  advance();
  return true;
}

bool DrawQueue::addToBatch(Pipeline& p, uint32_t threads, Prepared prepared) {
  if (!open_ && !openJob(threads, p.job_.shares)) return false;
  if (threads != threads_ || p.job_.shares != shares_) return false;
  p.jobItems_ = 1;
  p.finishedItems_.reset(0);
  uint32_t slot = 0;
  while (pipelines_[slot].get() != &p) ++slot;
  neededItems_[slot] = UINT32_MAX;
  filling_[fillingCount_++] = slot;
  if (!p.sharesPixelStage()) fillingWhole_ = true;
  if (prepared == Prepared::Later) {
    // The draw's own item, handed over at once: a helper shades and gathers it while the caller
    // prepares the next draws. It waits for nothing, and comes before the items of its batch.
    preparing_[slot].store(uint64_t(nextItem_) << 32 | 1, std::memory_order_relaxed);
    ++nextItem_;
    workers_.add(1, RasterWorkers::Wake::One);
  } else {
    if (p.sharesPixelStage()) {
      p.markBands(bandRows(), bands_);
      hints_[0].count(p);
    }
    p.prepared_.store(p.job_.serial);
  }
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
  // The record's last batch must be done; its items were handed over, the caller helps.
  if (index >= kBatches) {
    waitUntil(
        b.finished, [](uint32_t finished) { return finished == 1; },
        [&] { return workers_.helpOne(); });
  }
  b.slots = filling_;
  b.count = fillingCount_;
  b.whole = fillingWhole_;
  fillingCount_ = 0;
  fillingWhole_ = false;
  b.items = b.whole ? 1 : bands_;
  // Each band drawn or passed, and each item once it ran: an item reads the record, which the
  // walkers may have drawn whole before the item began.
  b.parts = bands_ + b.items;
  b.index = index;
  b.order = nextOrder();
  b.done.store(0, std::memory_order_relaxed);
  b.prepared.store(false, std::memory_order_relaxed);
  b.finished.reset(0);
  b.range.store(uint64_t(nextItem_) << 32 | b.items, std::memory_order_relaxed);
  nextItem_ += b.items;
  for (uint32_t i = 0; i < b.count; ++i) {
    neededItems_[b.slots[i]] = nextItem_;
    neededBatches_[b.slots[i]] = index + 1;
  }
  // Seen by a walker that finds the batch and by the items, whichever first.
  flushed_.store(index + 1, std::memory_order_seq_cst);
  // At most one helper asleep is woken for each batch, and none while a helper looks for items
  // (the helper that takes them wakes the next): helpers look for items long enough
  // (RasterWorkers) that while batches keep coming they mostly find the next before they sleep.
  // Items no helper takes the caller draws itself when it waits for them (finish, or a pipeline
  // to come free).
  workers_.add(b.items, RasterWorkers::Wake::One);
}

bool DrawQueue::ready(const Batch& b, uint32_t band) const {
  const RowOrder& o = b.order;
  bool ready = true;
  eachGroup(band, [&](uint32_t g) { ready = ready && o.rows[g].load() == o.after; });
  return ready;
}

bool DrawQueue::prepared(Batch& b) const {
  if (b.prepared.load(std::memory_order_acquire)) return true;
  for (uint32_t i = 0; i < b.count; ++i) {
    if (!pipelines_[b.slots[i]]->prepared()) return false;
  }
  b.prepared.store(true, std::memory_order_release);
  return true;
}

void DrawQueue::waitPrepared(Batch& b) const {
  if (b.prepared.load(std::memory_order_acquire)) return;
  for (uint32_t i = 0; i < b.count; ++i) {
    const Pipeline& p = *pipelines_[b.slots[i]];
    const uint64_t serial = p.job_.serial;
    waitForMark(p.prepared_, serial);
  }
  b.prepared.store(true, std::memory_order_release);
}

void DrawQueue::drawBand(Batch& b, uint32_t band, uint32_t lane) {
  const RowOrder& o = b.order;
  eachGroup(band, [&](uint32_t g) { waitForMark(o.rows[g], o.after); });
  // The preparation items of its draws came before the batch's: they are taken, and end.
  waitPrepared(b);
  Pipeline::ThreadLane& l = *shared_.threadLanes[lane];
  const RowShare share{bandRows(), bands_, band};
  for (uint32_t i = 0; i < b.count; ++i) pipelines_[b.slots[i]]->drawBand(l.raster, l.pixel, share);
  eachGroup(band, [&](uint32_t g) { o.rows[g].store(o.order); });
  partDone(b);
}

void DrawQueue::partDone(Batch& b) {
  // Read before this part counts itself done: the record may then be another batch's.
  const uint32_t parts = b.parts;
  if (b.done.fetch_add(1, std::memory_order_acq_rel) + 1 != parts) return;
  for (uint32_t i = 0; i < b.count; ++i) pipelines_[b.slots[i]]->finishedItems_.add(1);
  b.finished.store(1);
}

void DrawQueue::walk(uint64_t batch, uint32_t band, uint32_t lane) {
  Walker& w = walkers_[band];
  uint64_t latest = w.latest.load(std::memory_order_relaxed);
  while (latest < batch + 1 &&
         !w.latest.compare_exchange_weak(latest, batch + 1, std::memory_order_seq_cst)) {
  }
  for (;;) {
    bool idle = false;
    // Another thread walks the band: it draws this batch's band too, or leaves it to this item.
    if (!w.walking.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) return;
    uint64_t k = w.walked;
    const uint64_t end = flushed_.load(std::memory_order_acquire);
    for (; k < end; ++k) {
      // No part of batch k is counted before this walker's: the record is still batch k's.
      Batch& b = batches_[k % kBatches];
      if (b.whole) {
        partDone(b);
        continue;
      }
      // A batch whose rows wait for a draw or batch still drawing, or past those the caller
      // takes up, and whose item of the band has not begun: that item draws it, once the items
      // before it are all taken.
      if (k >= w.latest.load(std::memory_order_seq_cst) &&
          ((lane == 0 && k >= callerBatches_) || !(ready(b, band) && prepared(b)))) {
        break;
      }
      drawBand(b, band, lane);
    }
    w.walked = k;
    w.walking.store(false, std::memory_order_seq_cst);
    // Done unless an item of a batch not walked began meanwhile (and left it to this one).
    if (k >= w.latest.load(std::memory_order_seq_cst)) return;
  }
}

void DrawQueue::drawWholeBatch(Batch& b, uint32_t lane) {
  const RowOrder& o = b.order;
  const uint64_t index = b.index;
  for (uint32_t g = 0; g < groups_; ++g) waitForMark(o.rows[g], o.after);
  waitPrepared(b);
  Rasteriser& raster = shared_.threadLanes[lane]->raster;
  for (uint32_t i = 0; i < b.count; ++i) pipelines_[b.slots[i]]->drawWhole(raster);
  for (uint32_t g = 0; g < groups_; ++g) o.rows[g].store(o.order);
  partDone(b);
  // The batches after it in each band, which waited for its rows.
  for (uint32_t band = 0; band < bands_; ++band) walk(index, band, lane);
}

void DrawQueue::advance() {
  const uint32_t first = nextItem_;
  // The newest draw's stage first: its vertex blocks, which wait for nothing and which the
  // caller waits for when they lie in its memory, then the parts of the draw before and the
  // shares of the one before that, whose inputs were handed over with the draws before.
  for (uint32_t i = stagedCount_; i-- > 0;) {
    Staged& d = staged_[i];
    const Pipeline::Job& job = pipelines_[d.slot]->job_;
    const uint32_t count = d.stage == 0   ? job.vertexItems
                           : d.stage == 1 ? job.gatherItems
                                          : job.shares;
    ranges_[d.slot][d.stage].store(uint64_t(nextItem_) << 32 | count, std::memory_order_relaxed);
    nextItem_ += count;
    if (++d.stage == kStages) neededItems_[d.slot] = nextItem_;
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
  // The items follow the draws, which take the pipelines in turn, and the batches, which take
  // their records in turn: the search reads the pipelines from a few before the one of the
  // lane's last item on, a batch's worth of them, then the records from that of its last batch
  // on, and only then the other pipelines, instead of reading every pipeline's ranges (lines the
  // caller writes for each draw) for each item, a band's item among them.
  Hint& hint = q.hints_[lane];
  auto inPipeline = [&](uint32_t i) {
    const uint64_t prep = q.preparing_[i].load(std::memory_order_relaxed);
    if (item - uint32_t(prep >> 32) < uint32_t(prep)) {
      hint.slot = i;
      q.pipelines_[i]->prepareForBands(q.bandRows(), q.bands_);
      hint.count(*q.pipelines_[i]);
      return true;
    }
    for (uint32_t stage = 0; stage < kStages; ++stage) {
      const uint64_t range = q.ranges_[i][stage].load(std::memory_order_relaxed);
      const uint32_t first = uint32_t(range >> 32), count = uint32_t(range);
      if (item - first >= count) continue;
      hint.slot = i;
      Pipeline& p = *q.pipelines_[i];
      const Pipeline::Job& job = p.job_;
      const uint32_t base = stage == 0   ? 0
                            : stage == 1 ? job.vertexItems
                                         : job.vertexItems + job.gatherItems;
      p.runItem(base + item - first, lane);
      p.finishedItems_.add(1);
      return true;
    }
    return false;
  };
  auto inBatch = [&](uint32_t i) {
    Batch& b = q.batches_[i];
    const uint64_t range = b.range.load(std::memory_order_relaxed);
    const uint32_t first = uint32_t(range >> 32), count = uint32_t(range);
    if (item - first >= count) return false;
    hint.batch = i;
    if (b.whole) {
      q.drawWholeBatch(b, lane);
    } else {
      q.walk(b.index, item - first, lane);
      q.partDone(b);
    }
    return true;
  };
  constexpr uint32_t kNear = kBatch + 8;
  const uint32_t from = hint.slot + kPipelines - 4;
  for (uint32_t k = 0; k < kNear; ++k) {
    if (inPipeline((from + k) % kPipelines)) return;
  }
  for (uint32_t k = 0; k < kBatches; ++k) {
    if (inBatch((hint.batch + k) % kBatches)) return;
  }
  for (uint32_t k = kNear; k < kPipelines; ++k) {
    if (inPipeline((from + k) % kPipelines)) return;
  }
}

void DrawQueue::flush() {
  if (!open_) return;
  flushBatch();
  while (stagedCount_ > 0) advance();
}

void DrawQueue::finish() {
  if (!open_) return;
  flush();
  open_ = false;
  // Once every item is done (also when one threw), the next job numbers its items from 0 again
  // and what the draws held goes.
  struct After {
    DrawQueue& q;
    ~After() {
      for (auto& stages : q.ranges_) {
        for (auto& r : stages) r.store(0, std::memory_order_relaxed);
      }
      for (auto& r : q.preparing_) r.store(0, std::memory_order_relaxed);
      for (Batch& b : q.batches_) b.range.store(0, std::memory_order_relaxed);
      for (Held& h : q.held_) h.release();
      // Every draw is done (an item that threw leaves its pipeline counted busy).
      while (q.lentFirst_ != kNoSlot) q.takeBack(q.lentFirst_);
      q.keepHeights();
    }
  } after{*this};
  workers_.finish();
}

bool DrawQueue::smallTriangles(uint32_t groups) const {
  for (const Heights& h : heights_) {
    if (h.groups == groups) return h.small;
  }
  return false;
}

void DrawQueue::keepHeights() {
  uint32_t triangles = 0;
  uint64_t rows = 0;
  for (uint32_t lane = 0; lane < threads_; ++lane) {
    triangles += hints_[lane].triangles;
    rows += hints_[lane].rows;
  }
  // A job without batched triangles tells nothing.
  if (triangles == 0) return;
  const bool small = rows <= uint64_t(triangles) * Pipeline::kGroupRows;
  for (Heights& h : heights_) {
    if (h.groups == groups_) {
      h.small = small;
      return;
    }
  }
  heights_[nextHeight_] = {groups_, small};
  nextHeight_ = (nextHeight_ + 1) % uint32_t(heights_.size());
}

}  // namespace d3d9
