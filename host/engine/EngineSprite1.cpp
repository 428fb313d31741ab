/*
 * Fills a sprite1::SystemConfig from the System: the renderer and loader always, the display size
 * and resource scale only when a Config is present.
 */
#include "host/engine/EngineSprite1.h"

#include "host/config/Config.h"
#include "host/system/System.h"

sprite1::SystemConfig engineSprite1Config(System& system) {
  sprite1::SystemConfig config;
  config.renderer = system.renderer();
  if (const Config* c = system.config()) {
    config.screenWidth = uint32_t(c->display.width);
    config.screenHeight = uint32_t(c->display.height);
    config.resourceScale = uint32_t(c->resourceScale);
  }
  config.loader = &system;
  return config;
}
