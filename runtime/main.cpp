// The runtime executable: one game, whose files lie beside this program and are named after
// it (the log, settings and parameter files). The one place that knows every library: it fills
// the program entry's hooks, registers the engines and offers every optional platform backend
// the build holds (runtime/Backends.h: the SDL2 window, input and sound output, the GTK 3
// dialogs).
//
//   game [--window=NAME]
//        [--adjuster IN OUT | --adjusterconfig | --lounge IN OUT | --netconfig]
//   game --help
//
// The window backend is headless unless "--window=NAME" or GAME_WINDOW names a registered one;
// a window that cannot be had (no display, an unknown name) ends the program before the game
// starts, with exit code 2. The input, sound output and dialogs follow the window backend (its
// registration names them: SDL2's keyboard and pads, SDL2's audio device and GTK 3 with the
// SDL2 window) unless GAME_INPUT, GAME_SOUND_OUTPUT or GAME_DIALOG names one; GAME_INPUT_SCRIPT
// scripts the devices and GAME_DIALOG_SCRIPT drives the headless dialogs instead.
// GAME_DRAW_SAVE and GAME_DRAW_SAVE_SPAN write screenshots (runtime/Engines.h).

#include "foundation/omb/ombLog.h"
#include "foundation/startup/StartupHooks.h"
#include "foundation/startup/WinMain.h"
#include "host/app/AppMain.h"
#include "host/config/ConfigCommandLine.h"
#include "image/YCbCr.h"
#include "image/file/DimgSusie.h"
#include "platform/backend/Registry.h"
#include "platform/d3d9/DrawingBackend.h"
#include "platform/dialog/Dialog.h"
#include "platform/dsound/MixSink.h"
#include "platform/input/DirectInput.h"
#include "platform/kernel/HeapRetention.h"
#include "platform/window/Window.h"
#include "runtime/Backends.h"
#include "runtime/Engines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kWindowOption[] = "--window=";
constexpr char kHelpOption[] = "--help";
// A command line this program cannot follow.
constexpr int kUsageExit = 2;

// %1$s is the program's name; %2$s the window backends' names, %3$s the lines of the window
// switch, %4$s the input backends' names, %5$s the sound outputs', %6$s the dialog backends',
// %7$s the drawing backends'.
constexpr char kUsage[] =
    R"(Usage: %1$s [--window=%2$s] [--renderer=%7$s]
          [--adjuster IN OUT | --adjusterconfig | --lounge IN OUT | --netconfig]
       %1$s --help

Plays the game whose files ("ver", "system.dat", ...) lie beside this program. Its
log, settings and parameter files are named after the program (%1$s.log, %1$s.ini,
%1$s.prm) and kept in $XDG_DATA_HOME/<the game's folder>/ (~/.local/share/ when
XDG_DATA_HOME is unset).

Switches:
%3$s  --renderer=software the project's software rasteriser draws (the default without a
                      window, and in a window whose OpenGL draws on the processor)
  --renderer=gl       OpenGL draws (the default in a window with a hardware-accelerated
                      OpenGL); where no OpenGL context can be made, the software
                      rasteriser does, and the log says so
  --adjuster IN OUT   started by the adjuster program: the saved settings are used
                      without the settings dialog
  --adjusterconfig    the settings dialog for the adjuster, then the end (exit code 0)
  --lounge IN OUT     plays the network match that the lounge program arranged
  --netconfig         the settings dialog for network play, then the end (exit code 0)
  --help              this text; nothing starts
IN and OUT are pipe descriptors the program inherits. The last of --adjuster,
--adjusterconfig, --lounge and --netconfig counts. Other arguments change nothing;
the log names each of them.

