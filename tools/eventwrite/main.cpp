// eventwrite DESCRIPTION OUTPUT: writes a model file ("L3DO", stored scrambled) as modelwrite
// does, from modelwrite's description with effect and sound events of animations besides
// (EventWriter.h lists the two items).
//
// A missing or unreadable input gives exit code 1, a line that cannot be read exit code 2 with
// one line naming it; the output is written to a temporary file and renamed into place.

#include "tools/eventwrite/EventWriter.h"

#include "../common/ReadInput.h"
#include "../common/ReplaceFile.h"
#include "../common/Usage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: eventwrite DESCRIPTION OUTPUT\n";

}  // namespace

int main(int argc, char** argv) {
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::usageError(kUsage);
  std::string text;
  if (!tools::readInputFile("eventwrite", argv[1], text)) return 1;
  modelfile::Model model;
  try {
    model = eventwrite::modelFromDescription(text);
  } catch (const modelwrite::DescriptionError& e) {
    if (e.line > 0) {
      std::fprintf(stderr, "eventwrite: %s:%d: %s\n", argv[1], e.line, e.what());
    } else {
      std::fprintf(stderr, "eventwrite: %s: %s\n", argv[1], e.what());
    }
    return 2;
  }
  const std::vector<uint8_t> bytes = modelfile::scrambled(modelfile::write(model));
  return tools::replaceFile("eventwrite", argv[2], bytes.data(), bytes.size()) ? 0 : 1;
}
