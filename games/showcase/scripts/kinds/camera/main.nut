// The kinds scene's camera: from +x, level with the models, looking at the middle of the row.

cameraSetPerspective(45.0, 4.0 / 3.0, 0.5, 200.0);
cameraSetView(Vec3(32.0, 2.6, 12.0), Vec3(12.0, 1.2, 12.0), Vec3(0.0, 1.0, 0.0));

function work() {
  for (;;) suspend(null);
}
