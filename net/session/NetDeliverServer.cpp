/*
 * Runs the host side of a match session on a worker that steps three states: send a seeded start
 * record, wait for every healthy client to report ready, then build one frame per step from the
 * clients' input datagrams and the host's delayed input. Each frame goes to all clients and,
 * trimmed, to the spectator delivery. Reliable client messages end the round, ask for a stop or
 * report catch-up, and a stop, drain, countdown and resume cycle keeps unacknowledged frames
 * bounded. Slot errors reach the session through checkError, and release flushes spectators, then
 * client data, before closing sockets.
 */
#include "foundation/bytes/ByteWriter.h"
#include "foundation/omb/ombLog.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetMatchKinds.h"
#include "net/session/NetMessages.h"
#include "net/session/SpectatorDelivery.h"

#include <ctime>

using namespace netmatch;

namespace {

// Older: smaller, with a difference below 2^31 (the counters wrap).
bool olderThan(uint32_t counter, uint32_t last) {
  // The subtraction wraps, so a counter just behind last counts as older even across zero: last 5
  // and counter 0xFFFFFFFE give back 7. An equal counter is not older.
  const uint32_t back = last - counter;
  return back != 0 && back < 0x80000000u;
}

// A client's counter rises by one per step of its worker, and only while frames run. One that
// leaps further ahead than ten seconds of steps is damaged: taken, it would make every honest
// record after it look older, and the client's input would be lost for good.
constexpr uint32_t kMaxCounterLeap = 1200;

bool leapsAhead(uint32_t counter, uint32_t last) {
  // A counter equal to last is not a leap. With last 100, counter 1300 is taken and 1301 is
  // dropped.
  return !olderThan(counter, last) && counter - last > kMaxCounterLeap;
}

}  // namespace

// Player 0 is the host, so only playerCount - 1 slots are filled, and slot k carries player k + 1
// in every frame. The sockets and the spectator delivery passed in are closed by this object.
NetDeliverServer::NetDeliverServer(NetHost& host, const NetSessionInfo& info, OMB_UDP* listener,
                                   const NetKeepAlive& keepAlive, OMB_UDP* const* clients,
                                   std::unique_ptr<SpectatorDelivery> spectators)
    : NetDeliver(host, info),
      listener_(listener),
      clientCount_(info.playerCount - 1),
      spectators_(std::move(spectators)) {
  keepAlive_ = keepAlive;
  for (uint32_t k = 0; k < clientCount_; ++k) clients_[k].connection = clients[k];
}

NetDeliverServer::~NetDeliverServer() {
  // The worker is stopped before any socket it steps is closed.
  stopWorker();
  for (uint32_t k = 0; k < clientCount_; ++k) netClose(clients_[k].connection);
  // The spectator delivery goes before listener_ is closed, since its service is handed that
  // socket.
  spectators_.reset();
  netClose(listener_);
  keepAlive_.close();
}

void NetDeliverServer::clientError(uint32_t index, int32_t code) {
  NetClientSlot& client = clients_[index];
  // Only a slot's first error is kept and logged; later codes leave it unchanged.
  if (client.error != 0) return;
  client.error = code;
  ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] クライアント%uエラー: \"%ls\"",
               "`anonymous-namespace'::Data::clientError", index + 1, netErrorText(code));
}

void NetDeliverServer::toClients(const void* bytes, uint32_t length) {
  for (uint32_t k = 0; k < clientCount_; ++k) {
    // A failed queue takes only that client out, so the others still receive the record.
    if (clients_[k].error == 0 && !netQueue(clients_[k].connection, bytes, length)) {
      clientError(k, NET_ERROR_DISCONNECTED);
    }
  }
}

void NetDeliverServer::start() {
  {
    // The worker consumes the trigger once in stepSendStart, so two starts before then send one
    // start record.
    std::lock_guard guard(lock_);
    startTrigger_ = true;
  }
  NetDeliver::start();
}

bool NetDeliverServer::protocolStep() {
  switch (state_) {
    case State::SendStart:
      return stepSendStart();
    case State::Ready:
      return stepReady();
    case State::Run:
      return stepRun();
  }
  return false;
}

