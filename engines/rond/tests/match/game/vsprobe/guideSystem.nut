// The system guide of the probe match: it lowers the music to a quarter at frame 390, fades it
// out over 800 ms at frame 980 and plays the one-shot "chime" of the system folder at frame
// 1150 (the frame is the system parameter 0 the system script counts).
function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (frame == 390) bgmSetVolume(0.25);
    if (frame == 980) bgmFadeout(800);
    if (frame == 1150) bgmPlaySound(0, "chime");
    suspend(null);
  }
}
