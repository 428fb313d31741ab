// The crowd: the root script of the field engine's heavy scene. On the showcase's meadow (its
// map, models and effects) 300 walkers with drop shadows and a spark over each wander in a
// grid of pens; they fill a pool of 1,000 bullets that circle over the floor and never end;
// eight decals lie on the floor for the whole scene; a glow (the bright pass and its blurred
// levels) and a warm tint are on from the first frame. The camera sees the whole meadow. After
// kFrames frames the game ends.

const kFrames = 300;
const kWalkers = 300;

function prepare() {
  systemResetMap("meadow", "meadow");
  local decal = systemCreateDecal("mark", {alpha = 0.75});
  local shadow = systemCreateDecal("shadow", null);
  local shotType = bulletDefineType({geometryName = "shot", count = 1000});
  // 0.03 a frame turning 2 degrees a frame: a circle of 0.86 units radius.
  local shot = bulletDefineMotion({type = shotType, flag = 1, timeout = 1000000,
                                   events = [{frame = 0, move = "0.03", drot = "0 1 0 2"}]});
  local share = {decal = decal, shadow = shadow, shot = shot, walkers = []};
  baseSetShareVar(0, share);
  // 20 columns by 15 rows, one walker a cell of 1.1 x 1.4 units inside the walls.
  for (local i = 0; i < kWalkers; i += 1) {
    local x = 1.5 + (i % 20) * 1.1;
    local z = 1.5 + (i / 20) * 1.4;
    share.walkers.push(objectCreate("wanderer", "wanderer",
                                    {flag = 1, pos = Vec3(x, 0.0, z), args = {index = i}}));
  }
  return share;
}

function work() {
  local share = prepare();
  systemRegistPostEffect(1, {bright = 0.5, gaussLevel0 = 1, alpha0 = 0.8, gaussLevel1 = 2,
                             alpha1 = 0.6, gaussLevel2 = 3, alpha2 = 0.5, gaussLevel3 = 3,
                             alpha3 = 0.4});
  systemRegistPostEffect(3, {red = 1.0, green = 0.9, blue = 0.8, alpha = 0.2});
  for (local frame = 0; ; frame += 1) {
    if (frame + 1 == kFrames) break;
    suspend(null);
  }
  print("crowd end " + kFrames);
  systemRequestExit();
}
