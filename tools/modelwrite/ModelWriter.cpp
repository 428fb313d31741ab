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

struct AnimBuild {
  modelfile::Anim anim;
  std::map<uint32_t, std::vector<modelfile::Key>> keys;  // by 1-based part number
};

struct Builder {
  std::vector<modelfile::Part> parts;
  std::vector<uint32_t> parents;  // 1-based, 0 for none
  uint32_t colour = 0xFFFFFFFFu;
  std::vector<AnimBuild> anims;
  std::vector<modelfile::Coll> colls;

  modelfile::Part& current() {
    if (parts.empty()) add("body", 0);
    return parts.back();
  }

  void add(const std::string& name, uint32_t parent) {
    parts.push_back(modelfile::shapePart(name, {modelfile::bone(name)}));
    parents.push_back(parent);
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

  modelfile::Model model() {
    modelfile::Model m;
    m.parts = parts;
    m.colls = colls;
    modelfile::Group g;
    g.name = "body";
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
        auto keys = build.keys.find(part);
        // A part without keys holds still: one unit key for its root and for its bone.
        a.motions.push_back(modelfile::motion(
            part, 0, keys != build.keys.end() ? keys->second : std::vector{modelfile::key(0)}));
        a.motions.push_back(modelfile::motion(part, 1, {modelfile::key(0)}));
      }
      m.anims.push_back(a);
    }
    return m;
  }
};

float number(std::istringstream& in) {
  float v = 0;
  if (!(in >> v)) throw std::runtime_error("a number is missing");
  if (!std::isfinite(v)) throw std::runtime_error("a number is not finite");
  return v;
}

uint32_t count(std::istringstream& in, const char* what) {
  const float v = number(in);
  if (v < 0 || v > 1e6f || v != float(uint32_t(v))) throw std::runtime_error(std::string("bad ") + what);
  return uint32_t(v);
}

std::string word(std::istringstream& in, const char* what) {
  std::string w;
  if (!(in >> w) || w[0] == '#') throw std::runtime_error(std::string(what) + " is missing");
  return w;
}

// The next word when there is one that is not a comment, else empty (and nothing read).
std::string optional(std::istringstream& in) {
  const std::streampos at = in.tellg();
  std::string w;
  if (!(in >> w) || w[0] == '#') {
    in.clear();
    in.seekg(at);
    return {};
  }
  return w;
}

bool optionalNumber(std::istringstream& in, float& out) {
  const std::string w = optional(in);
  if (w.empty()) return false;
  std::istringstream one(w);
  out = number(one);
  std::string rest;
  if (one >> rest) throw std::runtime_error("bad number " + w);
  return true;
}

void readLine(Builder& b, const std::string& line) {
  std::istringstream in(line);
  std::string item;
  if (!(in >> item) || item[0] == '#') return;
  if (item == "square") {
    const float x0 = number(in), z0 = number(in), x1 = number(in), z1 = number(in), y = number(in);
    const std::string down = optional(in);
    if (!down.empty() && down != "down") throw std::runtime_error("unknown word " + down);
    const Vec3 a = {x0, y, z0}, bl = {x0, y, z1}, c = {x1, y, z1}, d = {x1, y, z0};
    if (down.empty()) {
      modelfile::addQuad(b.current(), 0, {a, bl, c, d}, {0, 1, 0}, b.colour);
    } else {
      modelfile::addQuad(b.current(), 0, {a, d, c, bl}, {0, -1, 0}, b.colour);
    }
  } else if (item == "wall") {
    const float x = number(in), z0 = number(in), z1 = number(in), y0 = number(in), y1 = number(in);
    modelfile::addQuad(b.current(), 0, {Vec3{x, y0, z0}, Vec3{x, y1, z0}, Vec3{x, y1, z1}, Vec3{x, y0, z1}},
                       {1, 0, 0}, b.colour);
  } else if (item == "box") {
    Vec3 lo, hi;
    for (float& v : lo) v = number(in);
    for (float& v : hi) v = number(in);
    for (int a = 0; a < 3; ++a) {
      if (!(lo[a] < hi[a])) throw std::runtime_error("the box is empty");
    }
    modelfile::addBox(b.current(), 0, lo, hi, b.colour);
  } else if (item == "colour") {
    const std::string hex = word(in, "the colour");
    size_t used = 0;
    unsigned long v = 0;
    try {
      v = std::stoul(hex, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != hex.size() || v > 0xFFFFFFFFul) throw std::runtime_error("bad colour");
    b.colour = uint32_t(v);
  } else if (item == "part") {
    const std::string name = word(in, "the part's name");
    for (const auto& p : b.parts) {
      if (p.name == name) throw std::runtime_error("a second part " + name);
    }
    const std::string parent = optional(in);
    b.add(name, parent.empty() ? 0 : b.partNumber(parent));
  } else if (item == "texture") {
    b.current().materials[0].texture = word(in, "the texture's file name");
  } else if (item == "shader") {
    const uint32_t kind = count(in, "shader kind");
    if (kind > 5 && kind != 10) throw std::runtime_error("no shader kind " + std::to_string(kind));
    float blend = 0;
    optionalNumber(in, blend);
    if (blend < 0 || blend > 13 || blend != float(uint32_t(blend))) {
      throw std::runtime_error("bad blend mode");
    }
    modelfile::Shader s;
    s.kind = kind;
    s.blend = uint32_t(blend);
    std::fill(std::begin(s.colourA), std::end(s.colourA), 1.0f);
    s.colourB[3] = 1.0f;
    b.current().shaders = {s};
  } else if (item == "anim") {
    AnimBuild a;
    a.anim.name = word(in, "the animation's name");
    for (const AnimBuild& other : b.anims) {
      if (other.anim.name == a.anim.name) throw std::runtime_error("a second animation " + a.anim.name);
    }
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
    const uint32_t part = b.partNumber(word(in, "the part's name"));
    const uint32_t frame = count(in, "key frame");
    if (frame > a.anim.endFrame) throw std::runtime_error("the key is past the animation's end");
    Vec3 position;
    for (float& v : position) v = number(in);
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
    std::vector<modelfile::Key>& keys = a.keys[part];
    if (!keys.empty() && keys.back().frame >= frame) {
      throw std::runtime_error("the keys of a part must have rising frames");
    }
    keys.push_back(modelfile::key(frame, position, axis, degrees, scale));
  } else if (item == "sphere") {
    const uint32_t type = count(in, "sphere type");
    modelfile::Coll c;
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
  std::string rest;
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
