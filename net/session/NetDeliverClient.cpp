/*
 * Runs a client's side of a match as a state machine that the worker drives. WaitStart takes the
 * host's start and seed, SendReady queues the ready byte once the game has called setReady(),
 * Ready waits for the go signal and sizes the input delay, and Run exchanges frames and input.
 * Each state reads host messages through nextHostMessage, which skips fillers and turns a receive
 * error into the disconnected error. A round-end message goes back to WaitStart through endRound,
 * and release() stops the worker, then flushes until every queued message is acknowledged before
 * the sockets are closed.
 */
#include "foundation/bytes/ByteWriter.h"
#include "foundation/omb/ombLog.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetMatchKinds.h"
#include "net/session/NetMessages.h"

using namespace netmatch;

NetDeliverClient::NetDeliverClient(NetHost& host, const NetSessionInfo& info, uint32_t ownIndex,
                                   OMB_UDP* connection, OMB_UDP* mainSocket,
                                   const NetKeepAlive& keepAlive)
    : NetDeliver(host, info),
      ownIndex_(ownIndex),
      connection_(connection),
      mainSocket_(mainSocket) {
  keepAlive_ = keepAlive;
}

NetDeliverClient::~NetDeliverClient() {
  stopWorker();
  closeSockets();
}

void NetDeliverClient::closeSockets() {
  // The used connection may be the main socket or the NAT path's socket: each closes once.
  if (mainSocket_ == connection_ || mainSocket_ == keepAlive_.socket) mainSocket_ = nullptr;
  if (keepAlive_.socket == connection_) keepAlive_.socket = nullptr;
  netClose(mainSocket_);
  netClose(connection_);
  keepAlive_.close();
}

bool NetDeliverClient::protocolStep() {
  switch (state_) {
    case State::WaitStart:
      return stepWaitStart();
    case State::SendReady:
      return stepSendReady();
    case State::Ready:
      return stepReady();
    case State::Run:
      return stepRun();
  }
  return false;
}

NetRecv NetDeliverClient::nextHostMessage(uint8_t* message, uint32_t& size) {
  for (;;) {
    // size is reset before every read, and one-byte kHostFiller messages are read past.
    size = 0;
    const NetRecv got = netRecv(connection_, message, &size);
    if (got == NetRecv::Error) setError(NET_ERROR_DISCONNECTED);
    if (got != NetRecv::Message || size != 1 || message[0] != kHostFiller) return got;
  }
}

bool NetDeliverClient::stepWaitStart() {
  uint8_t message[256];
  uint32_t size = 0;
  if (nextHostMessage(message, size) != NetRecv::Message) return false;
  const Parsed<NetHostMessage> parsed = netParseHostMessage({message, size});
  // Any message other than a parsed start is a protocol error, while no message at all just waits.
  if (parsed && parsed.value().type == NetHostMessage::Type::Start) {
    seed_ = parsed.value().seed;
    started_ = true;
    state_ = State::SendReady;
    return true;
  }
  setError(NET_ERROR_PROTOCOL);
  return false;
}

bool NetDeliverClient::stepSendReady() {
  uint8_t message[256];
  uint32_t size = 0;
  const NetRecv got = nextHostMessage(message, size);
  if (got == NetRecv::Error) return false;
  // In this state the host must stay silent, so any message is a protocol error.
  if (got == NetRecv::Message) {
    setError(NET_ERROR_PROTOCOL);
    return false;
  }
  // The ready byte goes out only after the game has called setReady(), and that request is used up
  // here.
  if (!localReady_) return false;
  if (!netQueueByte(connection_, kReady)) {
    setError(NET_ERROR_DISCONNECTED);
    return false;
  }
  readySent_ = true;
  localReady_ = false;
  state_ = State::Ready;
  return true;
}

bool NetDeliverClient::stepReady() {
  uint8_t message[256];
  uint32_t size = 0;
  if (nextHostMessage(message, size) != NetRecv::Message) return false;
  const Parsed<NetHostMessage> parsed = netParseHostMessage({message, size});
  if (parsed && parsed.value().type == NetHostMessage::Type::Signal && parsed.value().kind == kGo) {
    // The set-up refused tables where the own latency exceeds the delay.
    const uint32_t lead = delay_ - info_.players[ownIndex_].latency;
    running_ = true;
    inputRing_.assign(2 * lead, 0);
    ombLogPrintf(OMB_LOG_INFORMATION, u"Information: [%s] Set Input Latency: %uframe", "workReady",
                 lead);
    frames_.clear();
    // echoed_ starts at counter_, so the first difference reported is zero.
    echoed_ = counter_;
    state_ = State::Run;
    return true;
  }
  setError(NET_ERROR_PROTOCOL);
  return false;
}

void NetDeliverClient::endRound() {
  clearRound();
  stopSent_ = endSent_ = false;
  state_ = State::WaitStart;
}

