/*
 * Records a game's draws for the anchor by standing in as the device's shader back end. Every
 * vertex and pixel stage request is handed to an interpreter; when the current frame is being
 * taken, a successful vertex stage also reads the call log's last record to learn the draw's kind
 * and arguments. take then shades that draw's vertices once more, flattens its primitives into
 * separate triangles and stores them with its render states. Frames are bracketed by beginFrame
 * and endFrame, which clear the call log, so the log only ever holds the current frame's calls.
 * Textures are copied once each and looked up by pointer afterwards.
 */
#include "bench/gl_common/DrawCapture.h"

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Texture.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

using namespace d3d9;

DrawCapture::DrawCapture(IDirect3DDevice9& device)
    : device_(device), before_(shaderBackend()), logWasOn_(device.callLog().enabled()) {
  setShaderBackend(this);
  device_.callLog().setEnabled(true);
  device_.callLog().clear();
}

DrawCapture::~DrawCapture() {
  setShaderBackend(before_);
  device_.callLog().clear();
  device_.callLog().setEnabled(logWasOn_);
}

void DrawCapture::beginFrame(bool take) {
  taking_ = take;
  // The frame's first draw index is kept so that endFrame can store the frame as a first index and
  // a count.
  frameFirstDraw_ = uint32_t(replay_.draws.size());
  // The log is cleared so that endFrame's count and take's last record only see this frame's
  // calls.
  device_.callLog().clear();
}

void DrawCapture::endFrame() {
  if (!taking_) return;
  for (const CallRecord& r : device_.callLog().records()) {
    // Every call whose name starts with "Draw" is counted, including draws that are never taken
    // because they have no vertex shader.
    drawsMade_ += std::string_view(r.name).substr(0, 4) == "Draw";
  }
  // With draws 40 to 52 taken in this frame, the frame is stored as (40, 13).
  replay_.frames.emplace_back(frameFirstDraw_, uint32_t(replay_.draws.size()) - frameFirstDraw_);
  if (keepPictures_) {
    const PixelStore& front = device_.frontBuffer();
    std::vector<uint32_t> picture(size_t(front.width) * front.height);
    for (uint32_t y = 0; y < front.height; ++y) {
      std::memcpy(picture.data() + size_t(y) * front.width, front.row(y), front.width * 4u);
    }
    pictures_.push_back(std::move(picture));
  }
  device_.callLog().clear();
  taking_ = false;
}

HRESULT DrawCapture::vertexStage(IDirect3DVertexShader9& shader, const DeviceState& state,
                                 const VertexLayout& layout, VertexStage*& stage) {
  const HRESULT hr = interpreter_.vertexStage(shader, state, layout, stage);
  // A draw is taken only when the stage was prepared and the frame is being taken, so stage points
  // at a ready stage.
  if (hr == D3D_OK && taking_) take(state, layout, *stage);
  return hr;
}

HRESULT DrawCapture::pixelStage(IDirect3DPixelShader9& shader, const DeviceState& state,
                                PixelStage*& stage) {
  return interpreter_.pixelStage(shader, state, stage);
}

int32_t DrawCapture::texture(const DeviceState& state) {
  // Only the first texture stage is read; any other kind of texture in that stage, or none at all,
  // gives -1.
  auto* t = dynamic_cast<IDirect3DTexture9*>(state.textures[0]);
  if (!t) return -1;
  const auto known = textures_.find(t);
  if (known != textures_.end()) return known->second;
  // Only level 0 is copied, packed to width texels a row whatever the level's pitch.
  const TexelLevel level = t->texels(0);
  AnchorReplay::Texture copy;
  copy.width = level.width;
  copy.height = level.height;
  copy.texels.resize(size_t(level.width) * level.height);
  for (uint32_t y = 0; y < level.height; ++y) {
    std::memcpy(copy.texels.data() + size_t(y) * level.width,
                level.texels + size_t(y) * level.pitch, level.width * 4u);
  }
  const int32_t id = int32_t(replay_.textures.size());
  replay_.textures.push_back(std::move(copy));
  // Later draws with the same texture pointer reuse this id without copying the texels again.
  textures_[t] = id;
  return id;
}

