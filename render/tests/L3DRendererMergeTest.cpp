// Merged drawing against one draw a mesh: a swarm of small objects of several kinds (blocks in
// the normal, highlight, furlight, texture highlight and texture fur layouts), in an order
// that breaks the runs (other kinds, other colours, a skinned one, outlines, blended parts that
// go through the depth-sorted list, hidden parts), many in one depth plane so that the draw
// order decides the pixels, some outside the view, drawn through the software rasteriser both
// ways: the frames must be the same, byte for byte, with far fewer draws merged. Once with the
// fixture shaders, whose rigid programs read every register of their layouts, and once with
// programs that read only their matrices (merged draws then send and compare nothing else).

#include "render/tests/DrawFixture.h"
#include "testsupport/FileBytes.h"
#include "testsupport/render/DeviceFixture.h"
#include "tools/vsasm/ShaderAssembler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace d3d9;

enum class Kind { Shot, OtherColour, TexLight, Ghost, Skinned, Outlined, Hidden };

struct Swarm {
  std::vector<std::unique_ptr<FakeDrawable>> objects;
  dbtl::rcptr<L3D_RENDERER_SHADEROPT_NORMAL> lit, red, ghost, outlined;
  dbtl::rcptr<L3D_RENDERER_SHADEROPT_TEXLIGHT> tex;
  // The option of a block of 40 objects: every rigid layout draws runs of its own.
  std::vector<dbtl::rcptr<L3D_RENDERER_SHADEROPT>> blocks;
  // The draw flags of the first objects (the others are drawn with none).
  std::vector<uint32_t> flags;
  // A new object of one part placed at `place`, with one mesh in `option`: the part.
  FakePart& Add(const LMat& place, const dbtl::rcptr<L3D_RENDERER_SHADEROPT>& option) {
    FakePart& part = objects.emplace_back(std::make_unique<FakeDrawable>())->parts.emplace_back();
    part.matrices = {place};
    part.meshes.emplace_back().material.option = option;
    return part;
  }
  // The same in the lit option: the part's one mesh.
  FakeMesh& AddLit(const LMat& place) { return Add(place, lit).meshes[0]; }
};

