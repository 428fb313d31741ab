// The system guide of the showcase match: a caption at the top of the screen with the frame
// and both players' life, written anew every 30 frames. Text drawn into an image adds to what
// the image holds, so each caption gets an image of its own.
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

function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (frame % 30 == 0) write(frame);
    suspend(null);
  }
}
