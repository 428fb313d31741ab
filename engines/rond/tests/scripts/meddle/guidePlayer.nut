// The player guide of the meddle tests: acts as script 1 (see main.nut).
function work() {
  while (true) {
    if (systemGetParameterValue(0) == 1) {
      systemSetParameterValue(1, (commonGetRandomValue() * 16777216.0).tointeger());
      systemSetParameterValue(2, commonGetRandomRange(1000000, 0));
      systemSetParameterValue(3, 1);
    }
    suspend(null);
  }
}
