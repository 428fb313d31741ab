#pragma once

// The anchor of bench_render: the benchmark's frame drawn by Mesa's software OpenGL (llvmpipe,
// multi-threaded) on an EGL display without a window, at the same size, so that the project's
// frame time can be read as a ratio to a known software rasteriser measured in the same run.
// Built only where the EGL and OpenGL development files were found (BENCH_GL_ANCHOR).

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One instance of the frame: a triangle-list mesh of skinned vertices (two bones each) and its
// palette of row-vector matrices (translation in the last row, as the renderer's).
struct AnchorMesh {
  struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;  // A8R8G8B8
    float bone0, bone1;
    float weight0, weight1;
  };
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
};

// Captured frames to draw again: triangles already through their vertex stage (clip space as
// OpenGL takes it), each draw with its texture, blending, depth and culling, the frames as runs
// of draws. Textures are A8R8G8B8 texels, row by row.
struct AnchorReplay {
  struct Vertex {
    float x, y, z, w;
    float r, g, b, a;
    float u, v;
  };
  struct Draw {
    uint32_t first = 0;  // vertices of a triangle list
    uint32_t count = 0;
    int32_t texture = -1;  // -1: untextured
    bool blend = false;
    uint32_t sourceBlend = 2, destBlend = 1;  // D3DBLEND numbers
    bool depthTest = true;
    bool depthWrite = true;
    uint32_t cull = 1;  // D3DCULL: 1 none, 2 clockwise, 3 counter-clockwise
    bool alphaTest = false;
    float alphaReference = 0.0f;  // 0 to 1; passes when the alpha is above it
  };
  struct Texture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> texels;
  };
  std::vector<Vertex> vertices;
  std::vector<Draw> draws;
  std::vector<std::pair<uint32_t, uint32_t>> frames;  // first draw, draw count
  std::vector<Texture> textures;
};

class GlAnchor {
 public:
  virtual ~GlAnchor() = default;
  // Uploads the mesh once; `viewProjection` and `light` are those of the frame.
  virtual void setScene(const AnchorMesh& mesh, const float (&viewProjection)[16],
                        const float (&light)[3]) = 0;
  // Clears colour and depth, draws the mesh once per palette (each of `bones` matrices) and
  // waits until the frame is finished.
  virtual void frame(const std::vector<const float*>& palettes, uint32_t bones) = 0;
  // The renderer's name as OpenGL gives it.
  virtual std::string renderer() const = 0;
  // Pixels of the last frame that a triangle reached (their depth is no longer the cleared 1).
  virtual uint64_t coveredPixels() = 0;

  // Uploads the captured frames (vertices and textures) once; false with the reason.
  virtual bool setReplay(const AnchorReplay& replay, std::string& why) = 0;
  // Clears colour and depth, draws the captured frame's draws in order and waits until the
  // frame is finished.
  virtual void replayFrame(uint32_t frame) = 0;
  // The last frame's colours as A8R8G8B8 words, top row first.
  virtual std::vector<uint32_t> picture() = 0;
};

// The anchor at width x height, or null with the reason in `why` (no anchor in this build, no
// software OpenGL on this machine).
std::unique_ptr<GlAnchor> makeGlAnchor(uint32_t width, uint32_t height, std::string& why);

// The process's page faults so far (getrusage): llvmpipe's frames fault pages in when its heap
// is handed back to the system between them, which the benchmarks print beside its times. They
// run with freed memory kept (platform::keepFreedMemory at the start of main), as the runtime.
struct PageFaults {
  long minor = 0, major = 0;
  static PageFaults now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_minflt, usage.ru_majflt};
  }
  PageFaults since(const PageFaults& before) const {
    return {minor - before.minor, major - before.major};
  }
};
