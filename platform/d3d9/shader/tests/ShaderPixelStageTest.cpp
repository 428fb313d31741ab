// The stages of several pixel programs shading on one thread, a span of each in turn, as a raster
// thread does when the draws of a frame's passes follow each other: every stage's spans must come
// out as when that stage shades its spans alone. The stages share the thread's scratch rows, so a
// stage that kept anything there from one span to its next (or read what another left) would
// shade other colours. The programs take each of the stage's ways: tables (a colour pass),
// weighted taps along a row and down the columns (a blur), computed taps (a zoom blur) and the
// interpreter.

#include "platform/d3d9/shader/InterpreterBackend.h"
#include "platform/d3d9/shader/tests/ShaderTestKit.h"

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace d3d9 {
namespace {

using namespace testing;

constexpr uint32_t kStageTexW = 61, kStageTexH = 47;
// Spans of one row each, the pass's width; the rows are enough for the tables to be made after
// the first spans (kLanes pixels shaded).
constexpr uint32_t kSpanWidth = 203, kSpanRows = 6;

std::string postEffectShader(const char* name) {
  std::ifstream f(std::string(TEST_SOURCE_DIR) + "/../testsupport/fixtures/shaders/post/" + name);
  EXPECT_TRUE(f.good()) << name;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct InTurnCase {
  const char* name;
  std::string source;
  float constants[3][4];
};

std::vector<InTurnCase> inTurnCases() {
  const float texel = 1.0f / float(kStageTexW), row = 1.0f / float(kStageTexH);
  return {
      {"hard light (tables)",
       postEffectShader("hardlightColor.psh"),
       {{0.9f, 0.4f, 0.2f, 0.7f}, {0.6f, 0.8f, 0.3f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}}},
      {"overlay (tables)",
       postEffectShader("overlayColor.psh"),
       {{0.2f, 0.7f, 0.95f, 0.6f}, {0.3f, 0.5f, 0.9f, 1.0f}}},
      {"blur along the rows (weighted taps)",
       postEffectShader("gauss2.psh"),
       {{16.0f * texel, 0, 0, 0}}},
      {"blur down the columns (weighted taps)",
       postEffectShader("gauss2.psh"),
       {{0, 16.0f * row, 0, 0}}},
      {"zoom blur (computed taps)",
       postEffectShader("zoomblur.psh"),
       {{0.43f, 0.61f, 0.1f, 0.5f}, {texel, row, 0.0f, float(kStageTexW) / float(kStageTexH)}}},
      {"two reads mixed (interpreter)",
       "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t0, s1\n"
       "dp3 r2, r0, r1\nmul r0, r1, r2.x\nadd r0, r0, c0\nmov oC0, r0",
       {{0.125f, -0.25f, 0.0f, 0.5f}}},
  };
}

// The spans of a screen pass over the texture, one row each, without perspective: u and v step
// a little less than a texel a pixel from a little before the texture's corner, so that the
// reads take every weight and cross its edges.
class StageRows {
 public:
  explicit StageRows(const ChannelMap& map) : map_(map) {
    for (uint32_t c = 0; c < kMaxChannels; ++c) values_[c].assign(kMaxSpan, 1.0f);
    gradX_.assign(kMaxChannels, 0.0f);
    gradY_.assign(kMaxChannels, 0.0f);
    for (uint32_t c = 0; c < kMaxChannels; ++c) channels_[c] = values_[c].data();
  }

  // Shades row y with `stage` into a row of colours.
  std::vector<uint32_t> shade(PixelStage& stage, uint32_t y) {
    const int32_t u = map_.tex[0];
    EXPECT_GE(u, 0) << "the stage reads no coordinates of set 0";
    if (u < 0) return {};
    const float du = 0.9f / float(kStageTexW), dv = 0.9f / float(kStageTexH);
    std::fill(std::begin(flat_), std::end(flat_), true);
    flat_[u] = flat_[u + 1] = false;
    gradX_[u] = du;
    gradY_[u + 1] = dv;
    for (uint32_t i = 0; i < kSpanWidth; ++i) {
      values_[u][i] = -0.07f + du * float(i);
      values_[u + 1][i] = -0.11f + dv * float(y * 9);
    }
    live_.assign(kMaxSpan, 1);
    const SpanRow row{0, y, 0, kSpanWidth};
    const PixelSpan span{0,
                         y,
                         kSpanWidth,
                         live_.data(),
                         w_,
                         channels_,
                         flat_,
                         gradX_.data(),
                         gradY_.data(),
                         0.0f,
                         0.0f,
                         &row,
                         1};
    std::vector<uint32_t> argb(kMaxSpan, 0);
    stage.shade(span, argb.data());
    argb.resize(kSpanWidth);
    return argb;
  }

 private:
  const ChannelMap& map_;
  std::vector<float> values_[kMaxChannels];
  const float* channels_[kMaxChannels];
  bool flat_[kMaxChannels] = {};
  std::vector<float> gradX_, gradY_;
  std::vector<uint8_t> live_;
  const float w_[1] = {1.0f};
};

TEST(ShaderPixelStage, StagesShadingInTurnOnOneThreadShadeAsEachAlone) {
  auto t = make2D(8, 8);
  IDirect3DDevice9* d = t.device.get();
  const NoisePair noise =
      bindNoisePair(d, kStageTexW, kStageTexH, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  const std::vector<InTurnCase> cases = inTurnCases();
  std::vector<std::shared_ptr<ShaderProgram>> programs;
  for (const InTurnCase& c : cases) {
    programs.push_back(compileShader(assembled(c.source)));
    ASSERT_TRUE(programs.back()) << c.name;
  }
  // A stage prepared for case i, with that case's constants.
  const auto prepared = [&](size_t i) {
    auto stage = std::make_unique<ShaderPixelStage>();
    d->SetPixelShaderConstantF(0, &cases[i].constants[0][0], 3);
    EXPECT_EQ(stage->prepare(programs[i], d->state()), D3D_OK) << cases[i].name;
    return stage;
  };

  std::vector<std::vector<std::vector<uint32_t>>> alone(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    auto stage = prepared(i);
    StageRows rows(stage->channels());
    for (uint32_t y = 0; y < kSpanRows; ++y) alone[i].push_back(rows.shade(*stage, y));
    // Noise read through each program gives many colours: the comparison below is of pictures.
    std::set<uint32_t> colours;
    for (const auto& r : alone[i]) colours.insert(r.begin(), r.end());
    EXPECT_GT(colours.size(), 200u) << cases[i].name;
  }

  std::vector<std::unique_ptr<ShaderPixelStage>> stages;
  std::vector<std::unique_ptr<StageRows>> rows;
  for (size_t i = 0; i < cases.size(); ++i) {
    stages.push_back(prepared(i));
    rows.push_back(std::make_unique<StageRows>(stages.back()->channels()));
  }
  for (uint32_t y = 0; y < kSpanRows; ++y) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::vector<uint32_t> inTurn = rows[i]->shade(*stages[i], y);
      EXPECT_TRUE(samePixels(inTurn, alone[i][y], kSpanWidth)) << cases[i].name << ", row " << y;
    }
  }
}

}  // namespace
}  // namespace d3d9
