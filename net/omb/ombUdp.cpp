/*
 * Sets up, connects and tears down connections, and moves data between the caller and a
 * connection's rings. ombUdpSend writes reliable messages into sendRing and replaces the one
 * waiting payload in unreliableSlot; ombUdpRecv and ombUdpRecvDatagram read whole entries out of
 * receiveRing and datagramRing through readEntry. A client starts in state RESOLVING or
 * CONNECTING, and ombUdpGetConnectState moves it forward as the look-up result and then the peer's
 * first valid datagram arrive. A listener owns its children through its children list, and its
 * linkState counts those still CONNECTING; ombUdpAccept and ombUdpClose keep that count in step.
 */
#include "net/omb/ombUdp.h"

#include "foundation/bytes/ByteReader.h"
#include "foundation/bytes/ByteWriter.h"
#include "foundation/dbtl/DCp932Text.h"
#include "foundation/omb/containers/ombAllocator.h"
#include "foundation/omb/ombCheckedMath.h"
#include "foundation/omb/ombResult.h"
#include "net/omb/ombSocketResolver.h"
#include "net/omb/ombUdpDatagram.h"
#include "net/omb/ombUdpInternal.h"
#include "platform/net/HostLookup.h"

#include <cstring>
#include <string>

namespace net = platform::net;

namespace {

// A ring of n bytes keeps one more byte, so that full and empty differ.
bool byteRing(OMB_RING* ring, uint32_t bytes) {
  // The add only fails, or exceeds 32 bits, for bytes == UINT32_MAX; e.g. 0x2E00 bytes give a ring
  // of 0x2E01.
  std::size_t capacity = 0;
  if (!ombCheckedAdd(bytes, 1, &capacity) || capacity > UINT32_MAX) {
    return false;
  }
  return ombRingInit(ring, 1, static_cast<uint32_t>(capacity), 0);
}

// Ring sizes come in 256-byte blocks, e.g. 256 blocks give 65536 bytes; a product that does not
// fit in 32 bits is refused.
bool blocksBytes(uint32_t blocks, uint32_t* bytes) {
  std::size_t total = 0;
  if (!ombCheckedMul(blocks, 256, &total) || total >= UINT32_MAX) {
    return false;
  }
  *bytes = static_cast<uint32_t>(total);
  return true;
}

// Releases everything ombUdpCreate acquired; ombUdpClose calls it last, after the socket is closed
// and any look-up cancelled.
void freeRecord(OMB_UDP* connection) {
  ombRingUninit(&connection->receiveRing);
  ombRingUninit(&connection->sendRing);
  ombRingUninit(&connection->datagramRing);
  ombRingUninit(&connection->unreliableSlot);
  ombAllocatorFree(nullptr, connection->buffer);
  _ombSocketFree(connection->socket);
  _ombUdpFreeRecord(connection);
}

std::string multibyte(const char16_t* host) { return dbtl::DCp932FromUtf16(host); }

// Takes the oldest entry {u16 length, bytes} of a payload ring, or a record {length - 1, bytes}
// of a message ring, into the caller's buffer.
int32_t readEntry(OMB_UDP* connection, OMB_RING* ring, uint32_t lengthBytes, uint32_t* size,
                  void* buffer, uint32_t bufferLength) {
  // A failed connection can still be read, so messages that arrived before a close are not lost.
  const uint32_t state = ombUdpState(connection);
  if (state != OMB_SOCKET_ESTABLISHED && state != OMB_SOCKET_FAILED) {
    return OMB_ERR_IO;
  }
  uint8_t head[2] = {};
  if (ombRingGetCount(ring) < lengthBytes ||
      ombRingPeek(ring, head, lengthBytes, 0) != lengthBytes) {
    *size = 0;
    // An empty ring is not an error while established (size 0, OMB_OK), but ends reading once
    // failed.
    return state == OMB_SOCKET_ESTABLISHED ? OMB_OK : OMB_ERR_IO;
  }
  // A message ring stores length - 1, so head byte 0xFF means 256 bytes; a payload ring stores the
  // full u16.
  const uint32_t length = lengthBytes == 1 ? uint32_t{head[0]} + 1 : loadU16le(head);
  *size = length;
  // Nothing has been consumed yet, so a too-small buffer leaves the entry whole and size tells the
  // caller what to offer next time.
  if (length > bufferLength) {
    return OMB_ERR_SHORT;
  }
  ombRingSkip(lengthBytes, ring);
  ombRingRead(ring, buffer, length);
  return OMB_OK;
}

int32_t start(OMB_UDP** out, const char16_t* host, uint16_t port, const OMB_UDP_PARAM* param) {
  *out = nullptr;
  if (!host || host[0] == 0 || !param) {
    return OMB_ERR_BAD_ARGUMENT;
  }
  OMB_UDP* connection = ombUdpCreate(nullptr, param);
  if (!connection) {
    return OMB_ERR_BAD_ARGUMENT;
  }
  // A parent pointing at itself is what marks a client.
  connection->parent = connection;
  connection->socket->socket = net::socketOpen(net::SocketKind::Datagram);
  if (connection->socket->socket == net::kNoSocket ||
      !net::socketSetNonBlocking(connection->socket->socket)) {
    // peer.address is still 0 from ombUdpCreate's memset, so this close sends no close datagram.
    ombUdpClose(connection);
    return OMB_ERR_CREATE;
  }
  const std::string name = multibyte(host);
  // Stored in network order, the form peer is sent to.
  connection->peer.port = net::hostToNet16(port);
  // A dotted address needs no look-up and goes straight to CONNECTING.
  if (const auto address = net::parseIpv4(name.c_str())) {
    connection->peer.address = *address;
    connection->socket->state = OMB_SOCKET_CONNECTING;
  } else {
    // A null resolver fails the connection at its next state query.
    connection->socket->resolver = _ombSocketResolveStart(name.c_str());
    connection->socket->state = OMB_SOCKET_RESOLVING;
  }
  *out = connection;
  return OMB_OK;
}

}  // namespace

