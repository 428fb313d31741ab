// The player camera of the probe match: the default view of a player camera.
function work() {
  while (true) suspend(null);
}
