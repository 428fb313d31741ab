/*
 * Runs the part of a network session that host and client share. init() starts a worker thread
 * that loops over workerStep(), which polls the sockets, drives the side's protocol under lock_
 * and signals frameEvent_ for the game thread. Game-thread calls such as start(), end() and
 * waitFrame() read the state the worker sets under the same lock, and pump the host while they
 * wait. setError() keeps only the first code, and any set error sends the game thread down
 * errorPath(), which closes the dialog, reports failure to the lounge and throws.
 */
#include "net/session/NetDeliver.h"

#include "foundation/lerr/LExceptGame.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombResult.h"
#include "net/session/NetPacing.h"
#include "platform/kernel/Clock.h"

#include <exception>

NetDeliver::NetDeliver(NetHost& host, const NetSessionInfo& info)
    : host_(host), info_(info), delay_(netInputDelay(info)) {
  // The worker paces its steps at 120 a second through this controller, which workerMain resets
  // when the thread starts.
  ombFrameControllerInit(&pacing_, 120);
}

NetDeliver::~NetDeliver() { stopWorker(); }

// quit_ is checked under the lock before every step, so stopWorker's flag ends the loop at the
// next step boundary. An exception leaves the loop for good, and only the error code remains for
// the game thread to see.
uint32_t NetDeliver::workerMain(void* self) {
  auto* session = static_cast<NetDeliver*>(self);
  ombFrameControllerReset(&session->pacing_);
  try {
    for (;;) {
      {
        std::lock_guard guard(session->lock_);
        if (session->quit_) return 0;
      }
      session->workerStep();
    }
  } catch (const LExceptGame&) {
    // A fatal error inside the protocol (reading the lounge failed) was reported where it
    // happened and must not take the process down from this thread: the session is cut off,
    // and the game thread ends the game at its next session call.
    std::lock_guard guard(session->lock_);
    session->setError(NET_ERROR_DISCONNECTED);
  } catch (...) {
    // Anything else thrown here is an allocation that failed.
    std::lock_guard guard(session->lock_);
    session->setError(NET_ERROR_MEMORY);
  }
  return 0;
}

void NetDeliver::workerStep() {
  workerSteps_.fetch_add(1, std::memory_order_relaxed);
  // Polling runs before lock_ is taken and flushing runs after it is released, so only the
  // protocol work holds the lock.
  const bool pollOk = pollMain();
  keepAlive_.check();
  bool signal = false;
  {
    std::unique_lock guard(lock_);
    if (quit_) return;
    // While an error is set, the step only sleeps 20 ms or until woken, and leaves reporting to
    // the game thread.
    if (error_ != 0) {
      guard.unlock();
      netSleepUnlessWoken(20, &wakeup_);
      return;
    }
    // Protocol states run back to back as long as each one moves on, so a state change and the
    // next state's work happen in one step.
    while (protocolStep() && error_ == 0) {
    }
    if (checkError() || error_ != 0) {
      guard.unlock();
      return;
    }
    sendKeepAlive();
    readLounge();
    if (error_ != 0) return;
    if (started_) {
      // Before frames flow, the signal is raised on every second step (parity 0), about 60 times a
      // second. Once the round runs, it is raised only when a frame waits.
      signal = running_ ? !frames_.empty() : parity_ == 0;
    }
    parity_ ^= 1u;
  }
  if (signal) frameEvent_.set();
  // Flushing is skipped when the poll answered false: a failed or closed connection, or the step
  // in which the hello was sent.
  if (pollOk) flushMain();
  if (keepAlive_.socket) ombUdpFlush(keepAlive_.socket);
  const std::array<OMB_UDP*, 2> watched = watchedConnections();
  // Waits for the next step slot, and wakes early when a watched socket has data or wakeup_ is
  // raised.
  netWaitForStep(&pacing_, {watched, &wakeup_});
}

bool NetDeliver::init(const char* tag, const char16_t* format) {
  {
    std::lock_guard guard(lock_);
    // The thread starts while lock_ is held, so its first step cannot run before workerRunning_
    // and the running status are written.
    worker_ = platform::Thread::start(workerMain, this, 1u << 20,
                                      platform::Thread::Priority::TimeCritical);
    if (worker_) {
      workerRunning_ = true;
      host_.writeLounge(NET_STATUS_RUNNING);
    } else {
      setError(NET_ERROR_MEMORY);
    }
  }
  int32_t error;
  {
    // The error is read again here because the worker may already have set one.
    std::lock_guard guard(lock_);
    error = error_;
  }
  if (error == 0) return true;
  ombLogPrintf(OMB_LOG_MESSAGE, format, tag, netErrorText(error));
  host_.writeLounge(NET_STATUS_FAILED);
  // Without a lounge link the user sees a warning, but a cancellation is not shown.
  if (!host_.loungeLinked() && error != NET_ERROR_CANCELLED) {
    lerrWarning("%s", lerrText(netErrorText(error)).c_str());
  }
  return false;
}

void NetDeliver::stopWorker() {
  if (!worker_) return;
  {
    std::lock_guard guard(lock_);
    // quit_ is set before wakeup_ is raised, so the woken worker sees it and returns; the wait
    // after that has no time limit.
    quit_ = true;
  }
  wakeup_.set();
  worker_->wait(0xFFFFFFFFu);
  worker_->close();
  worker_ = nullptr;
  workerRunning_ = false;
}

void NetDeliver::errorPath() {
  int32_t code;
  {
    std::lock_guard guard(lock_);
    code = error_;
  }
  host_.dialog().close();
  host_.writeLounge(NET_STATUS_FAILED);
  // Without a lounge link, an error other than a cancellation is fatal and shows its text; after
  // that, lerrThrow() leaves the call.
  if (!host_.loungeLinked() && code != 0 && code != NET_ERROR_CANCELLED) {
    lerrFatal("%s", lerrText(netErrorText(code)).c_str());
  }
  lerrThrow();
}

