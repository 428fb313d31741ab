// The system script of the tests of scripts that run only on some runtimes of a match (a player
// guide and a camera of one view, a brain) and change it all the same. System parameter 0, which
// the test writes, names the script that acts in the next frame: 1 the player guide, 2 the
// camera, 3 the brain (meddlebrain): it draws a value and a range from the
// match's generator into parameters 1 and 2 (the value times 2^24) and writes its number into
// parameter 3. The players' one parameter has no range.
systemSetParameterCount(4);
playerSetParameterCount(1);
playerSetParameterDefine(0, 0, 0, 0, 0);

function work() {
  while (true) suspend(null);
}
