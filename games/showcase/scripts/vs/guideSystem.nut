// The system guide of the showcase match: a caption at the top of the screen with the frame
// and both players' life.
size <- {width = 640, height = 480};
layer <- spriteCreateRenderer(size.width, size.height, 2);
font <- spriteCreateFont(16);
caption <- spriteCreateDynamicImage(256, 24);
rect <- null;
if (layer != 0 && caption != 0) {
  rect = spriteCreateRect(layer, caption, {level = 1, drawX = 8, drawY = 8});
  spriteSetRectColor(rect, 1.0, 1.0, 0.6);
}

function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (rect != null && frame % 30 == 0) {
      spriteDrawImageText(caption, font, "match " + frame + "  red " +
                          playerGetParameterValue(0, 0) + "  blue " +
                          playerGetParameterValue(1, 0));
    }
    suspend(null);
  }
}
