// The arithmetic, modifiers, masks, address register and flow control of the interpreter, run
// through the vertex-shader stage on one vertex; results are read from oT0, which carries
// floats unclamped.

#include "platform/d3d9/shader/InterpreterBackend.h"
#include "platform/d3d9/shader/LaneLoops.h"
#include "platform/d3d9/shader/tests/ShaderTestKit.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

namespace d3d9 {
namespace {

using namespace testing;

struct OpCase {
  const char* model;
  const char* body;                             // instructions writing r0
  std::vector<std::array<float, 4>> constants;  // c0, c1, ...
  std::array<float, 4> expected;
};

std::array<float, 4> runVertex(const OpCase& c) {
  // Bodies with subroutines write the outputs themselves before their main program returns.
  const std::string body = c.body;
  const std::string source = std::string(c.model) + "\ndcl_position v0\n" + body +
                             (body.find("label") == std::string::npos ? "\nmov oT0, r0\n" : "\n");
  const auto program = compileShader(assembled(source));
  EXPECT_TRUE(program) << source;
  if (!program) return {};
  DeviceState state;
  for (size_t i = 0; i < c.constants.size(); ++i) {
    std::copy(c.constants[i].begin(), c.constants[i].end(), state.vertexConstants.begin() + 4 * i);
  }
  const auto layout = vertexLayout(D3DFVF_XYZ);
  const float vertex[3] = {0.25f, 0.5f, 0.75f};
  ShaderVertexStage stage;
  EXPECT_EQ(stage.prepare(program, state, *layout), D3D_OK);
  ShadedVertex out{};
  stage.run({reinterpret_cast<const uint8_t*>(vertex), 12, 1, &*layout}, &out);
  return {out.tex[0][0], out.tex[0][1], out.tex[0][2], out.tex[0][3]};
}

// The case at every SIMD level the processor has.
void expectRow(const OpCase& c) {
  struct Restore {
    SimdLevel saved = simdLevel();
    ~Restore() { selectSimdLevel(saved); }
  } restore;
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2}) {
    if (selectSimdLevel(level) != level) continue;
    const auto got = runVertex(c);
    for (int k = 0; k < 4; ++k) {
      if (std::isinf(c.expected[k])) {
        EXPECT_EQ(got[k], c.expected[k]) << c.body << " component " << k;
      } else {
        EXPECT_NEAR(got[k], c.expected[k], 1e-5f * std::max(1.0f, std::fabs(c.expected[k])))
            << c.model << ": " << c.body << " component " << k << ", simd " << int(level);
      }
    }
  }
}

constexpr float kInf = INFINITY;

TEST(ShaderOps, ArithmeticSwizzlesModifiersAndMasks) {
  const std::array<float, 4> a{1, 2, 3, 4}, b{-0.5f, 0.25f, 2, -1};
  const OpCase cases[] = {
      {"vs_1_1", "add r0, c0, c1", {a, b}, {0.5f, 2.25f, 5, 3}},
      {"vs_1_1", "sub r0, c0.wzyx, -c1", {a, b}, {3.5f, 3.25f, 4, 0}},
      {"vs_1_1", "mad r0, c0, c1.x, c0.w", {a, b}, {3.5f, 3, 2.5f, 2}},
      {"vs_1_1", "mul r0.xz, c0, c1", {a, b}, {-0.5f, 0, 6, 0}},
      {"vs_1_1", "mov r0.y, c0.z", {a}, {0, 3, 0, 0}},
      {"vs_1_1", "dp3 r0, c0, c1", {a, b}, {6, 6, 6, 6}},
      {"vs_1_1", "dp4 r0, c0, c1", {a, b}, {2, 2, 2, 2}},
      {"vs_1_1", "min r0, c0, c1", {a, b}, {-0.5f, 0.25f, 2, -1}},
      {"vs_1_1", "max r0, c0, c1", {a, b}, {1, 2, 3, 4}},
      {"vs_1_1", "slt r0, c1, c0.x", {a, b}, {1, 1, 0, 1}},
      {"vs_1_1", "sge r0, c1, c0.x", {a, b}, {0, 0, 1, 0}},
      {"vs_1_1", "frc r0.xy, c0", {{-1.25f, 2.75f, 0, 0}}, {0.75f, 0.75f, 0, 0}},
      {"vs_2_0", "lrp r0, c0, c1, c2", {{0.25f, 0.5f, 1, 0}, a, b}, {-0.125f, 1.125f, 3, -1}},
      {"vs_2_0", "abs r0, -c1", {a, b}, {0.5f, 0.25f, 2, 1}},
      {"vs_2_0", "sgn r0, c1, r1, r2", {a, {-3, 0, 5, 0}}, {-1, 0, 1, 0}},
      {"vs_2_0", "crs r0.xyz, c0, c1", {{1, 0, 0, 0}, {0, 1, 0, 0}}, {0, 0, 1, 0}},
      {"vs_2_0", "nrm r0, c0", {{3, 0, 4, 2}}, {0.6f, 0, 0.8f, 0.4f}},
      // A register read and written by one instruction: every component reads the source as it
      // was before the instruction, whatever the order the components are written in.
      {"vs_1_1", "mov r0, c0\nadd r0.xy, r0.yx, c1", {a, b}, {1.5f, 1.25f, 3, 4}},
      {"vs_1_1", "mov r0, c0\nmul r0.yzw, r0.x, r0.wzyx", {a, b}, {1, 3, 2, 1}},
      {"vs_1_1", "mov r0, c0\nmad r0.xyz, r0.zxyw, r0, c1", {a, b}, {2.5f, 2.25f, 8, 4}},
      {"vs_1_1", "mov r0, c0\nadd r0.xw, -r0.wxyz, c1", {a, b}, {-4.5f, 2, 3, -4}},
      {"vs_1_1", "mov r0, c0\nsub r0, r0, r0.x", {a}, {0, 1, 2, 3}},
      {"vs_2_0",
       "mov r0, c0\nlrp r0.yw, c2, r0.wzyx, r0",
       {a, b, {0, 0.5f, 0, 0.25f}},
       {1, 2.5f, 3, 3.25f}},
  };
  for (const auto& c : cases) expectRow(c);
}

