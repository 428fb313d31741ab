// Writes the models of the versus fixture match into a folder, with the test suite's model
// writer: "<stage>/main.dgo" (the arena: a checkered floor, a low wall and four posts bobbing
// in its animation "start"), and for each player directory named "<player>/body.dgo" (a
// duelist of six boxed parts with its extents, body and attack spheres, walking in its
// animation "default") and "<player>/shot.dgo" (a small cube with its attack sphere and the
// animations "normal", "fadeout", "hit" and "erase").
//
//   rond-match-models FOLDER STAGE PLAYER...

#include "testsupport/ModelSample.h"
#include "testsupport/ModelShapes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

modelfile::Coll coll(uint32_t slot, float y, float radius) {
  modelfile::Coll c;
  c.type = slot;
  c.flags = 1;
  modelfile::Sphere s;
  s.part = 1;
  s.centre = {0.0f, y, 0.0f};
  s.radius = radius;
  c.spheres = {s};
  return c;
}

// The duelists' colour, which the whole-frame test of the match looks for.
constexpr uint32_t kDuelistColour = 0xFFD04030u;

std::vector<uint8_t> duelist(std::vector<modelfile::Coll> colls) {
  modelfile::Model m = modelfile::duelistModel(kDuelistColour);
  m.colls = std::move(colls);
  return modelfile::scrambled(modelfile::write(m));
}

std::vector<uint8_t> shot(const std::vector<std::string>& anims,
                          std::vector<modelfile::Coll> colls) {
  modelfile::Model m;
  modelfile::Part part = modelfile::shapePart("shot", {modelfile::bone("core")});
  modelfile::addBox(part, 0, {-0.08f, -0.08f, -0.08f}, {0.08f, 0.08f, 0.08f}, 0xFFFFE040u);
  m.parts = {part};
  m.groups = {modelfile::groupOfFirstPart("all")};
  for (const std::string& name : anims) m.anims.push_back(modelfile::restAnim(name, 60));
  m.colls = std::move(colls);
  return modelfile::scrambled(modelfile::write(m));
}

bool save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: rond-match-models FOLDER STAGE PLAYER...\n");
    return 2;
  }
  // Extents (slot 0) and body (slot 3) around the middle of the body, the attack sphere
  // (slot 4) reaching out in front.
  const std::vector<uint8_t> body =
      duelist({coll(0, 0.5f, 0.4f), coll(3, 0.5f, 0.4f), coll(4, 0.5f, 0.9f)});
  const std::vector<uint8_t> bullet =
      shot({"normal", "fadeout", "hit", "erase"}, {coll(4, 0.0f, 0.2f)});
  const std::filesystem::path stage = std::filesystem::path(argv[1]) / argv[2] / "main.dgo";
  if (!save(stage, modelfile::scrambled(modelfile::write(modelfile::stageModel())))) {
    std::fprintf(stderr, "rond-match-models: cannot write %s\n", stage.string().c_str());
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / argv[i];
    if (!save(folder / "body.dgo", body) || !save(folder / "shot.dgo", bullet)) {
      std::fprintf(stderr, "rond-match-models: cannot write into %s\n", folder.string().c_str());
      return 1;
    }
  }
  return 0;
}
