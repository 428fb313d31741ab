/*
 * Connects the network session to the host through three pieces: a waiting dialog on the dialog
 * layer, session options read from three environment entries, and the lounge pipes of the Config.
 * The constructor fills the game id, the version and the options once. pump is the session's wait
 * step: it delivers queued dialog messages, calls the main window's pump if one is set, then
 * sleeps. The dialog's close box sets a flag, and the next pump takes that flag and answers false.
 * readLounge unpacks one fixed-size record as little-endian 32-bit words.
 */
#include "host/config/ConfigNetHost.h"

#include "foundation/bytes/ByteReader.h"
#include "host/config/Config.h"
#include "platform/kernel/Clock.h"
#include "platform/net/HostLookup.h"
#include "platform/net/Socket.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kDialogWidth = 360;
constexpr int32_t kDialogHeight = 64;

// A whole decimal number in [min, max], or nothing.
bool parseNumber(const char* text, uint64_t min, uint64_t max, uint64_t& out) {
  // Requiring a leading digit makes strtoull reject "-1" (which it would otherwise wrap), a
  // leading space and "+"; the end check rejects "14141x", and an overflowed value exceeds every
  // max used here.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace

void DialogNetDialog::show(const char16_t* text) {
  // An open dialog only changes its label text, so repeated shows never stack a second window.
  if (window_) {
    label_->text = text;
    dlg::Layer::refresh(*window_);
    return;
  }
  window_ = dlg::Layer::create(title_, kDialogWidth, kDialogHeight, nullptr,
                               [this](dlg::Window&, const dlg::Notification& notification) {
                                 // The close box only records the quit; the window stays until
                                 // close() is called.
                                 if (notification.event == dlg::Event::Close) quitPosted_ = true;
                               });
  // A dialog the backend refuses leaves the wait without one; the match goes on.
  if (!window_) return;
  // The label fills the window inside a 12-unit margin, so it is 336 by 40 for the 360 by 64
  // window.
  label_ = window_->add(dlg::ControlKind::Label, text, 12, 12, kDialogWidth - 24,
                        kDialogHeight - 24, 1000);
  window_->visible = true;
  dlg::Layer::refresh(*window_);
}

void DialogNetDialog::close() {
  // The label pointer came from the window, so it is cleared together with the window.
  label_ = nullptr;
  window_.reset();
}

void DialogNetDialog::dispatch() {
  // Loops until dispatchPending reports nothing more; without a window it does nothing.
  while (window_ && dlg::Layer::dispatchPending(*window_)) {
  }
}

// exchange returns the flag and resets it, so one close turns exactly one pump false.
bool DialogNetDialog::takeQuit() { return std::exchange(quitPosted_, false); }

NetOptions configNetOptions(const char* port, const char* bind, const char* echoes) {
  NetOptions options;
  uint64_t value = 0;
  // The range 1..65535 fits uint16_t, so the cast loses nothing; "0" or "65536" keep the default
  // port.
  if (parseNumber(port, 1, 65535, value)) options.hostPort = static_cast<uint16_t>(value);
  if (bind != nullptr) {
    if (const auto address = platform::net::parseIpv4(bind)) {
      options.bindAddress = platform::net::netToHost32(*address);
    }
  }
  if (parseNumber(echoes, 1, 100000, value)) options.latencyEchoes = static_cast<uint32_t>(value);
  return options;
}

ConfigNetHost::ConfigNetHost(Config& config)
    : config_(config), dialog_(config.title[0] != 0 ? config.title : u"") {
  gameId = config.gameId;
  gameVersion = static_cast<uint32_t>(config.gameVersion);
  options =
      configNetOptions(std::getenv(CONFIG_NET_PORT_VARIABLE), std::getenv(CONFIG_NET_BIND_VARIABLE),
                       std::getenv(CONFIG_NET_ECHOES_VARIABLE));
}

bool ConfigNetHost::loungeLinked() {
  // "--lounge" without pipe numbers is a link too: reading its description fails on the missing
  // pipe, which ends the game with the lounge error.
  return config_.loungeMode;
}

bool ConfigNetHost::readLounge(NetLoungeRecord* record) {
  uint8_t bytes[CONFIG_LOUNGE_RECORD];
  static_assert(sizeof bytes == sizeof(NetLoungeRecord));
  if (!config_.readLoungeData(bytes)) return false;
  record->kind = loadU32le(bytes);
  // The kind sits at offset 0 and the 68 words start at offset 4, so bytes 0 to 275 are read.
  for (uint32_t i = 0; i < 68; ++i) record->w[i] = loadU32le(bytes + 4 + 4 * i);
  return true;
}

void ConfigNetHost::writeLounge(uint32_t kind) { config_.writeLoungeData(kind); }

bool ConfigNetHost::pump(uint32_t milliseconds) {
  dialog_.dispatch();
  // A missing window pump counts as going on; either a false from it or a taken quit ends the
  // wait.
  bool going = !windowPump_ || windowPump_();
  if (dialog_.takeQuit()) going = false;
  // Zero skips the sleep, so a caller can poll without delay.
  if (milliseconds != 0) platform::sleepMilliseconds(milliseconds);
  return going;
}