TEST(ShaderOps, ScalarInstructionsAndTheirSpecialValues) {
  const OpCase cases[] = {
      // A scalar source without a replicate swizzle reads w.
      {"vs_1_1", "rcp r0, c0", {{9, 9, 9, 4}}, {0.25f, 0.25f, 0.25f, 0.25f}},
      {"vs_1_1", "rcp r0, c0.x", {{0, 0, 0, 0}}, {kInf, kInf, kInf, kInf}},
      {"vs_1_1", "rsq r0, c0.x", {{-4, 0, 0, 0}}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"vs_1_1", "exp r0, c0.z", {{0, 0, 3, 0}}, {8, 8, 8, 8}},
      {"vs_1_1", "log r0, c0.x", {{-8, 0, 0, 0}}, {3, 3, 3, 3}},
      {"vs_1_1", "log r0, c0.x", {{0, 0, 0, 0}}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
      // Version 1.1 fills the pieces of the partial forms; 2.0 replicates the scalar.
      {"vs_1_1", "expp r0, c0.w", {{0, 0, 0, 2.5f}}, {4, 0.5f, std::exp2(2.5f), 1}},
      {"vs_1_1", "logp r0, c0.x", {{12, 0, 0, 0}}, {3, 1.5f, std::log2(12.0f), 1}},
      {"vs_2_0", "expp r0, c0.x", {{3, 0, 0, 0}}, {8, 8, 8, 8}},
      {"vs_2_0", "logp r0, c0.x", {{0.25f, 0, 0, 0}}, {-2, -2, -2, -2}},
      {"vs_2_0", "pow r0, c0.x, c0.y", {{-2, 3, 0, 0}}, {8, 8, 8, 8}},
      {"vs_2_0",
       "sincos r0.xy, c0.x, c1, c2",
       {{0.5f, 0, 0, 0}},
       {std::cos(0.5f), std::sin(0.5f), 0, 0}},
      {"vs_1_1", "lit r0, c0", {{0.5f, 0.25f, 0, 2}}, {1, 0.5f, 0.0625f, 1}},
      {"vs_1_1", "lit r0, c0", {{-0.5f, 0.25f, 0, 2}}, {1, 0, 0, 1}},
      {"vs_1_1", "lit r0, c0", {{0.5f, 0, 0, 2}}, {1, 0.5f, 0, 1}},
      {"vs_1_1", "dst r0, c0, c1", {{9, 2, 3, 9}, {9, 5, 9, 7}}, {1, 10, 3, 7}},
  };
  for (const auto& c : cases) expectRow(c);
}

TEST(ShaderOps, MatrixMacrosUseConsecutiveRegisters) {
  const std::array<float, 4> v{1, 2, 3, 1};
  const std::vector<std::array<float, 4>> m = {
      v, {1, 0, 0, 10}, {0, 2, 0, 20}, {0, 0, 3, 30}, {1, 1, 1, 1}};
  const OpCase cases[] = {
      {"vs_1_1", "m4x4 r0, c0, c1", m, {11, 24, 39, 7}},
      {"vs_1_1", "m4x3 r0.xyz, c0, c1", m, {11, 24, 39, 0}},
      {"vs_1_1", "m3x4 r0, c0, c1", m, {1, 4, 9, 6}},
      {"vs_1_1", "m3x3 r0.xyz, c0, c1", m, {1, 4, 9, 0}},
      {"vs_1_1", "m3x2 r0.xy, c0, c1", m, {1, 4, 0, 0}},
      // A matrix in temporaries: the named register and the ones after it.
      {"vs_1_1", "mov r1, c1\nmov r2, c2\nmov r3, c3\nm3x3 r0.xyz, c0, r1", m, {1, 4, 9, 0}},
      // The vector is the destination: every row reads the vector as it was before the macro.
      {"vs_1_1", "mov r0, c0\nm4x4 r0, r0, c1", m, {11, 24, 39, 7}},
      {"vs_1_1", "mov r0, c0\nm3x3 r0.xyz, r0, c1", m, {1, 4, 9, 1}},
      // A shader with a definition reads a copy of the host's constants: the copy holds every
      // row of the matrix, not only the register named.
      {"vs_1_1", "def c0, 1, 2, 3, 1\nm4x4 r0, c0, c1", m, {11, 24, 39, 7}},
  };
  for (const auto& c : cases) expectRow(c);
}

void expectMatrixRowsAgree(uint32_t count) {
  struct Restore {
    SimdLevel saved = simdLevel();
    ~Restore() { selectSimdLevel(saved); }
  } restore;
  std::vector<float> vertices;
  for (int i = 0; i < int(count); ++i) {
    vertices.insert(vertices.end(), {1.0f / float(i + 3), 1e7f + float(i), -0.1f * float(i)});
  }
  DeviceState state;
  const float m[16] = {0.3f, -7.1f, 1e-3f, 2.5f,   1e8f, 0.7f,  -1e8f, 3.3f,
                       0.1f, 0.2f,  0.3f,  -1e-7f, 5.0f, 1e-8f, 9.0f,  1.0f};
  std::copy(m, m + 16, state.vertexConstants.begin());
  const auto layout = vertexLayout(D3DFVF_XYZ);
  for (const char* body : {"m4x4 oT0, v0, c0", "m3x3 oT0.xyz, v0, c0", "m4x3 oT0.xyz, v0, c0",
                           "m3x4 oT0, v0, c0", "m3x2 oT0.xy, v0, c0"}) {
    SCOPED_TRACE(body);
    const auto program = compileShader(assembled(std::string("vs_1_1\ndcl_position v0\n") + body));
    ASSERT_TRUE(program);
    std::vector<ShadedVertex> out[2];
    for (int level = 0; level < 2; ++level) {
      if (selectSimdLevel(level ? SimdLevel::Sse2 : SimdLevel::Scalar) !=
          (level ? SimdLevel::Sse2 : SimdLevel::Scalar)) {
        GTEST_SKIP() << "no SSE2 on this processor";
      }
      ShaderVertexStage stage;
      ASSERT_EQ(stage.prepare(program, state, *layout), D3D_OK);
      out[level].resize(count);
      stage.run({reinterpret_cast<const uint8_t*>(vertices.data()), 12, count, &*layout},
                out[level].data());
    }
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::memcmp(out[0][i].tex[0], out[1][i].tex[0], 16), 0) << "vertex " << i;
    }
  }
}

