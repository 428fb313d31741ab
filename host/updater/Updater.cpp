/*
 * Checks for a newer game version before start-up: it shows a progress window, connects to the
 * update server (through the settings store's proxy first, then directly), sends one HTTP/1.0 GET
 * and acts on the reply's status code. The file-scope window, its Cancel control and the cancelled
 * flag are shared between the window's handler and updaterPump. Every wait (connect, send,
 * receive, redirect) goes through updaterPump, which dispatches window events and ends the check
 * on a cancel or 5000 ms after the start. A 301 reply loops back with the Location's host, port
 * and path, and UpdaterRecord keeps the window and connection for the caller to release.
 */
#include "host/updater/Updater.h"

#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombResult.h"
#include "foundation/omb/text/ombFormat.h"
#include "foundation/omb/text/ombNumber.h"
#include "foundation/omb/text/ombString.h"
#include "host/updater/UpdaterReply.h"
#include "net/omb/ombTcp.h"
#include "platform/dialog/Dialog.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/FolderRoots.h"
#include "platform/kernel/IniFile.h"
#include "platform/text/Utf8.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kDeadline = 5000;
constexpr uint32_t kPumpSleep = 50;
// The function name recvLine's failure message prints, spelled as the anonymous namespace
// qualifies it.
constexpr const char* kRecvTag = "`anonymous-namespace'::recvLine";
constexpr const char* kTag = "Updater::run";

// The live progress window (owned by the record's caller through a static holder).
std::unique_ptr<dlg::Window> progressWindow;
// Set by the progress window's Create handler; a Click on this control or a Close sets cancelled,
// which run resets before building the window.
dlg::Control* progressCancel = nullptr;
bool cancelled = false;

// Stands in for a wait: delivers what the windows have queued, ends at the deadline or a
// cancel, and sleeps 50 ms when asked.
bool updaterPump(uint32_t startTime, bool sleep) {
  // Repeats while dispatchPending reports true; with no progress window nothing is dispatched.
  while (progressWindow && dlg::Layer::dispatchPending(*progressWindow)) {
  }
  // Checked after dispatching, so a cancel delivered by this very pump ends the wait at once.
  if (cancelled) return false;
  // The budget is shared by the whole check: for example, a start at 1000 ms and a clock at 6000
  // ms give 5000, which ends it.
  if (platform::clock().milliseconds() - startTime >= kDeadline) return false;
  if (sleep) platform::sleepMilliseconds(kPumpSleep);
  return true;
}

// One line, CR dropped, LF ending it; 1024 bytes without LF end a line too.
bool recvLine(std::u16string& line, OMB_SOCKET* connection, uint32_t startTime) {
  // A fresh cutter per call is enough: bytes are read one at a time, so nothing past the line's
  // end is consumed and the next call starts on the next line.
  UpdaterLineCutter cutter;
  for (;;) {
    char byte = 0;
    const platform::net::SocketIo io = platform::net::socketRecv(connection->socket, &byte, 1);
    if (io.error == platform::net::SocketError::WouldBlock) {
      if (!updaterPump(startTime, true)) return false;
      continue;
    }
    // Zero bytes with no error means the peer closed; marking the socket failed stops any later
    // sendAll on it.
    if (io.error != platform::net::SocketError::None || io.bytes == 0) {
      connection->state = OMB_SOCKET_FAILED;
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] can't recv", kRecvTag);
      return false;
    }
    if (cutter.feed(byte, &line)) return true;
  }
}

struct Proxy {
  std::u16string host;
  int32_t port = 0;
};

Proxy readProxy() {
  Proxy proxy;
  char16_t value[1024];
  // The ProxyServer value from the key/value file at updaterSettingsStorePath, empty when the key
  // is absent.
  platform::getPrivateProfileString(
      u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
      u"ProxyServer", u"", value, 1024, updaterSettingsStorePath());
  const std::u16string text = value;
  // For example, "proxy.local:8080" gives host "proxy.local" and port 8080; text without a colon
  // is taken whole as the host and the port stays 0.
  const auto colon = text.find(u':');
  proxy.host = text.substr(0, colon);
  if (colon != std::u16string::npos) {
    proxy.port = int32_t(ombStrToLong(text.c_str() + colon + 1, nullptr));
  }
  return proxy;
}

// Sends in chunks no larger than the connection's sendBufferSize when that is set, advancing by
// what each send took; a hard error marks the socket failed, which the next iteration's state
// check logs and returns false on.
bool sendAll(OMB_SOCKET* c, const std::string& request, uint32_t startTime) {
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (c->state != OMB_SOCKET_ESTABLISHED) {
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] can't send", kTag);
      return false;
    }
    std::size_t size = request.size() - sent;
    if (c->sendBufferSize != 0 && c->sendBufferSize < size) size = c->sendBufferSize;
    const platform::net::SocketIo io =
        platform::net::socketSend(c->socket, request.data() + sent, size);
    if (io.error == platform::net::SocketError::None) {
      sent += io.bytes;
    } else if (io.error != platform::net::SocketError::WouldBlock) {
      c->state = OMB_SOCKET_FAILED;
    }
    // Pumps only while bytes remain, so a finished send returns without sleeping.
    if (sent < request.size() && !updaterPump(startTime, true)) return false;
  }
  return true;
}

