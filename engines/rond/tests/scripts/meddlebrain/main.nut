// The brain of the meddle tests: acts as script 3 (see meddle/main.nut).
function work() {
  while (true) {
    if (systemGetParameterValue(0) == 3) {
      systemSetParameterValue(1, (commonGetRandomValue() * 16777216.0).tointeger());
      systemSetParameterValue(2, commonGetRandomRange(1000000, 0));
      systemSetParameterValue(3, 3);
    }
    suspend(null);
  }
}