bool NetDeliverClient::stepRun() {
  // An end request queues the end byte only once and clears the queued frames and current inputs;
  // frames that arrive afterwards are not kept.
  if (endRequested_ && !endSent_) {
    if (!netQueueByte(connection_, kEndRequest)) {
      setError(NET_ERROR_DISCONNECTED);
      return false;
    }
    endSent_ = true;
    frames_.clear();
    for (uint32_t& bits : current_) bits = 0;
  }
  uint8_t message[256];
  for (;;) {
    uint32_t size = 0;
    const NetRecv got = nextHostMessage(message, size);
    if (got == NetRecv::None) break;
    if (got == NetRecv::Error) return false;
    const Parsed<NetHostMessage> parsed = netParseHostMessage({message, size});
    // A start while the round runs is as wrong as a message that does not parse.
    if (!parsed || parsed.value().type == NetHostMessage::Type::Start) {
      setError(NET_ERROR_PROTOCOL);
      return false;
    }
    const NetHostMessage& host = parsed.value();
    const uint8_t kind = host.kind;
    if (host.type == NetHostMessage::Type::Frame) {
      if (!endSent_) {
        NetFrame frame;
        // The raw message is kept as the frame, and waitFrame decodes it.
        std::copy(message, message + NET_FRAME_SIZE, frame.begin());
        pushFrame(frame);
        if (error_ != 0) return false;
        // echoed_ takes the frame's counter for this player, and later inputs report the
        // difference from it.
        echoed_ = host.counters[ownIndex_];
      }
      continue;
    }
    if (kind == kRoundEnd) {
      endRound();
      return true;
    }
    if (kind == kStop) {
      stopped_ = true;
    } else if (kind == kDrain) {
      waiting_ = true;
    } else if (kind == kResume) {
      stopped_ = waiting_ = stopSent_ = false;
    }
  }

  // A backlog above NET_FRAME_BACKLOG frames asks the host to stop, once per stop. kResume clears
  // stopSent_ so the request can be sent again.
  if (!endSent_ && !stopSent_ && !stopped_ && frames_.size() > NET_FRAME_BACKLOG) {
    if (!netQueueByte(connection_, kBacklog)) setError(NET_ERROR_DISCONNECTED);
    stopSent_ = true;
  }
  // After a drain request, caught up is reported once the frame queue is empty.
  if (waiting_ && !endSent_ && frames_.empty()) {
    if (!netQueueByte(connection_, kCaughtUp)) setError(NET_ERROR_DISCONNECTED);
    waiting_ = false;
  }
  // No input is sampled or sent while ending or stopped.
  if (endSent_ || stopSent_ || stopped_) return false;

  inputRing_.push_back(netSampleInput(localInput_));
  const uint32_t bits = inputRing_.front();
  inputRing_.pop_front();
  uint8_t record[13] = {kInput};
  storeU32le(record + 1, bits);
  storeU32le(record + 5, counter_);
  // The difference is how far the own counter has run past the echoed one; for example, counter
  // 100 and echoed 94 gives 6, and an echo above the counter gives 0.
  storeU32le(record + 9, echoed_ > counter_ ? 0 : counter_ - echoed_);
  netSetPayload(connection_, record, sizeof record);
  ++counter_;
  if (!netEstablished(connection_)) setError(NET_ERROR_DISCONNECTED);
  // Run always answers false, so the worker's inner loop makes one pass of it per step.
  return false;
}

void NetDeliverClient::sendKeepAlive() {
  if (error_ != 0) return;
  // Incoming payload datagrams are discarded. A filler is queued only when nothing waits for an
  // ack, so the link always carries a message that expects an answer.
  netDiscardDatagrams(connection_);
  if (netUnacked(connection_) == 0 && !netQueueByte(connection_, kClientFiller)) {
    setError(NET_ERROR_DISCONNECTED);
  }
}

void NetDeliverClient::readLounge() {
  NetLoungeRecord record;
  while (host_.readLounge(&record)) {
    if (record.kind == 10) {
      setError(NET_ERROR_CANCELLED);
    } else if (record.kind != 9 && record.kind != 11 && record.kind != 12) {
      setError(NET_ERROR_DISCONNECTED);
    }
  }
}

bool NetDeliverClient::pollMain() { return pollOk_ = ombUdpPoll(connection_); }

void NetDeliverClient::flushMain() { ombUdpFlush(connection_); }

void NetDeliverClient::release() {
  // released_ makes this run once. The worker is stopped first, so this thread alone drives the
  // connection with ombUdpUpdate until everything is acknowledged, the link is down or an error is
  // set.
  if (released_) return;
  released_ = true;
  stopWorker();
  host_.writeLounge(NET_STATUS_CLOSING);
  flushWhile(
      [](NetDeliver* base) {
        auto* self = static_cast<NetDeliverClient*>(base);
        if (self->error_ != 0 || !netEstablished(self->connection_) ||
            netUnacked(self->connection_) == 0) {
          return false;
        }
        ombUdpUpdate(self->connection_);
        self->keepAlive_.check();
        return true;
      },
      nullptr);
  closeSockets();
}