net::SocketHandle ombUdpSocketOf(const OMB_UDP* connection) {
  // Listeners and clients own a socket; a child sends and receives through its listener's.
  const OMB_UDP* owner =
      ombUdpIsListener(connection) || ombUdpIsClient(connection) ? connection : connection->parent;
  return owner->socket->socket;
}

uint32_t ombUdpRingRoom(const OMB_RING* ring) {
  const uint32_t space = ombRingGetSpace(ring);
  // Holds back the spare byte byteRing added; a space of 0 answers 0 rather than wrapping round.
  return space == 0 ? 0 : space - 1;
}

OMB_UDP* ombUdpCreate(OMB_UDP* parent, const OMB_UDP_PARAM* param) {
  uint32_t receiveBytes = 0;
  uint32_t sendBytes = 0;
  // Every size is checked before anything is allocated; UINT32_MAX is refused because byteRing
  // adds one byte.
  if (!blocksBytes(param->receiveBlocks, &receiveBytes) ||
      !blocksBytes(param->sendBlocks, &sendBytes) || param->bufferSize == UINT32_MAX ||
      param->unreliableSize == UINT32_MAX) {
    return nullptr;
  }
  OMB_UDP* connection = _ombUdpAllocRecord();
  if (!connection) {
    return nullptr;
  }
  // Zeroes peer, flags, counters and lastReceived, so a new record has no peer and has taken no
  // message.
  std::memset(static_cast<void*>(connection), 0, sizeof *connection);
  connection->parent = parent;
  ombListInit(&connection->children, static_cast<int32_t>(offsetof(OMB_UDP, node)));
  connection->param = *param;
  connection->socket = _ombSocketAlloc();
  if (!connection->socket) {
    _ombUdpFreeRecord(connection);
    return nullptr;
  }
  // The first message sent is number 1, since sequence 0 means none.
  connection->oldestUnacked = 1;
  connection->timeoutPolls = param->timeoutPolls;
  // A child has no buffer of its own: it is built and received through its listener's.
  connection->bufferSize = param->bufferSize;
  if (!parent) {
    // A bufferSize of 0 still gets a one-byte buffer.
    connection->buffer = static_cast<uint8_t*>(
        ombAllocatorMalloc(nullptr, param->bufferSize == 0 ? 1 : param->bufferSize));
  }
  byteRing(&connection->receiveRing, receiveBytes);
  byteRing(&connection->sendRing, sendBytes);
  byteRing(&connection->datagramRing, param->unreliableSize);
  // The slot is sized to bufferSize, so ombUdpSend compares each payload plus its 2-byte length
  // against it.
  byteRing(&connection->unreliableSlot, param->bufferSize);
  return connection;
}