bool NetDeliverServer::stepSendStart() {
  uint8_t message[256];
  for (uint32_t k = 0; k < clientCount_; ++k) {
    while (clients_[k].error == 0) {
      uint32_t size = 0;
      const NetRecv got = netRecv(clients_[k].connection, message, &size);
      if (got == NetRecv::None) break;
      if (got == NetRecv::Error) {
        clientError(k, NET_ERROR_DISCONNECTED);
        continue;
      }
      const Parsed<uint8_t> kind = netParseClientMessage({message, size});
      // Before a round only filler is allowed; anything else puts the slot in error, which also
      // ends its read loop.
      if (!kind || kind.value() != kClientFiller) clientError(k, NET_ERROR_PROTOCOL);
    }
  }
  if (!startTrigger_) return false;
  startTrigger_ = false;
  started_ = true;
  // The seed is wall-clock time cut to 32 bits; the record is the kind byte then the seed,
  // little-endian.
  seed_ = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
  uint8_t record[5] = {kStart};
  storeU32le(record + 1, seed_);
  toClients(record, sizeof record);
  spectators_->append(record, sizeof record);
  state_ = State::Ready;
  return true;
}

bool NetDeliverServer::stepReady() {
  uint8_t message[256];
  for (uint32_t k = 0; k < clientCount_; ++k) {
    NetClientSlot& client = clients_[k];
    while (client.error == 0) {
      uint32_t size = 0;
      const NetRecv got = netRecv(client.connection, message, &size);
      if (got == NetRecv::None) break;
      if (got == NetRecv::Error) {
        clientError(k, NET_ERROR_DISCONNECTED);
        continue;
      }
      const Parsed<uint8_t> kind = netParseClientMessage({message, size});
      if (kind && kind.value() == kClientFiller) continue;
      // A second ready from the same client is a protocol error.
      if (kind && kind.value() == kReady && !client.ready) {
        client.ready = true;
      } else {
        clientError(k, NET_ERROR_PROTOCOL);
      }
    }
  }
  if (localReady_) {
    readySent_ = true;
    localReady_ = false;
  }
  if (!readySent_) return false;
  for (uint32_t k = 0; k < clientCount_; ++k) {
    // Clients in error do not hold up the go; only healthy ones that have not sent ready do.
    if (clients_[k].error == 0 && !clients_[k].ready) return false;
  }
  const uint8_t go = kGo;
  toClients(&go, 1);
  spectators_->append(&go, 1);
  running_ = true;
  // The ring starts with 2 * delay_ zeros, so the host's input is sent that many frames late: with
  // delay_ 3, the first six frames carry 0 for the host and the seventh carries its first sample.
  inputRing_.assign(2 * delay_, 0);
  ombLogPrintf(OMB_LOG_INFORMATION, u"Information: [%s] Set Input Latency: %uframe", "workReady",
               delay_);
  frames_.clear();
  countdown_ = 0;
  draining_ = false;
  for (uint32_t k = 0; k < clientCount_; ++k) {
    clients_[k].fresh = true;
    clients_[k].bits = 0;
    clients_[k].difference = 0;
  }
  state_ = State::Run;
  return true;
}

