// The rewriting of rigid programs for merged draws takes only programs it can rewrite without
// changing what they compute; everything else must be drawn one mesh at a time. (That the
// programs it takes compute the same pixels is shown by L3DRendererMergeTest.)

#include "render/L3DIndexedShader.h"

#include "tools/vsasm/ShaderAssembler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The normal layout: c0 and c4-c7 follow the mesh, c8 scales the index, blocks from c9.
constexpr L3DIndexedShaderLayout kLayout{0xF1, 8, 9, 5};

const char* const kHead =
    "vs_1_1\n"
    "dcl_position v0\n"
    "dcl_normal v3\n"
    "dcl_color v4\n";

std::string manyTemps() {
  std::string s = kHead;
  for (int r = 0; r < 12; ++r) s += "mov r" + std::to_string(r) + ", v0\n";
  return s + "m4x4 oPos, r11, c4\n";
}

TEST(IndexedShaderTest, TakesOnlyWhatItCanRewriteAlike) {
  const std::string head = kHead;
  struct Case {
    const char* what;
    std::string source;
    bool taken;
  } cases[] = {
      {"a rigid program", head + "m4x4 oPos, v0, c4\ndp3 r0.x, v3, c0\nmul oD0, v4, r0.x\n", true},
      {"a definition of a shared register", head + "def c1, 1, 2, 3, 4\nm4x4 oPos, v0, c4\n", true},
      {"another model", "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c4\n", false},
      {"the address register in use",
       head + "mov a0.x, v4.x\nm4x4 oPos, v0, c4\nmov oD0, c[a0.x + 1]\n", false},
      {"the bone indices read", head + "dcl_blendindices v2\nm4x4 oPos, v0, c4\nmov oD0, v2\n",
       false},
      {"a definition of a block register", head + "def c4, 1, 0, 0, 0\nm4x4 oPos, v0, c4\n", false},
      {"a definition above the layout", head + "def c10, 1, 0, 0, 0\nm4x4 oPos, v0, c4\n", false},
      {"a matrix half in the block", head + "m4x4 oPos, v0, c3\n", false},
      {"no temporary left", manyTemps(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vsasm::Assembled program = vsasm::assemble(c.source);
    ASSERT_TRUE(program.ok) << program.error;
    std::vector<uint32_t> out;
    EXPECT_EQ(l3dIndexConstants(program.tokens.data(), program.tokens.size(), kLayout, out),
              c.taken);
    EXPECT_EQ(out.empty(), !c.taken);
  }
}

TEST(IndexedShaderTest, ReadsTheRegistersTheProgramReads) {
  const vsasm::Assembled program = vsasm::assemble(std::string(kHead) +
                                                   "m4x3 r0.xyz, v0, c4\n"
                                                   "dp3 r1.x, v3, c1\n"
                                                   "mov r0.w, c9.x\n"
                                                   "mov oPos, r0\n"
                                                   "mov oD0, r1.x\n");
  ASSERT_TRUE(program.ok) << program.error;
  uint32_t mask = 0;
  ASSERT_TRUE(l3dConstantsRead(program.tokens.data(), program.tokens.size(), mask));
  // c1, the three rows of the m4x3 (c4-c6) and c9.
  EXPECT_EQ(mask, 0x2u | 0x70u | 0x200u);
}

}  // namespace
