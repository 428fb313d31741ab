/*
 * Plays the host's game record stream for a spectator. A worker thread, paced by pacing_, polls
 * the connection and the keep-alive, drains lounge records and appends received messages to ring_
 * under lock_. scanStream walks the complete records to count frames and to spot the end marker,
 * which decide when buffering stops. The game thread calls start, then waitFrame each frame and
 * end each round, all through take, which pulls whole records off the ring's front under the same
 * lock and pumps messages while the ring is short. Failures found on the worker are left in error_
 * or cancelled_, and take turns them into fail on the game thread.
 */
#include "net/session/NetSpectatorClient.h"

#include "foundation/bytes/ByteReader.h"
#include "foundation/lerr/lerr.h"
#include "net/session/NetPacing.h"

#include <algorithm>

namespace {

// Complete frame records that end a buffering phase (about two seconds of play).
constexpr uint32_t kBufferedFrames = 120;

}  // namespace

NetSpectatorClient::NetSpectatorClient(NetHost& host, const NetSessionInfo& info,
                                       OMB_UDP* connection, const NetKeepAlive& keepAlive)
    : host_(host),
      info_(info),
      delay_(netInputDelay(info)),
      connection_(connection),
      keepAlive_(keepAlive) {
  // Initialised with 120, the count of worker steps NET_MAX_LATENCY calls one second; workerMain
  // resets it so the schedule counts from the worker's start.
  ombFrameControllerInit(&pacing_, 120);
}

NetSpectatorClient::~NetSpectatorClient() {
  // A session never released still has its worker: quit is set under the lock the worker checks,
  // and the wake-up ends its wait at once, before the worker is joined.
  if (worker_) {
    {
      std::lock_guard guard(lock_);
      quit_ = true;
    }
    wakeup_.set();
    worker_->wait(0xFFFFFFFFu);
    worker_->close();
  }
  // The keep-alive may hold the connection itself; its pointer is cleared so keepAlive_.close()
  // stays away from the connection netClose closes.
  if (keepAlive_.socket == connection_) keepAlive_.socket = nullptr;
  netClose(connection_);
  keepAlive_.close();
}

bool NetSpectatorClient::begin() {
  // A 1 MiB stack at time-critical priority; the running status is written only once the worker
  // exists.
  worker_ =
      platform::Thread::start(workerMain, this, 1u << 20, platform::Thread::Priority::TimeCritical);
  if (!worker_) return false;
  host_.writeLounge(NET_STATUS_RUNNING);
  return true;
}

uint32_t NetSpectatorClient::workerMain(void* self) {
  auto* session = static_cast<NetSpectatorClient*>(self);
  ombFrameControllerReset(&session->pacing_);
  // Anything thrown in a step, lerrThrow included, ends the worker and is left as error_ for
  // take() to report on the game thread.
  try {
    for (;;) {
      {
        std::lock_guard guard(session->lock_);
        if (session->quit_) return 0;
      }
      session->workerStep();
    }
  } catch (...) {
    std::lock_guard guard(session->lock_);
    session->error_ = true;
  }
  return 0;
}

void NetSpectatorClient::workerStep() {
  // A datagram goes out every 8th step: the spectator only acknowledges.
  if (step_ % 8 != 7) {
    netSkipNextDatagram(connection_);
    netSkipNextDatagram(keepAlive_.socket);
  }
  ++step_;
  ombUdpUpdate(connection_);
  keepAlive_.check();
  {
    std::lock_guard guard(lock_);
    // release or the destructor may have set quit while the step was polling; the stream is then
    // left alone.
    if (quit_) return;
    readStream();
  }
  // A filler is queued only when nothing is unacknowledged, so fillers never queue behind messages
  // still in flight.
  if (netEstablished(connection_) && netUnacked(connection_) == 0) {
    netQueueByte(connection_, NET_STREAM_FILLER);
  }
  // The auto-reset event is raised every second step, so waitFrame finds it signalled at most once
  // per two steps however often it asks.
  if (step_ % 2 == 0) frameEvent_.set();
  OMB_UDP* const watched[] = {connection_, keepAlive_.socket};
  netWaitForStep(&pacing_, {watched, &wakeup_});
}

