// The duelist of the showcase match, for both slots (red and blue have the same script). It
// turns to face the other player, keeps about two units away, strafes, strikes when close and
// fires bullets; the red one (slot 0) steps in and strikes once, in the frame the system script
// gives. Its controller's held buttons choose (4 fire, 5 strike, 2 strafe left, 3 strafe
// right: Z, X and the arrows on the keyboard); in the checks' timeline (system parameter 8) a
// frame in which none is held is chosen by the engine's generator instead. A person's duelist
// (slot 0 without that timeline) does what the keys say and nothing else: the up and down
// arrows walk it towards the other player and away, the left and right ones strafe, Z fires (a
// bullet every 20 frames at most while held), X strikes (the fist lands when the other player
// is within reach).
body <- playerLoadGeometry("body");
// Its animations: standing, walking, striking. Setting one starts it from its first frame, so
// a new one is set only when the pose changes. The walk sounds a step as it starts and the
// strike a swing as the fist thrusts out, 4 frames in: sounds 1 and 2 of the duelist's common
// player group ("playerredCommon", "playerblueCommon"), played by its model's sound events.
poses <- {stand = playerGetAnimationDefault(body), walk = playerGetAnimation(body, "walk"),
          strike = playerGetAnimation(body, "attack")};
pose <- poses.stand;
// Frames since it last moved: it walks on for a while after a step, so that the strafing's
// frame-by-frame choices do not start the walk cycle anew every few frames.
still <- 100;
playerSetCurrentAnimation(pose);
strike <- playerDefineAttack({notifyPlayers = [0, -40]});
// The players' bullets pass through each other: a bullet erodes only bullets of a lower victim
// level than its erosion level.
shotType <- bulletDefineType({geometryName = "shot", count = 12, notifyPlayers = [0, -10],
                                   victimLevel = 1, victimCost = 1, erosionLevel = 1,
                                   erosionCost = 1});
// Straight ahead, then turning slowly towards where the other player was.
shot <- bulletDefineMotion({type = shotType, timeout = 150,
                                 events = [{frame = 0, move = "0.08"},
                                           {frame = 20, drot = "0 1 0 0.5"}]});
// The volley's bullet (see step()): the same, but it erodes the other player's bullets it meets
// (erosion level 2 over their victim level 1) and is spent by the first; an eroded volley
// bullet leaves a score tip (definition 0 of the system script) for the player whose bullet
// erased it. The other player's volley bullet erodes it back in the same frame (an erased
// bullet still takes part in the rest of the erosion pass), so the two meeting leave four.
volleyShot <- bulletDefineMotion({type = shotType, timeout = 150, erosionLevel = 2,
                                  eraseScoretips = [0, 1],
                                  events = [{frame = 0, move = "0.08"},
                                            {frame = 20, drot = "0 1 0 0.5"}]});
strikeLeft <- 0;
// The frames this player has acted in. It holds its fire in its first 45, so that the match
// tune starts alone, and from its 420th on (its strikes too, whose swing sounds), so that the
// match ends in silence after its tune
// (the other player's quiescence, 30 frames in which this one stands still, keeps this count at
// most 30 behind the match's 480).
acted <- 0;
// Frames until it may fire again: a shot every 30 frames at most, so that its shot sounds stand
// apart in the mix.
reload <- 0;

// Whether a person steers this duelist.
function person() {
  return playerGetId() == 0 && systemGetParameterValue(8) == 0;
}

function choose() {
  local pressed = [ctrlGetStatus(4), ctrlGetStatus(5), ctrlGetStatus(2), ctrlGetStatus(3)];
  if (pressed[0] || pressed[1] || pressed[2] || pressed[3] || person()) return pressed;
  local r = commonGetRandomRange(9, 0);
  return [r == 0, r == 1, r >= 2 && r <= 4, r >= 5 && r <= 7];
}

