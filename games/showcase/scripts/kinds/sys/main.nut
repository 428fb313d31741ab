// The kinds scene (integer parameter 0 = 5, not part of the whole run): the root script of the
// showcase's hall of shader kinds. A row of seven models, one per shader kind (normal,
// highlight, furlight, texlight, texhighlight, texfurlight, map3), each a rigid cube and a
// skinned post, and above them the model format's showcase (a textured board, a sign whose
// texture switches, a belt whose texture scrolls, a box that a morph stretches). The camera
// looks at them from +x; the game ends after 120 frames.
//
// At frames 29 and 59 it notes where each model shows on the screen, for the checks.

function note(text) {
  local n = 0;
  while (globalGetStringParameterValue(n) != "") n += 1;
  globalSetStringParameterCount(n + 1);
  globalSetStringParameterValue(n, "showcase " + text);
}

const kFrames = 120;
kinds <- ["normal", "highlight", "furlight", "texlight", "texhighlight", "texfurlight", "map3"];

// A model's box on the screen: the points (x, y0, z0) and (x, y1, z1), as the field's notes
// (foot and head) give them.
function mark(frame, name, x, y0, z0, y1, z1) {
  local a = cameraCalcScreenPos(Vec3(x, y0, z0));
  local b = cameraCalcScreenPos(Vec3(x, y1, z1));
  note("kinds shot " + frame + " " + name + " " +
       ((a.x + 1.0) * 320.0).tointeger() + " " + ((1.0 - a.y) * 240.0).tointeger() + " " +
       ((b.x + 1.0) * 320.0).tointeger() + " " + ((1.0 - b.y) * 240.0).tointeger());
}

function work() {
  systemResetMap("hall", "hall");
  foreach (i, kind in kinds) {
    objectCreate("display", "display", {flag = 1, pos = Vec3(12.0, 0.0, 3.0 + i * 3.0),
                                        args = {model = kind}});
  }
  objectCreate("display", "display", {flag = 1, pos = Vec3(12.0, 1.6, 12.0),
                                      args = {model = "show"}});
  for (local frame = 0; ; frame += 1) {
    if (frame == 29 || frame == 59) {
      foreach (i, kind in kinds) {
        local z = 3.0 + i * 3.0;
        mark(frame, kind + "-rigid", 12.4, 0.0, z - 1.1, 0.8, z - 0.3);
        // The skinned post's lower half, which stays on the part's own matrix.
        mark(frame, kind + "-skinned", 12.4, 0.0, z + 0.3, 0.4, z + 1.1);
      }
      mark(frame, "board", 12.0, 1.6, 7.5, 2.8, 8.7);
      mark(frame, "sign", 12.0, 1.6, 9.5, 2.8, 10.7);
      mark(frame, "belt", 12.0, 1.6, 11.5, 2.8, 12.7);
      // Two upright lines on the belt, at u = 0.81 and u = 0.06 of its texture (u runs from
      // z = 11.5 to 12.7), where the scrolling stripes change colour between these frames.
      mark(frame, "belt-a", 12.0, 1.9, 12.472, 2.5, 12.472);
      mark(frame, "belt-b", 12.0, 1.9, 11.572, 2.5, 11.572);
      // Where the morph stretches the box: above its low top (1.6 + 0.5), below its high one.
      mark(frame, "blob", 12.4, 2.25, 13.5, 3.0, 14.3);
    }
    if (frame + 1 == kFrames) break;
    suspend(null);
  }
  systemRequestExit();
}