void NetSpectatorClient::readStream() {
  NetLoungeRecord record;
  while (host_.readLounge(&record)) {
    // Kinds 9 and 10 cancel the watch; any other lounge record is taken as an error.
    if (record.kind == 9 || record.kind == 10) {
      cancelled_ = true;
    } else {
      error_ = true;
    }
  }
  // After an error, a cancel or the end marker nothing more is read or scanned.
  if (error_ || cancelled_ || endSeen_) return;
  // An empty ring starts buffering again, so a stream that ran dry must refill before play
  // resumes.
  if (ring_.empty()) buffering_ = true;
  uint8_t message[256];
  // The cap bounds memory: what is not taken stays in the connection and holds the host back.
  while (ring_.size() < host_.options.spectatorBufferCap) {
    uint32_t size = 0;
    const NetRecv got = netRecv(connection_, message, &size);
    if (got == NetRecv::None) break;
    if (got == NetRecv::Error) {
      error_ = true;
      return;
    }
    ring_.insert(ring_.end(), message, message + size);
  }
  scanStream();
  if (error_) return;
  // A host that went away before the end of its stream never sends the rest. Once the end is in,
  // the host may close the connection.
  if (!endSeen_ && !netEstablished(connection_)) {
    error_ = true;
    return;
  }
  // Buffering ends once the ring holds kBufferedFrames complete frame records, or sooner when the
  // end marker is in, since no more frames will follow.
  if (buffering_ && (endSeen_ || scannedFrames_ >= kBufferedFrames)) buffering_ = false;
}

void NetSpectatorClient::scanStream() {
  // The messages are cut from the host's stream blocks wherever a block ends, so a record's
  // bytes may arrive in several messages: only a record's first byte tells its kind.
  while (scanned_ < ring_.size()) {
    uint8_t head[3];
    const size_t left = ring_.size() - scanned_;
    // Up to three bytes are copied, because a skip record's length sits in its third byte.
    const uint32_t available = static_cast<uint32_t>(std::min<size_t>(left, 3));
    std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(scanned_),
              ring_.begin() + static_cast<std::ptrdiff_t>(scanned_ + available), head);
    const int32_t size = netStreamRecordSize(head, available);
    if (size < 0) {
      // While buffering no record is taken, so the unknown kind fails the session now; otherwise
      // the records before it are played and taking it fails.
      if (buffering_) error_ = true;
      return;
    }
    // Size 0 means the head is too short to tell, and a longer record waits for the rest: a skip
    // record with length byte 5 needs 8 bytes, so with 6 left the walk stops there.
    if (size == 0 || left < static_cast<size_t>(size)) return;
    if (head[0] == NET_STREAM_END) {
      endSeen_ = true;
      // The end marker is not stepped over, so scanned_ never passes it.
      return;
    }
    if (head[0] == NET_STREAM_FRAME) ++scannedFrames_;
    scanned_ += static_cast<size_t>(size);
  }
}

void NetSpectatorClient::dropFront(size_t bytes) {
  // Records leave the ring whole from its front, so the scanned part keeps starting at a record.
  const bool frame = ring_.front() == NET_STREAM_FRAME;
  ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(bytes));
  if (scanned_ >= bytes) {
    scanned_ -= bytes;
    if (frame) --scannedFrames_;
  } else {
    // A drop reaching past the walked part leaves nothing walked, and the next walk starts again
    // at the new front.
    scanned_ = 0;
    scannedFrames_ = 0;
  }
}

void NetSpectatorClient::fail(bool cancelled) {
  // The dialog is closed and the lounge told before lerrThrow unwinds the game thread; a cancel
  // reports closing, every other failure reports failed.
  host_.dialog().close();
  host_.writeLounge(cancelled ? NET_STATUS_CLOSING : NET_STATUS_FAILED);
  lerrThrow();
}

