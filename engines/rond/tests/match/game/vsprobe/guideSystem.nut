// The system guide of the probe match: it lowers the music to a quarter at frame 330, fades it
// out over 800 ms at frame 920 and plays the one-shot "chime" of the system folder at frame
// 1090 (the frame is the system parameter 0 the system script counts).
function work() {
  while (true) {
    local frame = systemGetParameterValue(0);
    if (frame == 330) bgmSetVolume(0.25);
    if (frame == 920) bgmFadeout(800);
    if (frame == 1090) bgmPlaySound(0, "chime");
    suspend(null);
  }
}
