// The system script of the probe match: it counts the frames in system parameter 0 (the stage
// and the system guide read it for their timetables), installs the input-mapping script
// "vsprobe/input" at frame 60, stops the music at frame 570, fades it out over 2000 ms at frame
// 810, and ends the match after 1900 frames (or as many as the game's integer parameter 0 says,
// when it is above 0). Once the system guide has seen a rate of drawn frames above 0 (system
// parameter 1 at 1), it restarts the frame controller (parameter 1 at 2, parameter 2 the frame)
// and the guide reads the rate again two frames later (parameter 4, parameter 5 at 1 once read).
// The game's integer parameters it notes: 1 the frames played, 3 the first frame in which slot
// 0's controller showed a held or pressed flag (0 for none), 4 the rate the guide saw before the
// restart, 5 the frame of the restart (0 for none), 6 the rate the guide read after it, 7 the
// frame of that reading (0 for none).
frameLimit <- globalGetIntegerParameterValue(0) > 0 ? globalGetIntegerParameterValue(0) : 1900;
firstInput <- 0;

systemSetParameterCount(6);
systemSetParameterDefine(0, 0, frameLimit, 0);
for (local i = 1; i < 6; i += 1) systemSetParameterDefine(i, 0, 1000000, 0);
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
    if (systemGetParameterValue(1) == 1) {
      systemResetFrameController();
      systemSetParameterValue(2, frame);
      systemSetParameterValue(1, 2);
    }
    if (frame == 570) bgmStop();
    if (frame == 810) bgmFadeout(2000);
    if (frame >= frameLimit) {
      print("probe match over after " + frame + " frames, first input in frame " + firstInput);
      if (globalGetIntegerParameterCount() < 8) globalSetIntegerParameterCount(8);
      globalSetIntegerParameterValue(1, frame);
      globalSetIntegerParameterValue(3, firstInput);
      globalSetIntegerParameterValue(4, systemGetParameterValue(3));
      globalSetIntegerParameterValue(5, systemGetParameterValue(2));
      globalSetIntegerParameterValue(6, systemGetParameterValue(4));
      globalSetIntegerParameterValue(7, systemGetParameterValue(5));
      systemRequestExit();
    }
    suspend(null);
  }
}