uint32_t NetSpectatorClient::take(uint8_t* record, uint32_t capacity) {
  bool shown = false;
  for (;;) {
    bool wait = false;
    {
      std::unique_lock guard(lock_);
      if (cancelled_ || error_) {
        const bool cancelled = cancelled_;
        // The lock is released before fail, which calls the host and throws.
        guard.unlock();
        fail(cancelled);
      }
      if (buffering_) {
        // The buffering dialog is shown once per call and closed when a record is finally
        // returned.
        if (!shown) host_.dialog().show(NET_DIALOG_BUFFERING);
        shown = true;
        wait = true;
      } else {
        // Fillers and end markers carry no play data and leave the front one byte at a time.
        while (!ring_.empty() &&
               (ring_.front() == NET_STREAM_FILLER || ring_.front() == NET_STREAM_END)) {
          dropFront(1);
        }
        if (ring_.empty()) {
          // With the end marker seen and nothing left, no further record can come.
          if (endSeen_) {
            guard.unlock();
            fail(false);
          }
          wait = true;
        } else {
          uint8_t head[3] = {};
          const uint32_t available = static_cast<uint32_t>(std::min<size_t>(ring_.size(), 3));
          std::copy(ring_.begin(), ring_.begin() + available, head);
          const int32_t size = netStreamRecordSize(head, available);
          // Size 0 comes only from a skip record shorter than three bytes, so three bytes are
          // awaited to learn its length.
          const uint32_t need = size > 0 ? static_cast<uint32_t>(size) : 3u;
          if (size < 0 || need > capacity) {
            guard.unlock();
            fail(false);
          }
          if (ring_.size() < need) {
            wait = true;
          } else {
            std::copy(ring_.begin(), ring_.begin() + need, record);
            dropFront(need);
            guard.unlock();
            if (shown) host_.dialog().close();
            return need;
          }
        }
      }
    }
    // Waiting pumps window messages outside the lock, so the worker can keep filling the ring.
    if (wait) host_.pump(100);
  }
}

void NetSpectatorClient::start() {
  uint8_t record[5];
  // The start record is its kind and the seed as a little-endian word; the go record after it is a
  // single byte.
  if (take(record, 5) != 5 || record[0] != NET_STREAM_START) fail(false);
  seed_ = loadU32le(record + 1);
  if (take(record, 5) != 1 || record[0] != NET_STREAM_GO) fail(false);
  // Inputs are cleared and isReady reports false until the round's first frame is taken.
  std::fill(std::begin(current_), std::end(current_), 0u);
  frameTaken_ = false;
}

void NetSpectatorClient::end() {
  uint8_t record[256];
  for (;;) {
    const uint32_t size = take(record, sizeof record);
    // Frames and skips left in the round are passed over until the one-byte round end; any other
    // record fails.
    if (record[0] == NET_STREAM_FRAME || record[0] == NET_STREAM_SKIP) continue;
    if (size == 1 && record[0] == NET_STREAM_ROUND_END) break;
    fail(false);
  }
  std::fill(std::begin(current_), std::end(current_), 0u);
  frameTaken_ = false;
}

bool NetSpectatorClient::waitFrame() {
  uint8_t record[256];
  for (;;) {
    take(record, sizeof record);
    if (record[0] == NET_STREAM_SKIP) continue;
    if (record[0] != NET_STREAM_FRAME) fail(false);
    break;
  }
  // Each player's input is a little-endian word after the kind byte; all NET_MAX_PLAYERS words are
  // read whatever the player count.
  for (uint32_t p = 0; p < NET_MAX_PLAYERS; ++p) current_[p] = loadU32le(record + 1 + 4 * p);
  frameTaken_ = true;
  // The worker's event is consumed here: true when it was already raised, otherwise up to 100 ms
  // are spent waiting for it and false is returned.
  if (frameEvent_.wait(0) == platform::Event::kSignalled) return true;
  frameEvent_.wait(100);
  return false;
}

bool NetSpectatorClient::getPlayerInput(uint32_t index, InputSource* out) {
  if (index >= info_.playerCount || index >= NET_MAX_PLAYERS || !out) return false;
  *out = netBitsInputSource(&current_[index]);
  return true;
}

uint32_t NetSpectatorClient::getPlayerId(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].id : 0;
}

const char16_t* NetSpectatorClient::getPlayerInfo(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].name : nullptr;
}

uint32_t NetSpectatorClient::getLatency(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].latency : 0;
}

void NetSpectatorClient::release() {
  // A second release does nothing; worker_ is cleared so the destructor does not stop the worker
  // again.
  if (released_) return;
  released_ = true;
  if (worker_) {
    {
      std::lock_guard guard(lock_);
      quit_ = true;
    }
    wakeup_.set();
    worker_->wait(0xFFFFFFFFu);
    worker_->close();
    worker_ = nullptr;
  }
  host_.writeLounge(NET_STATUS_CLOSING);
  if (keepAlive_.socket == connection_) keepAlive_.socket = nullptr;
  netClose(connection_);
  keepAlive_.close();
}
