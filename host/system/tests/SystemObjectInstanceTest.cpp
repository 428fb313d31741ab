// The System as the renderer's object-instance factory: instances of models loaded by name from
// a pack, built over the managers of the renderer that asks, listed while they live and
// released with the renderer.

#include "foundation/dbtl/DFile.h"
#include "foundation/lfm/lfmPack.h"
#include "foundation/startup/Dmath.h"
#include "host/system/System.h"
#include "model/effect/L3DEffectManager.h"
#include "model/load/Da3dObject.h"
#include "model/object/L3DObjectInstance.h"
#include "platform/d3d9/Profile.h"
#include "platform/text/Utf8.h"
#include "render/L3DRenderer.h"
#include "testsupport/LerrCapture.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"
#include "testsupport/host/HostUp.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One part "body" with one bone, one material drawing with the texture "skin", one triangle.
std::vector<uint8_t> heroModel() {
  modelfile::Model m;
  m.parts = {modelfile::trianglePart("body", {modelfile::bone("hip")}, "skin")};
  return modelfile::scrambled(modelfile::write(m));
}

// A texture resolver that notes the names it is asked for and finds nothing.
std::vector<std::string> g_resolved;
void recordResolve(dbtl::rcptr<L3DTexture>& out, L3DObjectInstance*, const char* name, uint32_t) {
  g_resolved.push_back(name);
  out.Reset();
}

class SystemObjectInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    DmathEnsureTables();
    dbtl::rcptr<MemoryPack> files;
    files.Create(1);
    files->Add("chr/hero.dgo", heroModel());
    // The fixture game's archive holds the renderer's shaders and the font.
    HostOptions options;
    options.archives = {TEST_GAMES_DIR + "/normal/system.dat"};
    options.files = files;
    options.profile = d3d9::profileBySpec("default");
    options.window = HostWindow::Drawing;
    m_host.emplace(options);
    // A renderer of the test's own on the System's device, without sound.
    m_renderer = std::make_unique<L3DRenderer>(&m_host->system());
    dbtl::DFile file;
    lfmOpenPackData(m_host->pack(), file, "sys/renderer.csa");
    m_renderer->Create(dbtl::rcptr<L3DDevice>::Borrow(&m_host->system().device()), {}, file);
    g_resolved.clear();
  }
  void TearDown() override {
    m_renderer.reset();
    m_host.reset();
  }

  // The object data of "chr/<name>.dgo", loaded by name as the engines' loaders do.
  dbtl::rcptr<L3DObjectData> Load(const char16_t* name) {
    L3DModelServices services;
    services.renderer = m_renderer.get();
    services.pack = m_host->pack();
    return da3dLoadObjectData(services, u"chr", name);
  }

  L3DTextureResolver Resolver() {
    return {0, &recordResolve, LResManager::AddNnid(m_renderer->GetNnidTable(), "chr/")};
  }

  // The message of the fatal error the call ends with, as UTF-8.
  template <class Call>
  std::string Fatal(Call call) {
    return platform::utf16ToUtf8(m_capture.FatalText(call));
  }

  std::optional<HostUp> m_host;
  LerrCapture m_capture;
  std::unique_ptr<L3DRenderer> m_renderer;
};

TEST_F(SystemObjectInstance, BuildsAListedInstanceOverTheRenderersManagers) {
  const dbtl::rcptr<L3DObjectData> data = Load(u"hero");
  const L3DTextureResolver resolver = Resolver();
  dbtl::rcptr<L3DObjectInstance> instance;
  m_renderer->CreateObjectInstance(instance, data, resolver);
  ASSERT_TRUE(instance);
  EXPECT_TRUE(m_renderer->IsObjectInstanceListed(instance.Get()));
  EXPECT_EQ(instance->data.Get(), data.Get());
  EXPECT_EQ(instance->resolver.nnid, resolver.nnid);
  EXPECT_EQ(instance->parts.GetCount(), 1u);
  EXPECT_EQ(g_resolved, std::vector<std::string>{"skin"});
  const L3DModelServices& s = instance->services;
  EXPECT_EQ(s.renderer, m_renderer.get());
  EXPECT_EQ(s.effects, dynamic_cast<L3DEffectManager*>(m_renderer->GetEffectManager().Get()));
  EXPECT_NE(s.effects, nullptr);
  EXPECT_EQ(s.seManager, nullptr);  // this renderer has no sound
  EXPECT_EQ(s.random, &m_renderer->GetRandom());
  EXPECT_EQ(s.names, &m_renderer->GetNnidTable());
  EXPECT_EQ(s.pack, m_host->pack());

  // Releasing the instance takes it out of the list; the object data stays with its loader.
  instance->Release();
  EXPECT_EQ(m_renderer->GetObjectInstanceCount(), 0u);
  EXPECT_FALSE(instance->data);
  EXPECT_EQ(data.UseCount(), 1);
}

TEST_F(SystemObjectInstance, TheRenderersReleaseReleasesLiveInstancesBeforeItsManagers) {
  const dbtl::rcptr<L3DObjectData> data = Load(u"hero");
  dbtl::rcptr<L3DObjectInstance> a, b;
  m_renderer->CreateObjectInstance(a, data, Resolver());
  m_renderer->CreateObjectInstance(b, data, a->resolver);
  EXPECT_EQ(m_renderer->GetObjectInstanceCount(), 2u);
  // Each instance stops its effects through the effect manager as it goes, so that manager must
  // still be alive (the sanitizer configuration sees a freed one).
  m_renderer->Release();
  EXPECT_EQ(m_renderer->GetObjectInstanceCount(), 0u);
  for (const auto* instance : {a.Get(), b.Get()}) {
    EXPECT_FALSE(instance->data);
    EXPECT_EQ(instance->parts.GetCount(), 0u);
    EXPECT_EQ(instance->services.renderer, nullptr);
  }
  EXPECT_EQ(data.UseCount(), 1);
}

TEST_F(SystemObjectInstance, RefusesEmptyDataAndMissingModels) {
  dbtl::rcptr<L3DObjectInstance> instance;
  EXPECT_EQ(Fatal([&] { m_renderer->CreateObjectInstance(instance, {}, Resolver()); }),
            "[L3DRenderer::CreateObjectInstance] no object data");
  EXPECT_EQ(Fatal([&] { Load(u"nobody"); }),
            "Error: [da3dLoadObjectData]  Object Data \"chr/nobody.dgo\" isn't exist.");
  EXPECT_FALSE(instance);
  EXPECT_EQ(m_renderer->GetObjectInstanceCount(), 0u);
}

}  // namespace
