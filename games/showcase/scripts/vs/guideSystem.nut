// The system guide of the showcase match: a caption at the top of the screen with the frame
// and both players' life, written anew every 30 frames. Text drawn into an image adds to what
// the image holds, so each caption gets an image of its own.
// In the frame the system script names (its parameter 3) it also places the volley's score
// tips on the screen of slot 0's view, the only one, for the system script's note (parameters 4
// to 6): the player guides may not change parameters, the system guide may.
// The caption lies on a dark band of its own: the stage's floor does not reach the top of the
// screen, and what is drawn where nothing else draws stays in the colour buffer (only the
// depth buffer is cleared between frames), so without the band every earlier caption's text
// would still show through the new one.
size <- {width = 640, height = 480};
layer <- spriteCreateRenderer(size.width, size.height, 2);
font <- spriteCreateFont(16);
caption <- 0;
rect <- 0;
if (layer != 0) {
  // A white picture of the system folder, tinted dark; under the caption's level.
  band <- spriteCreateRect(layer, spriteCreateSystemImage("bar.bmp"),
                           {level = 0, drawX = 4, drawY = 6, drawWidth = 264, drawHeight = 24});
  spriteSetRectColor(band, 0.1, 0.1, 0.12);
}

function write(frame) {
  if (layer == 0) return;
  if (rect != 0) spriteDestroyRect(rect);
  if (caption != 0) spriteDestroyImage(caption);
  caption = spriteCreateDynamicImage(256, 24);
  spriteDrawImageText(caption, font, "match " + frame + "  red " + playerGetParameterValue(0, 0) +
                      "  blue " + playerGetParameterValue(1, 0));
  rect = spriteCreateRect(layer, caption, {level = 1, drawX = 8, drawY = 8});
  spriteSetRectColor(rect, 1.0, 1.0, 0.6);
}

// The volley's bullets fly at one speed along the line between where the players stood
// (player parameters 6 to 8) and meet halfway, at the height they were fired from (0.5 above
// the players' feet, duelist/main.nut); the tips rise from there.
function placeTips() {
  if (systemGetParameterValue(0) - 1 != systemGetParameterValue(3)) return;
  local at = [];
  for (local target = 0; target < 2; target += 1) {
    at.push(Vec3(playerGetParameterValue(target, 6).tofloat(),
                 playerGetParameterValue(target, 7).tofloat(),
                 playerGetParameterValue(target, 8).tofloat()) * 0.001);
  }
  local meet = (at[0] + at[1]) * 0.5 + Vec3(0.0, 0.5, 0.0);
  local screen = guideGetScreenPos(0, meet);
  systemSetParameterValue(4, ((screen.x + 1.0) * 0.5 * size.width).tointeger());
  systemSetParameterValue(5, ((1.0 - screen.y) * 0.5 * size.height).tointeger());
  systemSetParameterValue(6, 1);
}

function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    placeTips();
    if (frame % 30 == 0) write(frame);
    suspend(null);
  }
}
