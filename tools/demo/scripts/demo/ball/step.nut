// The ball, returned by the top level to the sysRun that runs this script: gravity, a floor
// at y = 0 that keeps 70% of the speed, and air drag. Once its bounces have died down it rolls
// on the floor, which takes a tenth of its speed every frame, until it stops.

return {
  position = Vec3(0.0, 1.0, 0.0),
  speed = Vec3(0.3, 0.4, 0.2),
  gravity = Vec3(0.0, -0.05, 0.0),
  rolling = false,

  step = function() {
    if (rolling) {
      speed = speed * 0.9;
      position = position + speed;
      return false;
    }
    speed = speed + gravity;
    speed = speed * 0.99;
    position = position + speed;
    local bounced = position.y < 0.0;
    if (bounced) {
      position.y = -position.y * 0.7;
      speed.y = mathGetAbsolute(speed.y) * 0.7;
    }
    // Bounces too small to see: from here on it rolls.
    if (position.y < 0.01 && mathGetAbsolute(speed.y) < 0.05) {
      rolling = true;
      position.y = 0.0;
      speed.y = 0.0;
    }
    return bounced;
  },

  // At rest: on the floor and slower than the printed positions show (half a hundredth).
  resting = function() {
    return rolling && speed.length() < 0.005;
  },
};
