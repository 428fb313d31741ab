/*
 * Thin POSIX wrappers for IPv4 UDP and TCP sockets. Each call takes a SocketHandle and an
 * Ipv4Endpoint whose address and port are already in network byte order, turns them into a
 * sockaddr_in, and maps the errno of a failing call to a small SocketError set. Send and receive
 * calls return a SocketIo pair of byte count and error, built by result(). A non-blocking connect
 * is started with socketConnect, which reports WouldBlock while it is pending, and is then
 * finished by polling socketConnectProgress until it returns Ready or Failed.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::net {
namespace {

// Reads errno, so it must run straight after the failing system call, before anything else can
// overwrite it; EINPROGRESS from a non-blocking connect is grouped with EAGAIN as WouldBlock.
SocketError lastError() {
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // The guard avoids a duplicate case label on platforms where the two constants are equal.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
      return SocketError::WouldBlock;
    case ENOBUFS:
      return SocketError::NoBuffers;
    default:
      return SocketError::Other;
  }
}

// Fields are copied unchanged, so the endpoint must already be in network order; socketBindAny
// converts before it calls socketBind.
sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

// A negative count becomes zero bytes plus the mapped errno, while zero or more is returned with
// None, so a stream recv that sees the peer close gives {0, None}.
SocketIo result(ssize_t n) {
  if (n < 0) {
    return {0, lastError()};
  }
  return {static_cast<std::size_t>(n), SocketError::None};
}

}  // namespace

SocketHandle socketOpen(SocketKind kind) {
  const int type = kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_STREAM;
  const int protocol = kind == SocketKind::Datagram ? IPPROTO_UDP : IPPROTO_TCP;
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec; every failure collapses to
  // kNoSocket and the errno detail is dropped.
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  return fd < 0 ? kNoSocket : fd;
}

// kNoSocket is skipped, so closing the result of a failed socketOpen does nothing.
void socketClose(SocketHandle socket) {
  if (socket != kNoSocket) {
    ::close(socket);
  }
}

bool socketSetNonBlocking(SocketHandle socket) {
  // The current flags are read first so that adding O_NONBLOCK keeps the others; false if either
  // fcntl call fails.
  const int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool socketBindAny(SocketHandle socket, uint16_t port) {
  // INADDR_ANY and the port are converted here because socketBind expects network order.
  return socketBind(socket, {hostToNet32(INADDR_ANY), hostToNet16(port)});
}

bool socketBind(SocketHandle socket, Ipv4Endpoint local) {
  const sockaddr_in address = toSockaddr(local);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Gives the port in host order, or 0 when getsockname fails or the socket is not IPv4.
uint16_t socketLocalPort(SocketHandle socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return 0;
  }
  return netToHost16(address.sin_port);
}

SocketIo socketSendTo(SocketHandle socket, const void* data, std::size_t size, Ipv4Endpoint to) {
  const sockaddr_in address = toSockaddr(to);
  // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a SIGPIPE.
  return result(::sendto(socket, data, size, MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

SocketIo socketRecvFrom(SocketHandle socket, void* buffer, std::size_t size, Ipv4Endpoint* from) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // MSG_TRUNC makes recvfrom return the datagram's full length even when it is longer than size,
  // which the check below relies on.
  const ssize_t n =
      ::recvfrom(socket, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
  // The sender is stored in network order, like every endpoint in this API.
  if (n >= 0 && from) {
    *from = {address.sin_addr.s_addr, address.sin_port};
  }
  // A 1500-byte datagram read into a 1024-byte buffer returns n = 1500; the caller gets 1500 with
  // Truncated, while only 1024 bytes were stored.
  if (n >= 0 && static_cast<std::size_t>(n) > size) {
    return {static_cast<std::size_t>(n), SocketError::Truncated};
  }
  return result(n);
}

SocketError socketConnect(SocketHandle socket, Ipv4Endpoint to) {
  const sockaddr_in address = toSockaddr(to);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return SocketError::None;
  }
  const SocketError error = lastError();
  // Every failure other than WouldBlock becomes Other, so connect never reports NoBuffers.
  return error == SocketError::WouldBlock ? error : SocketError::Other;
}

// Waits up to timeoutMs for the socket to become writable; NotReady means the wait timed out and
// the caller may poll again.
ConnectProgress socketConnectProgress(SocketHandle socket, uint32_t timeoutMs) {
  pollfd entry{socket, POLLOUT, 0};
  const int n = ::poll(&entry, 1, static_cast<int>(timeoutMs));
  if (n < 0) {
    return ConnectProgress::Failed;
  }
  if (n == 0) {
    return ConnectProgress::NotReady;
  }
  // A refused connect also makes the socket writable here; only SO_ERROR tells the two apart.
  int error = 0;
  socklen_t length = sizeof error;
  // A nonzero SO_ERROR is the failed connect's error code.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    return ConnectProgress::Failed;
  }
  return ConnectProgress::Ready;
}

bool socketSendBufferSize(SocketHandle socket, uint32_t* size) {
  int value = 0;
  socklen_t length = sizeof value;
  // Negative values are rejected so the unsigned cast cannot wrap; size is written only on
  // success.
  if (::getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &value, &length) != 0 || value < 0) {
    return false;
  }
  *size = static_cast<uint32_t>(value);
  return true;
}

SocketIo socketSend(SocketHandle socket, const void* data, std::size_t size) {
  return result(::send(socket, data, size, MSG_NOSIGNAL));
}

SocketIo socketRecv(SocketHandle socket, void* buffer, std::size_t size) {
  return result(::recv(socket, buffer, size, 0));
}

// Ends both directions but keeps the descriptor open; socketClose is still needed to release it.
void socketShutdown(SocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }

uint16_t hostToNet16(uint16_t value) { return htons(value); }

uint32_t hostToNet32(uint32_t value) { return htonl(value); }

}  // namespace platform::net
