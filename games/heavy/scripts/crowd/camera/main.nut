// The crowd's camera: fixed, high over the meadow's southern wall, looking at its middle, so
// that the whole floor and every walker is in view.

cameraSetPerspective(45.0, 4.0 / 3.0, 0.5, 200.0);
cameraSetView(Vec3(12.0, 24.0, -9.0), Vec3(12.0, 0.0, 11.0), Vec3(0.0, 1.0, 0.0));

function work() {
  for (;;) suspend(null);
}
