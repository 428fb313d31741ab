// The crowd's meadow: the showcase meadow's light and background, and eight decals stamped in
// the first frame that stay for the whole scene, in a row across the middle of the floor.

mapSetLightPos(0.3, 1.0, 0.5);
mapSetLightColor(0.8, 0.8, 0.7);
mapSetLightAmbient(0.3, 0.3, 0.35);
mapSetBackColor(0.35, 0.55, 0.8);
mapSetDecalOffset(0.0, 0.02, 0.0);

function work() {
  for (;;) {
    local share = baseGetShareVar(systemGetBaseId());
    if (share != null) break;
    suspend(null);
  }
  local share = baseGetShareVar(systemGetBaseId());
  for (local i = 0; i < 8; i += 1) {
    mapRegistDecal(share.decal, {pos = Vec3(2.0 + i * 2.8, 0.0, 10.0 + (i % 2) * 3.0),
                                 rot = i * 30, scale = Vec3(2.0, 2.0, 2.0), alpha = 0.6,
                                 frameEnd = 1000000, frameDead = 1000000});
  }
  for (;;) suspend(null);
}
