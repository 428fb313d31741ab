// The update check against HTTP servers on the loopback address, started by the test.

#include "host/updater/Updater.h"

#include "foundation/omb/ombLog.h"
#include "net/omb/ombSocket.h"
#include "platform/dialog/DialogDriver.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/IniFile.h"
#include "platform/text/Utf8.h"
#include "testsupport/LogCapture.h"
#include "testsupport/XdgHome.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Time that passes only by sleeping: each sleep advances it by the amount asked (and really
// waits a millisecond, so that the peer thread gets to run).
class SteppedClock final : public platform::Clock {
 public:
  // A frequency of 1000 makes each counter step one millisecond, the same unit that milliseconds()
  // reports.
  uint64_t counterFrequency() override { return 1000; }
  uint64_t counter() override { return now_; }
  // The cast keeps the low 32 bits, so this reading wraps while counter() does not.
  uint32_t milliseconds() override { return static_cast<uint32_t>(now_); }
  void sleep(uint32_t ms) override {
    // The real pause lets the server thread run; the clock itself moves only by the amount asked,
    // so a long wait costs one real millisecond per sleep call.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now_ += ms;
  }

 private:
  // 0xFFFFF000 is 4096 ms before the 32-bit reading wraps, so a five-second wait crosses the wrap.
  std::atomic<uint64_t> now_{0xFFFFF000u};  // close to the 32-bit wrap
};

// Answers each connection with `reply` (none: holds it open without a word) and keeps the
// requests it read.
class HttpServer {
 public:
  // Binds port 0 on the loopback address so that the system picks a free port, reads it back with
  // getsockname, then serves on its own thread.
  explicit HttpServer(std::string reply, bool answer = true)
      : reply_(std::move(reply)), answer_(answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t size = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Setting stop_ ends both serve loops within one 20 ms poll or 5 ms sleep, so the join does not
  // wait long even on a held connection.
  ~HttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int32_t port() const { return port_; }
  // Returns a copy taken under the lock, since the server thread appends to the list.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // Polling with a 20 ms limit instead of blocking in accept lets the loop notice stop_.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buffer[512];
      // The request is read until a blank line made of two LFs, the form the updater sends; a peer
      // that closes first, or stop_, also ends the read.
      while (request.find("\n\n") == std::string::npos && !stop_) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request is recorded even when it is incomplete, so a test sees whatever arrived.
        requests_.push_back(request);
      }
      // A server built with answer false keeps the connection open and silent until it is
      // destroyed.
      if (answer_) {
        ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      } else {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(c);
    }
  }

  std::string reply_;
  bool answer_;
  int listener_ = -1;
  int32_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

class UpdaterTest : public testing::Test {
 protected:
  // Installs the stepped clock and the dialog driver for the test; the destructor removes both
  // before the members they point to are destroyed.
  UpdaterTest() {
    ombSocketInit();
    platform::setClock(&clock);
    dlg::setBackend(&driver);
  }
  ~UpdaterTest() override {
    dlg::setBackend(nullptr);
    platform::setClock(nullptr);
  }

  // Runs one check as version 258 of the game at `path` on the given local port, with "Simple" as
  // the title; the result says whether start-up goes on.
  bool check(int32_t port, const std::u16string& path = u"game") {
    UpdaterRecord record;
    const bool goOn = Updater::run(record, u"127.0.0.1", port, path, 258, u"Simple");
    record.release();
    return goOn;
  }
  std::vector<std::u16string> logged() const {
    std::vector<std::u16string> texts;
    for (const auto& m : LogCapture::messages()) texts.push_back(m.text);
    return texts;
  }

  XdgHome home;
  LogCapture log;
  SteppedClock clock;
  dlg::DialogDriver driver{{}};
};

TEST_F(UpdaterTest, LatestVersionSendsTheRequestLinesAsTheyAre) {
  HttpServer server("HTTP/1.0 404 Not Found\r\n\r\n");
  EXPECT_TRUE(check(server.port()));
  ASSERT_EQ(server.requests().size(), 1u);
  // LF alone ends each line.
  EXPECT_EQ(server.requests()[0], "GET /game/ver258.txt HTTP/1.0\nHost: 127.0.0.1\n\n");
  EXPECT_EQ(logged(),
            (std::vector<std::u16string>{u"Message: [Updater::run] connected",
                                         u"Message: [Updater::run] this game is latest version"}));
}

TEST_F(UpdaterTest, CrLfAndLfRepliesGiveTheSameLines) {
  // Both line-end styles must produce the same status line in the log.
  for (const char* reply : {"HTTP/1.0 500 Server Error\r\n\r\n", "HTTP/1.0 500 Server Error\n\n"}) {
    // Each round clears the captured messages so that back() is this round's last line.
    LogCapture::messages().clear();
    HttpServer server(reply);
    EXPECT_TRUE(check(server.port()));
    EXPECT_EQ(logged().back(),
              u"Message: [Updater::run] unknown return code: [HTTP/1.0 500 Server Error]");
  }
}

TEST(UpdaterStatus, ExactlyThreeDecimalDigitsAfterTheFirstToken) {
  struct Case {
    const char16_t* line;
    std::optional<uint32_t> code;
  } cases[] = {
      {u"HTTP/1.0 200 OK", 200},
      {u"HTTP/1.1 404", 404},
      {u"HTTP/1.0\t301\tMoved", 301},
      {u"HTTP/1.0  500  Server Error", 500},
      {u"HTTP/1.0 099 Odd", 99},
      // Read with a C library's base-0 rules these were 200 and 404.
      {u"HTTP/1.0 0310 OK", std::nullopt},
      {u"HTTP/1.0 0x194 Not Found", std::nullopt},
      {u"HTTP/1.0 +200 OK", std::nullopt},
      {u"HTTP/1.0 2000 OK", std::nullopt},
      {u"HTTP/1.0 20 OK", std::nullopt},
      {u"HTTP/1.0 200OK", std::nullopt},
      {u"HTTP/1.0 ２００ OK", std::nullopt},  // full-width digits
      {u"HTTP/1.0", std::nullopt},
      {u"200 OK", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.line));
    EXPECT_EQ(updaterParseStatusCode(c.line), c.code);
  }
}