// The rows of the matrix macros in SSE2 give the plain loop's bits, on batches whose length is
// no multiple of four (one short, one longer than a run that fills constants at once) and with
// products whose sums round differently by order.
TEST(ShaderOps, MatrixRowsAgreeAtEverySimdLevel) {
  for (const uint32_t count : {13u, 41u}) {
    SCOPED_TRACE(count);
    expectMatrixRowsAgree(count);
  }
}

// A stage prepared for a table of fewer constants than the one before reads those past the
// host's as zero, also when a definition further on makes its copy as long as before.
TEST(ShaderOps, ConstantsPastTheHostsReadZeroAfterALongerTable) {
  const auto program =
      compileShader(assembled("vs_1_1\ndcl_position v0\ndef c9, 1, 2, 3, 4\nadd oT0, c5, c9\n"));
  ASSERT_TRUE(program);
  const auto layout = vertexLayout(D3DFVF_XYZ);
  const float vertex[3] = {0.25f, 0.5f, 0.75f};
  ShaderVertexStage stage;
  const auto run = [&](uint32_t constantsSet) {
    DeviceState state;
    std::fill_n(state.vertexConstants.begin(), 4 * 16, 7.0f);
    state.vertexConstantsSet = constantsSet;
    EXPECT_EQ(stage.prepare(program, state, *layout), D3D_OK);
    ShadedVertex out{};
    stage.run({reinterpret_cast<const uint8_t*>(vertex), 12, 1, &*layout}, &out);
    return std::array<float, 4>{out.tex[0][0], out.tex[0][1], out.tex[0][2], out.tex[0][3]};
  };
  EXPECT_EQ(run(16), (std::array<float, 4>{8, 9, 10, 11}));
  EXPECT_EQ(run(2), (std::array<float, 4>{1, 2, 3, 4}));
}

// Inputs of one to four floats are read with the missing components of (0, 0, 0, 1), colour
// outputs clamped to 0..1 (NaN and -0 to +0), other outputs copied bit for bit, on batches of
// every length around the four vertices SSE2 moves at once and past the lanes of one run; both
// levels give the same bits.
TEST(ShaderOps, VerticesReadAndWrittenAlikeAtEverySimdLevel) {
  struct Restore {
    SimdLevel saved = simdLevel();
    ~Restore() { selectSimdLevel(saved); }
  } restore;
  // Position, then texture sets of two, three, four and one floats.
  const DWORD fvf = D3DFVF_XYZ | (4 << D3DFVF_TEXCOUNT_SHIFT) | (1 << 18) | (2 << 20) | (3 << 22);
  const auto layout = vertexLayout(fvf);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->stride, 4u * (3 + 2 + 3 + 4 + 1));
  const auto program =
      compileShader(assembled("vs_1_1\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\n"
                              "dcl_texcoord2 v3\ndcl_texcoord3 v4\nmov oPos, v0\nmov oD0, v3\n"
                              "mov oT0, v1\nmov oT1, v2\nmov oT2, v3\nmov oT3, v4\n"));
  ASSERT_TRUE(program);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {1.5f, -0.5f, nan, -0.0f, 0.0f, 1.0f, 0.25f, 3e38f, -1e-30f};
  const uint32_t floats = layout->stride / 4;
  DeviceState state;
  for (const uint32_t count : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 259u}) {
    SCOPED_TRACE(count);
    // Each vertex's floats from the table, shifted by the vertex's number.
    std::vector<float> vertices(size_t(count) * floats);
    for (size_t k = 0; k < vertices.size(); ++k) vertices[k] = special[k % std::size(special)];
    std::vector<ShadedVertex> out[2];
    for (int level = 0; level < 2; ++level) {
      const SimdLevel want = level ? SimdLevel::Sse2 : SimdLevel::Scalar;
      if (selectSimdLevel(want) != want) GTEST_SKIP() << "no SSE2 on this processor";
      ShaderVertexStage stage;
      ASSERT_EQ(stage.prepare(program, state, *layout), D3D_OK);
      out[level].assign(count, ShadedVertex{});
      stage.run(
          {reinterpret_cast<const uint8_t*>(vertices.data()), layout->stride, count, &*layout},
          out[level].data());
    }
    for (uint32_t i = 0; i < count; ++i) {
      const ShadedVertex& v = out[0][i];
      const float* in = vertices.data() + size_t(i) * floats;
      const auto bits = [](const float* a, const float* b, uint32_t n) {
        return std::memcmp(a, b, 4 * n) == 0;
      };
      const float one = 1.0f, zero = 0.0f;
      // Position: three floats and w = 1; the sets: their floats, then 0 and 1 past them.
      EXPECT_TRUE(bits(v.position, in, 3) && bits(v.position + 3, &one, 1)) << "vertex " << i;
      EXPECT_TRUE(bits(v.tex[0], in + 3, 2) && bits(v.tex[0] + 2, &zero, 1) &&
                  bits(v.tex[0] + 3, &one, 1))
          << "vertex " << i;
      EXPECT_TRUE(bits(v.tex[1], in + 5, 3) && bits(v.tex[1] + 3, &one, 1)) << "vertex " << i;
      EXPECT_TRUE(bits(v.tex[2], in + 8, 4)) << "vertex " << i;
      EXPECT_TRUE(bits(v.tex[3], in + 12, 1) && bits(v.tex[3] + 1, &zero, 1) &&
                  bits(v.tex[3] + 2, &zero, 1) && bits(v.tex[3] + 3, &one, 1))
          << "vertex " << i;
      for (int c = 0; c < 4; ++c) {
        const float x = in[8 + c];
        const float clamped = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        EXPECT_TRUE(bits(&v.diffuse[c], &clamped, 1)) << "vertex " << i << " component " << c;
      }
      EXPECT_EQ(std::memcmp(&out[0][i], &out[1][i], sizeof(ShadedVertex)), 0) << "vertex " << i;
    }
  }
}