// The notice: 0 when dismissed, -1 when the link was followed; a notice that cannot be made
// counts as dismissed.
int32_t showNotice(const std::u16string& title) {
  int32_t result = 0;
  dlg::Control* link = nullptr;
  dlg::Control* ok = nullptr;
  // Parented to the progress window; the handler's Create case builds the text, the link label and
  // the default OK button.
  auto window = dlg::Layer::create(
      title, 470, 166, progressWindow.get(), [&](dlg::Window& w, const dlg::Notification& n) {
        switch (n.event) {
          case dlg::Event::Create:
            w.add(dlg::ControlKind::Label,
                  u"現在インストールされているバージョンより新しいバージョンの\r\n"
                  u"ゲームが公開されています。\r\nQuorvaneのホームページを御覧ください。",
                  76, 14, 380, 64, -1);
            link = w.add(dlg::ControlKind::Label, u"Quorvaneのホームページを開く", 14, 86, 442, 16,
                         1009);
            ok = w.add(dlg::ControlKind::Button, u"OK", 356, 124, 100, 28, 1);
            w.setDefaultButton(ok);
            break;
          case dlg::Event::Click:
            // Only the link sets -1; OK and Close quit with result still 0.
            if (n.control == link) {
              dlg::Layer::openUrl(UPDATER_MAKER_PAGE);
              result = -1;
              w.quit();
            } else if (n.control == ok) {
              w.quit();
            }
            break;
          case dlg::Event::Close:
            w.quit();
            break;
          default:
            break;
        }
      });
  if (!window) return 0;
  window->visible = true;
  dlg::Layer::refresh(*window);
  // Blocks until the handler calls quit.
  dlg::Layer::run(*window);
  return result;
}

}  // namespace

// For "HTTP/1.0 404 Not Found": the token "HTTP/1.0" is skipped, then the blank, then "404"
// followed by a blank gives 404.
std::optional<uint32_t> updaterParseStatusCode(std::u16string_view line) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  std::size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  const std::size_t token = at;
  while (at < line.size() && !blank(line[at])) ++at;
  // A line that is empty or all blanks has no first token.
  if (at == token) return std::nullopt;
  const std::size_t gap = at;
  while (at < line.size() && blank(line[at])) ++at;
  // At least one blank must separate the token from the code, and three units must be left for it.
  if (at == gap || line.size() - at < 3) return std::nullopt;
  if (!digit(line[at]) || !digit(line[at + 1]) || !digit(line[at + 2])) return std::nullopt;
  // A fourth unit that is not a blank rejects "2000" and "200OK".
  if (line.size() - at > 3 && !blank(line[at + 3])) return std::nullopt;
  return uint32_t(line[at] - u'0') * 100 + uint32_t(line[at + 1] - u'0') * 10 +
         uint32_t(line[at + 2] - u'0');
}

std::string updaterSettingsStorePath() {
  // A set but empty variable falls through to the default file.
  if (const char* path = std::getenv("GAME_SETTINGS_STORE"); path && *path) return path;
  return platform::folderRoot(platform::FolderRoot::RoamingAppData) + "/settings-store.ini";
}

void UpdaterRecord::release() {
  if (connection) ombTcpClose(connection);
  connection = nullptr;
  // Destroys the window only when it is the one this record holds, so releasing a record leaves a
  // window made by a later run alone.
  if (progress && progressWindow.get() == progress) progressWindow.reset();
  progress = nullptr;
}

