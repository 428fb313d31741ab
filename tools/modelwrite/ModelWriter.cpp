/*
 * Builds a modelfile::Model from a line-per-item text description. Each line is parsed by readLine
 * into a Builder that gathers parts with their bones, faces, shaders and morph maps, plus texture
 * areas, animations and collision spheres. Items act on the most recently added part, which is
 * created as "body" if none exists. Face items are afterwards weighted to the part's latest bone
 * and shaded by the current light. Keys, morph steps and events must name parts, bones, morphs,
 * areas and animations declared on earlier lines. model() assembles the result, filling unit keys
 * for unkeyed bones. Errors carry their line number, and a description without faces is rejected.
 */
#include "tools/modelwrite/ModelWriter.h"

#include "testsupport/ModelShapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace modelwrite {
namespace {

using modelfile::Vec3;

// Keys and morph steps are gathered here per part and bone and only become the animation's motions
// in Builder::model.
struct AnimBuild {
  modelfile::Anim anim;
  // By 1-based part number and bone number (0: the part's root).
  std::map<std::pair<uint32_t, uint32_t>, std::vector<modelfile::Key>> keys;
  std::map<uint32_t, modelfile::MorphGroup> shapes;  // by 1-based part number
};

// Appends a name to a name pool and refers to it.
modelfile::Ref poolName(std::string& pool, const std::string& name) {
  const modelfile::Ref r = modelfile::ref(uint32_t(pool.size()), uint32_t(name.size()));
  pool += name;
  return r;
}

struct Builder {
  std::vector<modelfile::Part> parts;
  // Indexed like parts; values are 1-based part numbers, so 0 can mean no parent.
  std::vector<uint32_t> parents;  // 1-based, 0 for none
  // Per part: the bone its next faces are weighted to (its number, 0 for none: the part's own
  // matrix), and the names of its bones in their numbering.
  std::vector<uint32_t> weightedBone;
  std::vector<std::vector<std::string>> boneNames;
  std::string pool;  // the model's names: texture areas
  std::vector<modelfile::TexArea> areas;
  std::vector<std::string> areaNames;
  // Read as ARGB: shade keeps the top byte and scales the three lower bytes.
  uint32_t colour = 0xFFFFFFFFu;
  // The light that shades the faces that follow ("shade"): its unit direction and the share
  // of the colour every face keeps; none while `shading` is false.
  bool shading = false;
  Vec3 light = {0, 1, 0};
  float ambient = 1.0f;
  std::vector<AnimBuild> anims;
  std::vector<modelfile::Coll> colls;

  // Any item that needs a part creates a root part "body" when none exists yet.
  modelfile::Part& current() {
    if (parts.empty()) add("body", 0);
    return parts.back();
  }

  void add(const std::string& name, uint32_t parent) {
    parts.push_back(modelfile::shapePart(name, {modelfile::bone(name)}));
    parents.push_back(parent);
    weightedBone.push_back(0);
    boneNames.push_back({name});
  }

  // The number (from 1) of the part's bone `name`: its own bone is 1, the bones added by
  // "bone" follow in their order.
  uint32_t boneNumber(uint32_t part, const std::string& name) const {
    const std::vector<std::string>& names = boneNames[part - 1];
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return uint32_t(i + 1);
    }
    throw std::runtime_error("no bone " + name);
  }

  // The corners of the current part from `first` on hang from its weighted bone, if any.
  void weigh(size_t first) {
    modelfile::Part& p = current();
    const uint32_t b = weightedBone.back();
    if (b == 0) return;
    // Bones from number 2 on each have one weight map, in the order they were added, hence the
    // offset of 2.
    modelfile::Map& map = p.weightMaps[b - 2];
    // Only material 0 is weighted; each new corner hangs wholly (weight 1) from the bone.
    for (size_t j = first; j < p.materials[0].corners.size(); ++j) {
      modelfile::MapEntry e;
      e.index0 = 0;
      e.index1 = uint32_t(j);
      e.values[0] = 1.0f;
      map.entries.push_back(e);
    }
  }