// A stage told which outputs a pixel stage reads still writes each of them over whatever the
// buffer held, also the value of an output the program leaves unwritten (a texture set of
// (0, 0, 0, 1), fog of 1, a clamped colour); prepared again, it writes every output.
TEST(ShaderOps, AVertexStageWritesTheOutputsReadOverAnyOldValues) {
  const auto program = compileShader(
      assembled("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oT0, c1\nmov oT3, c1\n"));
  ASSERT_TRUE(program);
  DeviceState state;
  const float constants[8] = {2.0f, 0.5f, -1.0f, 0.25f, 7, 8, 9, 10};
  std::copy(constants, constants + 8, state.vertexConstants.begin());
  state.vertexConstantsSet = 2;
  const auto layout = vertexLayout(D3DFVF_XYZ);
  const float vertex[3] = {0.25f, 0.5f, 0.75f};
  ShaderVertexStage stage;
  auto shade = [&](const ChannelMap* reads) {
    EXPECT_EQ(stage.prepare(program, state, *layout), D3D_OK);
    if (reads) stage.writeOnly(*reads);
    ShadedVertex out;
    std::fill_n(reinterpret_cast<float*>(&out), sizeof out / sizeof(float), -3.0f);
    stage.run({reinterpret_cast<const uint8_t*>(vertex), 12, 1, &*layout}, &out);
    return out;
  };
  using Four = std::array<float, 4>;
  auto four = [](const float* v) { return Four{v[0], v[1], v[2], v[3]}; };
  const Four position{0.25f, 0.5f, 0.75f, 1}, diffuse{1, 0.5f, 0, 0.25f}, written{7, 8, 9, 10},
      unwritten{0, 0, 0, 1};
  // Read: the sets 1 (not written) and 0 (written) and the diffuse colour, the first of them
  // at channel 0.
  ChannelMap reads;
  reads.tex[1] = reads.add(2);
  reads.diffuse = reads.add(4);
  reads.tex[0] = reads.add(4);
  const ShadedVertex some = shade(&reads);
  EXPECT_EQ(four(some.position), position);
  EXPECT_EQ(four(some.diffuse), diffuse);
  EXPECT_EQ(four(some.tex[0]), written);
  EXPECT_EQ(four(some.tex[1]), unwritten);
  // The same stage prepared again, without writeOnly: every output.
  const ShadedVertex all = shade(nullptr);
  EXPECT_EQ(four(all.position), position);
  EXPECT_EQ(four(all.diffuse), diffuse);
  EXPECT_EQ(four(all.specular), (Four{0, 0, 0, 0}));
  EXPECT_EQ(all.fog, 1.0f);
  for (uint32_t t = 0; t < 8; ++t) {
    EXPECT_EQ(four(all.tex[t]), t == 0 || t == 3 ? written : unwritten) << "set " << t;
  }
}

// Shades `positions` (x, y and z of each vertex) through a vertex program that puts each
// vertex's x in a0.x, then runs `body`, then writes its position and `outputs`, at every SIMD
// level this processor has, handing each level's vertices to `check`.
template <class Check>
void shadeIndexed(const std::string& body, const char* outputs, const DeviceState& state,
                  const std::vector<float>& positions, Check check) {
  struct Restore {
    SimdLevel saved = simdLevel();
    ~Restore() { selectSimdLevel(saved); }
  } restore;
  const auto program = compileShader(
      assembled("vs_1_1\ndcl_position v0\nmov a0.x, v0.x\n" + body + "\nmov oPos, v0\n" + outputs));
  ASSERT_TRUE(program);
  const auto layout = vertexLayout(D3DFVF_XYZ);
  const uint32_t n = uint32_t(positions.size() / 3);
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2}) {
    if (selectSimdLevel(level) != level) continue;
    ShaderVertexStage stage;
    ASSERT_EQ(stage.prepare(program, state, *layout), D3D_OK);
    std::vector<ShadedVertex> out(n);
    stage.run({reinterpret_cast<const uint8_t*>(positions.data()), 12, n, &*layout}, out.data());
    check(level, out);
  }
}

// A matrix macro over constants indexed per lane right after another reads the rows that one
// gathered only when they are the same rows: the same registers and offset, and no more rows
// than it gathered. Six vertices, each indexing with its own a0 (its x), at every SIMD level.
TEST(ShaderOps, IndexedMatrixRowsAreReadAgainOnlyWhereTheyAreTheSame) {
  struct Case {
    const char* body;  // writes r0, then r1: the rows, first register and dot of four of each
    uint32_t rows0, offset0;
    bool four0;
    uint32_t rows1, offset1;
    bool four1;
  };
  const Case cases[] = {
      {"m4x3 r0.xyz, v0, c[a0.x + 2]\nm3x3 r1.xyz, v0, c[a0.x + 2]", 3, 2, true, 3, 2, false},
      {"m4x3 r0.xyz, v0, c[a0.x + 2]\nm3x3 r1.xyz, v0, c[a0.x + 3]", 3, 2, true, 3, 3, false},
      {"m3x2 r0.xy, v0, c[a0.x + 2]\nm4x4 r1, v0, c[a0.x + 2]", 2, 2, false, 4, 2, true},
      {"m4x4 r0, v0, c[a0.x + 1]\nm3x2 r1.xy, v0, c[a0.x + 1]", 4, 1, true, 2, 1, false},
  };
  // Register j holds (j, 2j + 1, -j, 3); vertex i is (i, 1, 2, 1).
  DeviceState state;
  for (uint32_t j = 0; j < 16; ++j) {
    const float row[4] = {float(j), float(2 * j + 1), -float(j), 3.0f};
    std::copy(row, row + 4, state.vertexConstants.begin() + 4 * j);
  }
  constexpr uint32_t kVertices = 6;
  std::vector<float> vertices;
  for (uint32_t i = 0; i < kVertices; ++i) vertices.insert(vertices.end(), {float(i), 1.0f, 2.0f});
  auto expected = [](uint32_t i, uint32_t offset, uint32_t k, bool four) {
    const float j = float(i + offset + k);
    return float(i) * j + (2 * j + 1) + 2 * -j + (four ? 3.0f : 0.0f);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    shadeIndexed(c.body, "mov oT0, r0\nmov oT1, r1\n", state, vertices,
                 [&](SimdLevel level, const std::vector<ShadedVertex>& out) {
                   for (uint32_t i = 0; i < kVertices; ++i) {
                     for (uint32_t k = 0; k < c.rows0; ++k) {
                       EXPECT_EQ(out[i].tex[0][k], expected(i, c.offset0, k, c.four0))
                           << "vertex " << i << " row " << k << ", simd " << int(level);
                     }
                     for (uint32_t k = 0; k < c.rows1; ++k) {
                       EXPECT_EQ(out[i].tex[1][k], expected(i, c.offset1, k, c.four1))
                           << "vertex " << i << " row " << k << " of the second, simd "
                           << int(level);
                     }
                   }
                 });
  }
}

