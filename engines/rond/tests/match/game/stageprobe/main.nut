// The stage of the probe match: the fixture match's arena, whose script starts the music
// (the intro "intro", then "tune" looping) at frames 30, 270, 630 and 1210 and stops it at frame
// 210 (the frame is the system parameter 0 the system script counts).
stageSetPlayerStartPos(0, 0.0, 0.0, 2.0);
stageSetPlayerStartPos(1, 0.0, 0.0, -2.0);
stageSetPlayerStartRot(0, 180.0);
stageSetPlayerStartRot(1, 0.0);
stageSetCollMove(Vec3(-3.0, 0.0, -3.0), Vec3(3.0, 4.0, 3.0));
stageSetCollBullet(Vec3(-5.0, -1.0, -5.0), Vec3(5.0, 6.0, 5.0));

function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (frame == 30 || frame == 270 || frame == 630 || frame == 1210) bgmPlay("intro", "tune", true);
    if (frame == 210) bgmStop();
    suspend(null);
  }
}
