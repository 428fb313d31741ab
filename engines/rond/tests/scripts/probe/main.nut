// A player that does nothing by itself: the native probes call the player table on it from
// outside and then run the frames, so nothing of its own overwrites what they set.
function work() {
  while (true) suspend(null);
}
