// The system script of the showcase match: the parameters of the match, score tips for eroded
// bullets, a "hit" sound whenever a player loses life (at most one every 20 frames, and none in
// the last 20 frames), and 480
// frames of play; the stage plays the match tune, which this script stops ten frames before
// the end. The duelists' shots sound from their bullets (the bullet models' sound events).
// Then the field follows (or, when the match runs alone, the game ends). That is the checks'
// timeline (start/main.nut: demo()); a person's match (without it) has no volley and no
// scripted strike, lasts until a duelist's life is gone or a minute has passed, and returns to
// the menu (or, alone, ends the game); Escape (button 7 of slot 0, which the duelist's script
// reads) returns to the menu at once.
// At its end it notes "match red moved M fired F struck S" (the frames the red duelist moved in,
// the bullets it fired and the strikes it started) and "match escape F" for an Escape.
//
// System parameters: 0 the frame count, 1 the damage dealt, 2 the volley's frame, 3 the frame
// the player guide places the volley's score tips on the screen in, 4 and 5 that place (x and y
// in pixels), 6 whether the guide has placed them, 7 the frame the red duelist strikes in, 8
// whether the match plays the checks' timeline (1) or a person plays (0). Player parameters: 0
// life (0..1000, starts at 1000), 1 frames until the next strike, 2 bullets fired, 3 whether
// the player asked for its quiescence yet, 4 walks started, 5 strikes started, 6 to 8 where it
// stood when it fired its volley bullet (x, y and z in thousandths of a unit), 9 the frames it
// moved in, 10 whether a person asked for the menu (Escape, read by the duelist's script).
// The volley: in frame kVolley both duelists fire straight at each other (duelist/main.nut), so
// that their bullets meet head-on halfway between them a few frames later, erode each other and
// leave a score tip each where they meet.
// Notes for the checks: one more string parameter of the game's parameter file, which the
// runtime saves when the game ends (the log leaves out the scripts' prints). The notes are the
// only strings, none empty, so the first empty one is past the last. Every sound effect of the
// match is noted with its frame: "match se F hit SLOT" for the hit this script plays at frame
// F, "match se F shot SLOT" for a bullet the duelist fired at frame F (this script runs first in
// a frame, so it sees the duelists' counts of the frame before), "match se F step SLOT" for the
// step its walk's first frame sounds when it starts walking at frame F and "match se F swing
// SLOT" for the swing of a strike it started 4 frames before F (its model's sound events, from
// its common player group); "match quiet F SLOT" when a duelist asked for its quiescence at
// frame F, in which its bullets wait to appear; and "match tip F X Y volley V" for the score
// tips of the volley fired in frame V: in frame F they rise from the point where the volley's
// bullets met, which shows at X, Y on the screen (pixels from the top left corner) in that
// frame. No other bullets erode, so no tip shows before the volley.
function note(text) {
  local n = 0;
  while (globalGetStringParameterValue(n) != "") n += 1;
  globalSetStringParameterCount(n + 1);
  globalSetStringParameterValue(n, "showcase " + text);
}

// The checks' timeline unless the title marked a person's play (integer parameter 4 at 2,
// start/main.nut); engine-run, which starts here without the title, plays the timeline too.
function demo() {
  return !(globalGetIntegerParameterCount() > 4 && globalGetIntegerParameterValue(4) == 2);
}

// The checks' match lasts 480 frames, a person's a minute at most.
const kDemoFrames = 480;
kFrames <- demo() ? kDemoFrames : 3600;
// The volley's frame, and the frame its tips are placed in: a saved screenshot's (every tenth
// frame, from 9), 19 frames on, when the bullets (about 2.5 units apart as they fire, each
// 0.08 a frame) have met and their tips have risen for a few frames.
const kVolley = 220;
const kTipFrame = 239;
// The frame the red duelist strikes in (duelist/main.nut: it steps in over the 35 frames before
// it): its fist is fully out 4 frames on, in a saved screenshot's frame (339).
const kStrike = 335;

