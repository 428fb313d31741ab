// The brain of the showcase match (slot 1): it strikes when the other player is close, fires when it is
// far, and strafes away from the nearest enemy bullet. It draws its chances from a generator of
// its own, not from the match's (commonGetRandomValue): a replay's playback never runs the brain,
// so draws from the match's generator would make the replay part from the recorded match.
chance <- 1;
// The generator's next value, from 0 to below 1 (a linear congruential step modulo 65537).
function nextChance() {
  chance = (chance * 75 + 74) % 65537;
  return chance / 65537.0;
}

function think() {
  local id = brainGetPlayerId();
  local me = playerGetPos(id);
  local other = playerGetPos(1 - id);
  local away = other - me;
  away.y = 0.0;
  for (local i = 0; i < 16; i += 1) ctrlSetValue(i, 0.0);
  if (away.length() < 1.8) {
    ctrlSetValue(5, 1.0);
  } else if (nextChance() < 0.3) {
    ctrlSetValue(4, 1.0);
  }
  local report = bulletGetReport(id);
  if (report.count > 0) {
    local bullet = report.data[0];
    local box = stageGetCollMove();
    // Strafe to the side of the bullet that has more room.
    ctrlSetValue(bullet.x > me.x && me.x > box.minX + 0.5 ? 2 : 3, 1.0);
  } else if (brainGetLevel() > 0) {
    ctrlSetValue(nextChance() < 0.5 ? 2 : 3, 1.0);
  }
}

function work() {
  while (true) {
    think();
    suspend(null);
  }
}
