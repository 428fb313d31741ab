// The storm's camera, for both slots: high behind the player, looking down over the whole
// stage, so that the bullet cloud (2.2 to 4.6 units up) lies well below it and every bullet
// shows small.

cameraSetPerspective(50.0, 4.0 / 3.0, 0.1, 100.0);

function work() {
  while (true) {
    local slot = cameraGetPlayerId();
    local side = playerGetPos(slot).z > playerGetPos(1 - slot).z ? 1.0 : -1.0;
    cameraSetView(Vec3(0.0, 11.0, 10.0 * side), Vec3(0.0, 1.0, -1.0 * side), Vec3(0.0, 1.0, 0.0));
    suspend(null);
  }
}
