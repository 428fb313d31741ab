#pragma once

// The anchor of bench_render: the benchmark's frame drawn by Mesa's software OpenGL (llvmpipe,
// multi-threaded) on an EGL display without a window, at the same size, so that the project's
// frame time can be read as a ratio to a known software rasteriser measured in the same run.
// Built only where the EGL and OpenGL development files were found (BENCH_GL_ANCHOR).

#include <cstdint>
#include <memory>
#include <string>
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
};

// The anchor at width x height, or null with the reason in `why` (no anchor in this build, no
// software OpenGL on this machine).
std::unique_ptr<GlAnchor> makeGlAnchor(uint32_t width, uint32_t height, std::string& why);