int32_t ombUdpSendBytes(net::SocketHandle socket, const void* data, std::size_t size,
                        net::Ipv4Endpoint to) {
  switch (net::socketSendTo(socket, data, size, to).error) {
    case net::SocketError::None:
      return OMB_OK;
    case net::SocketError::WouldBlock:
      return OMB_ERR_BUSY;
    case net::SocketError::NoBuffers:
      return OMB_ERR_SHORT;
    default:
      return OMB_ERR_IO;
  }
}

void ombUdpDiscardWaiting(OMB_UDP* connection) {
  const net::SocketHandle socket = ombUdpSocketOf(connection);
  uint8_t scratch[1];
  for (;;) {
    // A zero-length receive takes one datagram off the socket and drops it; Truncated counts as
    // taken, and any other outcome, such as an empty non-blocking socket, ends the loop.
    const net::SocketError error = net::socketRecvFrom(socket, scratch, 0, nullptr).error;
    if (error != net::SocketError::None && error != net::SocketError::Truncated) {
      break;
    }
  }
}

int32_t ombUdpConnect(OMB_UDP** out, const char16_t* host, uint16_t port,
                      const OMB_UDP_PARAM* param) {
  return start(out, host, port, param);
}

int32_t ombUdpConnectFrom(const OMB_UDP_PARAM* param, uint16_t port, OMB_UDP** out,
                          const char16_t* host, uint16_t localPort) {
  const int32_t result = start(out, host, port, param);
  if (result != OMB_OK) {
    return result;
  }
  // The bind comes after start, so a look-up may already be queued; ombUdpClose cancels it.
  if (!net::socketBindAny((*out)->socket->socket, localPort)) {
    ombUdpClose(*out);
    *out = nullptr;
    return OMB_ERR_CREATE;
  }
  return OMB_OK;
}

int32_t ombUdpGetConnectState(OMB_UDP* connection) {
  OMB_SOCKET* record = connection->socket;
  switch (record->state) {
    case OMB_SOCKET_RESOLVING: {
      uint32_t address = OMB_RESOLVER_NO_ADDRESS;
      // False while the look-up runs; a null resolver from start gives NO_ADDRESS here and so
      // fails the connection.
      if (!_ombSocketResolveTake(record, &address)) {
        return OMB_ERR_BUSY;
      }
      if (address == OMB_RESOLVER_NO_ADDRESS) {
        record->state = OMB_SOCKET_FAILED;
        return OMB_ERR_IO;
      }
      connection->peer.address = address;
      record->state = OMB_SOCKET_CONNECTING;
      // Still busy with the address known: the connection is established only once the peer has
      // been heard.
      return OMB_ERR_BUSY;
    }
    case OMB_SOCKET_CONNECTING:
      if (connection->linkState != OMB_UDP_LINK_HEARD) {
        return OMB_ERR_BUSY;
      }
      record->state = OMB_SOCKET_ESTABLISHED;
      return OMB_OK;
    case OMB_SOCKET_ESTABLISHED:
      return OMB_OK;
    // FAILED and also LISTENING land here.
    default:
      return OMB_ERR_IO;
  }
}

