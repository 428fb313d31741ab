// The player camera of the meddle tests: acts as script 2 (see main.nut), and writes 42 into its
// player's parameter 0 as well.
function work() {
  while (true) {
    if (systemGetParameterValue(0) == 2) {
      systemSetParameterValue(1, (commonGetRandomValue() * 16777216.0).tointeger());
      systemSetParameterValue(2, commonGetRandomRange(1000000, 0));
      systemSetParameterValue(3, 2);
      playerSetParameterValue(cameraGetPlayerId(), 0, 42);
    }
    suspend(null);
  }
}
