// Drawing object instances: 200 skinned instances of a 20-bone, 2000-triangle model drawn per
// frame through the renderer's passes, in view. "NullRaster" draws into the stand-in's
// "noraster" profile, whose device checks and records every call but runs no vertex or pixel
// stage: what is measured is the renderer's own processor work (pass states, palettes and
// constants, draw submission). "Raster640x480" draws the same frame through the software
// rasteriser at 640 x 480, "Raster1280x960" at 1280 x 960. "Llvmpipe640x480" and
// "Llvmpipe1280x960" draw the same triangles (the same mesh, palettes, view and projection,
// lit per vertex, depth-tested, untextured and unblended as the renderer's frame here) with
// Mesa's llvmpipe, the anchor; after the runs the ratios of the project's frame to the
// anchor's are printed, from the minimum and the median of the repetitions.

#include "bench/common/RunTimes.h"
#include "bench/gl_common/GlAnchor.h"
#include "foundation/dbtl/DFile.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Profile.h"
#include "platform/kernel/HeapRetention.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "render/device/l3dInit.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInstances = 200;
constexpr uint32_t kBones = 20;
constexpr uint32_t kTriangles = 2000;

struct Host : L3DWindow, L3DPack {
  uint32_t width = 640;
  uint32_t height = 480;
  void GetClientSize(d3d9::HWND, uint32_t& w, uint32_t& h) const override {
    w = width;
    h = height;
  }
  int32_t GetRegisteredPack() const override { return 0; }
};

// One part of 21 matrices (the part and 20 bones) and one mesh of a 2000-triangle strip grid
// whose vertices blend two neighbouring bones.
class Model : public L3DDrawable {
 public:
  Model() {
    const uint32_t columns = 21;
    const uint32_t rows = kTriangles / (2 * (columns - 1)) + 1;  // 51 rows of vertices
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        L3D_RENDERER_VERTEX v;
        v.x = float(c) * 0.05f - 0.5f;
        v.y = float(r) * 0.02f - 0.5f;
        // A sheet bent about its vertical axis: the normals turn from column to column, so
        // that the light shades every triangle from one vertex to the next.
        const float bend = (float(c) - 10.0f) * 0.06f;
        const float length = std::sqrt(1.0f + bend * bend);
        v.nx = bend / length;
        v.nz = -1.0f / length;
        v.colour = 0xFFC0A080;
        const uint32_t bone = r * kBones / rows;
        v.slots[0] = uint8_t(1 + bone);
        v.slots[1] = uint8_t(1 + (bone + 1) % kBones);
        v.weights[0] = 0.75f;
        v.weights[1] = 0.25f;
        vertices.push_back(v);
      }
    }
    for (uint32_t r = 0; r + 1 < rows; ++r) {
      for (uint32_t c = 0; c + 1 < columns; ++c) {
        const uint16_t a = uint16_t(r * columns + c);
        const uint16_t b = uint16_t(a + columns);
        for (uint16_t i : {a, uint16_t(b + 1), b, a, uint16_t(a + 1), uint16_t(b + 1)}) {
          indices.push_back(i);
        }
      }
    }
    for (uint32_t i = 1; i <= kBones; ++i) bones.push_back(i);
    option.Create(1);
    option->kind = L3D_SHADER_NORMAL;
    // Lit as the anchor lights it: the vertex colour times 0.25 + 0.75 x the light's cosine
    // (the shader's colour B plus colour A times the cosine), alpha 1.
    const float lit[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 0.0f};
    std::memcpy(option->colourA, lit, sizeof lit);
    std::memcpy(option->colourB, ambient, sizeof ambient);
    material.option = option;
    matrices.resize(kBones + 1);
  }

  void Place(float x, float y, float z) {
    for (uint32_t i = 0; i < matrices.size(); ++i) {
      LMat turn;
      turn.SetRotationZ(0.01f * float(i));
      turn.m[3][0] = x;
      turn.m[3][1] = y;
      turn.m[3][2] = z;
      matrices[i] = turn;
    }
  }

  uint32_t GetDrawPartCount() override { return 1; }
  void GetDrawPart(uint32_t, L3D_RENDERER_DRAWPART& out) override {
    out.matrices = matrices.data();
    out.matrixCount = uint32_t(matrices.size());
    out.meshCount = 1;
  }
  void GetDrawMesh(uint32_t, uint32_t, L3D_RENDERER_DRAWMESH& out) override {
    out.flags = L3D_DRAWMESH_FROM_MEMORY;
    out.primitiveType = d3d9::D3DPT_TRIANGLELIST;
    out.primitiveCount = uint32_t(indices.size() / 3);
    out.indices = indices.data();
    out.indexCount = uint32_t(indices.size());
    out.bones = bones.data();
    out.boneCount = uint32_t(bones.size());
    out.vertices = vertices.data();
    out.vertexCount = uint32_t(vertices.size());
    out.bonesPerVertex = 2;
    out.ownMaterial = &material;
    out.material = &material;
  }

  std::vector<L3D_RENDERER_VERTEX> vertices;
  std::vector<uint16_t> indices;
  std::vector<uint32_t> bones;
  std::vector<LMat> matrices;
  dbtl::rcptr<L3D_RENDERER_SHADEROPT_NORMAL> option;
  L3D_ANIMINST_MAT material;
};

