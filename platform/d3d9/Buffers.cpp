/*
 * Locking for vertex and index buffers: Lock hands out a pointer into the byte array and, for each
 * lock that may write, bumps the version and widens the written range. The Unlock that closes the
 * last open lock tells the device's draw back end which bytes changed, then empties the range. The
 * create functions allocate zero-filled bytes and return null, with the object released, when the
 * length is refused.
 */
#include "platform/d3d9/Buffers.h"

#include "platform/d3d9/CheckedSize.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DrawBackend.h"

#include <algorithm>

namespace d3d9 {

bool BufferResource::allocate(BufferResource* buffer, UINT length) {
  // A length of 0 or above kMaxResourceBytes releases the new object, so create returns null
  // without keeping it.
  if (length == 0 || length > kMaxResourceBytes) {
    buffer->Release();
    return false;
  }
  buffer->bytes_.assign(length, 0);
  return true;
}

HRESULT BufferResource::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  // Size 0 locks from the offset to the end.
  const uint64_t end = size == 0 ? bytes_.size() : uint64_t(offset) + size;
  // An offset equal to the length is refused even with size 0, so every lock covers at least one
  // byte.
  if (offset >= bytes_.size() || end > bytes_.size()) return D3DERR_INVALIDCALL;
  // A draw still running may read these bytes.
  if (link_ && link_->device) link_->device->finishDrawsOn(nullptr);
  *data = bytes_.data() + offset;
  ++locks_;
  // Read-only locks leave the version and the written range alone.
  if (!(flags & D3DLOCK_READONLY)) {
    ++version_;
    writtenFrom_ = std::min(writtenFrom_, offset);
    // The end is at most the buffer length, itself a UINT, so the narrowing keeps its value.
    writtenTo_ = std::max(writtenTo_, uint32_t(end));
    writtenFlags_ |= flags;
  }
  return D3D_OK;
}

HRESULT BufferResource::Unlock() {
  if (locks_ == 0) return D3DERR_INVALIDCALL;
  // Nested locks report once, at the last Unlock; with nothing written the range is still
  // UINT32_MAX to 0 and nothing is reported.
  if (--locks_ == 0 && writtenFrom_ < writtenTo_) {
    if (link_ && link_->device) {
      if (DrawBackend* backend = link_->device->drawBackend()) {
        backend->bufferWritten(*this, writtenFrom_, writtenTo_, writtenFlags_);
      }
    }
    // Back to the empty range, so the next lock's minimum and maximum start fresh.
    writtenFrom_ = UINT32_MAX;
    writtenTo_ = 0;
    writtenFlags_ = 0;
  }
  return D3D_OK;
}

IDirect3DVertexBuffer9* IDirect3DVertexBuffer9::create(std::shared_ptr<DeviceLink> link,
                                                       UINT length, DWORD usage, DWORD fvf,
                                                       D3DPOOL pool) {
  auto* b = new IDirect3DVertexBuffer9(std::move(link), usage, fvf, pool);
  // allocate has already released b when it fails, so only the null result is left to return.
  return allocate(b, length) ? b : nullptr;
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage(), pool(), UINT(bytes().size()), fvf_};
  return D3D_OK;
}

IDirect3DIndexBuffer9* IDirect3DIndexBuffer9::create(std::shared_ptr<DeviceLink> link, UINT length,
                                                     DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  auto* b = new IDirect3DIndexBuffer9(std::move(link), usage, format, pool);
  return allocate(b, length) ? b : nullptr;
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_INDEXBUFFER, usage(), pool(), UINT(bytes().size())};
  return D3D_OK;
}

}  // namespace d3d9
