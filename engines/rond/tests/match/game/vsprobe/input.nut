// The input-mapping script the probe match's system script installs: player 0 holds its first
// button in every frame.
function work() {
  while (true) {
    inputSetButtonState(0, 0, 1.0);
    suspend();
  }
}
