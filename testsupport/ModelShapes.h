#pragma once

// Models that look like something when drawn: parts made of boxes (outward normals, texture
// coordinates over every face, vertex colours), keyed animations (keys given as position, an
// angle about an axis and a scale), and two whole models of the versus fixture match: a duelist
// of six parts that walks and strikes, and a stage with a floor, walls and posts that bob in its
// "start" animation.

#include "foundation/math/DetMath.h"
#include "testsupport/ModelFileBuilder.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace modelfile {

using Vec3 = std::array<float, 3>;

// A part with the given bones and one material "mat" (drawing `texture` when one is named), no
// faces yet, and the four texture coordinates of a face's corners: (0, 1) (0, 0) (1, 0) (1, 1).
inline Part shapePart(std::string name, std::vector<Bone> bones, std::string texture = {}) {
  Part p = partWithBones(std::move(name), std::move(bones));
  p.uvs = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
  Material mat;
  mat.name = "mat";
  mat.texture = std::move(texture);
  p.materials = {mat};
  return p;
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// One quad of material `material` with the colour: corners bottom left, top left, top right,
// bottom right as seen from the front, which the default culling keeps (clockwise on screen),
// with the texture coordinates (0, 1) (0, 0) (1, 0) (1, 1) of shapePart and the normal given.
inline void addQuad(Part& p, uint32_t material, const std::array<Vec3, 4>& corners,
                    const Vec3& normal, uint32_t colour) {
  Material& mat = p.materials.at(material);
  const uint32_t colourIndex = uint32_t(p.colours.size());
  p.colours.push_back(colour);
  const uint32_t normalIndex = uint32_t(mat.normals.size());
  mat.normals.push_back({normal[0], normal[1], normal[2]});
  const uint32_t first = uint32_t(mat.corners.size());
  for (uint32_t c = 0; c < 4; ++c) {
    mat.points.push_back({corners[c][0], corners[c][1], corners[c][2]});
    mat.corners.push_back({uint32_t(mat.points.size() - 1), normalIndex, colourIndex, c});
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mat.indices.push_back(first + i);
  mat.primitiveCount = uint32_t(mat.indices.size() / 3);
}

// One face: the square of half sizes `halfU` x `halfV` centred at `centre`, facing along
// `normal`, with `up` its upward edge direction.
inline void addFace(Part& p, uint32_t material, const Vec3& centre, const Vec3& normal,
                    const Vec3& up, float halfU, float halfV, uint32_t colour) {
  const Vec3 right = cross(normal, up);
  const float su[4] = {-1, -1, 1, 1}, sv[4] = {-1, 1, 1, -1};
  std::array<Vec3, 4> corners;
  for (uint32_t c = 0; c < 4; ++c) {
    for (int a = 0; a < 3; ++a)
      corners[c][a] = centre[a] + su[c] * halfU * right[a] + sv[c] * halfV * up[a];
  }
  addQuad(p, material, corners, normal, colour);
}

// The six faces of the box from `lo` to `hi`, every face facing out.
inline void addBox(Part& p, uint32_t material, const Vec3& lo, const Vec3& hi, uint32_t colour) {
  const Vec3 c = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  const Vec3 h = {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
  const Vec3 x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
  const Vec3 mx = {-1, 0, 0}, my = {0, -1, 0}, mz = {0, 0, -1};
  addFace(p, material, {c[0], hi[1], c[2]}, y, z, h[0], h[2], colour);
  addFace(p, material, {c[0], lo[1], c[2]}, my, z, h[0], h[2], colour);
  addFace(p, material, {hi[0], c[1], c[2]}, x, y, h[2], h[1], colour);
  addFace(p, material, {lo[0], c[1], c[2]}, mx, y, h[2], h[1], colour);
  addFace(p, material, {c[0], c[1], hi[2]}, z, y, h[0], h[1], colour);
  addFace(p, material, {c[0], c[1], lo[2]}, mz, y, h[0], h[1], colour);
}

// A key at `frame`: position, a turn of `degrees` about the unit axis, scale.
inline Key key(uint32_t frame, const Vec3& position = {0, 0, 0}, const Vec3& axis = {1, 0, 0},
               float degrees = 0.0f, const Vec3& scale = {1, 1, 1}) {
  Key k;
  k.frame = frame;
  const float half = degrees * 3.14159265f / 360.0f;
  // The project's own sine and cosine: the keys feed collision spheres in the fixture games,
  // whose golden hashes must not change with the system's maths library.
  const float s = detmath::sin(half);
  for (int a = 0; a < 3; ++a) {
    k.values[a] = position[a];
    k.values[3 + a] = axis[a] * s;
    k.values[7 + a] = scale[a];
  }
  k.values[6] = detmath::cos(half);
  return k;
}

inline Motion motion(uint32_t part, uint32_t bone, std::vector<Key> keys) {
  Motion m;
  m.part = part;
  m.bone = bone;
  m.keys = std::move(keys);
  return m;
}

// A part hanging from the first part's root in group entries.
inline GroupEntry childOfFirst(uint32_t part) {
  GroupEntry e;
  e.part = part;
  e.parentPart = part == 1 ? 0 : 1;
  return e;
}

// The duelist: torso (1, bone "chest"), head (2), arms (3, 4) and legs (5, 6), each part with one
// bone, the others hanging from the torso. Body colour `colour`, head and hands lighter. Its
// animations: "default", a walk cycle of 40 frames (legs and arms swing 30 degrees, the torso
// bobs), and "attack", 20 frames of the right arm swinging forward and back.
inline Model duelistModel(uint32_t colour, uint32_t skin = 0xFFF0C8A0) {
  Model m;
  m.name = "duelist";
  const char* names[6] = {"torso", "head", "armL", "armR", "legL", "legR"};
  for (int i = 0; i < 6; ++i)
    m.parts.push_back(shapePart(names[i], {bone(std::string(names[i]) + "Bone")}));
  addBox(m.parts[0], 0, {-0.25f, 0.45f, -0.15f}, {0.25f, 1.0f, 0.15f}, colour);
  addBox(m.parts[1], 0, {-0.15f, 0.0f, -0.15f}, {0.15f, 0.3f, 0.15f}, skin);
  // The face: a dark band on the head's front (+z, where the player faces).
  addFace(m.parts[1], 0, {0.0f, 0.18f, 0.151f}, {0, 0, 1}, {0, 1, 0}, 0.1f, 0.03f, 0xFF202020);
  for (int arm = 2; arm <= 3; ++arm) {
    addBox(m.parts[arm], 0, {-0.08f, -0.45f, -0.08f}, {0.08f, 0.0f, 0.08f}, colour);
    addBox(m.parts[arm], 0, {-0.07f, -0.55f, -0.07f}, {0.07f, -0.45f, 0.07f}, skin);
  }
  for (int leg = 4; leg <= 5; ++leg) {
    addBox(m.parts[leg], 0, {-0.1f, -0.45f, -0.1f}, {0.1f, 0.0f, 0.1f}, 0xFF303848);
  }
  Group g;
  g.name = "all";
  for (uint32_t part = 1; part <= 6; ++part) g.entries.push_back(childOfFirst(part));
  m.groups = {g};

  const Vec3 x = {1, 0, 0};
  // Where each part's root sits: the torso at the model's origin, the neck, shoulders and hips.
  const Vec3 roots[6] = {{0, 0, 0},         {0, 1.0f, 0},       {-0.33f, 0.95f, 0},
                         {0.33f, 0.95f, 0}, {-0.13f, 0.45f, 0}, {0.13f, 0.45f, 0}};
  // Walk: swing +30 / -30 degrees at frames 0, 20, 40; the left side against the right, the
  // arms against the legs on the same side.
  Anim walk;
  walk.name = "default";
  walk.group = 1;
  walk.endFrame = 40;
  walk.loopFrame = 0;
  const float swing[6] = {0, 0, -30, 30, 30, -30};
  for (uint32_t part = 1; part <= 6; ++part) {
    const Vec3 at = roots[part - 1];
    std::vector<Key> keys;
    if (part == 1) {
      keys = {key(0, {0, 0, 0}), key(10, {0, 0.04f, 0}), key(20, {0, 0, 0}), key(30, {0, 0.04f, 0}),
              key(40, {0, 0, 0})};
    } else {
      const float a = swing[part - 1];
      keys = {key(0, at, x, a), key(20, at, x, -a), key(40, at, x, a)};
    }
    walk.motions.push_back(motion(part, 0, keys));
    walk.motions.push_back(motion(part, 1, {key(0)}));
  }
  Anim attack;
  attack.name = "attack";
  attack.group = 1;
  attack.endFrame = 20;
  attack.loopFrame = 20;
  for (uint32_t part = 1; part <= 6; ++part) {
    const Vec3 at = roots[part - 1];
    std::vector<Key> keys = {key(0, at)};
    if (part == 4) keys = {key(0, at), key(8, at, x, -100.0f), key(20, at)};
    attack.motions.push_back(motion(part, 0, keys));
    attack.motions.push_back(motion(part, 1, {key(0)}));
  }
  m.anims = {walk, attack};
  return m;
}

// The stage: a floor of `half` x 2 units square in a checker of two greens at y = 0, a low
// wall round it, olive ground beyond, and four posts at the corners that bob up and down in
// "start" (60 frames, looping).
inline Model stageModel(float half = 3.0f) {
  Model m;
  m.name = "stage";
  Part floor = shapePart("floor", {bone("floorBone")});
  const int cells = 6;
  const float cell = 2.0f * half / cells;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const float cx = -half + (i + 0.5f) * cell, cz = -half + (j + 0.5f) * cell;
      addFace(floor, 0, {cx, 0.0f, cz}, {0, 1, 0}, {0, 0, 1}, cell / 2, cell / 2,
              (i + j) % 2 == 0 ? 0xFF3C8C3Cu : 0xFF2E6E2Eu);
    }
  }
  const float t = 0.15f, h = 0.3f;
  // Olive ground outside the wall out to four times the arena, so that a camera behind a
  // duelist at the wall still looks down onto the stage.
  const float o = half + t, far = 4.0f * half;
  const uint32_t ground = 0xFF7A8C5Au;
  addFace(floor, 0, {0.0f, 0.0f, (o + far) / 2}, {0, 1, 0}, {0, 0, 1}, far, (far - o) / 2, ground);
  addFace(floor, 0, {0.0f, 0.0f, -(o + far) / 2}, {0, 1, 0}, {0, 0, 1}, far, (far - o) / 2, ground);
  addFace(floor, 0, {(o + far) / 2, 0.0f, 0.0f}, {0, 1, 0}, {0, 0, 1}, (far - o) / 2, o, ground);
  addFace(floor, 0, {-(o + far) / 2, 0.0f, 0.0f}, {0, 1, 0}, {0, 0, 1}, (far - o) / 2, o, ground);
  addBox(floor, 0, {-half - t, 0.0f, -half - t}, {half + t, h, -half}, 0xFF8C7A5Au);
  addBox(floor, 0, {-half - t, 0.0f, half}, {half + t, h, half + t}, 0xFF8C7A5Au);
  addBox(floor, 0, {-half - t, 0.0f, -half}, {-half, h, half}, 0xFF8C7A5Au);
  addBox(floor, 0, {half, 0.0f, -half}, {half + t, h, half}, 0xFF8C7A5Au);
  m.parts.push_back(floor);
  Part post = shapePart("post", {bone("postBone")});
  addBox(post, 0, {-0.15f, 0.0f, -0.15f}, {0.15f, 1.2f, 0.15f}, 0xFFC0A040u);
  addBox(post, 0, {-0.2f, 1.2f, -0.2f}, {0.2f, 1.4f, 0.2f}, 0xFFE0E0E0u);
  for (int i = 0; i < 4; ++i) m.parts.push_back(post);
  Group g;
  g.name = "all";
  for (uint32_t part = 1; part <= 5; ++part) g.entries.push_back(childOfFirst(part));
  m.groups = {g};
  Anim start;
  start.name = "start";
  start.group = 1;
  start.endFrame = 60;
  start.loopFrame = 0;
  start.motions.push_back(motion(1, 0, {key(0)}));
  start.motions.push_back(motion(1, 1, {key(0)}));
  const float corner = half + 0.6f;
  const Vec3 at[4] = {
      {-corner, 0, -corner}, {corner, 0, -corner}, {corner, 0, corner}, {-corner, 0, corner}};
  for (uint32_t i = 0; i < 4; ++i) {
    const Vec3 up = {at[i][0], 0.3f, at[i][2]};
    // Opposite corners bob together, neighbours in turn.
    std::vector<Key> keys = i % 2 == 0
                                ? std::vector<Key>{key(0, at[i]), key(30, up), key(60, at[i])}
                                : std::vector<Key>{key(0, up), key(30, at[i]), key(60, up)};
    start.motions.push_back(motion(2 + i, 0, keys));
    start.motions.push_back(motion(2 + i, 1, {key(0)}));
  }
  m.anims = {start};
  return m;
}

}  // namespace modelfile
