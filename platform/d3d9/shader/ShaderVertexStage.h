#pragma once

// A vertex shader as the draw pipeline's vertex stage: the elements of each vertex are read
// into the input registers its declarations name, the interpreter runs over batches of
// vertices, and the output registers become the shaded vertex.

#include "platform/d3d9/raster/Stages.h"
#include "platform/d3d9/shader/ShaderConstants.h"

#include <memory>

namespace d3d9 {

class ShaderVertexStage final : public VertexStage {
 public:
  HRESULT prepare(const std::shared_ptr<ShaderProgram>& program, const DeviceState& state,
                  const VertexLayout& layout);
  bool pretransformed() const override { return false; }
  void run(const VertexBatch& batch, ShadedVertex* out) override;
  void writeOnly(const ChannelMap& reads) override;

 private:
  enum class Element : uint8_t { Floats, Colour, Bytes, Missing };
  struct Fetch {
    uint16_t slot;
    Element element;
    uint8_t components;
    uint32_t offset;
  };

  // Finds where each input is fetched from and which registers the outputs are.
  void findRegisters(const shader::Program& p, const VertexLayout& layout);
  static bool sameLayout(const VertexLayout& a, const VertexLayout& b);
  void read(const VertexBatch& batch, uint32_t first, uint32_t n);
  void write(uint32_t n, ShadedVertex* out);

  std::shared_ptr<ShaderProgram> program_;
  shader::Machine machine_;
  shader::UniformTables uniforms_;
  std::vector<Fetch> fetches_;
  // The format fetches_ and the outputs' registers were found for, with program_.
  VertexLayout fetchedLayout_{};
  bool fetchesMade_ = false;
  int32_t position_ = -1, fog_ = -1, colour_[2] = {-1, -1}, tex_[8] = {};
  // The outputs written (writeOnly): the colours, fog and texture sets read downstream.
  bool keepColour_[2] = {true, true}, keepFog_ = true,
       keepTex_[8] = {true, true, true, true, true, true, true, true};
  // Vertices are read into the lanes and written out of them four at a time (SSE2).
  bool wide_ = false;
};

}  // namespace d3d9