// The draw being made is the call log's last record: its kind and arguments give the vertices
// and the triangles; the vertices are shaded here once more by the stage prepared for the draw.
void DrawCapture::take(const DeviceState& state, const VertexLayout& layout, VertexStage& stage) {
  const auto& records = device_.callLog().records();
  if (records.empty()) return;
  const CallRecord& call = records.back();
  const std::string_view name = call.name;
  const uint8_t* vertices = nullptr;
  uint32_t stride = 0;
  uint64_t vertexLimit = 0;
  uint32_t type = 0, primitives = 0;
  std::vector<int64_t> order;  // vertex numbers as the primitives list them
  auto streamVertices = [&] {
    const IDirect3DVertexBuffer9* vb = state.stream;
    if (!vb || state.streamStride == 0 || state.streamOffset >= vb->bytes().size()) return false;
    vertices = vb->bytes().data() + state.streamOffset;
    stride = state.streamStride;
    // This is the number of whole vertices between the offset and the buffer's end: 1000 bytes,
    // offset 100 and stride 36 give 25.
    vertexLimit = (vb->bytes().size() - state.streamOffset) / stride;
    return true;
  };
  // A triangle list (type 4) lists three vertices a triangle, while strips and fans list n + 2: 10
  // strip triangles list 12 vertices.
  auto listed = [](uint32_t t, uint32_t n) { return t == 4 ? n * 3 : n + 2; };
  if (name == "DrawPrimitive") {
    type = uint32_t(call.args[0]);
    primitives = uint32_t(call.args[2]);
    if (!streamVertices()) return;
    for (uint32_t i = 0; i < listed(type, primitives); ++i) order.push_back(call.args[1] + i);
  } else if (name == "DrawIndexedPrimitive") {
    type = uint32_t(call.args[0]);
    primitives = uint32_t(call.args[5]);
    const IDirect3DIndexBuffer9* ib = state.indices;
    if (!ib || !streamVertices()) return;
    const bool wide = ib->format() == D3DFMT_INDEX32;
    const uint64_t size = wide ? 4 : 2, start = call.args[4];
    // The base vertex in args[1] is added to each index read from the index buffer, starting at
    // the index in args[4].
    const int64_t base = int64_t(call.args[1]);
    for (uint32_t i = 0; i < listed(type, primitives); ++i) {
      const uint64_t at = (start + i) * size;
      // An index that would be read past the buffer's end drops the whole draw.
      if (at + size > ib->bytes().size()) return;
      uint32_t index = 0;
      std::memcpy(&index, ib->bytes().data() + at, size);
      order.push_back(base + index);
    }
  } else if (name == "DrawPrimitiveUP") {
    type = uint32_t(call.args[0]);
    primitives = uint32_t(call.args[1]);
    vertices = reinterpret_cast<const uint8_t*>(uintptr_t(call.args[2]));
    stride = uint32_t(call.args[3]);
    for (uint32_t i = 0; i < listed(type, primitives); ++i) order.push_back(i);
  } else if (name == "DrawIndexedPrimitiveUP") {
    type = uint32_t(call.args[0]);
    primitives = uint32_t(call.args[3]);
    const bool wide = call.args[4] == D3DFMT_INDEX32;
    stride = uint32_t(call.args[5]);
    const auto* indices = reinterpret_cast<const uint8_t*>(uintptr_t(call.args[6]));
    vertices = reinterpret_cast<const uint8_t*>(uintptr_t(call.args[7]));
    // The caller's arrays hold what the call declares: the indices of its primitives and the
    // vertices up to its range's end.
    vertexLimit = call.args[1] + call.args[2];
    // A vertexLimit of zero means no bound check further down, so an empty declared range returns
    // here instead.
    if (vertexLimit == 0) return;
    for (uint32_t i = 0; i < listed(type, primitives); ++i) {
      uint32_t index = 0;
      std::memcpy(&index, indices + uint64_t(i) * (wide ? 4 : 2), wide ? 4 : 2);
      order.push_back(index);
    }
  } else {
    return;
  }
  // Only triangle lists, strips and fans are taken; points and lines are dropped.
  if (type < 4 || type > 6 || order.empty()) return;
  const auto [low, high] = std::minmax_element(order.begin(), order.end());
  if (*low < 0 || (vertexLimit && uint64_t(*high) >= vertexLimit)) return;
  // Only the span between the lowest and highest index is shaded: indices 7 to 12 shade six
  // vertices, and vertex 9 is found at shaded[2].
  const uint32_t count = uint32_t(*high - *low + 1);
  std::vector<ShadedVertex> shaded(count);
  stage.run({vertices + uint64_t(*low) * stride, stride, count, &layout}, shaded.data());

  const D3DVIEWPORT9& vp = state.viewport;
  auto vertex = [&](int64_t number) {
    const ShadedVertex& s = shaded[size_t(number - *low)];
    AnchorReplay::Vertex v{};
    if (stage.pretransformed()) {
      // Pretransformed positions are in screen space with 1/w in the fourth component; they are
      // mapped back to clip space. On a 640-wide viewport at X 0, x 480 becomes 0.5 before
      // multiplying by w. Y is flipped because screen rows grow downward, and depth 0..1 becomes
      // -1..1.
      const float w = s.position[3] > 0 ? 1.0f / s.position[3] : 1.0f;
      v.x = ((s.position[0] - float(vp.X)) / float(vp.Width) * 2 - 1) * w;
      v.y = (1 - (s.position[1] - float(vp.Y)) / float(vp.Height) * 2) * w;
      v.z = (s.position[2] * 2 - 1) * w;
      v.w = w;
    } else {
      v.x = s.position[0];
      v.y = s.position[1];
      v.z = s.position[2] * 2 - s.position[3];  // depth 0..w as OpenGL's -w..w
      v.w = s.position[3];
    }
    std::memcpy(&v.r, s.diffuse, sizeof s.diffuse);
    v.u = s.tex[0][0];
    v.v = s.tex[0][1];
    replay_.vertices.push_back(v);
  };
  AnchorReplay::Draw d;
  d.first = uint32_t(replay_.vertices.size());
  // Every primitive is written as three separate vertices, so strips and fans become a plain list
  // and d.count is three times primitives.
  for (uint32_t p = 0; p < primitives; ++p) {
    if (type == 4) {
      for (uint32_t k = 0; k < 3; ++k) vertex(order[p * 3 + k]);
    } else if (type == 5) {  // strips alternate their winding
      vertex(order[p]);
      // Odd strip triangles swap their last two vertices: p 1 gives order[1], order[3], order[2].
      vertex(order[p % 2 ? p + 2 : p + 1]);
      vertex(order[p % 2 ? p + 1 : p + 2]);
    } else {
      // Every fan triangle shares order[0] as its first vertex.
      vertex(order[0]);
      vertex(order[p + 1]);
      vertex(order[p + 2]);
    }
  }
  d.count = uint32_t(replay_.vertices.size()) - d.first;
  const auto& rs = state.render;
  d.texture = texture(state);
  d.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  d.sourceBlend = rs[D3DRS_SRCBLEND];
  d.destBlend = rs[D3DRS_DESTBLEND];
  d.depthTest = rs[D3DRS_ZENABLE] != 0;
  d.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
  d.cull = rs[D3DRS_CULLMODE];
  d.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  // Only the reference's low byte is used, scaled to 0..1: 128 becomes about 0.502.
  d.alphaReference = float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
  replay_.draws.push_back(d);
  ++drawsTaken_;
}
