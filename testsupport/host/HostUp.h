#pragma once

// The host brought up for a test by the game's own start-up steps, without a game's files: in a
// temporary XDG home, the framework's modules (appInitModules), the archives the test names
// registered as the game registers its own, the pack layer, the 3D library and sprite layer 2
// (appInitLayers), then a System over a main window of the chosen client size, all on the
// headless backends. Down again in the shut-down's order when the object goes or `down` is
// called. One at a time in a process.
//
// A test may serve pack files of its own from memory ahead of the archives (a model made by the
// test, a picture), give the device stand-in a profile built in code, and choose how much of
// the System comes up.

#include "foundation/lerr/LExceptGame.h"
#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/ombMsw.h"
#include "host/app/AppMain.h"
#include "host/app/VUdEviruv.h"
#include "host/config/Config.h"
#include "host/system/System.h"
#include "host/window/ombMswWindow.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Profile.h"
#include "render/device/l3dInit.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/Text.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How much of the System comes up over the pack.
enum class HostWindow {
  // System::init over a configuration of a window of the size: the main window, the device,
  // sound, the renderer, input and the music player, as the game's start-up does.
  Full,
  // A main window of the size, a windowed device on it, sound when asked for, and the renderer:
  // what drawing needs, without input or the parameter file.
  Drawing,
  // No window: a System over the pack without devices (nothing is drawn or played).
  None,
};

struct HostOptions {
  // Resource archives, registered in order; they hold the host's files (the renderer's shader
  // archive "sys/renderer.csa", the font "sys/font.ttf") unless `files` does.
  std::vector<std::string> archives;
  int32_t width = 160;
  int32_t height = 120;
  // Pack files served from memory ahead of the archives, by the exact names the pack is asked
  // for; the test may add to it while the host is up. Null: the archives alone.
  dbtl::rcptr<MemoryPack> files{};
  // The adapters the device stand-in reports, in place of the selected profile's.
  std::optional<d3d9::SystemProfile> profile{};
  HostWindow window = HostWindow::Full;
  // Sound on the System of a Drawing host (a Full host always makes it).
  bool sound = false;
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
      if (options.files) {
        // The same pack, read from memory first and through the archives second.
        dbtl::rcptr<Layered> layered;
        layered.Create(1);
        layered->memory = options.files;
        layered->archives.Create(1);
        lfmRegistOverride({});
        lfmRegistOverride(dbtl::rcptr<LFmOverride>(layered));
      }
      if (options.profile) {
        // The library keeps its own reference to the Direct3D object made over the profile.
        d3d9::IDirect3D9* d3d = d3d9::createDirect3D(*options.profile);
        l3dInit(d3d);
        if (d3d != nullptr) d3d->Release();
      }
      config_ = std::make_unique<Config>();
      config_->display.mode = CONFIG_MODE_WINDOW;
      config_->display.width = options.width;
      config_->display.height = options.height;
      config_->gameVersion = 0;
      system_ = std::make_unique<System>(pack_);
      if (options.window == HostWindow::Full) {
        system_->init(config_.get());
      } else if (options.window == HostWindow::Drawing) {
        OMB_MSW_WINDOW_DESC window;
        window.width = options.width;
        window.height = options.height;
        EXPECT_TRUE(system_->createMainWindow(window));
        void* handle = system_->mainWindow()->window->handle();
        system_->device().Create(0, handle, 0, uint32_t(options.width), uint32_t(options.height), 0,
                                 L3DDEV_CREATE_WINDOW);
        if (options.sound) {
          EXPECT_TRUE(system_->GetSoundManager().Create(handle));
        }
        system_->resetRenderer();
      }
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
  class Layered : public LFmOverride {
   public:
    bool IsDataExist(const char* name) override {
      return memory->IsDataExist(name) || archives->IsDataExist(name);
    }
    // A file read that neither has ends with the memory pack's fatal error, which names it.
    void OpenData(dbtl::DFile& file, const char* name, uint32_t flags) override {
      const bool read = (flags & 1) != 0;
      if (memory->IsDataExist(name) || (read && !archives->IsDataExist(name))) {
        memory->OpenData(file, name, flags);
      } else {
        archives->OpenData(file, name, flags);
      }
    }
    dbtl::rcptr<MemoryPack> memory;
    dbtl::rcptr<VUdEviruv> archives;
  };

  XdgHome home_;
  bool up_ = true;
  int32_t pack_ = -1;
  std::unique_ptr<Config> config_;
  std::unique_ptr<System> system_;
};
