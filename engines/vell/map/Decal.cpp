#include "engines/vell/map/Decal.h"

#include "engines/vell/collision/CollTriangle.h"
#include "foundation/math/DetMath.h"
#include "render/device/L3DTexture.h"

#include <utility>

namespace vell {

const ScriptHandleKind kDecalHandleKind{u"decal"};

DecalList::~DecalList() { clear(); }

DecalHandle* DecalList::add(dbtl::rcptr<L3DTexture> texture, float alpha) {
  auto handle = std::make_unique<DecalHandle>();
  handle->texture = std::move(texture);
  handle->alpha = alpha;
  DecalHandle* made = handle.get();
  made->handle = scriptHandles().add(kDecalHandleKind, made);
  handles_.push_back(std::move(handle));
  return made;
}

void DecalList::clear() {
  for (const std::unique_ptr<DecalHandle>& handle : handles_) {
    scriptHandles().remove(handle->handle);
  }
  handles_.clear();
}

LQuat decalRotation(float angle) {
  const float half = -angle / 2.0f;
  return {0.0f, detmath::sin(half), 0.0f, detmath::cos(half)};
}

uint32_t MapDecals::add(CollTriangle* triangle, const DecalHandle* handle,
                        const DecalStamp& stamp) {
  uint32_t i = count_;
  if (count_ < kDecalSlots) {
    ++count_;
  } else {
    i = 0;
    for (uint32_t k = 1; k < kDecalSlots; ++k) {
      if (slots_[k].age > slots_[i].age) i = k;
    }
  }
  DecalSlot& s = slots_[i];
  s.triangle = triangle;
  s.handle = handle;
  s.alpha = stamp.alpha;
  s.offset = {stamp.centre.x - triangle->f0.x, stamp.centre.y - triangle->f0.y,
              stamp.centre.z - triangle->f0.z};
  s.rotation = decalRotation(stamp.angle);
  s.inverseSize = {1.0f / stamp.size.x, 1.0f / stamp.size.y, 1.0f / stamp.size.z};
  s.age = 0;
  s.fadeIn = stamp.fadeIn;
  s.fadeOut = stamp.fadeOut;
  s.life = stamp.life;
  return i;
}

void MapDecals::age() {
  for (uint32_t i = 0; i < count_;) {
    DecalSlot& s = slots_[i];
    ++s.age;
    if (s.age >= s.life) {
      s = slots_[count_ - 1];
      --count_;
      continue;  // the slot moved here has not aged yet this frame
    }
    ++i;
  }
}

float decalFade(uint32_t age, uint32_t fadeIn, uint32_t fadeOut, uint32_t life) {
  if (age >= life) return -1.0f;
  if (age >= fadeOut) {
    return 1.0f - static_cast<float>(age - fadeOut + 1) / static_cast<float>(life - fadeOut + 1);
  }
  if (age >= fadeIn) return 1.0f;
  return static_cast<float>(age + 1) / static_cast<float>(fadeIn + 1);
}

DecalBatch::DecalBatch(Flush flush, const float offset[3], uint32_t& drawStamp)
    : flush_(std::move(flush)), offset_{offset[0], offset[1], offset[2]}, drawStamp_(drawStamp) {}

void DecalBatch::flushBatch() {
  if (count_ > 0 && current_ != nullptr) flush_(*current_, vertices_, count_);
  count_ = 0;
}

void DecalBatch::finish() { flushBatch(); }

namespace {

using Float4 = float __attribute__((vector_size(16)));

Float4 row(const LMat43& m, int r) { return Float4{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }

}  // namespace

// The projection's rows, so that one point's three box coordinates come out together.
struct DecalBatch::BoxRows {
  Float4 r0, r1, r2, r3;

  explicit BoxRows(const LMat43& m) : r0(row(m, 0)), r1(row(m, 1)), r2(row(m, 2)), r3(row(m, 3)) {}
  // Lane c is p . (column c of m) + m[3][c], summed in that order, as one coordinate at a time
  // would be.
  Float4 of(const LVec3& p) const { return p.x * r0 + p.y * r1 + p.z * r2 + r3; }
};

bool DecalBatch::appendTriangle(CollTriangle& t, const BoxRows& box, uint32_t colour) {
  t.drawStamp = drawStamp_;
  const Float4 a = box.of(t.f0), b = box.of(t.f1), c = box.of(t.f2);
  // Outside when on one axis all three corners lie beyond the same face of the box.
  const auto beyond =
      ((a > 0.5f) & (b > 0.5f) & (c > 0.5f)) | ((a < -0.5f) & (b < -0.5f) & (c < -0.5f));
  if (beyond[0] | beyond[1] | beyond[2]) return false;
  if (count_ > kCapacity - 3) flushBatch();
  const LVec3* v[3] = {&t.f0, &t.f1, &t.f2};
  const Float4* p[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    L3D_RENDERER_VERTEX& out = vertices_[count_++];
    out.x = v[k]->x + offset_[0];
    out.y = v[k]->y + offset_[1];
    out.z = v[k]->z + offset_[2];
    out.colour = colour;
    out.u = (*p[k])[0] + 0.5f;
    out.v = (*p[k])[2] + 0.5f;
  }
  return true;
}

void DecalBatch::pushNeighbours(const CollTriangle& t) {
  const auto begin = static_cast<uint32_t>(pending_.size());
  const uint32_t stamp = drawStamp_;
  auto add = [this, stamp](CollTriangle* n) {
    if (n->drawStamp != stamp) pending_.push_back(n);
  };
  if (t.link0 != nullptr) add(t.link0);
  if (t.link1 != nullptr) add(t.link1);
  if (t.link2 != nullptr) add(t.link2);
  for (CollTriangle* const* corners : {t.corner0, t.corner1, t.corner2}) {
    for (uint32_t i = 0; i < kCornerCapacity && corners[i] != nullptr; ++i) add(corners[i]);
  }
  stack_.push_back({begin, begin, static_cast<uint32_t>(pending_.size())});
}

void DecalBatch::draw(CollTriangle* start, const DecalHandle* handle, float factor,
                      const LMat43& projection) {
  if (handle != current_) {
    flushBatch();
    current_ = handle;
  }
  // A factor above 1 would carry into the colour bits: it is held at 1 (and a negative one at
  // 0) before it becomes the vertex alpha.
  const float clamped = factor > 1.0f ? 1.0f : (factor > 0.0f ? factor : 0.0f);
  const uint32_t colour = (static_cast<uint32_t>(clamped * 255.0f) << 24) | 0xFFFFFFu;
  // Depth first, each triangle's neighbours in the order links 0..2, then corner lists 0..2,
  // as a recursive walk would visit them, but on a stack of our own. A stamp is only ever set
  // during the walk, so a neighbour stamped when its frame opens would be passed over anyway;
  // the others are looked at again when their turn comes.
  const BoxRows box(projection);
  stack_.clear();
  pending_.clear();
  if (appendTriangle(*start, box, colour)) pushNeighbours(*start);
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    CollTriangle* next = nullptr;
    while (f.next < f.end) {
      CollTriangle* n = pending_[f.next++];
      if (n->drawStamp != drawStamp_) {
        next = n;
        break;
      }
    }
    if (next == nullptr) {
      pending_.resize(f.begin);
      stack_.pop_back();
      continue;
    }
    if (appendTriangle(*next, box, colour)) pushNeighbours(*next);
  }
  if (++drawStamp_ == 0) drawStamp_ = 1;
}

}  // namespace vell