int32_t ombUdpListen(OMB_UDP** out, uint16_t port, const OMB_UDP_PARAM* param) {
  return ombUdpListenOn(out, 0, port, param);
}

int32_t ombUdpListenOn(OMB_UDP** out, uint32_t address, uint16_t port, const OMB_UDP_PARAM* param) {
  *out = nullptr;
  if (!param) {
    return OMB_ERR_BAD_ARGUMENT;
  }
  OMB_UDP* listener = ombUdpCreate(nullptr, param);
  if (!listener) {
    return OMB_ERR_BAD_ARGUMENT;
  }
  listener->socket->socket = net::socketOpen(net::SocketKind::Datagram);
  if (listener->socket->socket == net::kNoSocket ||
      !net::socketSetNonBlocking(listener->socket->socket) ||
      !net::socketBind(listener->socket->socket,
                       {net::hostToNet32(address), net::hostToNet16(port)})) {
    ombUdpClose(listener);
    return OMB_ERR_CREATE;
  }
  listener->socket->state = OMB_SOCKET_LISTENING;
  listener->maxPending = OMB_UDP_MAX_PENDING;
  // Datagrams that reached the port before the listener existed are dropped so that they start no
  // children.
  ombUdpDiscardWaiting(listener);
  *out = listener;
  return OMB_OK;
}

int32_t ombUdpAccept(OMB_UDP* listener, OMB_UDP** child) {
  // Children are scanned in list order, so the first pending child found is the one accepted.
  for (OMB_LIST_LINK* link = listener->children.head.next; link != &listener->children.head;
       link = link->next) {
    auto* candidate = static_cast<OMB_UDP*>(ombListElement(&listener->children, link));
    if (ombUdpState(candidate) == OMB_SOCKET_CONNECTING) {
      candidate->socket->state = OMB_SOCKET_ESTABLISHED;
      // linkState counts children still CONNECTING, and this one no longer is.
      --listener->linkState;
      *child = candidate;
      return OMB_OK;
    }
  }
  return OMB_ERR_BUSY;
}

int32_t ombUdpSend(OMB_UDP* connection, const void* message, uint32_t length, const void* payload,
                   uint32_t payloadLength) {
  if (ombUdpState(connection) != OMB_SOCKET_ESTABLISHED) {
    return OMB_ERR_IO;
  }
  if (length > OMB_UDP_MAX_MESSAGE) {
    // The length byte could not say it: the ring would be corrupted for every later message.
    return OMB_ERR_BAD_ARGUMENT;
  }
  if (length > 0) {
    // The message needs one more byte for its length; e.g. a 256-byte message needs 257 bytes of
    // room, and when they are lacking nothing is written.
    if (ombUdpRingRoom(&connection->sendRing) < length + 1) {
      return OMB_ERR_SHORT;
    }
    // length - 1 lets 256 fit in one byte; length 0 never reaches here.
    const uint8_t lengthByte = static_cast<uint8_t>(length - 1);
    ombRingWrite(&connection->sendRing, &lengthByte, 1);
    ombRingWrite(&connection->sendRing, message, length);
    ++connection->unackedCount;
  }
  // A payload that the u16 length cannot say is silently ignored, like one too large for the slot.
  if (payloadLength > 0 && payloadLength <= 0xFFFF) {
    OMB_RING* slot = &connection->unreliableSlot;
    // Measured against the whole slot: a payload that could never fit leaves the waiting one.
    if (slot->capacity - 1 >= payloadLength + 2) {
      // The older payload is dropped, so only the newest waits to be sent.
      ombRingSkip(ombRingGetCount(slot), slot);
      uint8_t head[2];
      storeU16le(head, static_cast<uint16_t>(payloadLength));
      ombRingWrite(slot, head, 2);
      ombRingWrite(slot, payload, payloadLength);
    }
  }
  return OMB_OK;
}

