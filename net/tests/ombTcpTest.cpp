/*
 * Tests the TCP connect path against a listener on the loopback address. It covers port resolution
 * from a number or a service name, argument checks, dotted addresses that connect without a
 * look-up, refused connects, and host names looked up through the resolver while LookupGate holds
 * the look-up open. Before each test the fixture initialises the core and socket layers and resets
 * the gate. Each connect is followed by polling ombTcpGetConnectState until it leaves
 * OMB_ERR_BUSY, then by ombTcpClose.
 */
#include "net/omb/ombTcp.h"

#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombResult.h"
#include "net/omb/ombSocket.h"
#include "net/omb/ombSocketResolver.h"
#include "net/tests/LookupGate.h"
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// A listening TCP socket on 127.0.0.1 with a port the system chose.
class TcpListener {
 public:
  // Binding port 0 lets the system choose a free port, which port() reads back, so tests never
  // depend on a fixed port.
  TcpListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
  }
  ~TcpListener() { ::close(fd_); }
  uint16_t port() const { return platform::net::socketLocalPort(fd_); }
  // The accepted connection's first bytes.
  std::string receive(std::size_t n) {
    // Takes one connection only. MSG_WAITALL makes recv return once n bytes arrived or the peer
    // closed; a negative result leaves an empty string, and a short read leaves only what arrived.
    const int peer = ::accept(fd_, nullptr, nullptr);
    std::string text(n, '\0');
    const ssize_t got = ::recv(peer, text.data(), n, MSG_WAITALL);
    ::close(peer);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
  }

 private:
  int fd_;
};