// A skinned vertex's pair of macros over one bone's rows (m4x3 or m4x4, then m3x3) gives what the
// two give one after the other, also where the second reads the first's result, writes the
// first's vector or its register, and where a third macro reads the same rows again. Register
// j holds (j, 2j + 1, -j, 3), no register below 0 exists (it reads zero); vertex i is (i - 3,
// 1, 2, 1) and indexes with its x, so that the first vertices' rows begin outside the table.
TEST(ShaderOps, PairsOfMatrixMacrosOverTheSameRowsRunAsTheTwo) {
  using Four = std::array<float, 4>;
  const auto row = [](float j) { return j < 0 ? Four{} : Four{j, 2 * j + 1, -j, 3}; };
  const auto dot = [](const Four& r, const Four& v, int n) {
    float sum = 0;
    for (int k = 0; k < n; ++k) sum += r[k] * v[k];
    return sum;
  };
  // Rows k of the bone of vertex x (register x + 2 + k) times v over n components.
  const auto macro = [&](float x, const Four& v, int rows, int n, Four keep) {
    for (int k = 0; k < rows; ++k) keep[k] = dot(row(x + 2 + float(k)), v, n);
    return keep;
  };
  struct Case {
    const char* body;  // writes r0, r1 and r2, whose components never written read zero
    std::function<std::array<Four, 3>(const Four& v)> expected;
  };
  const Case cases[] = {
      {"m4x3 r0.xyz, v0, c[a0.x + 2]\nm3x3 r1.xyz, v0, c[a0.x + 2]",
       [&](const Four& v) {
         return std::array<Four, 3>{macro(v[0], v, 3, 4, {}), macro(v[0], v, 3, 3, {}), Four{}};
       }},
      {"m4x4 r0, v0, c[a0.x + 2]\nm3x3 r1.xyz, v0, c[a0.x + 2]",
       [&](const Four& v) {
         return std::array<Four, 3>{macro(v[0], v, 4, 4, {}), macro(v[0], v, 3, 3, {}), Four{}};
       }},
      {"m4x3 r0.xyz, v0, c[a0.x + 2]\nm3x3 r1.xyz, r0, c[a0.x + 2]",
       [&](const Four& v) {
         const Four r0 = macro(v[0], v, 3, 4, {});
         return std::array<Four, 3>{r0, macro(v[0], r0, 3, 3, {}), Four{}};
       }},
      {"mov r1, v0\nm4x3 r0.xyz, r1, c[a0.x + 2]\nm3x3 r1.xyz, v0, c[a0.x + 2]",
       [&](const Four& v) {
         return std::array<Four, 3>{macro(v[0], v, 3, 4, {}), macro(v[0], v, 3, 3, v), Four{}};
       }},
      {"m4x4 r0, v0, c[a0.x + 2]\nm3x3 r0.xyz, v0, c[a0.x + 2]",
       [&](const Four& v) {
         return std::array<Four, 3>{macro(v[0], v, 3, 3, macro(v[0], v, 4, 4, {})), Four{}, Four{}};
       }},
      {"m4x3 r0.xyz, v0, c[a0.x + 2]\nm3x3 r1.xyz, v0, c[a0.x + 2]\nm3x2 r2.xy, v0, c[a0.x + 2]",
       [&](const Four& v) {
         return std::array<Four, 3>{macro(v[0], v, 3, 4, {}), macro(v[0], v, 3, 3, {}),
                                    macro(v[0], v, 2, 3, {})};
       }},
  };
  DeviceState state;
  for (uint32_t j = 0; j < 16; ++j) {
    const Four r = row(float(j));
    std::copy(r.begin(), r.end(), state.vertexConstants.begin() + 4 * j);
  }
  constexpr uint32_t kVertices = 9;  // two groups of four and one more
  // Each vertex on registers of its own, and each group of four on the same ones (a mesh of a
  // merged draw).
  for (const bool shared : {false, true}) {
    const auto bone = [&](uint32_t i) { return shared ? float(i / 4) + 1.0f : float(i) - 3.0f; };
    std::vector<float> vertices;
    for (uint32_t i = 0; i < kVertices; ++i) vertices.insert(vertices.end(), {bone(i), 1.0f, 2.0f});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.body) + (shared ? ", groups on one bone" : ""));
      shadeIndexed(c.body, "mov oT0, r0\nmov oT1, r1\nmov oT2, r2\n", state, vertices,
                   [&](SimdLevel level, const std::vector<ShadedVertex>& out) {
                     for (uint32_t i = 0; i < kVertices; ++i) {
                       const auto want = c.expected({bone(i), 1, 2, 1});
                       for (uint32_t t = 0; t < 3; ++t) {
                         const float* got = out[i].tex[t];
                         EXPECT_EQ((Four{got[0], got[1], got[2], got[3]}), want[t])
                             << "vertex " << i << ", r" << t << ", simd " << int(level);
                       }
                     }
                   });
    }
  }
}

// Registers a vertex program reads before it writes them, or never writes, read zero in every
// batch, also after a batch that left other values in them; those it writes first hold their
// own values. 300 vertices: two batches, the second shorter.
TEST(ShaderOps, EveryBatchFindsTheRegistersAsARunMust) {
  using Four = std::array<float, 4>;
  struct Case {
    const char* body;
    Four t0, t1;  // oT0 and oT1, X standing for the vertex's x
  };
  constexpr float X = 1e9f;
  const Case cases[] = {
      // r1 read before it is written; r2.w and oT0.w never written.
      {"add r0, r1, v0\nmov r1, v0\nmov r2.xyz, v0\nmov oT0.xyz, r0\nmov oT1, r2",
       {X, 2, -3, 0},
       {X, 2, -3, 0}},
      // The same through matrix macros over constants (the rows x, y and z).
      {"m4x3 r0.xyz, r1, c0\nmov r1, v0\nm4x3 r2.xyz, v0, c0\nmov oT0, r0\nmov oT1, r2",
       {0, 0, 0, 0},
       {X, 2, -3, 0}},
      // A macro of three rows leaves w as it was: read before the write after it.
      {"m4x3 r2, v0, c0\nmov oT1, r2\nmov r2.w, v0.x\nmov oT0, r2", {X, 2, -3, X}, {X, 2, -3, 0}},
  };
  DeviceState state;
  const float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  std::copy(m, m + 12, state.vertexConstants.begin());
  constexpr uint32_t kVertices = 300;
  std::vector<float> vertices;
  for (uint32_t i = 0; i < kVertices; ++i) {
    vertices.insert(vertices.end(), {float(i + 1), 2.0f, -3.0f});
  }
  const auto layout = vertexLayout(D3DFVF_XYZ);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto program =
        compileShader(assembled(std::string("vs_1_1\ndcl_position v0\nmov oPos, v0\n") + c.body));
    ASSERT_TRUE(program);
    ShaderVertexStage stage;
    ASSERT_EQ(stage.prepare(program, state, *layout), D3D_OK);
    std::vector<ShadedVertex> out(kVertices);
    stage.run({reinterpret_cast<const uint8_t*>(vertices.data()), 12, kVertices, &*layout},
              out.data());
    for (uint32_t i = 0; i < kVertices; i += 37) {
      auto expected = [&](Four v) {
        for (float& f : v) f = f == X ? float(i + 1) : f;
        return v;
      };
      const float* t0 = out[i].tex[0];
      const float* t1 = out[i].tex[1];
      EXPECT_EQ((Four{t0[0], t0[1], t0[2], t0[3]}), expected(c.t0)) << "vertex " << i;
      EXPECT_EQ((Four{t1[0], t1[1], t1[2], t1[3]}), expected(c.t1)) << "vertex " << i;
    }
  }
}

