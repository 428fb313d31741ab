#pragma once

#include "render/sprite1/sprite1.h"
#include "script/ScriptObject.h"

#include <cstdint>

struct ScriptThread;

namespace rond {

class Engine;

// A script that draws on top of the match with its own layer-1 sprite set: the system guide
// (target 2, script "guideSystem") or a player guide for one view (target 0 or 1,
// "guidePlayer"), both from the system directory, on the guide table.
class Guide {
 public:
  Guide(Engine* engine, int32_t target) : engine_(engine), target_(target) {}
  ~Guide();
  Guide(const Guide&) = delete;
  Guide& operator=(const Guide&) = delete;

  // (Re)creates the sprite set (only where a renderer draws it) and the script thread.
  void start();
  void resume();
  void draw();

  Engine* engine() const { return engine_; }
  int32_t target() const { return target_; }
  // The guide's sprite set; null where no renderer draws it.
  sprite1::System* sprites() { return spritesMade_ ? &sprites_ : nullptr; }
  ScriptThread* thread() const { return thread_; }

  // Whether the script's change of the match was noted (noteParting); cleared by start().
  bool partingNoted = false;

 private:
  void stop();

  Engine* engine_;
  int32_t target_;
  sprite1::System sprites_;
  bool spritesMade_ = false;
  ScriptThread* thread_ = nullptr;
};

// Guides write the system parameters and draw from the match's generator as every versus
// script does (the guide table, NativeTables.h). The system guide runs on every runtime of the
// match whatever it draws; a player guide runs only where its view is drawn, which can differ
// between the peers of a network match and between a match and its replay, so its first change
// of the match is noted at level 2 (noteParting).

}  // namespace rond