systemSetParameterCount(9);
systemSetParameterDefine(0, 0, kFrames, 0);
for (local i = 1; i < 9; i += 1) systemSetParameterDefine(i, 0, 0, 0);
// A person's match has neither (the frames lie long before its first).
systemSetParameterValue(2, demo() ? kVolley : -1000);
systemSetParameterValue(7, demo() ? kStrike : -1000);
systemSetParameterValue(3, kTipFrame);
systemSetParameterValue(8, demo() ? 1 : 0);
playerSetParameterCount(11);
playerSetParameterDefine(0, 1000, 0, 1000, 1);
playerSetParameterDefine(1, 30, 0, 120, 0);
playerSetParameterDefine(2, 0, 0, 0, 0);
playerSetParameterDefine(3, 0, 0, 1, 0);
playerSetParameterDefine(4, 0, 0, 0, 0);
playerSetParameterDefine(5, 0, 0, 0, 0);
for (local i = 6; i < 11; i += 1) playerSetParameterDefine(i, 0, 0, 0, 0);
systemSetDrawTypeNormal(true);
systemSetTaskEnable(true);
// A tip rises from each eroded bullet, waits and flies to the player it is credited to.
systemSetScoretipDefineCount(1);
systemDefineScoretip(0, {geometryName = "tip", count = 8, notifyPlayers = [0, 5],
                         step0 = {span = 20, speed = 0.04, yMin = 0.5, yMax = 2.0},
                         step1 = {span = 20}, step2 = {speed = 0.1}});

function alone() {
  return globalGetIntegerParameterCount() > 0 && globalGetIntegerParameterValue(0) == 3;
}

function work() {
  local lives = [1000, 1000];
  local shots = [0, 0];
  local walks = [0, 0];
  local strikes = [0, 0];
  local asked = [0, 0];
  local lastHit = -100;
  while (true) {
    local frame = systemGetParameterValue(0);
    local damage = 0;
    for (local slot = 0; slot < 2; slot += 1) {
      local fired = playerGetParameterValue(slot, 2);
      if (fired != shots[slot]) note("match se " + (frame - 1) + " shot " + slot);
      shots[slot] = fired;
      local walked = playerGetParameterValue(slot, 4);
      if (walked != walks[slot]) note("match se " + (frame - 1) + " step " + slot);
      walks[slot] = walked;
      local struck = playerGetParameterValue(slot, 5);
      if (struck != strikes[slot]) note("match se " + (frame - 1 + 4) + " swing " + slot);
      strikes[slot] = struck;
      if (playerGetParameterValue(slot, 3) != asked[slot]) note("match quiet " + (frame - 1) + " " + slot);
      asked[slot] = playerGetParameterValue(slot, 3);
      local life = playerGetParameterValue(slot, 0);
      // No sound in the last frames, which end the match in silence after its tune.
      if (life < lives[slot] && frame < kFrames - 20 && frame - lastHit >= 20) {
        systemPlaySe(1);
        lastHit = frame;
        note("match se " + frame + " hit " + slot);
      }
      lives[slot] = life;
      damage += 1000 - life;
    }
    systemSetParameterValue(1, damage);
    if (frame == 0) note("match music 0");
    // The guide placed the tips in the frame before.
    if (demo() && frame == kTipFrame + 1 && systemGetParameterValue(6) != 0) {
      note("match tip " + kTipFrame + " " + systemGetParameterValue(4) + " " +
           systemGetParameterValue(5) + " volley " + kVolley);
    }
    // The tune stops ten frames before the end.
    if (frame == kFrames - 10) {
      bgmStop();
      note("match stop " + frame);
    }
    local escape = !demo() && playerGetParameterValue(0, 10) != 0;
    local over = !demo() && (lives[0] <= 0 || lives[1] <= 0);
    if (frame + 1 >= kFrames || escape || over) {
      if (escape) note("match escape " + frame);
      note("match red moved " + playerGetParameterValue(0, 9) + " fired " +
           playerGetParameterValue(0, 2) + " struck " + playerGetParameterValue(0, 5));
      note("match end " + frame + " damage " + damage);
      if (escape || (!demo() && !alone())) {
        bgmStop();
        globalPrepareNextBasicEngine({dir = "menu"});
      } else if (!alone()) {
        globalPrepareNextVellEngine({dir = "field"});
      }
      systemRequestExit();
    }
    systemSetParameterValue(0, frame + 1);
    suspend(null);
  }
}
