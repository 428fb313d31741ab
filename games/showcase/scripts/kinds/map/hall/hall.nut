// The hall's script: a light from above and in front (+x) a little to the side, and a dark
// background.

mapSetLightPos(1.0, 1.0, 0.3);
mapSetLightColor(0.8, 0.8, 0.8);
mapSetLightAmbient(0.3, 0.3, 0.3);
mapSetBackColor(0.1, 0.1, 0.15);

function work() {
  for (;;) suspend(null);
}
