// The first engine of the versus match game: it prepares the versus engine as a game's menu
// would (system, sound and stage folders, two duelists, the second one driven by a brain,
// both drawn side by side) and ends; the match then runs until its system script ends it.
// With the game's integer parameter 2 at 1 it prepares the probe match instead: the system
// folder "vsprobe" and the stage "stageprobe", whose scripts play, change and stop the music
// on a timetable, and slot 0 driven by the input device.
probe <- globalGetIntegerParameterCount() > 2 && globalGetIntegerParameterValue(2) == 1;
globalPrepareNextRondEngine({
  system = probe ? "vsprobe" : "vs",
  se = "se",
  stage = probe ? "stageprobe" : "stage",
  players = ["duelist", "duelist"],
  controllers = [{device = probe}, {device = false, brain = "brain", brainLevel = 1}],
  drawTargets = [true, true]
});
engineRequestExit();
