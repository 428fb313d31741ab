// The player guides of the probe match draw nothing.
function work() {
  while (true) suspend(null);
}
