// The storm's system script: the versus engine with both bullet pools full. Each duelist
// (stormduelist/main.nut) fills its pool of 1,000 glowing bullets with trails in its first ten
// frames and keeps it full; every 20 frames both fire a volley bullet straight at each other,
// whose meeting leaves four score tips. The match lasts kFrames frames, or as many as integer
// parameter 1 of the game's parameter file gives when it is above 0, then the crowd follows (or,
// when the storm plays alone, the game ends).
//
// System parameters: 0 the frame count, 1 to 8 kept as the showcase's guides read them (the
// guide scripts of the system folder are the showcase match's). Player parameters: 0 life
// (1000, never lost: the storm's bullets fly over the players and the volleys meet between
// them), 1 the bullets live in the player's pool, 2 the volleys fired, 3 to 10 unused.

const kFrames = 300;

function frames() {
  if (globalGetIntegerParameterCount() > 1 && globalGetIntegerParameterValue(1) > 0) {
    return globalGetIntegerParameterValue(1);
  }
  return kFrames;
}

systemSetParameterCount(9);
systemSetParameterDefine(0, 0, frames(), 0);
for (local i = 1; i < 9; i += 1) systemSetParameterDefine(i, 0, 0, 0);
// No tips are placed by the guide (its frame lies before the first).
systemSetParameterValue(3, -1000);
playerSetParameterCount(11);
playerSetParameterDefine(0, 1000, 0, 1000, 1);
for (local i = 1; i < 11; i += 1) playerSetParameterDefine(i, 0, 0, 0, 0);
systemSetDrawTypeNormal(true);
systemSetTaskEnable(true);
// A tip rises from each eroded volley bullet, waits and flies to the player it is credited to;
// a volley leaves four and lives about 60 frames, so at most about 12 are up at once.
systemSetScoretipDefineCount(1);
systemDefineScoretip(0, {geometryName = "tip", count = 32, notifyPlayers = [0, 5],
                         step0 = {span = 20, speed = 0.04, yMin = 0.5, yMax = 2.0},
                         step1 = {span = 20}, step2 = {speed = 0.1}});

function alone() {
  return globalGetIntegerParameterCount() > 0 && globalGetIntegerParameterValue(0) == 1;
}

function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (frame + 1 >= frames()) {
      print("storm end " + frame + " live " + playerGetParameterValue(0, 1) + " " +
            playerGetParameterValue(1, 1) + " volleys " + playerGetParameterValue(0, 2));
      bgmStop();
      if (!alone()) globalPrepareNextVellEngine({dir = "crowd"});
      systemRequestExit();
    }
    systemSetParameterValue(0, frame + 1);
    suspend(null);
  }
}
