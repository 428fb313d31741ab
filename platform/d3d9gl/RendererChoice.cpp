/*
 * Chooses, for each new device, between the software pipeline and the OpenGL back end.
 * offerRenderers stores the request, the window flag and the log in file globals and installs
 * `created` as the device-created hook. Each device then goes through chooseRenderer, and its line
 * goes to the log.
 */
#include "platform/d3d9gl/RendererChoice.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/DrawBackend.h"
#include "platform/d3d9gl/GlBackend.h"

#include <cstdlib>
#include <cstring>

namespace d3d9::gl {
namespace {

// Its length without the terminator, sizeof kOption - 1, is the prefix that gets compared and
// skipped.
constexpr char kOption[] = "--renderer=";

RendererAsk gAsked = RendererAsk::Default;
bool gWindow = false;
void (*gLog)(const char*) = nullptr;

// Mesa's and others' renderers that draw on the processor.
bool softwareOpenGl(const std::string& name) {
  for (const char* s : {"llvmpipe", "softpipe", "swrast", "SWR", "lavapipe"}) {
    if (name.find(s) != std::string::npos) return true;
  }
  return false;
}

void created(IDirect3DDevice9& device) {
  const std::string line = chooseRenderer(device, gAsked, gWindow);
  if (gLog) gLog(line.c_str());
}

}  // namespace

bool askedRenderer(int argc, char** argv, RendererAsk& asked, std::string& unknown) {
  const char* name = std::getenv("GAME_RENDERER");
  // Each matching argument overrides the previous one and the environment, so the last one wins.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0)
      name = argv[i] + sizeof kOption - 1;
  }
  const std::string n = name ? name : "";
  asked = n == "gl"         ? RendererAsk::Gl
          : n == "software" ? RendererAsk::Software
                            : RendererAsk::Default;
  // An unknown non-empty name fails; an empty or unset name keeps the default.
  if (!n.empty() && asked == RendererAsk::Default) {
    unknown = n;
    return false;
  }
  return true;
}

std::string chooseRenderer(IDirect3DDevice9& device, RendererAsk asked, bool window) {
  if (asked == RendererAsk::Software || (asked == RendererAsk::Default && !window)) {
    return "renderer: software";
  }
  std::string why;
  // This overload always makes a context of its own, whatever the device's window.
  auto backend = createGlBackend(why);
  if (!backend) {
    return asked == RendererAsk::Gl ? "renderer: software (gl: " + why + ")" : "renderer: software";
  }
  const std::string name = backend->name();
  // Under the default, a processor-run OpenGL is dropped in favour of the software pipeline.
  if (asked == RendererAsk::Default && softwareOpenGl(name)) return "renderer: software";
  device.setDrawBackend(std::move(backend));
  return "renderer: " + name;
}

void offerRenderers(RendererAsk asked, bool window, void (*log)(const char* line)) {
  gAsked = asked;
  gWindow = window;
  gLog = log;
  setDeviceCreatedHook(&created);
}

}  // namespace d3d9::gl