bool NetDeliverServer::stepRun() {
  // After an end request the round closes only once no healthy client is still ready; each leaves
  // ready with its kEndRequest.
  if (endRequested_) {
    bool anyReady = false;
    for (uint32_t k = 0; k < clientCount_; ++k) {
      anyReady |= clients_[k].error == 0 && clients_[k].ready;
    }
    if (!anyReady) {
      const uint8_t end = kRoundEnd;
      toClients(&end, 1);
      spectators_->append(&end, 1);
      clearRound();
      stopped_ = draining_ = false;
      for (uint32_t k = 0; k < clientCount_; ++k) {
        clients_[k].ready = clients_[k].fresh = clients_[k].catchingUp = false;
      }
      state_ = State::SendStart;
      return true;
    }
  }

  bool stopAsked = false;
  uint8_t message[256];
  for (uint32_t k = 0; k < clientCount_; ++k) {
    NetClientSlot& client = clients_[k];
    while (client.error == 0) {
      uint8_t payload[16];
      uint32_t size = 0;
      const NetRecv got = netRecvDatagram(client.connection, payload, sizeof payload, &size);
      if (got == NetRecv::None) break;
      if (got == NetRecv::Error) {
        clientError(k, NET_ERROR_DISCONNECTED);
        break;
      }
      const Parsed<NetInputRecord> input =
          netParseInputRecord(netPayloadBytes(payload, sizeof payload, size));
      // Nothing is taken until the client is ready, and records older than the last one taken are
      // skipped without being counted.
      if (!input || !client.ready) continue;
      const uint32_t counter = input.value().counter;
      if (olderThan(counter, client.counter)) continue;
      if (leapsAhead(counter, client.counter)) {
        netCountDroppedRecord();
        continue;
      }
      // Records between two frames are ORed: bits 0x1 then 0x4 give 0x5, so a press shorter than a
      // frame is not lost.
      if (client.fresh) {
        client.bits = 0;
        client.fresh = false;
      }
      client.bits |= input.value().bits;
      client.counter = counter;
      client.difference = input.value().difference;
    }
    while (client.error == 0) {
      uint32_t size = 0;
      const NetRecv got = netRecv(client.connection, message, &size);
      if (got == NetRecv::None) break;
      if (got == NetRecv::Error) {
        clientError(k, NET_ERROR_DISCONNECTED);
        break;
      }
      const Parsed<uint8_t> kind = netParseClientMessage({message, size});
      if (kind && kind.value() == kClientFiller) continue;
      // A client that is not ready may send only filler; any other kind then is a protocol error.
      if (client.ready && kind) {
        if (kind.value() == kEndRequest) {
          // The slot stays healthy but drops out of frames.
          client.ready = client.fresh = false;
          client.bits = 0;
          client.difference = 0;
          continue;
        }
        if (kind.value() == kIgnored) continue;
        if (kind.value() == kBacklog) {
          stopAsked = true;
          continue;
        }
        if (kind.value() == kCaughtUp) {
          client.catchingUp = false;
          continue;
        }
      }
      clientError(k, NET_ERROR_PROTOCOL);
    }
  }

  // The reason depends on the phase: running, more than NET_FRAME_BACKLOG unacknowledged messages
  // or kept frames, or a backlog notice; stopped, any unacknowledged message or kept frame;
  // draining, any client not yet caught up.
  bool reason = stopAsked;
  for (uint32_t k = 0; k < clientCount_; ++k) {
    const NetClientSlot& client = clients_[k];
    if (client.error != 0 || !client.ready) continue;
    const uint32_t unacked = netUnacked(client.connection);
    if (!stopped_) {
      reason |= unacked > NET_FRAME_BACKLOG;
    } else if (!draining_) {
      reason |= unacked > 0;
    } else {
      reason |= client.catchingUp;
    }
  }
  if (!endRequested_) {
    if (!stopped_) {
      reason |= frames_.size() > NET_FRAME_BACKLOG;
    } else if (!draining_) {
      reason |= !frames_.empty();
    }
  }

  if (!stopped_ && reason) {
    const uint8_t stop = kStop;
    toClients(&stop, 1);
    stopped_ = true;
    countdown_ = host_.options.resumeCountdown;
  } else if (stopped_ && !reason) {
    if (!draining_) {
      const uint8_t drain = kDrain;
      toClients(&drain, 1);
      draining_ = true;
      for (uint32_t k = 0; k < clientCount_; ++k) {
        if (clients_[k].error == 0) clients_[k].catchingUp = true;
      }
    } else if (countdown_ == 0 || --countdown_ == 0) {
      const uint8_t resume = kResume;
      toClients(&resume, 1);
      stopped_ = draining_ = false;
    }
  }

  // No frame is built on steps where parity_ is 1 or while stopped.
  if (parity_ == 1 || stopped_) return false;
  buildFrame();
  return false;
}