struct Scene {
  Host host;
  int window = 0;
  std::unique_ptr<L3DDevice> device;
  std::unique_ptr<L3DRenderer> renderer;
  std::vector<std::unique_ptr<Model>> models;
  float light[3] = {0.3f, -0.4f, 1.0f};
  float viewProjection[16] = {};

  explicit Scene(const char* profile, uint32_t width = 640, uint32_t height = 480) {
    host.width = width;
    host.height = height;
    d3d9::IDirect3D9* d3d = d3d9::createDirect3D(*d3d9::profileBySpec(profile));
    l3dInit(d3d);
    d3d->Release();
    device = std::make_unique<L3DDevice>(&host, &host);
    device->Create(0, &window, 0, width, height, 0, L3DDEV_CREATE_WINDOW);
    dbtl::DFile shaders;
    shaders.Open(BENCH_SHADER_ARCHIVE.c_str(), dbtl::DFILE_READ);
    renderer = std::make_unique<L3DRenderer>();
    renderer->Create(dbtl::rcptr<L3DDevice>::Borrow(device.get()), {}, shaders);
    LMat view;
    view.SetTranslation(0.0f, 0.0f, 12.0f);
    LMat projection;
    std::memset(projection.m, 0, sizeof projection.m);
    projection.m[0][0] = 1.5f;
    projection.m[1][1] = 2.0f;
    projection.m[2][2] = 100.0f / 99.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -100.0f / 99.0f;
    renderer->SetViewProjection(view, projection);
    renderer->SetLightDirection(light);
    // The row-vector product view x projection, for the anchor.
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += view.m[r][k] * projection.m[k][c];
        viewProjection[r * 4 + c] = sum;
      }
    }
    for (uint32_t i = 0; i < kInstances; ++i) {
      models.push_back(std::make_unique<Model>());
      const float x = float(i % 20) * 0.8f - 8.0f;
      const float y = float(i / 20) * 0.8f - 4.0f;
      models.back()->Place(x, y, 0.0f);
    }
  }
  ~Scene() {
    renderer.reset();
    device.reset();
    l3dTerm();
  }

  void Frame() {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    d3d9::IDirect3DDevice9* d = device->GetDevice();
    d->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    for (auto& m : models) renderer->DrawObjectInstance(*m, white, white, 0);
    renderer->DrawZsd();
    d->EndScene();
  }
};