TEST_F(UpdaterTest, ACodeThatIsNotThreeDigitsIsAnUnknownReturnCode) {
  // Codes refused by updaterParseStatusCode reach the log as unknown, quoting the whole status
  // line.
  for (const char* line : {"HTTP/1.0 0310 OK", "HTTP/1.0 0x194 Not Found"}) {
    LogCapture::messages().clear();
    HttpServer server(std::string(line) + "\r\n\r\n");
    EXPECT_TRUE(check(server.port()));
    EXPECT_EQ(logged().back(), u"Message: [Updater::run] unknown return code: [" +
                                   platform::utf8ToUtf16(line) + u"]");
  }
}

TEST_F(UpdaterTest, NewerVersionShowsTheNoticeAndTheLinkEndsTheStartUp) {
  // A 200 reply with a body: the check logs a newer version and shows a notice, which the default
  // driver confirms with OK.
  HttpServer server("HTTP/1.0 200 OK\r\n\r\n1\r\n");
  EXPECT_TRUE(check(server.port())) << "the notice confirmed with OK lets the start-up go on";
  EXPECT_EQ(logged()[1], u"Message: [Updater::run] newer version is here!");

  // A scripted driver that records the dialog and clicks the home-page link; following the link
  // makes the check return false.
  auto followed =
      dlg::DialogDriver::fromText("dump\nclick Quorvaneのホームページを開く\n", nullptr);
  dlg::setBackend(&*followed);
  EXPECT_FALSE(check(server.port()));
  const std::vector<std::string>& out = followed->output();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "window \"Simple\"");
  EXPECT_EQ(out.back(), "open https://www.quorvane.example/");
}

TEST_F(UpdaterTest, NoticeThatCannotBeMadeCountsAsDismissed) {
  HttpServer server("HTTP/1.0 200 OK\r\n\r\n");
  // The driver refuses to create the "Simple" window, so the notice never appears.
  auto refusing = dlg::DialogDriver::fromText("refuse Simple\n", nullptr);
  dlg::setBackend(&*refusing);
  EXPECT_TRUE(check(server.port()));
}

TEST_F(UpdaterTest, MovedPermanentlyIsFollowedToAnotherPort) {
  HttpServer target("HTTP/1.0 404 Not Found\n\n");
  // The 301 names the target's port in a lower-case "location:" header that follows another
  // header, so the header search must ignore case and order.
  HttpServer moved("HTTP/1.0 301 Moved Permanently\r\nServer: x\r\nlocation: http://127.0.0.1:" +
                   std::to_string(target.port()) + "/new/ver.txt\r\n\r\n");
  EXPECT_TRUE(check(moved.port()));
  ASSERT_EQ(target.requests().size(), 1u);
  // The redirect's path replaces the game path, and the Host line keeps the address.
  EXPECT_EQ(target.requests()[0], "GET /new/ver.txt HTTP/1.0\nHost: 127.0.0.1\n\n");
  EXPECT_EQ(logged().back(), u"Message: [Updater::run] this game is latest version");
}

TEST_F(UpdaterTest, LocationWithoutASchemeIsRefused) {
  HttpServer moved("HTTP/1.0 301 Moved\r\nLocation: /elsewhere\r\n\r\n");
  EXPECT_TRUE(check(moved.port()));
  EXPECT_EQ(logged().back(), u"Message: [Updater::run] illigal format[Location: /elsewhere]");
}

TEST_F(UpdaterTest, ASilentServerIsLeftAfterFiveSeconds) {
  HttpServer server("", false);
  // Measured on the stepped clock, which moves only when the updater sleeps.
  const uint32_t start = clock.milliseconds();
  EXPECT_TRUE(check(server.port()));
  const uint32_t spent = clock.milliseconds() - start;
  EXPECT_GE(spent, 5000u);
  // The upper bound keeps the wait near five seconds even though the reading wraps during it.
  EXPECT_LT(spent, 5100u);
  EXPECT_EQ(logged().back(), u"Message: [Updater::run] connected");
}

TEST_F(UpdaterTest, AnUnreachableProxyFallsBackToTheServer) {
  HttpServer server("HTTP/1.0 404 Not Found\r\n\r\n");
  // A port nothing listens on: bind one and close it again.
  HttpServer* none = new HttpServer("");
  const int32_t closed = none->port();
  delete none;
  const std::string proxy = "127.0.0.1:" + std::to_string(closed);
  // The proxy setting is written to the store that the updater reads its settings from.
  platform::writePrivateProfileString(
      u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
      u"ProxyServer", std::u16string(proxy.begin(), proxy.end()), updaterSettingsStorePath());
  EXPECT_TRUE(check(server.port()));
  const std::vector<std::u16string> texts = logged();
  ASSERT_GE(texts.size(), 3u);
  // The first line only has to begin with the proxy's address, because the port differs each run.
  EXPECT_EQ(texts[0].rfind(u"Message: [Updater::run] using proxy[127.0.0.1:", 0), 0u);
  EXPECT_EQ(texts[1], u"Message: [Updater::run] can't connect, try to connect directly");
  EXPECT_EQ(texts.back(), u"Message: [Updater::run] this game is latest version");
}

}  // namespace