// A swarm whose lit option is a plain light grey.
Swarm greySwarm() {
  Swarm swarm;
  swarm.lit = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(swarm.lit->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
  return swarm;
}

// A square of side `size` around the origin in the z = 0 plane, facing -z.
void square(FakeMesh& mesh, float size, uint32_t colour) {
  AddQuad(mesh, -size / 2, -size / 2, size / 2, size / 2, 0.0f, colour);
}

Swarm buildSwarm() {
  Swarm s;
  s.lit = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(s.lit->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
  SetColour(s.lit->colourB, 0.2f, 0.2f, 0.2f, 1.0f);
  s.red = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(s.red->colourA, 0.9f, 0.3f, 0.3f, 1.0f);
  SetColour(s.red->colourB, 0.1f, 0.0f, 0.0f, 1.0f);
  s.ghost = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL, 1);
  SetColour(s.ghost->colourA, 1.0f, 1.0f, 1.0f, 0.5f);
  s.outlined = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(s.outlined->colourA, 0.5f, 0.9f, 0.5f, 1.0f);
  s.outlined->edgeWidth = 0.02f;
  SetColour(s.outlined->edgeColour, 0.0f, 0.0f, 0.0f, 1.0f);
  s.tex = NewOption<L3D_RENDERER_SHADEROPT_TEXLIGHT>(L3D_SHADER_TEXLIGHT);
  s.tex->parameter = 1.5f;
  auto highlight = NewOption<L3D_RENDERER_SHADEROPT_HIGHLIGHT>(L3D_SHADER_HIGHLIGHT);
  SetColour(highlight->colourA, 0.6f, 0.7f, 0.9f, 1.0f);
  SetColour(highlight->colourB, 0.1f, 0.1f, 0.2f, 1.0f);
  highlight->parameter = 0.7f;
  auto fur = NewOption<L3D_RENDERER_SHADEROPT_FURLIGHT>(L3D_SHADER_FURLIGHT);
  SetColour(fur->colourA, 0.9f, 0.8f, 0.5f, 1.0f);
  SetColour(fur->colourB, 0.2f, 0.1f, 0.0f, 1.0f);
  fur->parameter = 0.4f;
  fur->direction[0] = 0.3f;
  fur->direction[1] = 1.0f;
  fur->direction[2] = -0.2f;
  auto texHighlight = NewOption<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT>(L3D_SHADER_TEXHIGHLIGHT);
  texHighlight->parameter = 1.2f;
  texHighlight->parameter2 = 0.6f;
  auto texFur = NewOption<L3D_RENDERER_SHADEROPT_TEXFURLIGHT>(L3D_SHADER_TEXFURLIGHT);
  texFur->parameter = 1.1f;
  texFur->parameter2 = 0.5f;
  texFur->direction[0] = -0.4f;
  texFur->direction[1] = 0.8f;
  texFur->direction[2] = 0.3f;
  s.blocks = {s.lit, highlight, fur, texHighlight, texFur, s.lit};

  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int i = 0; i < 240; ++i) {
    Kind kind = Kind::Shot;
    if (i % 13 == 5) kind = Kind::TexLight;
    if (i % 17 == 3) kind = Kind::Ghost;
    if (i % 19 == 7) kind = Kind::Skinned;
    if (i % 23 == 11) kind = Kind::Outlined;
    if (i % 11 == 2) kind = Kind::OtherColour;
    if (i % 29 == 9) kind = Kind::Hidden;
    // Three depth planes, so that neighbours in the list often meet at one depth; every tenth
    // far outside the view.
    const float x = i % 10 == 4 ? 30.0f : next() * 4.4f - 2.2f;
    const float y = next() * 3.2f - 1.6f;
    const float z = float(i % 3) * 0.5f - 0.5f;
    const LMat place = Rotation(0, 0, 1, next() * 6.0f) * Translation(x, y, z);

    auto object = std::make_unique<FakeDrawable>();
    FakePart& body = object->parts.emplace_back();
    body.matrices = {place};
    const dbtl::rcptr<L3D_RENDERER_SHADEROPT>& block = s.blocks[size_t(i / 40)];
    FakeMesh& bodyMesh = body.meshes.emplace_back();
    square(bodyMesh, 0.5f, 0xFFFF8040u + uint32_t(i));
    bodyMesh.material.option = kind == Kind::OtherColour ? s.red : block;
    if (kind == Kind::TexLight) bodyMesh.material.option = s.tex;
    if (kind == Kind::Outlined) bodyMesh.material.option = s.outlined;
    if (kind == Kind::Skinned) {
      body.matrices.push_back(Translation(0.1f, 0.1f, 0.0f) * place);
      bodyMesh.bonesPerVertex = 2;
      bodyMesh.bones = {1};
      for (L3D_RENDERER_VERTEX& v : bodyMesh.vertices) {
        v.weights[0] = v.x < 0.0f ? 1.0f : 0.25f;
        v.weights[1] = 1.0f - v.weights[0];
        v.slots[0] = 0;
        v.slots[1] = 1;
      }
    }
    // A core in the body's plane, drawn after it (a depth tie the order settles), and a mark
    // beside it.
    FakePart& core = object->parts.emplace_back();
    core.matrices = {place};
    core.disabled = kind == Kind::Hidden;
    FakeMesh& coreMesh = core.meshes.emplace_back();
    square(coreMesh, 0.2f, 0xFFFFFF60u);
    coreMesh.material.option = kind == Kind::Ghost ? s.ghost : block;
    FakeMesh& mark = core.meshes.emplace_back();
    AddQuad(mark, 0.2f, -0.05f, 0.35f, 0.05f, 0.0f, 0xFF60C0FFu);
    mark.material.option = block;
    s.objects.push_back(std::move(object));
  }
  return s;
}

// The fixture archive, whose rigid programs read their whole layouts (the light, the colours,
// the parameters), or one whose rigid programs read only their world x view x projection (and
// pass the texture coordinates on to three stages).
enum class Programs { Fixture, MatrixOnly };