// Source modifiers over lanes: the SSE2 loop against the plain one, bit for bit, over values
// with special cases (signed zeros, infinities, NaN, a denormal) and a partial group of four,
// written elsewhere and in place.
TEST(ShaderOps, ModifiersAgreeAtEverySimdLevel) {
#if D3D9_SSE2
  const float specials[] = {0.0f,      -0.0f,    0.5f, -1.5f, 1e30f,
                            -INFINITY, INFINITY, NAN,  -NAN,  1e-40f};
  alignas(16) float in[shader::kLanes] = {};
  for (uint32_t i = 0; i < shader::kLanes; ++i) {
    in[i] = i < std::size(specials) ? specials[i] : float(i) * 0.37f - 5.0f;
  }
  constexpr uint32_t kCount = 13;
  using namespace shader;
  for (const uint8_t modifier : {kModNeg, kModBias, kModBiasNeg, kModSign, kModSignNeg, kModComp,
                                 kModX2, kModX2Neg, kModAbs, kModAbsNeg}) {
    SCOPED_TRACE(int(modifier));
    alignas(16) float plain[shader::kLanes] = {}, wide[shader::kLanes] = {};
    alignas(16) float inPlace[shader::kLanes];
    std::copy(in, in + shader::kLanes, inPlace);
    shader::modifyLanes(SimdLevel::Scalar, modifier, in, kCount, plain);
    shader::modifyLanes(SimdLevel::Sse2, modifier, in, kCount, wide);
    shader::modifyLanes(SimdLevel::Sse2, modifier, inPlace, kCount, inPlace);
    EXPECT_EQ(std::memcmp(plain, wide, kCount * 4), 0);
    EXPECT_EQ(std::memcmp(plain, inPlace, kCount * 4), 0);
    EXPECT_NE(std::memcmp(plain, in, kCount * 4), 0);  // each modifier changes some value
  }
#else
  GTEST_SKIP() << "no SSE2 in this build";
#endif
}

// rcp, rsq and dp2add over lanes in SSE2 against their formulas taken one lane at a time, bit
// for bit, over special values (signed zeros, one, infinities, NaN, a denormal, a negative) and
// a partial group of four; each writes its scalar to every component.
TEST(ShaderOps, ScalarInstructionsOverLanesMatchTheirFormulas) {
#if D3D9_SSE2
  using namespace shader;
  const float specials[] = {0.0f,  -0.0f, 1.0f, -1.0f,  4.0f,    -4.0f,    1e30f,
                            3e-5f, NAN,   -NAN, 1e-40f, -1e-40f, INFINITY, -INFINITY};
  alignas(16) float x[kLanes] = {}, y[kLanes] = {}, z[kLanes] = {};
  for (uint32_t i = 0; i < kLanes; ++i) {
    x[i] = i < std::size(specials) ? specials[i] : float(i) * 0.37f - 5.0f;
    y[i] = float(i % 7) * 1e7f - 3.0f + 1.0f / float(i + 1);
    z[i] = float(i % 5) * -0.3f + 1e-7f;
  }
  constexpr uint32_t kCount = 19;
  const float* a[4] = {y, x, y, x};
  const float* b[4] = {z, y, x, z};
  const float* c[4] = {x, x, x, z};
  struct Case {
    uint16_t opcode;
    float (*formula)(const float* const* a, const float* const* b, const float* const* c,
                     uint32_t i);
  } cases[] = {
      {kRcp,
       [](auto a, auto, auto, uint32_t i) { return a[3][i] == 1.0f ? 1.0f : 1.0f / a[3][i]; }},
      {kRsq,
       [](auto a, auto, auto, uint32_t i) {
         const float v = std::fabs(a[3][i]);
         return v == 1.0f ? 1.0f : 1.0f / std::sqrt(v);
       }},
      {kDp2add, [](auto a, auto b, auto c,
                   uint32_t i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + c[3][i]; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.opcode);
    alignas(16) float r[4][kLanes] = {};
    ASSERT_EQ(computeLanesSse2(k.opcode, 0x1, a, b, c, kCount, r), 0xF);
    for (uint32_t comp = 0; comp < 4; ++comp) {
      for (uint32_t i = 0; i < kCount; ++i) {
        const float expected = k.formula(a, b, c, i);
        EXPECT_EQ(std::memcmp(&r[comp][i], &expected, 4), 0)
            << "lane " << i << " component " << comp << ": " << r[comp][i] << " for " << expected;
      }
    }
  }
#else
  GTEST_SKIP() << "no SSE2 in this build";
#endif
}

// Constants indexed per lane (c[a0.x + base]) at both levels against the table itself: register
// r holds (10r, 10r + 1, 10r + 2, 10r + 3), a register outside the table reads as zero. The
// cases put a lane outside in every position of a group of four, on either side of the table
// and beyond 32 bits, swizzle the components, and end with a partial group.
TEST(ShaderOps, IndexedConstantsReadTheTableAtEverySimdLevel) {
  constexpr int64_t kCount = 6;
  float table[kCount * 4];
  for (int i = 0; i < kCount * 4; ++i) table[i] = float(i / 4 * 10 + i % 4);
  struct Case {
    const char* what;
    int64_t base;
    std::vector<float> offsets;  // empty: no offsets, every lane reads `base`
    uint8_t swizzle[4];
  };
  const Case cases[] = {
      {"all inside, two groups and a rest", 1, {0, 1, 2, 3, 4, 3, 2, 1, 0, 4, 2}, {0, 1, 2, 3}},
      {"the last register and one past it", 0, {5, 5, 6, 5, 5, 5, 5, 6}, {0, 1, 2, 3}},
      {"below the table in each position",
       2,
       {-3, 0, 0, 0, 0, -3, 0, 0, 0, 0, -3, 0, 0, 0, 0, -3},
       {0, 1, 2, 3}},
      {"offsets beyond 32 bits", 0, {3e9f, 1, -3e9f, 2, 1, 2, 3, 4}, {0, 1, 2, 3}},
      {"a base past the table", 7, {-2, -1, 0, -7, -6, -5, -4, -3}, {0, 1, 2, 3}},
      {"swizzled", 0, {0, 1, 2, 3, 4, 5, 6, -1}, {3, 2, 1, 0}},
      {"replicated", 0, {0, 1, 2, 3}, {1, 1, 1, 1}},
      {"no offsets (the loop counter)", 4, {}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t n = c.offsets.empty() ? 9 : uint32_t(c.offsets.size());
    for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2}) {
      if (level == SimdLevel::Sse2 && bestSimdLevel() != SimdLevel::Sse2) continue;
      SCOPED_TRACE(level == SimdLevel::Sse2 ? "SSE2" : "scalar");
      std::vector<float> lanes[4];
      for (auto& l : lanes) l.assign(n + 4, -1.0f);
      float* const out[4] = {lanes[0].data(), lanes[1].data(), lanes[2].data(), lanes[3].data()};
      shader::gatherConstants(level, table, kCount, c.base,
                              c.offsets.empty() ? nullptr : c.offsets.data(), c.swizzle, n, out);
      for (uint32_t i = 0; i < n; ++i) {
        const double r = double(c.base) + (c.offsets.empty() ? 0.0 : double(c.offsets[i]));
        for (int k = 0; k < 4; ++k) {
          const float expected = r >= 0 && r < kCount ? float(r * 10 + c.swizzle[k]) : 0.0f;
          EXPECT_EQ(lanes[k][i], expected) << "lane " << i << ", component " << k;
        }
      }
    }
  }
}