  // The faces of the current part from corner `first` on take their colour shaded by the
  // light: every face has four corners and a colour of its own.
  void shade(size_t first) {
    if (!shading) return;
    modelfile::Part& p = current();
    const modelfile::Material& mat = p.materials[0];
    // Each face is read through its first corner, whose normal and colour index stand for all
    // four.
    for (size_t j = first; j < mat.corners.size(); j += 4) {
      const std::vector<float>& n = mat.normals[mat.corners[j].normal];
      const float lambert = std::max(0.0f, n[0] * light[0] + n[1] * light[1] + n[2] * light[2]);
      // Example: with ambient 0.25, a face turned towards the light keeps factor 1, one turned
      // away keeps 0.25, so a channel of 200 becomes 50.
      const float factor = ambient + (1.0f - ambient) * lambert;
      uint32_t& c = p.colours[mat.corners[j].colour];
      uint32_t shaded = c & 0xFF000000u;
      for (int shift : {16, 8, 0}) {
        const float channel = float((c >> shift) & 0xFF) * factor;
        // Each channel is rounded and capped at 255, and alpha is carried over unchanged.
        shaded |= uint32_t(std::lround(std::min(channel, 255.0f))) << shift;
      }
      c = shaded;
    }
  }

  uint32_t partNumber(const std::string& name) const {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].name == name) return uint32_t(i + 1);
    }
    throw std::runtime_error("no part " + name);
  }

  AnimBuild& anim(const std::string& name) {
    for (AnimBuild& a : anims) {
      if (a.anim.name == name) return a;
    }
    throw std::runtime_error("no animation " + name);
  }

  // Works on copies of the parts, so adding the extra UV sets does not change the builder and
  // model() could be called again.
  modelfile::Model model() {
    modelfile::Model m;
    m.parts = parts;
    m.colls = colls;
    m.pool = pool;
    m.records.areas = areas;
    for (modelfile::Part& p : m.parts) {
      // A map3 material draws three texture-coordinate sets: the face's own, twice more.
      if (p.shaders.empty() || p.shaders[0].kind != 10) continue;
      for (modelfile::Material& mat : p.materials) {
        for (const modelfile::Corner& c : mat.corners) mat.extraUVs.push_back({c.uv, c.uv});
      }
    }
    modelfile::Group g;
    g.name = "body";
    // One group named "body" lists every part with its parent, in part order.
    for (uint32_t i = 0; i < parts.size(); ++i) {
      modelfile::GroupEntry e;
      e.part = i + 1;
      e.parentPart = parents[i];
      g.entries.push_back(e);
    }
    m.groups = {g};
    for (AnimBuild& build : anims) {
      modelfile::Anim a = build.anim;
      for (uint32_t part = 1; part <= parts.size(); ++part) {
        // A root or bone without keys holds still: one unit key.
        for (uint32_t bone = 0; bone <= boneNames[part - 1].size(); ++bone) {
          auto keys = build.keys.find({part, bone});
          a.motions.push_back(modelfile::motion(
              part, bone,
              keys != build.keys.end() ? keys->second : std::vector{modelfile::key(0)}));
          auto shape = build.shapes.find(part);
          // A part's morph steps ride on its root motion only.
          if (bone == 0 && shape != build.shapes.end())
            a.motions.back().morphGroups = {shape->second};
        }
      }
      m.anims.push_back(a);
    }
    return m;
  }
};

float number(std::istringstream& in) {
  float v = 0;
  if (!(in >> v)) throw std::runtime_error("a number is missing");
  // A non-finite value read from the stream is rejected, so later arithmetic stays finite.
  if (!std::isfinite(v)) throw std::runtime_error("a number is not finite");
  return v;
}

uint32_t count(std::istringstream& in, const char* what) {
  const float v = number(in);
  // Accepts only whole numbers from 0 to one million: "2.5" and "-1" are rejected.
  if (v < 0 || v > 1e6f || v != float(uint32_t(v)))
    throw std::runtime_error(std::string("bad ") + what);
  return uint32_t(v);
}

std::string word(std::istringstream& in, const char* what) {
  std::string w;
  // A word beginning with '#' starts a comment and counts as missing.
  if (!(in >> w) || w[0] == '#') throw std::runtime_error(std::string(what) + " is missing");
  return w;
}

// The next word when there is one that is not a comment, else empty (and nothing read).
std::string optional(std::istringstream& in) {
  // Restoring the position leaves a comment or the end of the line to be seen by the check at the
  // end of readLine.
  const std::streampos at = in.tellg();
  std::string w;
  if (!(in >> w) || w[0] == '#') {
    in.clear();
    in.seekg(at);
    return {};
  }
  return w;
}

