// The hall's script: a light that shines down towards -x (the direction its rays travel is
// (-1, -0.6, 0.3), so the faces towards +x, where the camera stands, are lit), and a dark
// background.

mapSetLightPos(-1.0, -0.6, 0.3);
mapSetLightColor(0.8, 0.8, 0.8);
mapSetLightAmbient(0.3, 0.3, 0.3);
mapSetBackColor(0.1, 0.1, 0.15);

function work() {
  for (;;) suspend(null);
}
