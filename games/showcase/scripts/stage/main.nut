// The stage of the showcase match: a square arena six units wide (its floor the model
// "main"), a bullet box a little larger, lit from above, a dark drop shadow under each player
// and blue-grey fog from 6 units on. The shadows lie a little above the floor: drawn in its
// plane, they would meet its depth values and lose to them in stripes. The stage plays the match tune from the first frame (the
// system script stops it).
stageSetPlayerStartPos(0, 0.0, 0.0, 2.0);
stageSetPlayerStartPos(1, 0.0, 0.0, -2.0);
stageSetPlayerStartRot(0, 180.0);
stageSetPlayerStartRot(1, 0.0);
stageSetCollMove(Vec3(-3.0, 0.0, -3.0), Vec3(3.0, 4.0, 3.0));
stageSetCollBullet(Vec3(-5.0, -1.0, -5.0), Vec3(5.0, 6.0, 5.0));
stageSetLightPos(0.3, 1.0, 0.4);
stageSetLightColor(0.8, 0.8, 0.7);
stageSetLightAmbient(0.3, 0.3, 0.35);
stageSetFogColor(0.3, 0.35, 0.5);
stageSetFogLinear(6.0, 30.0);
stageSetShadow({texName = "shadow.bmp", colRed = 0.0, colGreen = 0.0, colBlue = 0.0,
                colAlpha = 0.6, offset = 0.02, scaleBase = 1.2, scaleRate = 0.2, scaleCut = 0.4});

function work() {
  bgmPlay("match", "", false);
  while (true) suspend(null);
}