Environment:
  GAME_WINDOW=%2$s
                                the window when no --window= is given
  GAME_RENDERER=%7$s
                                the renderer when no --renderer= is given
  GAME_INPUT=%4$s
                                the input devices (default: the window's)
  GAME_INPUT_SCRIPT=TEXT        scripted pads and keys instead of the devices
  GAME_SOUND_OUTPUT=null|wav:PATH%5$s
                                where the mix goes (default: the window's, else null)
  GAME_SOUND_CLOCK=realtime|frame|manual
                                what moves the mix (default: realtime)
  GAME_DIALOG=%6$s
                                the dialogs (default: the window's)
  GAME_DIALOG_SCRIPT=PATH       actions that drive the headless dialogs
  GAME_WINDOW_SCRIPT=TEXT       timed messages to the headless window ("60 close")
  GAME_DRAW_SAVE=PREFIX         screenshots PREFIX<n>.bmp (relative to the game's folder)
  GAME_DRAW_SAVE_SPAN=N         frames between two screenshots
  GAME_RANDOM_SEED=N            the seed of every round without a network session
                                and of the effects' scatter
  GAME_NET_PORT=N               the network session's port (default 14141)
  GAME_NET_BIND=ADDRESS         its local address (default: every interface)
  GAME_NET_ECHOES=N             its latency round trips
  GAME_SETTINGS_STORE=PATH      the proxy settings of the update check
  GAME_APP_FAIL=STEPS           start-up steps made to fail (for tests)
  D3D9_PROFILE=NAME             the graphics device's profile (default, noraster, ...)
  D3D9_RASTER_THREADS=N         threads that draw
  XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR
                                where the files, settings and running-game marks go
)";

std::string joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

// The lines of the window switch, one entry for each window backend.
std::string windowSwitchLines() {
  namespace pw = platform::window;
  const std::string indent(22, ' ');
  std::string lines;
  for (const std::string& name : pw::backendNames()) {
    std::string line = "  --window=" + name;
    line.resize(std::max<std::size_t>(line.size() + 1, indent.size()), ' ');
    if (name == pw::kHeadless) {
      lines += line + "no window, nothing heard (the default)\n";
      continue;
    }
    const std::optional<pw::BackendEntry> entry = pw::findBackend(name);
    const pw::Followers& f = entry->followers;
    lines += line + "the window of the \"" + name + "\" backend; the input \"" + f.input + "\",\n" +
             indent + "the sound output \"" + f.soundOutput + "\" and the dialogs \"" + f.dialog +
             "\" follow it\n";
    if (entry->needsDisplay) {
      lines += indent + "(needs a display: DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER,\n" +
               indent + "else nothing starts and the exit code is 2)\n";
    }
  }
  return lines;
}

void printUsage(const char* program) {
  std::string outputs;
  for (const std::string& name : dsound::outputNames()) outputs += "|" + name;
  std::printf(kUsage, program, joined(platform::window::backendNames(), "|").c_str(),
              windowSwitchLines().c_str(), joined(dinput::inputBackendNames(), "|").c_str(),
              outputs.c_str(), joined(dlg::backendNames(), "|").c_str(),
              joined(d3d9::drawingBackendNames(), "|").c_str());
}

const char* programName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The window the command line (its last "--window=") or else GAME_WINDOW asks for.
std::string askedWindow(int argc, char** argv) {
  const char* asked = std::getenv("GAME_WINDOW");
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kWindowOption, sizeof kWindowOption - 1) == 0) {
      asked = argv[i] + sizeof kWindowOption - 1;
    }
  }
  return asked ? asked : "";
}

// Whether the window asked for is the one the game gets; a person who asked for a window and
// would get none is told why, instead of a game that plays unseen and unheard.
bool windowAvailable(const char* program, const std::string& asked) {
  namespace pw = platform::window;
  if (asked.empty() || asked == pw::kHeadless) return true;
  const std::optional<pw::BackendEntry> entry = pw::findBackend(asked);
  if (!entry) {
    std::fprintf(stderr, "%s: there is no window \"%s\" (%s); nothing started\n", program,
                 asked.c_str(), platform::nameChoice(pw::backendNames()).c_str());
    return false;
  }
  if (entry->needsDisplay && !pw::displayPresent()) {
    std::fprintf(stderr,
                 "%s: the %s window needs a display, and none is named (DISPLAY, "
                 "WAYLAND_DISPLAY or SDL_VIDEODRIVER); nothing started\n",
                 program, asked.c_str());
    return false;
  }
  if (asked != pw::backend().name()) {
    std::fprintf(stderr, "%s: the %s window does not open (see above); nothing started\n", program,
                 asked.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The frames allocate and free the same sizes over and over: keep the freed memory.
  platform::keepFreedMemory();
  const char* program = programName(argv[0]);
  registerBackends();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kHelpOption) == 0) {
      printUsage(program);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) {
      std::fprintf(stderr, "%s: --window needs its value (--window=%s); nothing started\n", program,
                   joined(platform::window::backendNames(), " or --window=").c_str());
      return kUsageExit;
    }
  }
  registerEngines();
  platform::window::quitOnTerminationSignals();
  const std::string window = askedWindow(argc, argv);
  if (!window.empty()) platform::window::selectBackend(window);
  if (!windowAvailable(program, window)) return kUsageExit;
  const std::string renderer = d3d9::askedDrawingBackend(argc, argv);
  if (!renderer.empty() && !d3d9::findDrawingBackend(renderer)) {
    std::fprintf(stderr, "%s: there is no renderer \"%s\" (%s); nothing started\n", program,
                 renderer.c_str(), platform::nameChoice(d3d9::drawingBackendNames()).c_str());
    return kUsageExit;
  }
  d3d9::offerDrawingBackends(
      renderer, platform::window::backend().name() != std::string(platform::window::kHeadless),
      [](const char* line) {
        ombLogPrintf(OMB_LOG_INFORMATION, u"Information: [%s] %s", "L3DDevice", line);
      });
  // Read here, so the configuration does not name it among the ignored arguments.
  configSetProgramSwitches({u"--window", u"--renderer"});
  StartupHooks hooks;
  hooks.initYCbCrTables = &DimgInitYCbCrTables;
  hooks.pluginInit = &_DSusieInit;
  hooks.pluginTerm = &_DSusieTerm;
  hooks.appMain = &AppMain;
  startupSetHooks(hooks);
  return startupMain(argc, argv);
}