function step() {
  local id = playerGetId();
  local toOther = otherGetDamageTarget(1 - id) - playerGetPos();
  toOther.y = 0.0;
  playerSetRot(toOther.getAngleXZ());
  local distance = toOther.length();
  local want = choose();

  // The match's frame (the system script has counted this one already), the volley's and the
  // red duelist's strike's.
  local frame = systemGetParameterValue(0) - 1;
  local toVolley = systemGetParameterValue(2) - frame;
  local toStrike = systemGetParameterValue(7) - frame;
  // The strike: slot 0 steps in over the 35 frames before it, whatever the controller holds,
  // to 1.9 units (close enough for its attack, not for the brain's, which strikes under 1.8),
  // strikes in its frame and steps back out to the 2.4 it keeps for the 40 frames after it.
  // Neither duelist fires from the approach's start to the strike's end, so that the swing
  // rises from the match tune alone.
  local scripted = id == 0 && toStrike <= 35 && toStrike > -40;
  if (scripted) want = [false, false, false, false];

  playerMoveStop();
  local moving = want[2] || want[3];
  // Escape: the system script returns to the menu.
  if (person() && ctrlGetStatus(7)) playerSetParameterValue(10, 1);
  if (person()) {
    local ahead = (ctrlGetStatus(0) ? 1 : 0) - (ctrlGetStatus(1) ? 1 : 0);
    if (ahead != 0) {
      playerMoveForward(0.04 * ahead);
      moving = true;
    }
  } else if (scripted && toStrike > 0) {
    if (distance > 1.9) {
      playerMoveForward(0.03);
      moving = true;
    }
  } else if (scripted && toStrike < -12) {
    if (distance < 2.4) {
      playerMoveForward(-0.03);
      moving = true;
    }
  } else if (distance > 2.5) {
    playerMoveForward(0.03);
    moving = true;
  } else if (distance < 1.2) {
    playerMoveForward(-0.02);
    moving = true;
  }
  if (want[2]) {
    playerMoveSide(-0.04);
  } else if (want[3]) {
    playerMoveSide(0.04);
  }

  local cooldown = playerGetParameterValue(1);
  if (cooldown > 0) playerSetParameterValue(1, cooldown - 1);
  if (strikeLeft > 0) {
    strikeLeft -= 1;
    if (strikeLeft == 0) playerClearAttackDefine();
  } else if ((want[1] || (id == 0 && toStrike == 0)) && cooldown == 0 &&
             (person() || (distance < 2.0 && acted < 420))) {
    playerSetAttackDefine(strike);
    playerSetParameterValue(1, 40);
    strikeLeft = 6;
  }
  // The strike's pose plays out its 12 frames; then the player stands or walks again.
  if (strikeLeft > 0 || (pose == poses.strike && cooldown > 40 - 12)) {
    setPose(poses.strike);
  } else {
    still = moving ? 0 : still + 1;
    setPose(still < 20 ? poses.walk : poses.stand);
  }
  acted += 1;
  if (moving) playerSetParameterValue(9, playerGetParameterValue(9) + 1);
  if (reload > 0) reload -= 1;
  if (toVolley == 0 && bulletCanAdd(volleyShot)) {
    // The volley: straight at the other player, whatever the controller holds. Facing each
    // other, both bullets fly along the line between the players.
    reload = 30;
    local at = playerGetPos();
    playerSetParameterValue(6, (at.x * 1000.0).tointeger());
    playerSetParameterValue(7, (at.y * 1000.0).tointeger());
    playerSetParameterValue(8, (at.z * 1000.0).tointeger());
    fire(volleyShot, 0.0);
  } else if (want[0] && reload == 0 && bulletCanAdd(shot) &&
             (person() || (acted > 45 && acted < 420 && (toVolley < 0 || toVolley > 30) &&
                           (toStrike > 35 || toStrike < -12)))) {
    // No shot in the 30 frames before the volley, so that both may fire then.
    reload = person() ? 20 : 30;
    fire(shot, commonGetRandomRange(-10, 10).tofloat());
  }
  // Once, when half of its life is gone, the player alone acts for half a second.
  if (playerGetParameterValue(3) == 0 && playerGetParameterValue(0) < 500) {
    playerSetParameterValue(3, 1);
    systemRequestQuiescenceMode(30);
  }
}

function fire(motion, spread) {
  if (bulletAdd(motion, {pos = Vec3(0.0, 0.5, 0.5), rotAxis = Vec3(0.0, 1.0, 0.0),
                       rotAngle = spread})) {
    playerSetParameterValue(2, playerGetParameterValue(2) + 1);
  }
}

function setPose(wanted) {
  if (wanted == pose) return;
  pose = wanted;
  playerSetCurrentAnimation(pose);
  // Counted for the system script's notes: the walk's step sounds in this frame, the strike's
  // swing 4 frames on.
  if (pose == poses.walk) playerSetParameterValue(4, playerGetParameterValue(4) + 1);
  if (pose == poses.strike) playerSetParameterValue(5, playerGetParameterValue(5) + 1);
}

function work() {
  while (true) {
    step();
    suspend(null);
  }
}