std::vector<uint8_t> tokenBytes(const std::vector<uint32_t>& tokens) {
  std::vector<uint8_t> bytes(tokens.size() * 4);
  std::memcpy(bytes.data(), tokens.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> assembled(const std::string& source) {
  const vsasm::Assembled program = vsasm::assemble(source);
  EXPECT_TRUE(program.ok) << program.error;
  return Scrambled(tokenBytes(program.tokens));
}

std::vector<uint8_t> archiveOf(Programs programs) {
  if (programs == Programs::Fixture) {
    return readFileBytes(std::string(TEST_BINARY_DIR) + "/shaders/renderer.csa");
  }
  const std::string dir = std::string(TEST_SOURCE_DIR) + "/tests/shaders/";
  const std::vector<uint8_t> skinned = readFileBytes(dir + "skinned2.vsh");
  const std::vector<uint8_t> flat = readFileBytes(dir + "flat.psh");
  // Where each kind's rigid layout keeps the matrix.
  const uint32_t matrixAt[L3D_SHADER_KINDS] = {4, 5, 5, 2, 4, 3, 3, 4, 4, 1, 4};
  DmfBuilder dmf;
  for (uint32_t kind = 0; kind < L3D_SHADER_KINDS; ++kind) {
    const std::string name = kKindNames[kind];
    const std::vector<uint8_t> rigid =
        assembled("vs_1_1\ndcl_position v0\ndcl_color v4\ndcl_texcoord v7\nm4x4 oPos, v0, c" +
                  std::to_string(matrixAt[kind]) +
                  "\nmov oD0, v4\nmov oT0.xy, v7\nmov oT1.xy, v7\nmov oT2.xy, v7\n");
    dmf.Add(name + "_b0", std::string(rigid.begin(), rigid.end()));
    const std::vector<uint8_t> blended = assembled(std::string(skinned.begin(), skinned.end()));
    for (uint32_t bones = 1; bones <= L3D_SHADER_MAX_BONES; ++bones) {
      dmf.Add(name + "_b" + std::to_string(bones), std::string(blended.begin(), blended.end()));
    }
  }
  const std::vector<uint8_t> pixel = assembled(std::string(flat.begin(), flat.end()));
  dmf.Add("map3_psh", std::string(pixel.begin(), pixel.end()));
  return dmf.Bytes();
}

class MergeTest : public RendererTest, public ::testing::WithParamInterface<Programs> {
 protected:
  // A 160 x 120 device and a renderer of the parameter's programs, looking down z from 4 in
  // front of the origin, lit from the upper left; null (with the failure said) when either
  // cannot be made.
  L3DRenderer* OpenLit() {
    const std::vector<uint8_t> archive = archiveOf(GetParam());
    EXPECT_FALSE(archive.empty()) << "the build makes shaders/renderer.csa";
    if (archive.empty()) return nullptr;
    Open(Profile("default"), L3DDEV_CREATE_WINDOW, 160, 120);
    SetClientSize(160, 120);
    const bool reset = m_device->ResetCurrentMode();
    EXPECT_TRUE(reset);
    if (!reset) return nullptr;
    L3DRenderer& renderer = Make(archive);
    renderer.SetViewProjection(Translation(0.0f, 0.0f, 4.0f), goldenPerspective());
    const float light[3] = {0.4f, -0.5f, 1.0f};
    renderer.SetLightDirection(light);
    return &renderer;
  }
  // The frame of the swarm drawn with merging on or off, and the draws the device was given.
  std::vector<uint8_t> Draw(L3DRenderer& renderer, Swarm& swarm, bool merging, size_t& draws) {
    renderer.SetDrawMerging(merging);
    D3d().callLog().clear();
    D3d().callLog().setEnabled(true);
    D3d().Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    D3d().BeginScene();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float dim[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    renderer.BeginMergedDraws();
    for (size_t i = 0; i < swarm.objects.size(); ++i) {
      const uint32_t flags = i < swarm.flags.size() ? swarm.flags[i] : 0;
      renderer.DrawObjectInstance(*swarm.objects[i], white, dim, flags);
    }
    renderer.EndMergedDraws();
    renderer.DrawZsd();
    D3d().EndScene();
    draws = D3d().callLog().count("DrawIndexedPrimitive") +
            D3d().callLog().count("DrawIndexedPrimitiveUP");
    D3d().callLog().setEnabled(false);
    return CaptureBackBuffer();
  }
  // The swarm drawn a mesh at a time and merged: the draws of each, and whether the two frames
  // are the same.
  struct Both {
    size_t alone = 0, merged = 0;
    bool same = false;
  };
  Both DrawBoth(L3DRenderer& renderer, Swarm& swarm) {
    Both both;
    const std::vector<uint8_t> expected = Draw(renderer, swarm, false, both.alone);
    both.same = Draw(renderer, swarm, true, both.merged) == expected;
    return both;
  }
};

TEST_P(MergeTest, MergedDrawsGiveTheSameFrame) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;
  Swarm swarm = buildSwarm();

  size_t alone = 0, merged = 0;
  const std::vector<uint8_t> expected = Draw(renderer, swarm, false, alone);
  const std::vector<uint8_t> frame = Draw(renderer, swarm, true, merged);
  ASSERT_EQ(frame.size(), expected.size());
  size_t differ = 0;
  for (size_t i = 0; i < frame.size(); ++i) differ += frame[i] != expected[i];
  EXPECT_EQ(differ, 0u) << "bytes of the frame that differ";
  // Alone: 240 objects of three meshes, less the two of each of the 8 hidden cores, and the 9
  // outlines. Merged, the runs break at the other kinds, colours and outlines (about one
  // object in four) and at the depth-sorted ghosts' cores.
  EXPECT_EQ(alone, 240u * 3 - 8 * 2 + 9);
  EXPECT_LT(merged, alone / 4);
  // The swarm is in the frame: it differs from the frame of nothing.
  Swarm nothing;
  size_t none = 0;
  EXPECT_NE(frame, Draw(renderer, nothing, true, none));
  EXPECT_EQ(none, 0u);
}

// A mesh whose indices reach past its own vertices is drawn alone: merged, the index would name
// a vertex of the next mesh. Between two plain squares of the same option, meshes of one to
// three squares (6, 12 and 18 indices) and of one triangle, some with one index equal to their
// vertex count at the start, the end or in between: the frame is the one drawn a mesh at a
// time, and the three meshes make one draw, or three when the middle one reaches too far.
TEST_P(MergeTest, MeshesWithIndicesPastTheirVerticesAreDrawnAlone) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;

  struct Case {
    uint32_t squares;  // 0: one triangle
    int32_t beyond;    // the index set to the vertex count, -1: none
  };
  const Case cases[] = {
      {0, -1}, {0, 2},  {1, -1}, {1, 0}, {1, 3}, {1, 5},  {2, -1},
      {2, 6},  {2, 11}, {3, -1}, {3, 0}, {3, 9}, {3, 15}, {3, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.squares << " squares, index " << c.beyond);
    Swarm swarm = greySwarm();
    for (int i = 0; i < 3; ++i) {
      FakeMesh& mesh = swarm.AddLit(Translation(float(i) - 1.0f, 0.0f, 0.0f));
      if (i != 1) {
        square(mesh, 0.4f, 0xFF40C040u);
        continue;
      }
      for (uint32_t q = 0; q < std::max(c.squares, 1u); ++q) {
        AddQuad(mesh, -0.4f + 0.25f * float(q), -0.3f, -0.2f + 0.25f * float(q), 0.3f, 0.0f,
                0xFFC04040u);
      }
      if (c.squares == 0) mesh.indices.resize(3);
      if (c.beyond >= 0) mesh.indices[size_t(c.beyond)] = uint16_t(mesh.vertices.size());
    }
    const Both both = DrawBoth(renderer, swarm);
    EXPECT_EQ(both.alone, 3u);
    EXPECT_EQ(both.merged, c.beyond >= 0 ? 3u : 1u);
    EXPECT_TRUE(both.same);
  }
}

// Merged meshes' vertices are copied into the run's array, each stamped with its mesh's number:
// meshes of an odd vertex count (fans of 3, 5 and 7 vertices, every vertex of its own colour)
// between two squares, each in a place of its own. A vertex copied in part keeps another
// colour, and one left unstamped is placed by the run's first mesh's matrix: the frame must be
// the one drawn a mesh at a time, in one draw.
TEST_P(MergeTest, MeshesOfOddVertexCountsAreCopiedWhole) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;
  for (const uint32_t count : {3u, 5u, 7u}) {
    SCOPED_TRACE(::testing::Message() << count << " vertices");
    Swarm swarm = greySwarm();
    for (int i = 0; i < 4; ++i) {
      FakeMesh& mesh = swarm.AddLit(Translation(0.8f * float(i) - 1.2f, 0.3f * float(i % 2), 0.0f));
      if (i == 0 || i == 3) {
        square(mesh, 0.4f, 0xFF40C040u);
      } else {
        // The first vertex in the middle (none for three), the others around it counter-clockwise,
        // as the squares turn.
        const uint32_t rim = count == 3 ? 3 : count - 1;
        if (count != 3) mesh.vertices.push_back(Vertex(0.0f, 0.0f, 0.0f, 0xFFFFFFFFu));
        for (uint32_t k = 0; k < rim; ++k) {
          const float angle = 6.2831853f * float(k) / float(rim);
          mesh.vertices.push_back(Vertex(0.3f * std::cos(angle), 0.3f * std::sin(angle), 0.0f,
                                         0xFF000000u | (0x3Fu << (8 * (k % 3))) * (k + 1)));
        }
        if (count == 3) {
          mesh.indices = {0, 1, 2};
        } else {
          for (uint16_t k = 0; k < rim; ++k) {
            mesh.indices.insert(mesh.indices.end(),
                                {0, uint16_t(1 + k), uint16_t(1 + (k + 1) % rim)});
          }
        }
        EXPECT_EQ(mesh.vertices.size(), count);
      }
    }
    const Both both = DrawBoth(renderer, swarm);
    EXPECT_EQ(both.alone, 4u);
    EXPECT_EQ(both.merged, 1u);
    EXPECT_TRUE(both.same);
  }
}

