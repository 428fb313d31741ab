// The player guide of the showcase match's view: a life bar over each player, placed where the
// player's centre shows on the screen of the view's camera, in the player's colour.
slot <- guideGetTarget();
size <- {width = 640, height = 480};
layer <- spriteCreateRenderer(size.width, size.height, 2);
bars <- [];
colours <- [[1.0, 0.25, 0.2], [0.2, 0.4, 1.0]];
if (layer != 0) {
  foreach (c in colours) {
    // A white picture of the system folder, tinted by the rect's colour.
    local image = spriteCreateSystemImage("bar.bmp");
    local rect = spriteCreateRect(layer, image, {level = 1, drawWidth = 64, drawHeight = 8});
    spriteSetRectColor(rect, c[0], c[1], c[2]);
    bars.push(rect);
  }
}

function place(target) {
  local at = guideGetScreenPos(slot, playerGetDamageTarget(target));
  local x = ((at.x + 1.0) * 0.5 * size.width).tointeger();
  local y = ((1.0 - at.y) * 0.5 * size.height).tointeger();
  local life = playerGetParameterRate(target, 0);
  local width = (64 * life).tointeger();
  if (bars.len() > target) spriteSetRectDrawPosSize(bars[target], x - 32, y - 60, width, 8);
}

function work() {
  while (true) {
    place(0);
    place(1);
    suspend(null);
  }
}