void NullRaster(benchmark::State& state) {
  Scene scene("noraster");
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(NullRaster)->Unit(benchmark::kMillisecond);

// The pixels of the frame that a triangle reached (their depth is no longer the cleared 1), to
// set beside the anchor's count.
uint64_t coveredPixels(Scene& scene) {
  d3d9::IDirect3DSurface9* depth = nullptr;
  if (scene.device->GetDevice()->GetDepthStencilSurface(&depth) != d3d9::D3D_OK) return 0;
  uint64_t n = 0;
  for (float z : depth->depth()) n += z < 1.0f;
  depth->Release();
  return n;
}

// Processor time of every thread of the process (the caller's and the raster helpers'), in
// milliseconds.
double processMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Processor time of the calling thread, in milliseconds.
double threadMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Draws the frame of `scene` for each iteration; the counter "cpu_ms" is the processor time of
// all threads a frame, the work the frame took whatever the machine's load did to its time, and
// "caller_ms" that of the game thread alone (the renderer, handing the draws over and the work
// it takes on while it waits for the raster threads).
void rasterFrames(benchmark::State& state, Scene& scene) {
  scene.Frame();
  state.SetLabel(std::to_string(coveredPixels(scene)) + " pixels drawn");
  const double start = processMilliseconds();
  const double callerStart = threadMilliseconds();
  for (auto _ : state) scene.Frame();
  state.counters["cpu_ms"] =
      benchmark::Counter(processMilliseconds() - start, benchmark::Counter::kAvgIterations);
  state.counters["caller_ms"] =
      benchmark::Counter(threadMilliseconds() - callerStart, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void Raster640x480(benchmark::State& state) {
  Scene scene("default");
  rasterFrames(state, scene);
}
BENCHMARK(Raster640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame at twice the size each way: four times the pixels, the same triangles.
void Raster1280x960(benchmark::State& state) {
  Scene scene("default", 1280, 960);
  rasterFrames(state, scene);
}
BENCHMARK(Raster1280x960)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame through the anchor: the models' mesh and palettes, uploaded once; a frame is
// a clear, one draw per instance and the wait for the finished picture.
void Llvmpipe(benchmark::State& state, uint32_t width, uint32_t height) {
  std::string why;
  std::unique_ptr<GlAnchor> anchor = makeGlAnchor(width, height, why);
  if (!anchor) {
    state.SkipWithError(("the anchor is missing: " + why).c_str());
    return;
  }
  Scene scene("noraster", width, height);
  const Model& model = *scene.models.front();
  AnchorMesh mesh;
  for (const L3D_RENDERER_VERTEX& v : model.vertices) {
    mesh.vertices.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz, v.colour, float(v.slots[0]),
                             float(v.slots[1]), v.weights[0], v.weights[1]});
  }
  mesh.indices = model.indices;
  anchor->setScene(mesh, scene.viewProjection, scene.light);
  std::vector<const float*> palettes;
  for (const auto& m : scene.models) palettes.push_back(&m->matrices.front().m[0][0]);
  const uint32_t bones = uint32_t(model.matrices.size());
  anchor->frame(palettes, bones);
  state.SetLabel(anchor->renderer() + ", " + std::to_string(anchor->coveredPixels()) +
                 " pixels drawn");
  const PageFaults before = PageFaults::now();
  for (auto _ : state) anchor->frame(palettes, bones);
  const PageFaults faults = PageFaults::now().since(before);
  state.counters["minflt_per_frame"] = double(faults.minor) / double(state.iterations());
  state.counters["majflt_per_frame"] = double(faults.major) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK_CAPTURE(Llvmpipe, 640x480, 640, 480)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Llvmpipe, 1280x960, 1280, 960)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatios(const RunTimesReporter& r) {
  const char* pairs[][2] = {{"Raster640x480", "Llvmpipe/640x480"},
                            {"Raster1280x960", "Llvmpipe/1280x960"}};
  for (const auto& [ours, anchor] : pairs) {
    const auto a = r.times.find(ours), b = r.times.find(anchor);
    if (a == r.times.end()) continue;
    const auto [tMin, tMedian] = minMedian(a->second);
    std::printf("%s: min %.1f ms, median %.1f ms (%.1f and %.1f frames a second) over %zu runs",
                ours, tMin, tMedian, 1000.0 / tMin, 1000.0 / tMedian, a->second.size());
    if (b == r.times.end()) {
      std::printf("; anchor %s missing\n", anchor);
      continue;
    }
    const auto [uMin, uMedian] = minMedian(b->second);
    std::printf("; anchor %s: min %.1f ms, median %.1f ms; ratio %.2f (min), %.2f (median)\n",
                anchor, uMin, uMedian, tMin / uMin, tMedian / uMedian);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The project's frames and llvmpipe's both run with freed memory kept for reuse.
  platform::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Each run's frame time: real time, in milliseconds.
  RunTimesReporter reporter([](const benchmark::BenchmarkReporter::Run& run) {
    return std::optional<double>(run.GetAdjustedRealTime());
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