// Polls about once a millisecond, at most 2000 times, and returns the first state other than
// OMB_ERR_BUSY, or OMB_ERR_BUSY when the roughly two seconds run out.
int32_t waitConnected(OMB_SOCKET* record) {
  int32_t state = OMB_ERR_BUSY;
  for (int i = 0; i < 2000 && state == OMB_ERR_BUSY; ++i) {
    state = ombTcpGetConnectState(record);
    if (state == OMB_ERR_BUSY) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return state;
}

class ombTcpTest : public ::testing::Test {
 protected:
  // The gate is reset so that no state left by an earlier test holds or releases this test's
  // look-ups.
  void SetUp() override {
    ombCoreInit();
    ombSocketInit();
    LookupGate::reset();
  }
};

// _ombTcpGetPort answers in network order, so each result is converted before comparing. A
// negative port gives 0 even with a valid service. A zero port falls back to the service name, and
// a null, empty or unknown name gives 0. 65536 does not fit 16 bits and gives 0.
TEST(ombTcpGetPort, Cases) {
  const struct {
    int32_t port;
    const char* service;
    uint16_t expected;  // host order
  } cases[] = {
      {-5, "http", 0},         {0, nullptr, 0},     {0, "", 0},      {80, nullptr, 80},
      {65535, nullptr, 65535}, {65536, nullptr, 0}, {0, "http", 80}, {0, "no-such-service", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(platform::net::netToHost16(_ombTcpGetPort(c.port, c.service)), c.expected);
  }
}

TEST_F(ombTcpTest, BadArgumentsMakeNoRecord) {
  for (const auto& [host, port] : {std::pair{u"", 80}, {u"127.0.0.1", -5}, {u"127.0.0.1", 0}}) {
    // The record starts non-null so the test can tell that a refused connect writes nullptr rather
    // than leaving the pointer as it was.
    OMB_SOCKET* record = reinterpret_cast<OMB_SOCKET*>(1);
    EXPECT_EQ(ombTcpConnect(&record, host, port), OMB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(record, nullptr);
  }
}

TEST_F(ombTcpTest, DottedAddressConnectsWithoutALookUp) {
  TcpListener listener;
  // The resolver count is taken first; an equal count after connecting shows the dotted address
  // created no resolver.
  const uint32_t resolvers = _ombSocketResolverGetCount();
  OMB_SOCKET* record = nullptr;
  ASSERT_EQ(ombTcpConnect(&record, u"127.0.0.1", listener.port()), OMB_OK);
  EXPECT_EQ(record->state, OMB_SOCKET_CONNECTING);
  EXPECT_EQ(record->resolver, nullptr);
  EXPECT_GT(record->sendBufferSize, 0u);
  ASSERT_EQ(waitConnected(record), OMB_OK);
  EXPECT_EQ(_ombSocketResolverGetCount(), resolvers);
  ASSERT_EQ(platform::net::socketSend(record->socket, "GET", 3).bytes, 3u);
  EXPECT_EQ(listener.receive(3), "GET");
  ombTcpClose(record);
}

// A refused connect makes the socket writable too; it must read as a failure, not a connection.
TEST_F(ombTcpTest, RefusedConnectFails) {
  // Bound to a loopback port but never listening, so a connect to that port is refused. It stays
  // open until the end so that the port is not handed to another socket meanwhile.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);  // bound, never listening
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address);
  OMB_SOCKET* record = nullptr;
  ASSERT_EQ(ombTcpConnect(&record, u"127.0.0.1", platform::net::socketLocalPort(closed)), OMB_OK);
  EXPECT_EQ(waitConnected(record), OMB_ERR_IO);
  EXPECT_EQ(record->state, OMB_SOCKET_FAILED);
  EXPECT_EQ(ombTcpGetConnectState(record), OMB_ERR_IO);
  ombTcpClose(record);
  ::close(closed);
}

TEST_F(ombTcpTest, NamesAreLookedUpOnAReusedThread) {
  TcpListener listener;
  LookupGate gate;
  OMB_SOCKET* first = nullptr;
  ASSERT_EQ(ombTcpConnect(&first, u"localhost", listener.port()), OMB_OK);
  EXPECT_EQ(first->state, OMB_SOCKET_RESOLVING);
  ASSERT_TRUE(LookupGate::waitEntered(1));
  EXPECT_EQ(ombTcpGetConnectState(first), OMB_ERR_BUSY);
  LookupGate::open();
  ASSERT_EQ(waitConnected(first), OMB_OK);
  EXPECT_EQ(first->resolver, nullptr);
  // The count is taken after the first look-up. If it is equal after the second, the failed
  // look-up of an unknown name ran on an existing resolver rather than a new one.
  const uint32_t resolvers = _ombSocketResolverGetCount();
  ombTcpClose(first);

  OMB_SOCKET* unknown = nullptr;
  ASSERT_EQ(ombTcpConnect(&unknown, u"no.such.host", listener.port()), OMB_OK);
  EXPECT_EQ(waitConnected(unknown), OMB_ERR_IO);
  EXPECT_EQ(_ombSocketResolverGetCount(), resolvers);
  ombTcpClose(unknown);
}

// Closing while the look-up runs leaves its record to be freed when the look-up returns.
TEST_F(ombTcpTest, CloseDuringALookUp) {
  LookupGate gate;
  OMB_SOCKET* record = nullptr;
  ASSERT_EQ(ombTcpConnect(&record, u"localhost", 80), OMB_OK);
  ASSERT_TRUE(LookupGate::waitEntered(1));
  // The resolver is read before closing, because the record is not touched once ombTcpClose
  // returns.
  OMB_RESOLVER* resolver = record->resolver;
  ombTcpClose(record);
  LookupGate::open();
  for (int i = 0; i < 2000; ++i) {
    {
      // The flags are read under the resolver's own lock because the look-up thread changes them;
      // zero is taken as the resolver having finished with the closed record.
      platform::RecursiveMutexHold hold(*resolver->lock);
      if (resolver->flags == 0) {
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::RecursiveMutexHold hold(*resolver->lock);
  EXPECT_EQ(resolver->flags, 0u);
}

}  // namespace