// A word that must be one number and nothing more.
float numberOf(const std::string& text) {
  std::istringstream one(text);
  const float v = number(one);
  std::string rest;
  // Text after the number is rejected: "3x" reads 3, then finds "x".
  if (one >> rest) throw std::runtime_error("bad number " + text);
  return v;
}

bool optionalNumber(std::istringstream& in, float& out) {
  const std::string w = optional(in);
  if (w.empty()) return false;
  out = numberOf(w);
  return true;
}

// The whole word must be hex and fit 32 bits: "FF00" gives 0x0000FF00, while "FFG" or nine digits
// fail.
uint32_t colour(const std::string& hex) {
  size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(hex, &used, 16);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != hex.size() || v > 0xFFFFFFFFul) throw std::runtime_error("bad colour");
  return uint32_t(v);
}

// One setting of a shader option: NAME=VALUE, or "wrap". Texture names go to the part's pool.
void shaderSetting(modelfile::Shader& s, std::string& pool, const std::string& setting) {
  // "wrap" sets extra to 1; every other setting needs a non-empty value after '='.
  if (setting == "wrap") {
    s.extra = 1;
    return;
  }
  const size_t eq = setting.find('=');
  const std::string name = setting.substr(0, eq == std::string::npos ? setting.size() : eq);
  const std::string value = eq == std::string::npos ? std::string() : setting.substr(eq + 1);
  if (eq == std::string::npos || value.empty())
    throw std::runtime_error("bad shader setting " + setting);
  if (name == "a" || name == "b") {
    const uint32_t c = colour(value);
    float* out = name == "a" ? s.colourA : s.colourB;
    // Red, green, blue, alpha.
    for (int i = 0; i < 3; ++i) out[i] = float((c >> (16 - 8 * i)) & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
  } else if (name == "tex") {
    // Shader texture names go to the part's own pool, not the model's.
    s.texture = poolName(pool, value);
  } else if (name == "tex2") {
    s.texture2 = poolName(pool, value);
  } else if (name == "p") {
    s.parameter = numberOf(value);
  } else if (name == "p2") {
    s.parameter2 = numberOf(value);
  } else if (name == "dir") {
    std::string list = value;
    // The direction is written "x,y,z" and must hold exactly three numbers.
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream three(list);
    for (float& v : s.direction) v = number(three);
    std::string rest;
    if (three >> rest) throw std::runtime_error("bad direction " + value);
  } else {
    throw std::runtime_error("bad shader setting " + setting);
  }
}

void readLine(Builder& b, const std::string& line) {
  std::istringstream in(line);
  std::string item;
  if (!(in >> item) || item[0] == '#') return;
  // Corner count before this item, so weigh and shade touch only corners the item adds. With no
  // part yet it is 0, matching the fresh part that current() creates.
  const size_t firstCorner = b.parts.empty() ? 0 : b.parts.back().materials[0].corners.size();
  if (item == "square") {
    const float x0 = number(in), z0 = number(in), x1 = number(in), z1 = number(in), y = number(in);
    const std::string down = optional(in);
    if (!down.empty() && down != "down") throw std::runtime_error("unknown word " + down);
    const Vec3 a = {x0, y, z0}, bl = {x0, y, z1}, c = {x1, y, z1}, d = {x1, y, z0};
    // "down" reverses the corner order and flips the normal so the square faces -y.
    if (down.empty()) {
      modelfile::addQuad(b.current(), 0, {a, bl, c, d}, {0, 1, 0}, b.colour);
    } else {
      modelfile::addQuad(b.current(), 0, {a, d, c, bl}, {0, -1, 0}, b.colour);
    }
  } else if (item == "wall") {
    const float x = number(in), z0 = number(in), z1 = number(in), y0 = number(in), y1 = number(in);
    // A wall is a quad in the plane x, facing +x.
    modelfile::addQuad(b.current(), 0,
                       {Vec3{x, y0, z0}, Vec3{x, y1, z0}, Vec3{x, y1, z1}, Vec3{x, y0, z1}},
                       {1, 0, 0}, b.colour);
  } else if (item == "box") {
    Vec3 lo, hi;
    for (float& v : lo) v = number(in);
    for (float& v : hi) v = number(in);
    // Each axis needs a strictly positive extent; a flat or inverted box is rejected.
    for (int a = 0; a < 3; ++a) {
      if (!(lo[a] < hi[a])) throw std::runtime_error("the box is empty");
    }
    modelfile::addBox(b.current(), 0, lo, hi, b.colour);
  } else if (item == "colour") {
    b.colour = colour(word(in, "the colour"));
  } else if (item == "shade") {
    const std::string first = word(in, "the light's direction");
    if (first == "off") {
      b.shading = false;
    } else {
      // The first word is checked for "off" before being read as a number. The direction is
      // normalised and the ambient share must lie in [0, 1].
      Vec3 d = {numberOf(first), number(in), number(in)};
      const float ambient = number(in);
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (!(length > 0)) throw std::runtime_error("the light's direction is zero");
      if (!(ambient >= 0 && ambient <= 1)) throw std::runtime_error("bad ambient share");
      for (float& v : d) v /= length;
      b.shading = true;
      b.light = d;
      b.ambient = ambient;
    }
  } else if (item == "part") {
    const std::string name = word(in, "the part's name");
    for (const auto& p : b.parts) {
      if (p.name == name) throw std::runtime_error("a second part " + name);
    }
    const std::string parent = optional(in);
    // A parent must be declared on an earlier line; without one the part hangs from nothing.
    b.add(name, parent.empty() ? 0 : b.partNumber(parent));
  } else if (item == "texture") {
    b.current().materials[0].texture = word(in, "the texture's file name");
  } else if (item == "shader") {
    const uint32_t kind = count(in, "shader kind");
    // Only kinds 0 to 5 and 10 are accepted.
    if (kind > 5 && kind != 10) throw std::runtime_error("no shader kind " + std::to_string(kind));
    // The blend mode is the word after the kind unless that is a setting.
    float blend = 0;
    std::string w = optional(in);
    // A word that holds no '=' and is not "wrap" is taken as the blend mode, a whole number from 0
    // to 13 defaulting to 0.
    if (!w.empty() && w.find('=') == std::string::npos && w != "wrap") {
      blend = numberOf(w);
      w = optional(in);
    }
    if (blend < 0 || blend > 13 || blend != float(uint32_t(blend))) {
      throw std::runtime_error("bad blend mode");
    }
    modelfile::Shader s;
    s.kind = kind;
    s.blend = uint32_t(blend);
    // Colour A defaults to opaque white; only colour B's alpha is set to 1 here.
    std::fill(std::begin(s.colourA), std::end(s.colourA), 1.0f);
    s.colourB[3] = 1.0f;
    modelfile::Part& part = b.current();
    for (; !w.empty(); w = optional(in)) shaderSetting(s, part.pool, w);
    // A second shader line replaces the part's shader.
    part.shaders = {s};
  } else if (item == "bone") {
    modelfile::Part& part = b.current();
    const std::string name = word(in, "the bone's name");
    for (const std::string& other : b.boneNames.back()) {
      if (other == name) throw std::runtime_error("a second bone " + name);
    }
    modelfile::Bone bone = modelfile::bone(name);
    bone.weightMap = name;
    // The new bone is a child of the part's root bone and owns a weight map of its name. Setting
    // weightedBone means only faces added from now on hang from it.
    part.bones[0].children.push_back(bone);
    part.weightMaps.push_back({name, {}});
    b.boneNames.back().push_back(name);
    b.weightedBone.back() = uint32_t(b.boneNames.back().size());
  } else if (item == "morph") {
    modelfile::Part& part = b.current();
    const std::string name = word(in, "the morph's name");
    for (const modelfile::Map& other : part.morphMaps) {
      if (other.name == name) throw std::runtime_error("a second morph " + name);
    }
    // Scale is required per axis; the offset is optional but then takes all three values.
    Vec3 scale, offset = {0, 0, 0};
    for (float& v : scale) v = number(in);
    if (optionalNumber(in, offset[0])) {
      offset[1] = number(in);
      offset[2] = number(in);
    }
    const modelfile::Material& mat = part.materials[0];
    if (mat.corners.empty()) throw std::runtime_error("the morph has no faces to move");
    modelfile::Map map{name, {}};
    // Covers every corner of material 0 present now: point scaled and offset, normal kept. Faces
    // added after this line are not in the morph.
    for (size_t j = 0; j < mat.corners.size(); ++j) {
      modelfile::MapEntry e;
      e.index0 = 0;
      e.index1 = uint32_t(j);
      const std::vector<float>& point = mat.points[mat.corners[j].point];
      const std::vector<float>& normal = mat.normals[mat.corners[j].normal];
      for (int a = 0; a < 3; ++a) {
        e.values[a] = point[a] * scale[a] + offset[a];
        e.values[3 + a] = normal[a];
      }
      map.entries.push_back(e);
    }
    part.morphMaps.push_back(map);
  } else if (item == "shape") {
    AnimBuild& a = b.anim(word(in, "the animation's name"));
    const uint32_t part = b.partNumber(word(in, "the part's name"));
    const uint32_t frame = count(in, "morph frame");
    if (frame > a.anim.endFrame) throw std::runtime_error("the morph is past the animation's end");
    const std::string name = word(in, "the morph's name");
    const std::vector<modelfile::Map>& maps = b.parts[part - 1].morphMaps;
    uint32_t number = 0;
    // Morph numbers are 1-based positions in the part's morph maps, so 0 means not found.
    for (size_t i = 0; i < maps.size(); ++i) {
      if (maps[i].name == name) number = uint32_t(i + 1);
    }
    if (number == 0) throw std::runtime_error("no morph " + name);
    modelfile::MorphGroup& group = a.shapes[part];
    group.name = "shape";
    // Steps of one part must have strictly rising frames, each no later than the animation's end
    // frame.
    if (!group.morphs.empty() && group.morphs.back().frame >= frame) {
      throw std::runtime_error("the morphs of a part must have rising frames");
    }
    group.morphs.push_back({frame, number});
  } else if (item == "area") {
    const std::string name = word(in, "the area's name");
    for (const std::string& other : b.areaNames) {
      if (other == name) throw std::runtime_error("a second area " + name);
    }
    const std::string part = word(in, "the part's name");
    // Called only to check the part exists.
    b.partNumber(part);
    modelfile::TexArea area;
    area.areaName = poolName(b.pool, name);
    area.partName = poolName(b.pool, part);
    area.materialName = poolName(b.pool, "mat");
    area.textureName = poolName(b.pool, word(in, "the texture's file name"));
    // Width and height default to 1; given coordinates must include all four, and a zero width or
    // height is rejected.
    area.width = area.height = 1.0f;
    if (optionalNumber(in, area.left)) {
      area.top = number(in);
      area.width = number(in);
      area.height = number(in);
      if (!(area.width != 0 && area.height != 0)) throw std::runtime_error("the area is empty");
    }
    b.areas.push_back(area);
    b.areaNames.push_back(name);
  } else if (item == "texset" || item == "scroll" || item == "jump") {
    AnimBuild& a = b.anim(word(in, "the animation's name"));
    modelfile::Event e;
    e.frame = count(in, "event frame");
    if (e.frame > a.anim.endFrame)
      throw std::runtime_error("the event is past the animation's end");
    if (item == "texset") {
      e.type = 0;
      // A texset names two areas, each already declared, stored in the animation's own pool.
      for (modelfile::Ref* r : {&e.name1, &e.name2}) {
        const std::string area = word(in, "the area's name");
        if (std::find(b.areaNames.begin(), b.areaNames.end(), area) == b.areaNames.end()) {
          throw std::runtime_error("no area " + area);
        }
        *r = poolName(a.anim.pool, area);
      }
    } else if (item == "scroll") {
      // Event types: texset is 0, jump is 5, scroll is 6.
      e.type = 6;
      const std::string part = word(in, "the part's name");
      b.partNumber(part);
      e.name1 = poolName(a.anim.pool, part);
      e.name2 = poolName(a.anim.pool, "mat");
      e.texAnim = {};
      e.texAnim.waveOn = false;
      e.texAnim.scrollOn = true;
      e.texAnim.speedU = number(in);
      e.texAnim.speedV = number(in);
      e.texAnim.limitU = number(in);
      e.texAnim.limitV = number(in);
    } else {
      e.type = 5;
      e.number = count(in, "jump frame");
      // The jump target must be strictly before the event's own frame.
      if (e.number >= e.frame) throw std::runtime_error("a jump must go back");
    }
    a.anim.records.events.push_back(e);
  } else if (item == "anim") {
    AnimBuild a;
    a.anim.name = word(in, "the animation's name");
    for (const AnimBuild& other : b.anims) {
      if (other.anim.name == a.anim.name)
        throw std::runtime_error("a second animation " + a.anim.name);
    }
    // Group 1 is the single "body" group that model() builds. The end frame defaults to 1; a loop
    // frame, if given, needs an end frame first and lies in 0 to end.
    a.anim.group = 1;
    a.anim.endFrame = 1;
    float v = 0;
    if (optionalNumber(in, v)) {
      if (v < 1 || v > 1e6f || v != float(uint32_t(v))) throw std::runtime_error("bad end frame");
      a.anim.endFrame = uint32_t(v);
      if (optionalNumber(in, v)) {
        if (v < 0 || v > a.anim.endFrame || v != float(uint32_t(v))) {
          throw std::runtime_error("bad loop frame");
        }
        a.anim.loopFrame = uint32_t(v);
      }
    }
    b.anims.push_back(a);
  } else if (item == "key") {
    AnimBuild& a = b.anim(word(in, "the animation's name"));
    // PART, or PART:BONE for one of its bones.
    const std::string target = word(in, "the part's name");
    // Without a colon the key targets bone 0, the part's root.
    const size_t colon = target.find(':');
    const uint32_t part = b.partNumber(target.substr(0, colon));
    const uint32_t bone =
        colon == std::string::npos ? 0 : b.boneNumber(part, target.substr(colon + 1));
    const uint32_t frame = count(in, "key frame");
    if (frame > a.anim.endFrame) throw std::runtime_error("the key is past the animation's end");
    Vec3 position;
    for (float& v : position) v = number(in);
    // Defaults are no rotation about x and unit scale; a scale can only follow a rotation.
    Vec3 axis = {1, 0, 0}, scale = {1, 1, 1};
    float degrees = 0;
    if (optionalNumber(in, axis[0])) {
      axis[1] = number(in);
      axis[2] = number(in);
      degrees = number(in);
      const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      if (!(length > 0)) throw std::runtime_error("the key's axis is zero");
      for (float& v : axis) v /= length;
      if (optionalNumber(in, scale[0])) {
        scale[1] = number(in);
        scale[2] = number(in);
      }
    }
    std::vector<modelfile::Key>& keys = a.keys[{part, bone}];
    // Frames must rise strictly per part and bone, so each key line must come after that target's
    // earlier keys.
    if (!keys.empty() && keys.back().frame >= frame) {
      throw std::runtime_error("the keys of a part must have rising frames");
    }
    keys.push_back(modelfile::key(frame, position, axis, degrees, scale));
  } else if (item == "sphere") {
    const uint32_t type = count(in, "sphere type");
    modelfile::Coll c;
    // Names follow the order of sphere lines: coll0, coll1 and so on.
    c.name = "coll" + std::to_string(b.colls.size());
    c.type = type;
    c.flags = 1;
    modelfile::Sphere sphere;
    // On the first part's bone.
    sphere.part = 1;
    sphere.bone = 1;
    sphere.centre = {number(in), number(in), number(in)};
    sphere.radius = number(in);
    if (!(sphere.radius > 0)) throw std::runtime_error("the sphere's radius is not positive");
    c.spheres = {sphere};
    b.colls.push_back(c);
  } else {
    throw std::runtime_error("unknown item " + item);
  }
  // Only face items are weighted and shaded, with the weighted bone and light current on this
  // line.
  if (item == "square" || item == "wall" || item == "box") {
    b.weigh(firstCorner);
    b.shade(firstCorner);
  }
  std::string rest;
  // Any leftover word that does not start a comment is rejected.
  if (in >> rest && rest[0] != '#') throw std::runtime_error("unexpected " + rest);
}

}  // namespace

modelfile::Model modelFromDescription(const std::string& text) {
  Builder builder;
  std::istringstream lines(text);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    try {
      readLine(builder, line);
    } catch (const DescriptionError&) {
      throw;
    } catch (const std::exception& e) {
      throw DescriptionError(n, e.what());
    }
  }
  bool faces = false;
  for (const auto& p : builder.parts) faces = faces || !p.materials[0].indices.empty();
  if (!faces) throw DescriptionError(0, "no faces");
  return builder.model();
}

}  // namespace modelwrite