int32_t ombUdpRecv(OMB_UDP* connection, uint32_t* size, void* buffer, uint32_t bufferLength) {
  return readEntry(connection, &connection->receiveRing, 1, size, buffer, bufferLength);
}

int32_t ombUdpRecvDatagram(OMB_UDP* connection, uint32_t* size, void* buffer,
                           uint32_t bufferLength) {
  return readEntry(connection, &connection->datagramRing, 2, size, buffer, bufferLength);
}

int32_t ombUdpRecvLatest(OMB_UDP* connection, uint32_t* size, void* buffer, uint32_t bufferLength) {
  OMB_RING* ring = &connection->datagramRing;
  // E.g. entries with 3 and 5 payload bytes make count 12: the first entry (5 bytes) is skipped,
  // leaving count 7 equal to the second entry, which is then read.
  for (;;) {
    uint8_t head[2];
    const uint32_t count = ombRingGetCount(ring);
    if (count < 2 || ombRingPeek(ring, head, 2, 0) != 2) {
      break;
    }
    const uint32_t entry = 2u + loadU16le(head);
    if (count <= entry) {
      break;  // the newest: nothing complete follows it
    }
    ombRingSkip(entry, ring);
  }
  return ombUdpRecvDatagram(connection, size, buffer, bufferLength);
}

int32_t ombUdpSendRaw(uint32_t address, OMB_UDP* connection, uint16_t port, const void* data) {
  // Exactly one byte is sent from data.
  return ombUdpSendBytes(ombUdpSocketOf(connection), data, 1,
                         {net::hostToNet32(address), net::hostToNet16(port)});
}

int32_t _ombUdpSendHello(uint32_t address, OMB_UDP* connection, uint16_t port) {
  // Ten zero bytes: ack 0, first 0 and a payload length of 0.
  const uint8_t hello[OMB_UDP_EMPTY_SIZE] = {};
  return ombUdpSendBytes(ombUdpSocketOf(connection), hello, sizeof hello,
                         {net::hostToNet32(address), net::hostToNet16(port)});
}

void ombUdpClose(OMB_UDP* connection) {
  if (!connection) {
    return;
  }
  if (ombUdpIsListener(connection)) {
    // Each child's close takes it off this list, so getFirst moves on until the list is empty.
    while (OMB_UDP* child = static_cast<OMB_UDP*>(ombListGetFirst(&connection->children))) {
      ombUdpClose(child);
    }
  } else if (connection->peer.address != 0 && ombUdpSocketOf(connection) != net::kNoSocket) {
    // The peer's address is unknown while a name is looked up, and after a failed look-up.
    const uint8_t close = 0;
    // For a child this goes out through the listener's socket; the send's outcome is ignored.
    ombUdpSendBytes(ombUdpSocketOf(connection), &close, 1, connection->peer);
  }
  if (connection->socket) {
    // Cancelling before the socket closes means a pending look-up's result is thrown away rather
    // than applied to a freed record.
    _ombSocketResolveCancel(connection->socket->resolver);
    connection->socket->resolver = nullptr;
    net::socketClose(connection->socket->socket);
  }
  // The list is re-made empty, since its children have been closed or a non-listener has none.
  ombListInit(&connection->children, static_cast<int32_t>(offsetof(OMB_UDP, node)));
  if (!ombUdpIsListener(connection) && !ombUdpIsClient(connection)) {
    OMB_UDP* listener = connection->parent;
    // A child must leave its listener's list before it is freed, or the listener would walk a
    // freed node.
    ombListRemove(&listener->children, &connection->node);
    // Counted afresh: a pending child may already have failed on the way to being closed.
    listener->linkState = 0;
    for (OMB_LIST_LINK* link = listener->children.head.next; link != &listener->children.head;
         link = link->next) {
      if (ombUdpState(static_cast<OMB_UDP*>(ombListElement(&listener->children, link))) ==
          OMB_SOCKET_CONNECTING) {
        ++listener->linkState;
      }
    }
  }
  freeRecord(connection);
}
