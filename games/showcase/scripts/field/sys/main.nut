// The field scene: the root script of the showcase's field game. It prepares the engine as a
// game's start does (the meadow's map with its pond, the decal and the shadows' decal, the bullet, the player, the
// moving platform, three walkers), plays the field tune, brings post effects in and out, and
// ends the game after 480 frames. Pad 0 is the first input device's. That is the checks'
// timeline (start/main.nut: demo()); a person's field (without it) loops its tune and, unless
// it plays alone, lasts five minutes at most and then returns to the menu; Escape (button 7)
// returns to the menu at once ("field escape F").
//
// At frames 89 and 299 it notes where the player, the walkers, the effects over them, the
// platform, the pond and the meadow's latest decal show on the screen, for the checks.

// Notes for the checks: one more string parameter of the game's parameter file, which the
// runtime saves when the game ends (the log leaves out the scripts' prints). The notes are the
// only strings, none empty, so the first empty one is past the last.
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

function alone() {
  return globalGetIntegerParameterCount() > 0 && globalGetIntegerParameterValue(0) == 4;
}

const kDemoFrames = 480;
// Alone (the checks and window.sh) it lasts 480 frames too.
kFrames <- demo() || alone() ? kDemoFrames : 18000;

systemSetControllerInputDevice(0, 0);

function prepare() {
  systemResetMap("meadow", "meadow");
  local decal = systemCreateDecal("mark", {alpha = 0.75});
  local shadow = systemCreateDecal("shadow", null);
  local shotType = bulletDefineType({geometryName = "shot", count = 32, notifies = "shot"});
  local shot = bulletDefineMotion({type = shotType, flag = 1, timeout = 90,
                                   events = [{frame = 0, move = "0.3"}]});
  local bump = bulletDefineDynamic({flag = 0, notifies = "bump"});
  local share = {decal = decal, shadow = shadow, shot = shot, bump = bump, player = 0, walkers = [],
                 platform = 0};
  baseSetShareVar(0, share);
  share.player = objectCreate("player", "player", {flag = 3, posrot = "6 0 6 0"});
  // Flag bit 0 gives the root a handle of the object, so that it can read where it is.
  share.platform = objectCreate("platform", "platform", {flag = 1, posrot = "10 0.5 14 0"});
  for (local i = 0; i < 3; i += 1) {
    local args = {name = "w" + i};
    if (i == 0) args.spiked <- true;
    share.walkers.push(objectCreate("wanderer", "wanderer",
                                    {flag = 3, pos = Vec3(4.0 + i * 3.0, 0.0, 12.0), args = args}));
  }
  return share;
}

function mark(frame, name, p, height) {
  local foot = cameraCalcScreenPos(p);
  local head = cameraCalcScreenPos(Vec3(p.x, p.y + height, p.z));
  note("field shot " + frame + " " + name + " " +
        ((foot.x + 1.0) * 320.0).tointeger() + " " + ((1.0 - foot.y) * 240.0).tointeger() + " " +
        ((head.x + 1.0) * 320.0).tointeger() + " " + ((1.0 - head.y) * 240.0).tointeger());
}

function work() {
  local share = prepare();
  if (demo()) {
    bgmPlay("field", "", false);
  } else {
    bgmPlay("field", "field", true);
  }
  note("field music 0");
  local tint = 0;
  local zoom = 0;
  for (local frame = 0; ; frame += 1) {
    // A warm tint for the first 60 frames, a zoom blur around frame 200 that ends by itself.
    if (frame == 0) {
      tint = systemRegistPostEffect(3, {red = 1.0, green = 0.9, blue = 0.8, alpha = 0.2});
    }
    if (frame == 60) systemClearPostEffect(tint);
    if (frame == 200) {
      zoom = systemRegistPostEffect(6, {centerX = 0.5, centerY = 0.5, centerRange = 0.2,
                                        centerBias = 0.5, power = 0.3, frameEnd = 20,
                                        frameDead = 40});
    }
    if (frame == 89 || frame == 299) {
      local p = baseGetPos(share.player);
      mark(frame, "player", p, 1.5);
      // The effects: the player's crest glow 2.1 units up (its model's event), each walker's
      // spark 1.6 units up (objectShowEffect).
      mark(frame, "glow", Vec3(p.x, p.y + 2.1, p.z), 0.0);
      foreach (i, w in share.walkers) {
        local q = baseGetPos(w);
        mark(frame, "walker" + i, q, 1.0);
        mark(frame, "spark" + i, Vec3(q.x, q.y + 1.6, q.z), 0.0);
      }
      mark(frame, "platform", baseGetPos(share.platform), 0.0);
      mark(frame, "pond", Vec3(2.0, 0.05, 8.0), 0.0);
      // The meadow stamps its decal every 90 frames (map/meadow/meadow.nut, whose frames count
      // from 1): the latest one that has faded in (10 frames) for a while.
      local step = (frame + 1 - 20) / 90;
      if (step > 0) mark(frame, "decal", Vec3(4.0 + (step % 4) * 2.0, 0.0, 8.0 + (step / 4) * 2.0), 0.0);
    }
    if (demo() && frame == 420) {
      bgmStop();
      note("field stop " + frame);
    }
    if (!demo() && ctrlGetStatus(0, 7)) {
      note("field escape " + frame);
      break;
    }
    if (frame + 1 == kFrames) break;
    suspend(null);
  }
  local mine = baseGetShareVar(share.player);
  note("field end stamps " + mine.stamps + " shots " + mine.shots + " hits " + mine.hits +
       " walk " + mine.walk + " walked " + mine.walked);
  // Integers 1 to 3: the field's frames, decals and shots; those past them stay.
  if (globalGetIntegerParameterCount() < 4) globalSetIntegerParameterCount(4);
  globalSetIntegerParameterValue(1, kFrames);
  globalSetIntegerParameterValue(2, mine.stamps);
  globalSetIntegerParameterValue(3, mine.shots);
  if (!demo() && !alone()) {
    bgmStop();
    globalPrepareNextBasicEngine({dir = "menu"});
  }
  systemRequestExit();
}
