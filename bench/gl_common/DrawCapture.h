#pragma once

// Captures the frames a game draws on the software device so that the llvmpipe anchor can draw
// the same triangles: while installed, every draw that runs a vertex shader is taken after its
// vertex stage (clip-space positions, the diffuse colour, the first texture coordinates) with
// its first texture's texels and its blending, depth, culling and alpha-test states.
// Draws without a vertex shader (the fixed-function sprite and post-effect passes) are counted
// but not taken.

#include "bench/gl_common/GlAnchor.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/raster/ShaderBackend.h"
#include "platform/d3d9/shader/InterpreterBackend.h"

#include <cstdint>
#include <map>
#include <vector>

class DrawCapture final : public d3d9::ShaderBackend {
 public:
  // Installs itself as the device's shader back end and turns the device's call log on.
  explicit DrawCapture(d3d9::IDirect3DDevice9& device);
  // Restores the back end and the call log as they were.
  ~DrawCapture() override;
  DrawCapture(const DrawCapture&) = delete;
  DrawCapture& operator=(const DrawCapture&) = delete;

  // Whether the draws of the frame that follows are taken; a taken frame ends with endFrame.
  void beginFrame(bool take);
  void endFrame();

  d3d9::HRESULT vertexStage(d3d9::IDirect3DVertexShader9& shader, const d3d9::DeviceState& state,
                            const d3d9::VertexLayout& layout, d3d9::VertexStage*& stage) override;
  d3d9::HRESULT pixelStage(d3d9::IDirect3DPixelShader9& shader, const d3d9::DeviceState& state,
                           d3d9::PixelStage*& stage) override;

  // Keeps the presented picture of every taken frame (A8R8G8B8, top row first).
  void keepPictures() { keepPictures_ = true; }
  const std::vector<std::vector<uint32_t>>& pictures() const { return pictures_; }

  const AnchorReplay& replay() const { return replay_; }
  // Over the taken frames: draw calls made and taken, triangles taken.
  uint64_t drawsMade() const { return drawsMade_; }
  uint64_t drawsTaken() const { return drawsTaken_; }
  uint64_t trianglesTaken() const { return replay_.vertices.size() / 3; }

 private:
  void take(const d3d9::DeviceState& state, const d3d9::VertexLayout& layout,
            d3d9::VertexStage& stage);
  int32_t texture(const d3d9::DeviceState& state);

  d3d9::IDirect3DDevice9& device_;
  d3d9::InterpreterBackend interpreter_;
  d3d9::ShaderBackend* before_;
  bool logWasOn_;
  bool taking_ = false;
  uint32_t frameFirstDraw_ = 0;
  AnchorReplay replay_;
  std::map<const void*, int32_t> textures_;
  uint64_t drawsMade_ = 0;
  uint64_t drawsTaken_ = 0;
  bool keepPictures_ = false;
  std::vector<std::vector<uint32_t>> pictures_;
};