int32_t NetDeliver::errorCode() {
  std::lock_guard guard(lock_);
  return error_;
}

void NetDeliver::release() {}

void NetDeliver::setLocalInput(const InputSource* source) {
  std::lock_guard guard(lock_);
  localInput_ = source;
}

uint32_t NetDeliver::getPlayerCount() { return info_.playerCount; }

uint32_t NetDeliver::getPlayerId(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].id : 0;
}

const char16_t* NetDeliver::getPlayerInfo(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].name : nullptr;
}

int32_t NetDeliver::getConnect(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].connect : 0;
}

uint32_t NetDeliver::getLatency(uint32_t index) {
  return index < info_.playerCount ? info_.players[index].latency : 0;
}

uint32_t NetDeliver::getDelay() { return delay_; }

// Pumps the host every 20 ms until the worker marks the round started or sets an error.
void NetDeliver::start() {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (error_ != 0) break;
      if (started_) return;
    }
    host_.pump(20);
  }
  errorPath();
}

void NetDeliver::end() {
  {
    std::lock_guard guard(lock_);
    endRequested_ = true;
  }
  for (;;) {
    {
      std::lock_guard guard(lock_);
      // A peer that closes right after the end it agreed to must not turn the ended round into
      // an error: the end is looked at first.
      if (ended_) {
        // ended_ is cleared so that the next end() waits for its own agreement; clearRound() sets
        // it again.
        ended_ = false;
        host_.dialog().close();
        return;
      }
      if (error_ != 0) break;
    }
    host_.pump(20);
  }
  errorPath();
}

uint32_t NetDeliver::getSeed() {
  std::lock_guard guard(lock_);
  return seed_;
}

void NetDeliver::setReady() {
  std::lock_guard guard(lock_);
  localReady_ = true;
}

bool NetDeliver::isReady() {
  bool failed;
  bool taken;
  {
    std::lock_guard guard(lock_);
    failed = error_ != 0;
    taken = framesTaken_;
  }
  if (failed) errorPath();
  return taken;
}

// Answers true only when a frame was taken on the first pass, without waiting. A frame found after
// waiting is still taken, but the call answers false. Before the round runs, frameEvent_ is
// checked once and does not block.
bool NetDeliver::waitFrame() {
  for (bool first = true;; first = false) {
    bool dialogOpen = false;
    {
      std::unique_lock guard(lock_);
      if (error_ != 0) {
        guard.unlock();
        errorPath();
      }
      if (running_) {
        // While the round runs, the waiting dialog follows stopped_, which the side sets while the
        // match is held.
        if (stopped_) {
          host_.dialog().show(NET_DIALOG_WAITING);
        } else {
          host_.dialog().close();
        }
        if (!frames_.empty()) {
          const NetFrame frame = frames_.front();
          frames_.pop_front();
          for (uint32_t p = 0; p < NET_MAX_PLAYERS; ++p) {
            // Each player's 32 input bits sit little-endian after the leading kind byte; for
            // example, player 1 reads bytes 5 to 8.
            current_[p] = uint32_t{frame[1 + 4 * p]} | uint32_t{frame[2 + 4 * p]} << 8 |
                          uint32_t{frame[3 + 4 * p]} << 16 | uint32_t{frame[4 + 4 * p]} << 24;
          }
          framesTaken_ = true;
          return first;
        }
      } else {
        if (!first) return false;
        if (frameEvent_.wait(0) == platform::Event::kSignalled) return true;
      }
      dialogOpen = host_.dialog().isOpen();
    }
    // With the dialog open, the host is pumped so it stays responsive; otherwise the thread waits
    // up to 100 ms for the worker's signal.
    if (dialogOpen) {
      host_.pump(100);
    } else {
      frameEvent_.wait(100);
    }
  }
}

bool NetDeliver::getPlayerInput(uint32_t index, InputSource* out) {
  if (index >= info_.playerCount || index >= NET_MAX_PLAYERS || !out) return false;
  *out = netBitsInputSource(&current_[index]);
  return true;
}

void NetDeliver::clearRound() {
  started_ = readySent_ = running_ = stopped_ = waiting_ = framesTaken_ = endRequested_ = false;
  // ended_ set here is what end() waits for.
  ended_ = true;
  frames_.clear();
  for (uint32_t& bits : current_) bits = 0;
}

void NetDeliver::pushFrame(const NetFrame& frame) {
  // A queue that already holds NET_FRAME_RING frames does not grow: the push becomes a memory
  // error.
  if (frames_.size() >= NET_FRAME_RING) {
    setError(NET_ERROR_MEMORY);
    return;
  }
  frames_.push_back(frame);
}

void NetDeliver::flushWhile(bool (*pass)(NetDeliver*),
                            void (*onLounge)(NetDeliver*, const NetLoungeRecord&)) {
  bool shown = false;
  while (pass(this)) {
    if (!shown) {
      host_.dialog().show(NET_DIALOG_FLUSHING);
      shown = true;
    }
    NetLoungeRecord record;
    bool cancelled = false;
    // Every waiting lounge record is read on each pass. Kind 10 cancels, and other kinds go to
    // onLounge when one is given.
    while (host_.readLounge(&record)) {
      if (record.kind == 10) {
        setError(NET_ERROR_CANCELLED);
        cancelled = true;
      } else if (onLounge) {
        onLounge(this, record);
      }
    }
    // The loop also stops when pump() answers false, and the dialog is closed only if it was
    // shown.
    if (cancelled || !host_.pump(20)) break;
  }
  if (shown) host_.dialog().close();
}
