// A player guide of the showcase match: a life bar over its player, placed where the player's
// centre shows on the screen of the view's camera, in the player's colour. At frames 119 and
// 239 it notes where both players and its bar show, for the checks.
slot <- guideGetTarget();
size <- {width = 640, height = 480};
layer <- spriteCreateRenderer(size.width, size.height, 2);
bars <- [];
colours <- [[1.0, 0.25, 0.2], [0.2, 0.4, 1.0]];
if (layer != 0) {
  foreach (c in colours) {
    local image = spriteCreateDynamicImage(64, 8);
    local rect = spriteCreateRect(layer, image, {level = 1});
    spriteSetRectColor(rect, c[0], c[1], c[2]);
    bars.push(rect);
  }
}

function place(target, frame) {
  local at = guideGetScreenPos(slot, playerGetDamageTarget(target));
  local x = ((at.x + 1.0) * 0.5 * size.width).tointeger();
  local y = ((1.0 - at.y) * 0.5 * size.height).tointeger();
  local life = playerGetParameterRate(target, 0);
  local width = (64 * life).tointeger();
  if (bars.len() > target) spriteSetRectDrawPosSize(bars[target], x - 32, y - 60, width, 8);
  if (frame == 119 || frame == 239) {
    print("showcase match shot " + frame + " duelist" + target + " " + x + " " + y + " z " + at.z);
    print("showcase match shot " + frame + " bar" + target + " " + (x - 32) + " " + (y - 60) + " " +
          width + " 8");
  }
}

function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    place(0, frame);
    place(1, frame);
    suspend(null);
  }
}
