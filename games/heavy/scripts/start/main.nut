// The first engine of the heavy scenes (simple engine): it draws nothing and queues the first
// scene at once. Integer parameter 0 of the game's parameter file, when present, picks what is
// played: 0 (or no parameter) the storm and then the crowd, 1 the storm alone, 2 the crowd
// alone. The storm queues the crowd when it ends (storm/main.nut); the crowd ends the game.

function scene() {
  return globalGetIntegerParameterCount() > 0 ? globalGetIntegerParameterValue(0) : 0;
}

function work() {
  if (scene() == 2) {
    globalPrepareNextVellEngine({dir = "crowd"});
  } else {
    globalPrepareNextRondEngine({
      system = "storm",
      se = "se",
      stage = "stage",
      players = ["stormred", "stormblue"],
      controllers = [{device = false}, {device = false}],
      drawTargets = [true, false]
    });
  }
  engineRequestExit();
}
