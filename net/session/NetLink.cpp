/*
 * Wraps the OMB UDP calls used by a session into small helpers. The receive helpers turn the
 * library's result code and size into a NetRecv value. The send helpers either queue a reliable
 * message or set the unreliable payload of the next datagram. NetKeepAlive::check sends a one-byte
 * datagram at most every 8000 ms and then polls the socket, flushing it when the poll succeeds. A
 * process-wide atomic counts the session records that were refused and passed over.
 */
#include "net/session/NetLink.h"

#include "foundation/omb/ombResult.h"
#include "net/omb/ombUdpInternal.h"
#include "platform/kernel/Clock.h"

#include <atomic>

namespace {

NetRecv classify(int32_t result, uint32_t size) {
  // Only a result of 1 counts as success: with a size of 0 it means nothing arrived (None), and
  // every other result is an Error.
  if (result == 1) return size > 0 ? NetRecv::Message : NetRecv::None;
  return NetRecv::Error;
}

}  // namespace

NetRecv netRecv(OMB_UDP* connection, uint8_t* buffer, uint32_t* size) {
  *size = 0;
  const int32_t result = ombUdpRecv(connection, size, buffer, 256);
  return classify(result, *size);
}

NetRecv netRecvLatest(OMB_UDP* connection, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
  *size = 0;
  const int32_t result = ombUdpRecvLatest(connection, size, buffer, capacity);
  // The payload is taken again into a scratch buffer so that it leaves the connection. Its size is
  // then reported as capacity + 1: for a capacity of 48 that is 49, which netPayloadBytes turns
  // into an empty span.
  if (result == OMB_ERR_SHORT) {
    // A payload larger than the caller's buffer is not one of the records it waits for.
    uint8_t scratch[0x2E00];
    ombUdpRecvLatest(connection, size, scratch, sizeof scratch);
    *size = capacity + 1;
    return NetRecv::Message;
  }
  return classify(result, *size);
}

NetRecv netRecvDatagram(OMB_UDP* connection, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
  *size = 0;
  const int32_t result = ombUdpRecvDatagram(connection, size, buffer, capacity);
  // Same oversize handling as netRecvLatest, applied to the oldest datagram instead of the newest.
  if (result == OMB_ERR_SHORT) {
    uint8_t scratch[0x2E00];
    ombUdpRecvDatagram(connection, size, scratch, sizeof scratch);
    *size = capacity + 1;
    return NetRecv::Message;
  }
  return classify(result, *size);
}

void netDiscardDatagrams(OMB_UDP* connection) {
  uint8_t scratch[0x2E00];
  // The guard caps the loop at 4096 reads. The loop also stops at the first result other than 1,
  // or at the first empty datagram.
  for (int guard = 0; guard < 4096; ++guard) {
    uint32_t size = 0;
    if (ombUdpRecvDatagram(connection, &size, scratch, sizeof scratch) != 1 || size == 0) return;
  }
}

bool netQueue(OMB_UDP* connection, const void* message, uint32_t length) {
  // The reliable message fills the first data pair and the payload pair stays null/0.
  // netSetPayload fills the opposite pair.
  return ombUdpSend(connection, message, length, nullptr, 0) == 1;
}

bool netQueueByte(OMB_UDP* connection, uint8_t kind) { return netQueue(connection, &kind, 1); }

bool netSetPayload(OMB_UDP* connection, const void* payload, uint32_t length) {
  return ombUdpSend(connection, nullptr, 0, payload, length) == 1;
}

bool netEstablished(const OMB_UDP* connection) {
  return connection && ombUdpState(connection) == OMB_SOCKET_ESTABLISHED;
}

uint32_t netUnacked(const OMB_UDP* connection) { return connection->unackedCount; }

uint32_t netSendRoom(const OMB_UDP* connection) { return ombUdpRingRoom(&connection->sendRing); }

void netSkipNextDatagram(OMB_UDP* connection) {
  if (connection) connection->flags |= OMB_UDP_SKIP_NEXT;
}

// The pointer is taken by reference so the caller's copy is cleared; a second call then finds null
// and does nothing.
void netClose(OMB_UDP*& connection) {
  if (connection) ombUdpClose(connection);
  connection = nullptr;
}

void NetKeepAlive::check() {
  if (!socket) return;
  const uint32_t now = platform::clock().milliseconds();
  // The unsigned subtraction wraps, so the interval holds across a counter wrap. For example,
  // lastMs 0xFFFFF000 and now 0x00001000 differ by 0x2000 = 8192, which triggers a send.
  if (!started || now - lastMs >= 8000) {
    started = true;
    lastMs = now;
    const uint8_t zero = 0;
    ombUdpSendRaw(address, socket, port, &zero);
  }
  if (ombUdpPoll(socket)) ombUdpFlush(socket);
}

namespace {
// Relaxed ordering is enough because the value is a plain tally and orders no other data.
std::atomic<uint64_t> droppedRecords{0};
}  // namespace

void netCountDroppedRecord() { droppedRecords.fetch_add(1, std::memory_order_relaxed); }

uint64_t netDroppedRecords() { return droppedRecords.load(std::memory_order_relaxed); }
