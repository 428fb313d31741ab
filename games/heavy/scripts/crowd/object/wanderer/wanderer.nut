// A walker of the crowd: it walks its walk cycle back and forth across its own pen (its cell of
// the root script's grid), turning round every 40 frames (the first turn after 20, so that it
// stays inside), with a drop shadow and a violet spark over it (effect 0 of the effect data
// beside its model). In its first four frames it fires a bullet each frame in a direction of
// its own, and one more every 150 frames (a pool of 1,000 is full after the first four frames
// and refilled should any end). No generator is read: every play is the same.

local body = objectLoadGeometry("wanderer");
objectSetCurrentAnimation(objectGetAnimationDefault(body));

function work() {
  local args = baseGetArgsVar(0);
  local share = baseGetShareVar(systemGetBaseId());
  local index = args.index;
  objectSetShadow(share.shadow, {alpha = 0.5});
  objectShowEffect(0, {pos = Vec3(0.0, 1.6, 0.0)});
  local angle = (index * 37) % 360;
  objectSetRot(angle);
  for (local frame = 0; ; frame += 1) {
    if (frame == 20 || (frame > 20 && (frame - 20) % 40 == 0)) {
      angle = (angle + 180) % 360;
      objectSetRot(angle);
    }
    if (frame < 4 || (frame + index) % 150 == 0) {
      objectSetRot((angle + frame * 90 + index * 13) % 360);
      bulletAdd(share.shot, {pos = Vec3(0.0, 1.2, 0.5), collAttackMask = 0});
      objectSetRot(angle);
    }
    objectMoveLand(0.02, 0);
    suspend(null);
  }
}
