// The player guide of the showcase match's view: a life bar for each player, bright yellow for
// the red duelist and bright cyan for the blue one, each over a dark backing. The view's own
// player, near its camera and low on the screen, has its bar under its feet; the other one over
// its head: neither bar covers a duelist, nor the fist thrust out between them.
slot <- guideGetTarget();
size <- {width = 640, height = 480};
layer <- spriteCreateRenderer(size.width, size.height, 2);
bars <- [];
colours <- [[1.0, 0.85, 0.1], [0.3, 0.85, 1.0]];
backs <- [];
if (layer != 0) {
  foreach (c in colours) {
    // A white picture of the system folder, tinted by the rect's colour.
    local image = spriteCreateSystemImage("bar.bmp");
    local back = spriteCreateRect(layer, image, {level = 0, drawWidth = 68, drawHeight = 12});
    spriteSetRectColor(back, 0.05, 0.05, 0.07);
    backs.push(back);
    local rect = spriteCreateRect(layer, image, {level = 1, drawWidth = 64, drawHeight = 8});
    spriteSetRectColor(rect, c[0], c[1], c[2]);
    bars.push(rect);
  }
}

function place(target) {
  local lift = target == slot ? -1.0 : 1.4;
  local at = guideGetScreenPos(slot, playerGetDamageTarget(target) + Vec3(0.0, lift, 0.0));
  local x = ((at.x + 1.0) * 0.5 * size.width).tointeger();
  local y = ((1.0 - at.y) * 0.5 * size.height).tointeger();
  local life = playerGetParameterRate(target, 0);
  local width = (64 * life).tointeger();
  if (bars.len() > target) {
    local top = target == slot ? y + 2 : y - 8;
    spriteSetRectDrawPosSize(backs[target], x - 34, top - 2, 68, 12);
    spriteSetRectDrawPosSize(bars[target], x - 32, top, width, 8);
  }
}

function work() {
  while (true) {
    place(0);
    place(1);
    suspend(null);
  }
}
