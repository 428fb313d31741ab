// The system script of the showcase match: the parameters of the match, score tips for eroded
// bullets, a "hit" sound whenever a player loses life (at most one every 20 frames, and none in
// the last 20 frames), and 480
// frames of play; the stage plays the match tune, which this script stops ten frames before
// the end. The duelists' shots sound from their bullets (the bullet models' sound events).
// Then the field follows (or, when the match runs alone, the game ends).
//
// System parameters: 0 the frame count, 1 the damage dealt. Player parameters: 0 life (0..1000,
// starts at 1000), 1 frames until the next strike, 2 bullets fired, 3 whether the player asked
// for its quiescence yet, 4 walks started, 5 strikes started.
// Notes for the checks: one more string parameter of the game's parameter file, which the
// runtime saves when the game ends (the log leaves out the scripts' prints). The notes are the
// only strings, none empty, so the first empty one is past the last. Every sound effect of the
// match is noted with its frame: "match se F hit SLOT" for the hit this script plays at frame
// F, "match se F shot SLOT" for a bullet the duelist fired at frame F (this script runs first in
// a frame, so it sees the duelists' counts of the frame before), "match se F step SLOT" for the
// step its walk's first frame sounds when it starts walking at frame F and "match se F swing
// SLOT" for the swing of a strike it started 4 frames before F (its model's sound events, from
// its common player group); and "match quiet F SLOT" when a duelist asked for its quiescence at
// frame F, in which its bullets wait to appear.
function note(text) {
  local n = 0;
  while (globalGetStringParameterValue(n) != "") n += 1;
  globalSetStringParameterCount(n + 1);
  globalSetStringParameterValue(n, "showcase " + text);
}

const kFrames = 480;

systemSetParameterCount(2);
systemSetParameterDefine(0, 0, kFrames, 0);
systemSetParameterDefine(1, 0, 0, 0);
playerSetParameterCount(6);
playerSetParameterDefine(0, 1000, 0, 1000, 1);
playerSetParameterDefine(1, 30, 0, 120, 0);
playerSetParameterDefine(2, 0, 0, 0, 0);
playerSetParameterDefine(3, 0, 0, 1, 0);
playerSetParameterDefine(4, 0, 0, 0, 0);
playerSetParameterDefine(5, 0, 0, 0, 0);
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
    // The tune stops ten frames before the end.
    if (frame == kFrames - 10) {
      bgmStop();
      note("match stop " + frame);
    }
    if (frame + 1 >= kFrames) {
      note("match end " + frame + " damage " + damage);
      if (!alone()) globalPrepareNextVellEngine({dir = "field"});
      systemRequestExit();
    }
    systemSetParameterValue(0, frame + 1);
    suspend(null);
  }
}
