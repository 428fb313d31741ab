#pragma once

// The models of the test stages, served from the tests' memory pack: every stage loads its model
// "main" and plays its animation "start". One triangle held still; "stages/nostart" has a model
// whose only animation is another one.

#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"

#include <string>
#include <vector>

namespace rondtest {

inline std::vector<uint8_t> stageModel(const std::string& animation) {
  modelfile::Model m;
  m.parts = {modelfile::trianglePart("floor", {modelfile::bone("root")})};
  m.groups = {modelfile::groupOfFirstPart("all")};
  m.anims = {modelfile::restAnim(animation, 60)};
  return modelfile::scrambled(modelfile::write(m));
}

// The pack: a PackScope or a host's MemoryPack.
template <class Pack>
void addStageModels(Pack& pack) {
  pack.Add("stages/arena01/main.dgo", stageModel("start"));
  pack.Add("stages/lit/main.dgo", stageModel("start"));
  pack.Add("stages/nostart/main.dgo", stageModel("idle"));
}

}  // namespace rondtest
