// A duelist of the storm, for both slots. It stands still facing the other player and fills
// its pool of 1,000 bullets (100 a frame, from its first frame), which circle slowly over the
// floor between 2.2 and 4.6 units up, above both players and inside the stage's bullet box:
// none hits, leaves or erodes, so the pool stays full. The positions come from a generator of
// its own, seeded by the slot, so every play is the same. Every 20 frames from frame 30 it
// fires a volley bullet straight at the other player; both fire in the same frame, so their
// volley bullets meet halfway and erode each other, leaving four score tips.

body <- playerLoadGeometry("body");
playerSetCurrentAnimation(playerGetAnimationDefault(body));
const kPool = 1000;
// The storm's bullets pass through each other (erosion level 1 over victim level 1 erodes
// nothing) and circle: 0.02 a frame turning 1 degree a frame, a circle of 1.15 units radius.
stormType <- bulletDefineType({geometryName = "shot", count = kPool, notifyPlayers = [0, -10],
                               victimLevel = 1, victimCost = 1, erosionLevel = 1,
                               erosionCost = 1});
storm <- bulletDefineMotion({type = stormType, timeout = 1000000,
                             events = [{frame = 0, move = "0.02", drot = "0 1 0 1"}]});
// The volley's: its own small pool; it erodes the other's volley bullet (level 2 over 1) and
// leaves a tip for the player whose bullet erased it.
volleyType <- bulletDefineType({geometryName = "shot", count = 8, notifyPlayers = [0, -10],
                                victimLevel = 1, victimCost = 1, erosionLevel = 2,
                                erosionCost = 1});
volley <- bulletDefineMotion({type = volleyType, timeout = 120, eraseScoretips = [0, 1],
                              events = [{frame = 0, move = "0.08"}]});

seed <- 17 + playerGetId() * 4099;
function nextChance() {
  seed = (seed * 75 + 74) % 65537;
  return seed / 65537.0;
}

live <- 0;
frame <- 0;

function step() {
  local id = playerGetId();
  local toOther = otherGetDamageTarget(1 - id) - playerGetPos();
  toOther.y = 0.0;
  playerSetRot(toOther.getAngleXZ());
  playerMoveStop();
  // Spawned in the player's own frame: x across the stage, z from 1.5 behind it to 1.5 ahead
  // (the players stand 4 units apart), a random heading.
  for (local n = 0; n < 100 && live < kPool && bulletCanAdd(storm); n += 1) {
    local at = Vec3(nextChance() * 7.0 - 3.5, 2.2 + nextChance() * 2.4, nextChance() * 3.0 - 1.5);
    if (bulletAdd(storm, {pos = at, rotAxis = Vec3(0.0, 1.0, 0.0),
                          rotAngle = nextChance() * 360.0})) {
      live += 1;
    }
  }
  playerSetParameterValue(1, live);
  if (frame >= 30 && frame % 20 == 10 && bulletCanAdd(volley)) {
    if (bulletAdd(volley, {pos = Vec3(0.0, 0.5, 0.5), rotAxis = Vec3(0.0, 1.0, 0.0),
                           rotAngle = 0.0})) {
      playerSetParameterValue(2, playerGetParameterValue(2) + 1);
    }
  }
  frame += 1;
}

function work() {
  while (true) {
    step();
    suspend(null);
  }
}
