// The system script of the probe match: it counts the frames in system parameter 0 (the stage
// and the system guide read it for their timetables), installs the input-mapping script
// "vsprobe/input" at frame 60, stops the music at frame 510, fades it out over 800 ms at frame
// 690, and ends the match after 1260 frames (or as many as the game's integer parameter 0 says,
// when it is above 0). The game's integer parameters it notes: 1 the frames played, 3 the first
// frame in which slot 0's controller showed a held or pressed flag (0 for none).
frameLimit <- globalGetIntegerParameterValue(0) > 0 ? globalGetIntegerParameterValue(0) : 1260;
firstInput <- 0;

systemSetParameterCount(1);
systemSetParameterDefine(0, 0, frameLimit, 0);
playerSetParameterCount(4);
playerSetParameterDefine(0, 1000, 0, 1000, 1);
playerSetParameterDefine(1, 30, 0, 120, 0);
playerSetParameterDefine(2, 0, 0, 0, 0);
playerSetParameterDefine(3, 0, 0, 1, 0);
systemSetDrawTypeNormal(false);
systemSetTaskEnable(true);

function work() {
  while (true) {
    local frame = systemGetParameterValue(0) + 1;
    systemSetParameterValue(0, frame);
    if (firstInput == 0) {
      for (local flag = 0; flag < 48; flag += 1) {
        if (ctrlGetEvent(0, flag)) {
          firstInput = frame;
          break;
        }
      }
    }
    if (frame == 60) inputCustomize("vsprobe/input");
    if (frame == 510) bgmStop();
    if (frame == 690) bgmFadeout(800);
    if (frame >= frameLimit) {
      print("probe match over after " + frame + " frames, first input in frame " + firstInput);
      if (globalGetIntegerParameterCount() < 4) globalSetIntegerParameterCount(4);
      globalSetIntegerParameterValue(1, frame);
      globalSetIntegerParameterValue(3, firstInput);
      systemRequestExit();
    }
    suspend(null);
  }
}