void NetDeliverServer::buildFrame() {
  // Push then pop keeps the ring's size, so front is the sample taken 2 * delay_ frames earlier.
  inputRing_.push_back(netSampleInput(localInput_));
  const uint32_t own = inputRing_.front();
  inputRing_.pop_front();

  NetFrame frame{};
  frame[0] = kFrame;
  storeU32le(frame.data() + 1, own);
  // Words sit at 1 + 4p for input bits, 17 + 4p for counters and 33 + 4p for differences. The
  // host's counter and difference stay zero, as do all three for clients in error or not ready.
  for (uint32_t k = 0; k < clientCount_; ++k) {
    NetClientSlot& client = clients_[k];
    if (client.error != 0 || !client.ready) continue;
    const uint32_t player = k + 1;
    storeU32le(frame.data() + 1 + 4 * player, client.bits);
    storeU32le(frame.data() + 17 + 4 * player, client.counter);
    storeU32le(frame.data() + 33 + 4 * player, client.difference);
    client.fresh = true;
  }
  toClients(frame.data(), NET_FRAME_SIZE);
  uint8_t spectatorRecord[NET_STREAM_FRAME_SIZE] = {kFrame};
  // Spectators receive only the kind byte and each player's input-bits word.
  for (uint32_t p = 0; p < info_.playerCount && p < NET_MAX_PLAYERS; ++p) {
    for (uint32_t b = 0; b < 4; ++b) spectatorRecord[1 + 4 * p + b] = frame[1 + 4 * p + b];
  }
  spectators_->append(spectatorRecord, sizeof spectatorRecord);
  if (!endRequested_) pushFrame(frame);
}

bool NetDeliverServer::checkError() {
  for (uint32_t k = 0; k < clientCount_; ++k) {
    if (clients_[k].error != 0) {
      // Any slot error, whatever its code, becomes a disconnection of the whole session.
      setError(NET_ERROR_DISCONNECTED);
      return true;
    }
  }
  return false;
}

void NetDeliverServer::sendKeepAlive() {
  for (uint32_t k = 0; k < clientCount_; ++k) {
    NetClientSlot& client = clients_[k];
    if (client.error != 0) continue;
    netDiscardDatagrams(client.connection);
    // A filler is queued only when nothing awaits acknowledgement; a pending message already
    // carries traffic.
    if (netUnacked(client.connection) == 0 && !netQueueByte(client.connection, kHostFiller)) {
      clientError(k, NET_ERROR_DISCONNECTED);
    }
  }
}

void NetDeliverServer::readLounge() {
  NetLoungeRecord record;
  while (host_.readLounge(&record)) {
    switch (record.kind) {
      // Kind 9 is passed over, 10 cancels, 11 and 12 announce and withdraw spectators, and any
      // other kind ends the session as a disconnection.
      case 9:
        break;
      case 10:
        setError(NET_ERROR_CANCELLED);
        break;
      case 11:
        spectators_->announce(record.w[0], record.w[1], record.w[2],
                              static_cast<int32_t>(record.w[3]));
        break;
      case 12:
        spectators_->forget(record.w[0]);
        break;
      default:
        setError(NET_ERROR_DISCONNECTED);
        break;
    }
  }
  spectators_->service(listener_, keepAlive_.socket);
}

bool NetDeliverServer::pollMain() { return pollOk_ = ombUdpPoll(listener_); }

void NetDeliverServer::flushMain() { ombUdpFlush(listener_); }

void NetDeliverServer::release() {
  if (released_) return;
  released_ = true;
  stopWorker();
  host_.writeLounge(NET_STATUS_CLOSING);
  spectators_->setEnding();
  // The first phase lasts while the spectator service reports work left; withdrawals from the
  // lounge are still applied.
  flushWhile(
      [](NetDeliver* base) {
        // A client that closed after the last round sets an error on the way out; the
        // spectators are still owed the rest of the stream.
        auto* self = static_cast<NetDeliverServer*>(base);
        const bool serving = self->spectators_->service(self->listener_, self->keepAlive_.socket);
        ombUdpUpdate(self->listener_);
        self->keepAlive_.check();
        return serving;
      },
      [](NetDeliver* base, const NetLoungeRecord& record) {
        if (record.kind == 12) {
          static_cast<NetDeliverServer*>(base)->spectators_->forget(record.w[0]);
        }
      });
  spectators_.reset();
  // The second phase waits while any healthy, established client has unacknowledged data, so the
  // last records reach clients before their sockets close.
  flushWhile(
      [](NetDeliver* base) {
        auto* self = static_cast<NetDeliverServer*>(base);
        ombUdpUpdate(self->listener_);
        self->keepAlive_.check();
        for (uint32_t k = 0; k < self->clientCount_; ++k) {
          const NetClientSlot& client = self->clients_[k];
          if (client.error == 0 && netEstablished(client.connection) &&
              netUnacked(client.connection) > 0) {
            return true;
          }
        }
        return false;
      },
      nullptr);
  for (uint32_t k = 0; k < clientCount_; ++k) netClose(clients_[k].connection);
}