// A matrix macro's rows indexed per lane, gathered and multiplied in one pass, against the
// sums worked out by hand: register r holds (10r, 10r + 1, 10r + 2, 10r + 3), the vector
// (1, 2, 3, 4), so row r's product is 60r + 8 over three components and 100r + 20 over four; a
// register outside the table reads zero. The kept rows are the registers themselves.
TEST(ShaderOps, IndexedMatrixRowsMultipliedInOnePass) {
#if D3D9_SSE2
  constexpr int64_t kCount = 6;
  float table[kCount * 4];
  for (int i = 0; i < kCount * 4; ++i) table[i] = float(i / 4 * 10 + i % 4);
  struct Case {
    const char* what;
    int64_t base;
    uint32_t rows;
    bool four;
    std::vector<float> offsets;
  };
  const Case cases[] = {
      {"m4x3 inside, two groups and a rest", 1, 3, true, {0, 1, 2, 0, 2, 1, 0, 1, 2}},
      {"m3x3: the last rows run past the table", 2, 3, false, {0, 1, 2, 3, 3, 2, 1, 0}},
      {"m4x4 below the table in one lane", 1, 4, true, {0, -2, 0, 1, 1, 0, 1, -1}},
      {"m3x2 offsets beyond 32 bits", 0, 2, false, {3e9f, 1, -3e9f, 2, 4, 3}},
      // Groups whose four lanes read the same registers, beside mixed ones.
      {"m4x4 groups on one register", 1, 4, true, {1, 1, 1, 1, 0, 0, 1, 1, 0}},
      {"m4x3 groups on one register", 0, 3, true, {3, 3, 3, 3, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t n = uint32_t(c.offsets.size());
    std::vector<float> vector[4];
    for (int k = 0; k < 4; ++k) vector[k].assign(n + 4, float(k + 1));
    const float* a[4] = {vector[0].data(), vector[1].data(), vector[2].data(), vector[3].data()};
    std::vector<float> offsets = c.offsets;
    offsets.resize(n + 4, 0.0f);
    static float out[4][shader::kLanes], kept[4][4][shader::kLanes];
    for (auto& row : out) std::fill(std::begin(row), std::end(row), -1.0f);
    float(*keep[4])[shader::kLanes] = {kept[0], kept[1], kept[2], kept[3]};
    ASSERT_TRUE(shader::indexedMatrixSse2(table, kCount, c.base, offsets.data(), a, c.four, c.rows,
                                          n, out, keep));
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t k = 0; k < c.rows; ++k) {
        const double r = double(c.base) + double(c.offsets[i]) + k;
        const bool inside = r >= 0 && r < kCount;
        const float expected = !inside ? 0.0f : c.four ? float(100 * r + 20) : float(60 * r + 8);
        EXPECT_EQ(out[k][i], expected) << "lane " << i << ", row " << k;
        for (int m = 0; m < 4; ++m) {
          EXPECT_EQ(kept[k][m][i], inside ? float(10 * r + m) : 0.0f)
              << "lane " << i << ", row " << k << ", component " << m;
        }
      }
    }
  }
#else
  GTEST_SKIP() << "no SSE2 in this build";
#endif
}

