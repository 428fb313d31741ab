// The title, the first engine (simple engine, sprite layer 1): text over a background drawn
// over the whole screen in every frame (the colour buffer is never cleared, so a scene without
// one would leave trails). The title tune plays from the first frame and stops at frame 100;
// the "start" sound plays at frames 110 and 135 (in a person's play, when Z is pressed). After
// 150 frames, or when button 4 (Z) is pressed, the menu follows.
//
// Integer parameter 0 of the game's parameter file, when present, picks the scene the game
// starts at: 0 the whole showcase from the title, 1 the title alone, 2 the menu alone, 3 the
// match alone, 4 the field alone, 5 the hall of shader kinds alone (never part of the whole
// run; the checks take screenshots of one scene at a time, since every engine numbers its
// screenshots from 0). Every line starting with "showcase " in the
// log is read by the checks. Integer parameter 4, when 1, makes the showcase play itself as
// the checks' headless runs expect it (demo(): the menu's cursor steps on its own, the red
// duelist chooses by the match's generator when no key is held, the scenes end after their
// frames); without it a person plays: the menu waits for a choice, the red duelist does what
// the keys say, Escape returns to the menu and its "Quit" ends the game. The title marks a
// person's play by setting integer parameter 4 to 2, which the later scenes read (a scene
// started without the title, as engine-run starts the match, plays the timeline).
//
// A play starts its notes afresh: the strings of the parameter file saved by the play before
// are emptied when the title starts (their count never shrinks, so the file keeps as many as
// the longest play wrote; the integers, which a game keeps, stay).

// Notes for the checks: one more string parameter of the game's parameter file, which the
// runtime saves when the game ends (the log leaves out the scripts' prints). The notes are the
// only strings, none empty, so the first empty one is past the last.
function note(text) {
  local n = 0;
  while (globalGetStringParameterValue(n) != "") n += 1;
  globalSetStringParameterCount(n + 1);
  globalSetStringParameterValue(n, "showcase " + text);
}

const kFrames = 150;

// The checks' headless runs (integer parameter 4 is 1): the showcase plays its timeline.
function demo() {
  return globalGetIntegerParameterCount() > 4 && globalGetIntegerParameterValue(4) == 1;
}

function only() {
  return globalGetIntegerParameterCount() > 0 ? globalGetIntegerParameterValue(0) : 0;
}

function title() {
  local size = globalGetScreenSize();
  local r = spriteCreateRenderer(size.width, size.height, 3);
  local back = spriteCreateRect(r, spriteCreateImage("back.bmp"),
                                {level = 0, drawX = 0, drawY = 0, drawWidth = size.width,
                                 drawHeight = size.height});
  local big = spriteCreateFont(40);
  local titleImage = spriteCreateDynamicImage(320, 48);
  spriteDrawImageText(titleImage, big, "SHOWCASE");
  // The title and the prompt are laid out for a 640 x 480 screen, centred on a larger one (the
  // background covers all of it).
  local ox = (size.width - 640) / 2;
  local oy = (size.height - 480) / 2;
  local titleRect = spriteCreateRect(r, titleImage, {level = 2, drawX = 180 + ox, drawY = 120 + oy});
  spriteSetRectColor(titleRect, 1.0, 0.85, 0.2);
  local small = spriteCreateFont(18);
  local pressImage = spriteCreateDynamicImage(240, 24);
  spriteDrawImageText(pressImage, small, "press Z to start");
  local press = spriteCreateRect(r, pressImage, {level = 1, drawX = 240 + ox, drawY = 360 + oy});
  engineSwitchSeGroup("title");
  bgmPlay("title", "", false);
  note("title music 0");
  local frame = 0;
  for (; frame < kFrames; frame += 1) {
    // The title sways sideways; the prompt blinks.
    local sway = (frame % 120) < 60 ? frame % 60 : 60 - frame % 60;
    spriteSetRectDrawPos(titleRect, 150 + sway + ox, 120 + oy);
    spriteSetRectEnable(press, (frame / 20) % 2 == 0);
    if (frame == 59) note("title shot 59 title " + (150 + sway + ox) + " " + (120 + oy) + " 320 48");
    if (frame == 100) {
      bgmStop();
      note("title stop 100");
    }
    if (demo() && (frame == 110 || frame == 135)) {
      enginePlaySe(0);
      note("title se " + frame + " start");
    }
    if (frame > 5 && ctrlGetEvent(0, 4)) {
      if (!demo()) enginePlaySe(0);
      break;
    }
    suspend(null);
  }
  bgmStop();
  return frame;
}

function work() {
  for (local n = 0; globalGetStringParameterValue(n) != ""; n += 1) {
    globalSetStringParameterValue(n, "");
  }
  local scene = only();
  if (!demo()) {
    if (globalGetIntegerParameterCount() < 5) globalSetIntegerParameterCount(5);
    globalSetIntegerParameterValue(4, 2);
  }
  // The frame of this engine in which the next scene is queued, its last ("start next F"): the
  // engines that follow count their frames from 0 again, and a mix on the sound device's frame
  // clock holds this engine's F + 1 frames before theirs.
  local last = scene == 0 || scene == 1 ? title() : 0;
  note("start next " + last);
  if (scene == 1) {
    engineRequestExit();
    return;
  }
  local next = scene == 0 ? 2 : scene;
  if (next == 2) {
    globalPrepareNextBasicEngine({dir = "menu", args = {alone = scene != 0}});
  } else if (next == 3) {
    globalPrepareNextRondEngine(matchSetup());
  } else if (next == 4) {
    globalPrepareNextVellEngine({dir = "field"});
  } else {
    globalPrepareNextVellEngine({dir = "kinds"});
  }
  engineRequestExit();
}

// The match as the menu starts it (menu/main.nut has the same table): slot 0 on the first
// input device, slot 1 driven by the brain, slot 0's view over the whole screen.
function matchSetup() {
  return {
    system = "vs",
    se = "se",
    stage = "stage",
    players = ["red", "blue"],
    controllers = [{device = true}, {device = false, brain = "brain", brainLevel = 1}],
    drawTargets = [true, false]
  };
}
