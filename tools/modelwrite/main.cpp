// modelwrite DESCRIPTION OUTPUT: writes a small model file ("L3DO", stored scrambled as the
// games store them) from a readable description (ModelWriter.h lists its items: squares, walls
// and boxes in parts that hang from each other, colours, textures, shader kinds, animations
// with keys, collision spheres).
//
// The field engine reads the faces of the parts' materials as collision triangles too. A
// missing or unreadable input gives exit code 1, a line that cannot be read exit code 2 with
// one line naming it; the output is written to a temporary file and renamed into place.

#include "tools/modelwrite/ModelWriter.h"

#include "../common/ReadInput.h"
#include "../common/ReplaceFile.h"
#include "../common/Usage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: modelwrite DESCRIPTION OUTPUT\n";

}  // namespace

int main(int argc, char** argv) {
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::usageError(kUsage);
  std::string text;
  if (!tools::readInputFile("modelwrite", argv[1], text)) return 1;
  modelfile::Model model;
  try {
    model = modelwrite::modelFromDescription(text);
  } catch (const modelwrite::DescriptionError& e) {
    if (e.line > 0) {
      std::fprintf(stderr, "modelwrite: %s:%d: %s\n", argv[1], e.line, e.what());
    } else {
      std::fprintf(stderr, "modelwrite: %s: %s\n", argv[1], e.what());
    }
    return 2;
  }
  const std::vector<uint8_t> bytes = modelfile::scrambled(modelfile::write(model));
  return tools::replaceFile("modelwrite", argv[2], bytes.data(), bytes.size()) ? 0 : 1;
}
