// One turned cube a shader kind, drawn through the whole pipeline by the software rasteriser
// with the fixture shaders of tests/shaders, each of which reads its kind's register layout:
// the frame of every kind must match its reviewed picture golden/kind_<name>.bmp
// (RENDER_WRITE_GOLDEN=1 writes them anew, on purpose only). The stage textures are flat
// colours: the highlight and furlight texture a dark blue added at stage 1, the texture-light
// kinds' second texture a warm colour multiplied at stage 1 and their third a dark red added at
// stage 2.

#include "render/tests/DrawFixture.h"
#include "testsupport/FileBytes.h"
#include "testsupport/GoldenPicture.h"
#include "testsupport/render/DeviceFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace d3d9;

// Fills every texel of a 4x4 texture with one 32-bit colour, stepping rows by the pitch Lock
// reports rather than by 16 bytes, then unlocks level 0.
dbtl::rcptr<L3DTexture> FlatTexture(L3DDevice& device, const char* name, uint32_t colour) {
  dbtl::rcptr<L3DTexture> texture = device.CreateTexture(name, 4, 4);
  int32_t pitch = 0;
  auto* bits = static_cast<uint8_t*>(texture->Lock(0, 0, 4, 4, pitch));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) std::memcpy(bits + y * pitch + x * 4, &colour, 4);
  }
  texture->texture->UnlockRect(0);
  return texture;
}

// Adds nothing to RendererTest; it only gives these tests their own group.
class KindFramesTest : public RendererTest {};

TEST_F(KindFramesTest, EveryKindMatchesItsGolden) {
  const std::vector<uint8_t> archive =
      readFileBytes(std::string(TEST_BINARY_DIR) + "/shaders/renderer.csa");
  // An empty read means the archive is missing, and no frame can be drawn without its shaders.
  ASSERT_FALSE(archive.empty()) << "the build makes shaders/renderer.csa";
  // A 64x64 window is opened, sized and reset, so the back buffer captured below has the size of
  // the golden pictures.
  Open(Profile("default"), L3DDEV_CREATE_WINDOW, 64, 64);
  SetClientSize(64, 64);
  ASSERT_TRUE(m_device->ResetCurrentMode());
  // The renderer takes its shaders from the archive just read.
  L3DRenderer& renderer = Make(archive);
  // The view moves the cube 2.6 units along z, under the perspective that every golden picture
  // shares.
  renderer.SetViewProjection(Translation(0.0f, 0.0f, 2.6f), goldenPerspective());
  const float light[3] = {0.4f, -0.5f, 1.0f};
  renderer.SetLightDirection(light);

  const dbtl::rcptr<L3DTexture> added = FlatTexture(*m_device, "added", 0xFF183060u);
  const dbtl::rcptr<L3DTexture> warm = FlatTexture(*m_device, "warm", 0xFFFFD090u);
  const dbtl::rcptr<L3DTexture> red = FlatTexture(*m_device, "red", 0xFF400010u);

  // clang-format off
  const uint32_t kinds[] = {L3D_SHADER_NORMAL,       L3D_SHADER_HIGHLIGHT,
                            L3D_SHADER_FURLIGHT,     L3D_SHADER_TEXLIGHT,
                            L3D_SHADER_TEXHIGHLIGHT, L3D_SHADER_TEXFURLIGHT,
                            L3D_SHADER_MAP3};
  // clang-format on
  for (uint32_t kind : kinds) {
    SCOPED_TRACE(kKindNames[kind]);
    // A fresh drawable for each kind, so no material or texture carries over from the kind before.
    FakeDrawable scene;
    FakePart& cube = scene.parts.emplace_back();
    // A fixed turn about two axes, so every run draws the same frame.
    cube.matrices = {Rotation(0, 1, 0, 0.6f) * Rotation(1, 0, 0, 0.4f)};
    FakeMesh& mesh = cube.meshes.emplace_back();
    buildCube(mesh);
    mesh.flags |= L3D_DRAWMESH_PACKED;
    // The packed vertices copy the plain ones, so both forms of the mesh hold the same cube.
    mesh.packed.resize(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) mesh.packed[i].vertex = mesh.vertices[i];
    // Each kind gets its own option type and the stage textures its shaders read. The default
    // branch serves TEXFURLIGHT, the one kind in the list that no case names.
    switch (kind) {
      case L3D_SHADER_NORMAL: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(kind);
        SetColour(o->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
        SetColour(o->colourB, 0.2f, 0.2f, 0.2f, 1.0f);
        mesh.material.option = o;
        break;
      }
      case L3D_SHADER_MAP3: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_MAP3>(kind);
        SetColour(o->colourA, 0.8f, 0.8f, 0.8f, 1.0f);
        SetColour(o->colourB, 0.2f, 0.2f, 0.2f, 1.0f);
        mesh.material.option = o;
        break;
      }
      case L3D_SHADER_HIGHLIGHT: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_HIGHLIGHT>(kind);
        SetColour(o->colourA, 0.7f, 0.7f, 0.7f, 1.0f);
        SetColour(o->colourB, 0.1f, 0.1f, 0.1f, 1.0f);
        o->parameter = 0.6f;
        mesh.material.option = o;
        mesh.material.texture2 = added;
        break;
      }
      case L3D_SHADER_FURLIGHT: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_FURLIGHT>(kind);
        SetColour(o->colourA, 0.7f, 0.7f, 0.7f, 1.0f);
        SetColour(o->colourB, 0.1f, 0.1f, 0.1f, 1.0f);
        o->parameter = 0.4f;
        // The fur kinds set a direction along y, which the other kinds do not have.
        o->direction[1] = 1.0f;
        mesh.material.option = o;
        mesh.material.texture2 = added;
        break;
      }
      case L3D_SHADER_TEXLIGHT: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_TEXLIGHT>(kind);
        o->parameter = 1.0f;
        mesh.material.option = o;
        mesh.material.texture2 = warm;
        break;
      }
      case L3D_SHADER_TEXHIGHLIGHT: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT>(kind);
        o->parameter = 1.0f;
        o->parameter2 = 0.8f;
        mesh.material.option = o;
        mesh.material.texture2 = warm;
        mesh.material.texture3 = red;
        break;
      }
      default: {
        auto o = NewOption<L3D_RENDERER_SHADEROPT_TEXFURLIGHT>(kind);
        o->parameter = 0.6f;
        o->parameter2 = 0.8f;
        o->direction[1] = 1.0f;
        mesh.material.option = o;
        mesh.material.texture2 = warm;
        mesh.material.texture3 = red;
        break;
      }
    }
    // Colour and depth are cleared for each kind, so the frame holds only this kind's cube.
    D3d().Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    D3d().BeginScene();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    renderer.DrawObjectInstance(scene, white, white, 0);
    D3d().EndScene();
    // Compares the captured frame with the kind's picture, or writes the picture when
    // RENDER_WRITE_GOLDEN is set.
    expectGoldenPicture(
        CaptureBackBuffer(),
        std::string(TEST_SOURCE_DIR) + "/tests/golden/kind_" + kKindNames[kind] + ".bmp",
        "RENDER_WRITE_GOLDEN");
  }
}

}  // namespace
