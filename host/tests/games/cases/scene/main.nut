// The second engine of the cases fixture game, on disk as "Ｓｃｅｎｅ/Main.cnut" while the
// first engine names its folder "ＳＣＥＮＥ": it notes the argument it was given in integer
// parameter 5 and ends the game.

function init() {}

function work() {
  globalSetIntegerParameterValue(5, engineGetArgsVar().mark);
  engineRequestExit();
}