bool Updater::run(UpdaterRecord& record, const std::u16string& serverHost, int32_t serverPort,
                  const std::u16string& updaterPath, uint32_t version,
                  const std::u16string& simpleTitle) {
  cancelled = false;
  // The handler adds the label and Cancel button on Create and turns a Cancel click or a Close
  // into the cancelled flag updaterPump reads.
  progressWindow = dlg::Layer::create(
      u"最新バージョンの確認中", 400, 88, nullptr, [](dlg::Window& w, const dlg::Notification& n) {
        if (n.event == dlg::Event::Create) {
          w.add(dlg::ControlKind::Label, u"ゲームが最新バージョンかどうか確認中です", 14, 14, 372,
                16, 1006);
          progressCancel = w.add(dlg::ControlKind::Button, u"キャンセル", 286, 46, 100, 28, 2);
        } else if ((n.event == dlg::Event::Click && n.control == progressCancel) ||
                   n.event == dlg::Event::Close) {
          cancelled = true;
        }
      });
  // Without a progress window the check is skipped and start-up goes on.
  if (!progressWindow) return true;
  record.progress = progressWindow.get();
  progressWindow->visible = true;
  dlg::Layer::refresh(*progressWindow);

  // One start time for every connect, send, receive and redirect below.
  const uint32_t startTime = platform::clock().milliseconds();
  // The first pump delivers the window's queued events and honours a cancel before anything is
  // sent.
  if (!updaterPump(startTime, false)) return true;
  std::u16string host = serverHost;
  int32_t port = serverPort;
  char16_t pathText[1024];
  // For example, updaterPath "game" and version 12 give "/game/ver12.txt".
  ombStrPrintf(pathText, 1024, u"/%ls/ver%u.txt", updaterPath.c_str(), version);
  std::u16string path = pathText;

  Proxy proxy = readProxy();
  if (!proxy.host.empty()) {
    // A proxy given without a usable port uses 80.
    if (proxy.port < 1) proxy.port = 80;
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] using proxy[%ls:%d]", kTag, proxy.host.c_str(),
                 proxy.port);
  }
  // One request per pass: a failed proxy connect passes again directly, and a 301 passes again
  // with the Location's target.
  for (;;) {
    if (!updaterPump(startTime, false)) return true;
    // Closes the previous pass's connection before a new one replaces it.
    if (record.connection) ombTcpClose(record.connection);
    record.connection = nullptr;
    const bool viaProxy = !proxy.host.empty();
    auto dropProxy = [&] {
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] can't connect, try to connect directly", kTag);
      // Clearing the host makes every later pass, redirects included, connect directly.
      proxy.host.clear();
    };
    const int32_t started = viaProxy
                                ? ombTcpConnect(&record.connection, proxy.host.c_str(), proxy.port)
                                : ombTcpConnect(&record.connection, host.c_str(), port);
    if (started < 0) {
      record.connection = nullptr;
      if (viaProxy) {
        dropProxy();
        continue;
      }
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] can't connect", kTag);
      return true;
    }
    // OMB_ERR_BUSY means the connect is still under way; a negative state after it means it
    // failed.
    int32_t state = ombTcpGetConnectState(record.connection);
    while (state == OMB_ERR_BUSY) {
      if (!updaterPump(startTime, true)) return true;
      state = ombTcpGetConnectState(record.connection);
    }
    if (state < 0) {
      if (viaProxy) {
        dropProxy();
        continue;
      }
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] can't connect", kTag);
      return true;
    }
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] connected", kTag);
    // The server may rely on these exact bytes: lines end with LF alone.
    char16_t request[1024];
    if (viaProxy) {
      // Through a proxy the request line carries the absolute URL with host and port; directly it
      // carries the path and a Host line.
      ombStrPrintf(request, 1024, u"GET http://%ls:%d%ls HTTP/1.0\n\n", host.c_str(), port,
                   path.c_str());
    } else {
      ombStrPrintf(request, 1024, u"GET %ls HTTP/1.0\nHost: %ls\n\n", path.c_str(), host.c_str());
    }
    std::string bytes = platform::utf16ToUtf8(request);
    // The request is cut to 1024 bytes after the conversion to UTF-8.
    if (bytes.size() > 1024) bytes.resize(1024);
    if (!sendAll(record.connection, bytes, startTime)) return true;

    std::u16string status;
    if (!recvLine(status, record.connection, startTime)) return true;
    // A line without a valid code falls to "unknown return code" below.
    const uint32_t code = updaterParseStatusCode(status).value_or(0);
    if (code == 200) {
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] newer version is here!", kTag);
      // The notice returns -1 when the link was followed, which makes run return false.
      return showNotice(simpleTitle) >= 0;
    }
    if (code == 404) {
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] this game is latest version", kTag);
      return true;
    }
    if (code != 301) {
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] unknown return code: [%ls]", kTag,
                   status.c_str());
      return true;
    }
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] 301 Moved Permanently", kTag);
    std::u16string line;
    // Reads header lines until a Location line; if the headers end without one, reading goes on
    // into the body until the connection ends, the deadline passes or the player cancels.
    do {
      if (!updaterPump(startTime, false) || !recvLine(line, record.connection, startTime)) {
        return true;
      }
    } while (!updaterIsLocationLine(line));
    Parsed<UpdaterLocation> location = updaterParseLocation(line, port);
    if (!location) {
      ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] illigal format[%ls]", kTag, line.c_str());
      return true;
    }
    // The next pass connects to this target; no count of redirects is kept, so only the deadline
    // or a cancel ends a chain of them.
    host = std::move(location.value().host);
    port = location.value().port;
    path = std::move(location.value().path);
  }
}