// One stage prepared for a program with one vertex format, then another whose colour lies
// elsewhere, then the first again: each draw reads its own format's colour (its bytes divided
// by 255).
TEST(ShaderOps, AStageReadsEachFormatItIsPreparedFor) {
  const auto program =
      compileShader(assembled("vs_1_1\ndcl_position v0\ndcl_color v1\nmov oT0, v1\n"));
  ASSERT_TRUE(program);
  struct Plain {
    float x, y, z;
    uint32_t colour;
  };
  struct WithNormal {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
  };
  const Plain plain{0, 0, 0, 0xFF336699u};
  const WithNormal withNormal{0, 0, 0, 1, 0, 0, 0x80FF0000u};
  // A colour word is A, R, G, B from its top byte down: x = R, y = G, z = B, w = A.
  const std::array<float, 4> plainColour{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
  const std::array<float, 4> normalColour{1.0f, 0.0f, 0.0f, 0x80 / 255.0f};
  ShaderVertexStage stage;
  const DeviceState state;
  const auto run = [&](DWORD fvf, const void* vertex, uint32_t stride) {
    const auto layout = vertexLayout(fvf);
    EXPECT_EQ(stage.prepare(program, state, *layout), D3D_OK);
    ShadedVertex out{};
    stage.run({reinterpret_cast<const uint8_t*>(vertex), stride, 1, &*layout}, &out);
    return std::array<float, 4>{out.tex[0][0], out.tex[0][1], out.tex[0][2], out.tex[0][3]};
  };
  EXPECT_EQ(run(D3DFVF_XYZ | D3DFVF_DIFFUSE, &plain, sizeof plain), plainColour);
  EXPECT_EQ(run(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, &withNormal, sizeof withNormal),
            normalColour);
  EXPECT_EQ(run(D3DFVF_XYZ | D3DFVF_DIFFUSE, &plain, sizeof plain), plainColour);
}

// A value moved into a0 at both levels, against the rounding worked out by hand: down for
// version 1.1's mov, to the nearest (halves away from zero) for mova, then within -65536..65536,
// NaN going to the lower bound and a zero keeping its sign. Seventeen values: a partial group.
TEST(ShaderOps, AddressValuesRoundAndClampAtEverySimdLevel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float in, down, nearest;
  } rows[] = {
      {1.5f, 1, 2},
      {-0.5f, -1, -1},
      {-0.0f, -0.0f, -0.0f},
      {0.0f, 0, 0},
      {-0.4f, -1, -0.0f},
      {2.5f, 2, 3},
      {-3.0f, -3, -3},
      {-1e-30f, -1, -0.0f},
      {65535.5f, 65535, 65536},
      {65536.5f, 65536, 65536},
      {-65535.5f, -65536, -65536},
      {-65536.5f, -65536, -65536},
      {8388609.0f, 65536, 65536},
      {-1e10f, -65536, -65536},
      {INFINITY, 65536, 65536},
      {-INFINITY, -65536, -65536},
      {nan, -65536, -65536},
  };
  constexpr uint32_t kCount = std::size(rows);
  alignas(16) float in[kCount + 3] = {};
  for (uint32_t i = 0; i < kCount; ++i) in[i] = rows[i].in;
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2}) {
    if (level == SimdLevel::Sse2 && bestSimdLevel() != SimdLevel::Sse2) continue;
    for (const bool nearest : {false, true}) {
      SCOPED_TRACE(std::string(level == SimdLevel::Sse2 ? "SSE2" : "scalar") +
                   (nearest ? ", mova" : ", mov"));
      alignas(16) float out[kCount + 3];
      shader::addressLanes(level, nearest, in, kCount, out);
      for (uint32_t i = 0; i < kCount; ++i) {
        const float expected = nearest ? rows[i].nearest : rows[i].down;
        EXPECT_EQ(std::memcmp(&out[i], &expected, 4), 0)
            << rows[i].in << " gave " << out[i] << ", not " << expected;
      }
    }
  }
}

TEST(ShaderOps, AddressRegisterRoundsAsEachVersionDoes) {
  const std::vector<std::array<float, 4>> table = {
      {0, 0, 0, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}, {40, 0, 0, 0}};
  struct Row {
    const char* model;
    const char* write;
    float index;
    float expected;
  } rows[] = {
      {"vs_1_1", "mov", 1.5f, 30},                                  // rounds down: 1, plus 2
      {"vs_1_1", "mov", 1.999f, 30}, {"vs_1_1", "mov", -0.5f, 10},  // -1
      {"vs_2_0", "mova", 1.5f, 40},                                 // to the nearest: 2
      {"vs_2_0", "mova", 1.49f, 30}, {"vs_2_0", "mova", -0.4f, 20},
      {"vs_1_1", "mov", 7.0f, 0},  // past the table: zero
      {"vs_1_1", "mov", -9.0f, 0},
  };
  for (const Row& r : rows) {
    auto constants = table;
    constants[0] = {r.index, 0, 0, 0};
    const std::string body = std::string(r.write) + " a0.x, c0.x\nmov r0, c[a0.x + 2]";
    expectRow({r.model, body.c_str(), constants, {r.expected, 0, 0, 0}});
  }
}

TEST(ShaderOps, StaticFlowControlAndDefinitions) {
  const std::array<float, 4> one{1, 0, 0, 0}, two{0, 2, 0, 0}, four{0, 0, 4, 0};
  const OpCase cases[] = {
      {"vs_2_0", "defi i0, 3, 0, 0, 0\nrep i0\nadd r0, r0, c0\nendrep", {one}, {3, 0, 0, 0}},
      {"vs_2_0", "defi i0, 0, 0, 0, 0\nrep i0\nadd r0, r0, c0\nendrep", {one}, {0, 0, 0, 0}},
      {"vs_2_0",
       "defi i1, 3, 1, 1, 0\nloop aL, i1\nadd r0, r0, c[aL]\nendloop",
       {one, one, two, four},
       {1, 2, 4, 0}},
      {"vs_2_0",
       "defb b3, true\nif b3\nmov r0, c0\nelse\nmov r0, c1\nendif",
       {one, two},
       {1, 0, 0, 0}},
      {"vs_2_0", "if b2\nmov r0, c0\nelse\nmov r0, c1\nendif", {one, two}, {0, 2, 0, 0}},
      {"vs_2_0",
       "call l1\nadd r0, r0, c1\nmov oT0, r0\nret\nlabel l1\nmov r0, c0\nret",
       {one, two},
       {1, 2, 0, 0}},
      {"vs_2_0",
       "defb b0, true\ncallnz l0, b0\nmov oT0, r0\nret\nlabel l0\nmov r0, c1\nret",
       {one, two},
       {0, 2, 0, 0}},
      // A definition wins over the host's value of the same register.
      {"vs_1_1", "def c1, 5, 6, 7, 8\nmov r0, c1", {one, two}, {5, 6, 7, 8}},
  };
  for (const auto& c : cases) expectRow(c);
}

}  // namespace
}  // namespace d3d9
