#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// An Xvfb of its own for a test, on a display number the server picks itself (-displayfd), stopped
// when the object goes; the server also goes with the test program, however that ends. The
// screen is "WxHxDEPTH"; `more` are further server arguments.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen, const std::vector<std::string>& more = {});
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when there is no server; then why() says why.
  const std::string& name() const { return name_; }
  const std::string& why() const { return why_; }
  // The server's process (0 when none was started).
  pid_t pid() const { return pid_ > 0 ? pid_ : 0; }

 private:
  pid_t pid_ = 0;
  std::string name_;
  std::string why_;
};
