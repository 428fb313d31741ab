// The system guide of the probe match: it lowers the music to a quarter at frame 450, fades it
// out over 2000 ms at frame 1390 and plays the one-shot "chime" of the system folder at frame
// 1790 (the frame is the system parameter 0 the system script counts). It tells the system
// script when the rate of drawn frames is above 0 and reads it again, with the frame, in the
// second frame after the system script asked for the frame controller's restart (system
// parameters 1 to 5, see "main"): the loop restarts the controller at the end of the first drawn
// frame from the one that asked, which is the next one when the frame that asked was skipped.
function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (frame == 450) bgmSetVolume(0.25);
    if (frame == 1390) bgmFadeout(2000);
    if (frame == 1790) bgmPlaySound(0, "chime");
    local restart = systemGetParameterValue(1);
    if (restart == 0 && systemGetCurrentFps() > 0) {
      systemSetParameterValue(3, systemGetCurrentFps());
      systemSetParameterValue(1, 1);
    } else if (restart == 2 && systemGetParameterValue(5) == 0 && frame > systemGetParameterValue(2) + 1) {
      systemSetParameterValue(4, systemGetCurrentFps());
      systemSetParameterValue(5, frame);
    }
    suspend(null);
  }
}
