// The second script of the kinds scene: nothing to do.

function work() {
  for (;;) suspend(null);
}