// A texture of width x 1 texels, texel x of colour colours[x].
dbtl::rcptr<L3DTexture> paintedTexture(L3DDevice& device, const char* name,
                                       const std::vector<uint32_t>& colours) {
  dbtl::rcptr<L3DTexture> texture = device.CreateTexture(name, uint32_t(colours.size()), 1);
  D3DSURFACE_DESC desc{};
  texture->texture->GetLevelDesc(0, &desc);
  D3DLOCKED_RECT rect{};
  EXPECT_EQ(texture->texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
  const bool fourBytes = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
  EXPECT_TRUE(fourBytes || desc.Format == D3DFMT_R8G8B8) << "format " << desc.Format;
  auto* bytes = static_cast<uint8_t*>(rect.pBits);
  for (size_t x = 0; x < colours.size(); ++x) {
    std::memcpy(bytes + x * (fourBytes ? 4 : 3), &colours[x], fourBytes ? 4 : 3);
  }
  texture->texture->UnlockRect(0);
  return texture;
}

// Rows of five squares of one option where the middle one differs from the others in one thing
// that decides how it is drawn: a mesh that matches the run's first in its option, flags and
// textures joins the run without its pass being chosen again, so a difference missed there
// would draw the middle square with its neighbours' states. Merged and drawn a mesh at a time,
// the frames must be the same, and the squares on either side still make one draw each.
TEST_P(MergeTest, MeshesUnlikeTheRunsFirstAreNotTakenForIt) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;
  const dbtl::rcptr<L3DTexture> red = paintedTexture(*m_device, "red", {0xFFFF2020u});
  const dbtl::rcptr<L3DTexture> blue = paintedTexture(*m_device, "blue", {0xFF2040FFu});
  // Red then green across: texture coordinates 0 to 2 show it twice when it wraps, and red then
  // a green stretch when it does not.
  const dbtl::rcptr<L3DTexture> halves =
      paintedTexture(*m_device, "halves", {0xFFFF2020u, 0xFF20FF20u});

  auto plain = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(plain->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
  // Alpha tested at 255: the squares' vertices (alpha 0x80) leave nothing.
  auto tested = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL, 7);
  SetColour(tested->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
  auto texlight = NewOption<L3D_RENDERER_SHADEROPT_TEXLIGHT>(L3D_SHADER_TEXLIGHT);
  texlight->parameter = 1.0f;
  auto highlight = NewOption<L3D_RENDERER_SHADEROPT_HIGHLIGHT>(L3D_SHADER_HIGHLIGHT);
  SetColour(highlight->colourA, 0.7f, 0.7f, 0.7f, 1.0f);
  highlight->parameter = 0.5f;
  auto texHighlight = NewOption<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT>(L3D_SHADER_TEXHIGHLIGHT);
  texHighlight->parameter = 1.0f;
  texHighlight->parameter2 = 0.5f;

  struct Case {
    const char* what;
    dbtl::rcptr<L3D_RENDERER_SHADEROPT> option;
    std::function<void(FakeMesh&, FakePart&)> middle;
  };
  const Case cases[] = {
      {"main texture", plain, [&](FakeMesh& m, FakePart&) { m.material.texture = blue; }},
      {"wrapped texture", plain, [&](FakeMesh& m, FakePart&) { m.flags |= L3D_DRAWMESH_WRAP; }},
      {"another option", plain, [&](FakeMesh& m, FakePart&) { m.material.option = tested; }},
      {"texlight's second texture", texlight,
       [&](FakeMesh& m, FakePart&) { m.material.texture2 = blue; }},
      {"highlight's second texture", highlight,
       [&](FakeMesh& m, FakePart&) { m.material.texture2 = blue; }},
      {"texhighlight's third texture", texHighlight,
       [&](FakeMesh& m, FakePart&) { m.material.texture3 = blue; }},
      {"skinned", plain,
       [&](FakeMesh& m, FakePart& part) {
         part.matrices.push_back(Translation(0.0f, 0.3f, 0.0f) * part.matrices[0]);
         m.bonesPerVertex = 1;
         m.bones = {1};
         for (L3D_RENDERER_VERTEX& v : m.vertices) v.slots[0] = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Swarm swarm;
    for (int i = 0; i < 5; ++i) {
      FakePart& part = swarm.Add(Translation(0.9f * float(i) - 1.8f, 0.0f, 0.0f), c.option);
      FakeMesh& mesh = part.meshes[0];
      square(mesh, 0.8f, 0x80FFFFFFu);
      for (L3D_RENDERER_VERTEX& v : mesh.vertices) {
        v.u = v.x < 0.0f ? 0.0f : 2.0f;
        v.v = v.y < 0.0f ? 0.0f : 1.0f;
      }
      mesh.material.texture = halves;
      mesh.material.texture2 = red;
      mesh.material.texture3 = red;
      if (i == 2) c.middle(mesh, part);
    }
    const Both both = DrawBoth(renderer, swarm);
    EXPECT_EQ(both.alone, 5u);
    EXPECT_EQ(both.merged, 3u);
    EXPECT_TRUE(both.same);
  }
}

// A part whose meshes all match the run's kept one joins the run without its full records; any
// other part is drawn the whole way, from its first mesh. Rows of five squares whose middle part
// holds a second square that differs in its main texture or is skinned (its first square joins,
// the whole part must not: three draws merged), and blended squares after one drawn at once in
// the run (the run may not take them: they are drawn in depth order, after the square behind
// them, which ends the run: five draws either way). Merged and drawn a mesh at a time, the frames
// must be the same.
TEST_P(MergeTest, PartsJoinTheRunWhole) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;
  const dbtl::rcptr<L3DTexture> red = paintedTexture(*m_device, "red", {0xFFFF2020u});
  const dbtl::rcptr<L3DTexture> blue = paintedTexture(*m_device, "blue", {0xFF2040FFu});

  auto plain = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(plain->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
  auto ghost = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL, 1);
  SetColour(ghost->colourA, 1.0f, 1.0f, 1.0f, 0.5f);

  struct Case {
    const char* what;
    dbtl::rcptr<L3D_RENDERER_SHADEROPT> option;
    // Changes object i of five (its part and its square).
    std::function<void(int, FakePart&, FakeMesh&)> change;
    std::vector<uint32_t> flags;
    size_t merged;  // draws
  };
  // A second square like the first (whose record the new one may move).
  auto second = [&](FakePart& part, FakeMesh& first) -> FakeMesh& {
    const auto option = first.material.option;
    const auto texture = first.material.texture;
    FakeMesh& mesh = part.meshes.emplace_back();
    AddQuad(mesh, -0.2f, 0.45f, 0.2f, 0.85f, 0.0f, 0x80FFFFFFu);
    mesh.material.option = option;
    mesh.material.texture = texture;
    return mesh;
  };
  const Case cases[] = {
      {"second square's texture",
       plain,
       [&](int i, FakePart& part, FakeMesh& m) {
         if (i == 2) second(part, m).material.texture = blue;
       },
       {},
       3},
      {"second square skinned",
       plain,
       [&](int i, FakePart& part, FakeMesh& m) {
         if (i != 2) return;
         FakeMesh& skinned = second(part, m);
         part.matrices.push_back(Translation(0.3f, 0.0f, 0.0f) * part.matrices[0]);
         skinned.bonesPerVertex = 1;
         skinned.bones = {1};
         for (L3D_RENDERER_VERTEX& v : skinned.vertices) v.slots[0] = 1;
       },
       {},
       3},
      {"blended after one drawn at once",
       ghost,
       [&](int i, FakePart& part, FakeMesh& m) {
         if (i != 4) return;
         // Behind the blended squares, across the middle three.
         part.matrices = {Translation(0.0f, 0.0f, 0.5f)};
         m.vertices.clear();
         m.indices.clear();
         AddQuad(m, -1.2f, -0.3f, 1.2f, 0.3f, 0.0f, 0xFF20A020u);
         m.material.option = plain;
       },
       {L3D_DRAW_ALL_NOW},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Swarm swarm;
    swarm.flags = c.flags;
    for (int i = 0; i < 5; ++i) {
      FakePart& part = swarm.Add(Translation(0.9f * float(i) - 1.8f, 0.0f, 0.0f), c.option);
      FakeMesh& mesh = part.meshes[0];
      square(mesh, 0.8f, 0x80FFFFFFu);
      mesh.material.texture = red;
      c.change(i, part, mesh);
    }
    const Both both = DrawBoth(renderer, swarm);
    EXPECT_EQ(both.merged, c.merged);
    EXPECT_TRUE(both.same);
  }
}

// An instance drawn while merging has the join's records of all its parts at once; its parts join
// the waiting run in order while they match it and it has room, and the first that does not is
// drawn the whole way, after which the parts that follow it are offered to the run it leaves.
// Five objects of several overlapping parts (so that the order of the draws decides the pixels),
// merged and drawn a mesh at a time: the frames must be the same, in the draws counted by hand:
// - a part of another texture between parts of the run's: each object's second part starts a
//   run that its third joins, its fourth one that the next object's first joins (11 draws);
// - a hidden part of two squares among parts of the run's: it takes no records, and the parts
//   after it join with their own (one draw);
// - forty parts an object: the run's room for meshes ends inside an object, and its later parts
//   join the next run (as many draws as the room needs, at least two);
// - parts of 20,000 vertices (four of them drawn): three fit a draw's 65,536, the fourth starts
//   another inside the second object (four draws).
TEST_P(MergeTest, InstancesJoinPartByPart) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;
  const dbtl::rcptr<L3DTexture> red = paintedTexture(*m_device, "red", {0xFFFF2020u});
  const dbtl::rcptr<L3DTexture> blue = paintedTexture(*m_device, "blue", {0xFF2040FFu});
  auto plain = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(plain->colourA, 0.8f, 0.8f, 0.8f, 1.0f);

  struct Case {
    const char* what;
    int parts;
    // Changes part k of an object (and its square).
    std::function<void(int, FakePart&, FakeMesh&)> change;
    size_t merged;  // draws; 0: at least two, fewer than drawn alone
  };
  const Case cases[] = {
      {"a part of another texture", 4,
       [&](int k, FakePart&, FakeMesh& m) {
         if (k == 1 || k == 2) m.material.texture = blue;
       },
       11},
      {"a hidden part of two squares", 4,
       [&](int k, FakePart& part, FakeMesh&) {
         if (k != 1) return;
         part.disabled = true;
         FakeMesh& other = part.meshes.emplace_back();
         AddQuad(other, -0.1f, -0.1f, 0.1f, 0.1f, 0.0f, 0xFF000000u);
         other.material.option = plain;
         other.material.texture = red;
       },
       1},
      {"forty parts", 40, [&](int, FakePart&, FakeMesh&) {}, 0},
      {"parts of 20,000 vertices", 2,
       [&](int, FakePart&, FakeMesh& m) { m.vertices.resize(20000, m.vertices.back()); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Swarm swarm;
    for (int i = 0; i < 5; ++i) {
      auto object = std::make_unique<FakeDrawable>();
      for (int k = 0; k < c.parts; ++k) {
        FakePart& part = object->parts.emplace_back();
        // Down the object's column, each part over half of the one before it.
        const float y = 1.2f - 2.4f * float(k) / float(c.parts);
        part.matrices = {Translation(0.9f * float(i) - 1.8f, y, 0.0f)};
        FakeMesh& mesh = part.meshes.emplace_back();
        square(mesh, 0.5f, 0xFF404040u + 0x00102000u * uint32_t(k % 8) + uint32_t(i));
        mesh.material.option = plain;
        mesh.material.texture = red;
        c.change(k, part, mesh);
      }
      swarm.objects.push_back(std::move(object));
    }
    const Both both = DrawBoth(renderer, swarm);
    if (c.merged != 0) {
      EXPECT_EQ(both.merged, c.merged);
    } else {
      EXPECT_GE(both.merged, 2u);
      EXPECT_LT(both.merged, both.alone);
    }
    EXPECT_TRUE(both.same);
  }
}

// Each merged mesh's block holds world x view x projection transposed, bit for bit as the
// product and its transpose give it: the sums of four products in the product's order. Three
// squares of one option under worlds whose rows begin (1e8, -1e8, s, 3) and a view-projection
// whose first two rows agree in column 0 (and whose third is 0.5 there): added in order, the
// large products cancel and the column's element is 0.5 s; added in another order, s is lost
// beside a large one. The first mesh's block is made with its key, the others' by the join.
class MergeBlockTest : public MergeTest {};

TEST_P(MergeBlockTest, MergedBlocksHoldTheProductTransposed) {
  L3DRenderer* made = OpenLit();
  ASSERT_NE(made, nullptr);
  L3DRenderer& renderer = *made;
  LMat view;
  view.SetIdentity();
  LMat projection = goldenPerspective();
  projection.m[1][0] = projection.m[0][0];
  projection.m[2][0] = 0.5f;
  renderer.SetViewProjection(view, projection);
  auto plain = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(L3D_SHADER_NORMAL);
  SetColour(plain->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
  std::vector<LMat> worlds;
  Swarm swarm;
  for (int i = 0; i < 3; ++i) {
    LMat world = Translation(float(i) - 1.0f, 0.0f, 0.0f);
    for (int r = 0; r < 3; ++r) {
      const float row[4] = {1e8f, -1e8f, 1.0f + float(i + r), 3.0f};
      std::memcpy(world.m[r], row, sizeof row);
    }
    worlds.push_back(world);
    auto object = std::make_unique<FakeDrawable>();
    FakePart& part = object->parts.emplace_back();
    part.matrices = {world};
    FakeMesh& mesh = part.meshes.emplace_back();
    square(mesh, 0.4f, 0xFF40C040u);
    mesh.material.option = plain;
    swarm.objects.push_back(std::move(object));
  }
  size_t draws = 0;
  Draw(renderer, swarm, true, draws);
  ASSERT_EQ(draws, 1u);
  // The normal kind's rigid layout: eight registers, the scale after them, then the blocks.
  const float* constants = D3d().state().vertexConstants.data();
  for (int m = 0; m < 3; ++m) {
    LMat wvp;
    LMat::Mul(worlds[size_t(m)], renderer.GetViewProjection(), wvp);
    // The rows' column 0 as worked by hand: only the cancelling order keeps 0.5 s.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(wvp.m[row][0], 0.5f * float(1 + m + row));
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        const float sent = constants[(9 + 4 * m + column) * 4 + row];
        EXPECT_EQ(std::bit_cast<uint32_t>(sent), std::bit_cast<uint32_t>(wvp.m[row][column]))
            << "mesh " << m << " column " << column << " row " << row;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, MergeTest,
                         ::testing::Values(Programs::Fixture, Programs::MatrixOnly));
// Blocks of the matrix alone.
INSTANTIATE_TEST_SUITE_P(Programs, MergeBlockTest, ::testing::Values(Programs::MatrixOnly));

}  // namespace
