/*
 * Allocates zero-filled pixel storage with overflow-checked sizes. Each counted default-pool
 * resource adds one to the device link's liveDefaultPool when constructed and removes one when
 * destroyed; the destructor also tells the device to forget the resource.
 */
#include "platform/d3d9/Resource.h"

#include "platform/d3d9/CheckedSize.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/Format.h"

namespace d3d9 {

std::optional<PixelStore> PixelStore::make(D3DFORMAT format, uint32_t width, uint32_t height,
                                           uint32_t padding) {
  const auto rowBytes = formatRowBytes(format, width);
  if (!rowBytes || width == 0 || height == 0) return std::nullopt;
  const auto pitch = checkedAdd(*rowBytes, padding);
  // The pitch must fit in a signed 32-bit value, because a lock reports it as int32_t Pitch.
  if (!pitch || *pitch > 0x7FFFFFFF) return std::nullopt;
  // The row count comes from formatRowCount rather than height, so block formats count rows of
  // blocks.
  const auto total = checkedMul(*pitch, formatRowCount(format, height));
  if (!total || *total > kMaxResourceBytes) return std::nullopt;
  PixelStore s;
  s.format = format;
  s.width = width;
  s.height = height;
  s.pitch = uint32_t(*pitch);
  s.bytes.assign(*total, 0);
  return s;
}

IDirect3DResource9::IDirect3DResource9(std::shared_ptr<DeviceLink> link, D3DPOOL pool, DWORD usage,
                                       bool counted)
    : link_(std::move(link)),
      pool_(pool),
      usage_(usage),
      counted_(counted && pool == D3DPOOL_DEFAULT) {
  // Only default-pool resources created with counted true take part in the tally.
  if (counted_ && link_) ++link_->liveDefaultPool;
}

IDirect3DResource9::~IDirect3DResource9() {
  if (counted_ && link_) --link_->liveDefaultPool;
  if (link_ && link_->device) link_->device->forgetResource(this);
}

DWORD IDirect3DResource9::SetPriority(DWORD priority) {
  // Only managed-pool resources keep a priority; other pools ignore the call and return 0.
  if (pool_ != D3DPOOL_MANAGED) return 0;
  const DWORD old = priority_;
  priority_ = priority;
  return old;
}

}  // namespace d3d9
