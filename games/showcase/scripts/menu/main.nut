// The menu (basic engine, sprite layer 2): a backdrop image, a framed panel image, the menu's
// lines in the packed TrueType font, a cursor that steps down the lines with a "select" sound,
// and a wipe: a purple curtain image that sweeps over the screen from the left before the match.
// The menu plays its "select" sound at frames 10 and 25 and whenever the cursor steps; its tune
// (MPEG layer III) plays from frame 40 and stops when the wipe starts.
// After 180 frames, or when button 4 (Z) is pressed, the match follows (or, when the menu runs
// alone, the game ends). That is the checks' timeline (start/main.nut: demo()). A person's menu
// (without it) waits: the up and down arrows step the cursor with the "select" sound, Z chooses
// the line under it ("menu choice F LINE"), and after the wipe the match or the field follows,
// or, for "Quit", the game ends with exit code 0; its tune loops meanwhile.

// Notes for the checks: one more string parameter of the game's parameter file, which the
// runtime saves when the game ends (the log leaves out the scripts' prints). The notes are the
// only strings, none empty, so the first empty one is past the last.
function note(text) {
  local n = 0;
  while (globalGetStringParameterValue(n) != "") n += 1;
  globalSetStringParameterCount(n + 1);
  globalSetStringParameterValue(n, "showcase " + text);
}

const kFrames = 180;
const kWipe = 150;
const kWipeFrames = 30;
// The screen's width and the offsets that centre the 640 x 480 layout on it (work() sets them).
width <- 640;
ox <- 0;
oy <- 0;

// The checks' timeline unless the title marked a person's play (integer parameter 4 at 2,
// start/main.nut); engine-run, which starts here without the title, plays the timeline too.
function demo() {
  return !(globalGetIntegerParameterCount() > 4 && globalGetIntegerParameterValue(4) == 2);
}

// The match as the title's matchSetup() gives it.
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

function image(r, name, x, y, width, height, level) {
  local picture = spriteImageLoad(name);
  local size = spriteImageGetSize(picture);
  local sprite = spriteCreate(r, {rect = spriteRectCreate(r, picture, null), posX = x, posY = y,
                                  level = level});
  spriteSetScale(sprite, width.tofloat() / size.width, height.tofloat() / size.height);
  return sprite;
}

function text(r, format, line, x, y, level) {
  local rect = spriteRectCreate(r, spriteImageCreateText(256, 32), null);
  spriteRectDrawText(rect, format, line);
  // Blend 2 (source alpha over what is drawn): the text surface's alpha is the glyphs' coverage,
  // so the panel shows around and between the letters. Blend 1 would draw the surface opaque.
  return spriteCreate(r, {rect = rect, posX = x, posY = y, level = level, blend = 2});
}

function work() {
  local args = engineGetArgsVar();
  local alone = args != null && "alone" in args && args.alone;
  local r = spriteRendererCreate(0, 0, 4);
  // Laid out for a 640 x 480 screen, centred on a larger one; the backdrop and the curtain
  // cover all of it.
  local size = globalGetScreenSize();
  width = size.width;
  ox = (size.width - 640) / 2;
  oy = (size.height - 480) / 2;
  image(r, "back.png", 0, 0, size.width, size.height, 0);
  image(r, "panel.png", 160 + ox, 120 + oy, 320, 240, 1);
  local white = spriteRectTextFormatCreate(r, {fontSize = 24, colorRed = 1.0, colorGreen = 1.0,
                                                colorBlue = 1.0});
  local lines = ["Versus match", "Field", "Quit"];
  foreach (i, line in lines) text(r, white, line, 230 + ox, 160 + oy + i * 50, 2);
  local cursor = image(r, "cursor.png", 190 + ox, 166 + oy, 24, 24, 2);
  local curtain = image(r, "curtain.png", -width, 0, width, size.height, 3);
  engineSwitchSeGroup("menu");
  if (!demo()) {
    person(lines, cursor, curtain);
    return;
  }
  local choice = 0;
  for (local frame = 0; frame < kFrames; frame += 1) {
    // Two "select" sounds before the tune, which starts at frame 40.
    if (frame == 10 || frame == 25) {
      enginePlaySe(0);
      note("menu se " + frame + " select");
    }
    if (frame == 40) {
      bgmPlay("menu", "", false);
      note("menu music 40");
    }
    // The cursor steps down at frames 40 and 80 and back up at 120.
    if (frame == 40 || frame == 80 || frame == 120) {
      choice = frame == 120 ? 0 : choice + 1;
      spriteSetPos(cursor, 190 + ox, 166 + oy + choice * 50);
      enginePlaySe(0);
      note("menu se " + frame + " select");
    }
    if (frame == 59) note("menu shot 59 panel " + (160 + ox) + " " + (120 + oy) + " 320 240");
    if (frame == 169) note("menu shot 169 curtain 0 0 " + (-width + (frame - kWipe + 1) * width / (kFrames - kWipe) + width) + " " + (480 + 2 * oy));
    if (frame == kWipe) {
      bgmStop();
      note("menu stop " + frame);
    }
    if (frame >= kWipe) spriteSetPos(curtain, -width + (frame - kWipe + 1) * width / (kFrames - kWipe), 0);
    if (frame > 5 && frame < kWipe && ctrlGetEvent(0, 4)) {
      note("menu skipped " + frame);
      break;
    }
    suspend(null);
  }
  bgmStop();
  if (!alone) globalPrepareNextRondEngine(matchSetup());
  engineRequestExit();
}

// A person's menu: the cursor follows the arrows, Z chooses, then the wipe and the chosen line.
function person(lines, cursor, curtain) {
  bgmPlay("menu", "menu", true);
  note("menu music 0");
  local choice = 0;
  local frame = 0;
  for (; ; frame += 1) {
    local step = (ctrlGetEvent(0, 1) ? 1 : 0) - (ctrlGetEvent(0, 0) ? 1 : 0);
    if (step != 0) {
      choice = (choice + step + lines.len()) % lines.len();
      spriteSetPos(cursor, 190 + ox, 166 + oy + choice * 50);
      enginePlaySe(0);
    }
    if (frame > 5 && ctrlGetEvent(0, 4)) break;
    suspend(null);
  }
  note("menu choice " + frame + " " + ["match", "field", "quit"][choice]);
  enginePlaySe(0);
  bgmStop();
  for (local wipe = 0; wipe < kWipeFrames; wipe += 1) {
    spriteSetPos(curtain, -width + (wipe + 1) * width / kWipeFrames, 0);
    suspend(null);
  }
  if (choice == 0) {
    globalPrepareNextRondEngine(matchSetup());
  } else if (choice == 1) {
    globalPrepareNextVellEngine({dir = "field"});
  }
  engineRequestExit();
}
