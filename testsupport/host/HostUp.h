#pragma once

// The host brought up for a test by the game's own start-up steps, without a game's files: in a
// temporary XDG home, the framework's modules (appInitModules), the archives the test names
// registered as the game registers its own, the pack layer, the 3D library and sprite layer 2
// (appInitLayers), then a configuration for a window of the chosen client size and a System
// initialised over it, all on the headless backends. Down again in the shut-down's order when
// the object goes or `down` is called. One at a time in a process.

#include "foundation/lerr/LExceptGame.h"
#include "foundation/omb/file/ombFile.h"
#include "host/app/AppMain.h"
#include "host/config/Config.h"
#include "host/system/System.h"
#include "testsupport/Text.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HostOptions {
  // Resource archives, registered in order; one of them holds the renderer's shader archive
  // "sys/renderer.csa", which the System loads from the pack.
  std::vector<std::string> archives;
  int32_t width = 160;
  int32_t height = 120;
};

class HostUp {
 public:
  explicit HostUp(const HostOptions& options) {
    try {
      appInitModules(AppGameFiles::Skip);
      for (const std::string& archive : options.archives) {
        EXPECT_EQ(ombFileRegistPack(testsupport::u16(archive).c_str()), OMB_OK) << archive;
      }
      pack_ = appInitLayers();
      config_ = std::make_unique<Config>();
      config_->display.mode = CONFIG_MODE_WINDOW;
      config_->display.width = options.width;
      config_->display.height = options.height;
      config_->gameVersion = 0;
      system_ = std::make_unique<System>(pack_);
      system_->init(config_.get());
    } catch (const LExceptGame&) {
      // The message went to the log output; what came up goes down before the test fails.
      down();
      throw;
    }
  }
  ~HostUp() { down(); }
  HostUp(const HostUp&) = delete;
  HostUp& operator=(const HostUp&) = delete;

  // The System and the configuration first, then the layers and the modules; once.
  void down() {
    if (!up_) return;
    up_ = false;
    system_.reset();
    config_.reset();
    appTermLayers();
    appTermModules();
  }

  System& system() { return *system_; }
  Config& config() { return *config_; }
  int32_t pack() const { return pack_; }
  // The XDG folders of the run (the log file and the parameter file are written below them).
  const XdgHome& home() const { return home_; }

 private:
  XdgHome home_;
  bool up_ = true;
  int32_t pack_ = -1;
  std::unique_ptr<Config> config_;
  std::unique_ptr<System> system_;
};
