// One interpreter handed draws of several vertex shaders in turn, as the draw queue's pipelines
// hand theirs on: each draw must run its own program with its own constants, whatever the
// interpreter ran before it.

#include "platform/d3d9/shader/InterpreterBackend.h"

#include "platform/d3d9/shader/tests/ShaderTestKit.h"

#include <array>
#include <functional>

namespace d3d9 {
namespace {

using namespace testing;

struct KeptStageCase {
  const char* body;  // writes oT0 from c0, c1 and v0
  // oT0 from c0, c1 and the vertex (x, y, z, 1).
  std::function<std::array<float, 4>(const float*, const float*, const float*)> expected;
};

TEST(InterpreterBackend, DrawsOfProgramsInTurnEachRunTheirOwnProgramAndConstants) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  // Seven programs, each draw with constants of its own, in an order that comes back to a program
  // right after it ran, after one other and after several.
  const KeptStageCase programs[] = {
      {"mov oT0, c0",
       [](const float* c0, const float*, const float*) {
         return std::array<float, 4>{c0[0], c0[1], c0[2], c0[3]};
       }},
      {"add oT0, c0, c1",
       [](const float* c0, const float* c1, const float*) {
         return std::array<float, 4>{c0[0] + c1[0], c0[1] + c1[1], c0[2] + c1[2], c0[3] + c1[3]};
       }},
      {"mul oT0, c0, c1",
       [](const float* c0, const float* c1, const float*) {
         return std::array<float, 4>{c0[0] * c1[0], c0[1] * c1[1], c0[2] * c1[2], c0[3] * c1[3]};
       }},
      {"add oT0, c0, v0",
       [](const float* c0, const float*, const float* v) {
         return std::array<float, 4>{c0[0] + v[0], c0[1] + v[1], c0[2] + v[2], c0[3] + v[3]};
       }},
      {"sub oT0, c1, c0",
       [](const float* c0, const float* c1, const float*) {
         return std::array<float, 4>{c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2], c1[3] - c0[3]};
       }},
      // A temporary read before it is written reads 0 on every run, whatever ran before.
      {"add r1, r1, c0\nmov oT0, r1",
       [](const float* c0, const float*, const float*) {
         return std::array<float, 4>{c0[0], c0[1], c0[2], c0[3]};
       }},
      // More registers than the others use.
      {"mov r5, c1\nmul r4, r5, c0\nadd oT0, r4, r5",
       [](const float* c0, const float* c1, const float*) {
         return std::array<float, 4>{c1[0] * c0[0] + c1[0], c1[1] * c0[1] + c1[1],
                                     c1[2] * c0[2] + c1[2], c1[3] * c0[3] + c1[3]};
       }},
  };
  std::vector<Ref<IDirect3DVertexShader9>> shaders;
  for (const KeptStageCase& p : programs) {
    shaders.push_back(
        vertexShader(d, std::string("vs_1_1\ndcl_position v0\nmov oPos, v0\n") + p.body));
  }
  const uint32_t order[] = {0, 5, 1, 5, 0, 2, 6, 1, 3, 5, 0, 4, 4, 6, 1,
                            2, 3, 2, 0, 5, 5, 4, 6, 3, 1, 0, 0, 6, 2, 5};
  const auto layout = vertexLayout(D3DFVF_XYZ);
  const float vertex[3] = {0.25f, 0.5f, 0.75f};
  const float v[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  InterpreterBackend backend;
  for (uint32_t step = 0; step < std::size(order); ++step) {
    const uint32_t which = order[step];
    // Constants of this draw alone: a stage left with an earlier draw's gives other values.
    const float s = float(step + 1);
    const float c[2][4] = {{s, 2 * s, -s, 0.5f * s}, {0.5f + s, 4.0f, s * s, -2.0f}};
    DeviceState state;
    std::copy(&c[0][0], &c[0][0] + 8, state.vertexConstants.begin());
    state.vertexConstantsSet = 2;
    VertexStage* stage = nullptr;
    ASSERT_EQ(backend.vertexStage(*shaders[which], state, *layout, stage), D3D_OK);
    ASSERT_NE(stage, nullptr);
    ShadedVertex out{};
    stage->run({reinterpret_cast<const uint8_t*>(vertex), 12, 1, &*layout}, &out);
    const auto expected = programs[which].expected(c[0], c[1], v);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out.tex[0][k], expected[k])
          << "step " << step << ", " << programs[which].body << ", component " << k;
    }
  }
}

}  // namespace
}  // namespace d3d9
