/*
 * Makes the device's vertex and index buffers and its vertex and pixel shaders, and keeps each one
 * in a registry list of the device. Every maker goes through appendRecord, which gives the caller
 * the owning handle, lets the list only borrow the record, and stores the list node in the record
 * so that _RemoveVBuffer and its kin can erase it directly. Shader bytes come either from an
 * opened scrambled file, where a refusal by Direct3D is fatal, or in plain form from the
 * registered pack, where a refusal yields an empty handle. _ReleaseList empties a registry when
 * the device is released.
 */
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/lfm/lfmPack.h"
#include "foundation/lfm/lfmScrambled.h"
#include "render/device/L3DDevice.h"
#include "render/device/l3dPack.h"

#include <algorithm>
#include <type_traits>
#include <vector>

using namespace d3d9;

namespace {

// Fills owner and node before returning, so the record can find its registry when it is removed;
// the caller fills the Direct3D fields afterwards.
template <class Record>
dbtl::rcptr<Record> appendRecord(dbtl::DList<Record>& list, L3DDevice* owner) {
  dbtl::rcptr<Record> record;
  record.Create(1);
  record->owner = owner;
  // The list borrows the record: its handles own it.
  record->node = list.PushBack(dbtl::rcptr<Record>::Borrow(record.Get()));
  return record;
}

size_t fileSize(dbtl::DFile& file) {
  const int64_t size = file.GetSize();
  // A negative size or one above 0x7FFFFFFF is fatal, so any returned value fits in 31 bits.
  if (size < 0 || size > 0x7FFFFFFF) {
    lerrFatal(lerrText(u"ファイル \"%s\" のサイズを取得できませんでした。").c_str(),
              file.GetPath());
  }
  return size_t(size);
}

// The shader archive's entries are stored scrambled by their offset in the entry.
std::vector<DWORD> readScrambledShader(dbtl::DFile& file, size_t& bytes) {
  // Rewinds first, so a file that has already been read from is still taken from its start.
  if (!file.Seek(0, dbtl::DSEEK_BEGIN)) {
    lerrFatal(lerrText(u"ファイル \"%s\" の位置を設定できませんでした。").c_str(), file.GetPath());
  }
  bytes = fileSize(file);
  // Whole tokens, so that a file whose length is not a multiple of 4 is still read whole.
  std::vector<DWORD> tokens((bytes + 3) / 4);
  lfmReadScrambled(tokens.data(), bytes, file);
  return tokens;
}

std::vector<DWORD> readPlainShader(int32_t pack, const char* path, size_t& bytes) {
  dbtl::DFile file;
  lfmOpenPackData(pack, file, path);
  bytes = fileSize(file);
  // Same rounding as the scrambled path: 10 bytes give (10 + 3) / 4 = 3 tokens, and the last token
  // stays zero past byte 10.
  std::vector<DWORD> tokens((bytes + 3) / 4);
  // A short read is fatal rather than leaving a zero-padded stream.
  if (file.Read(tokens.data(), bytes) != int64_t(bytes)) {
    lerrFatal(lerrText(u"ファイル \"%s\" を読み込めませんでした。").c_str(), file.GetPath());
  }
  return tokens;
}

HRESULT createD3DShader(IDirect3DDevice9* device, const std::vector<DWORD>& tokens, size_t bytes,
                        IDirect3DVertexShader9** shader) {
  return device->CreateVertexShader(tokens.data(), bytes, shader);
}

HRESULT createD3DShader(IDirect3DDevice9* device, const std::vector<DWORD>& tokens, size_t bytes,
                        IDirect3DPixelShader9** shader) {
  return device->CreatePixelShader(tokens.data(), bytes, shader);
}

// The shader of the token bytes, listed on the device; empty when Direct3D refuses it.
template <class Record>
dbtl::rcptr<Record> createShader(L3DDevice* owner, dbtl::DList<Record>& list,
                                 const std::vector<DWORD>& tokens, size_t bytes) {
  // decltype picks IDirect3DVertexShader9* or IDirect3DPixelShader9* from the record, and overload
  // resolution then picks the matching createD3DShader.
  decltype(Record::shader) shader = nullptr;
  if (owner->GetDevice() == nullptr ||
      FAILED(createD3DShader(owner->GetDevice(), tokens, bytes, &shader))) {
    return {};
  }
  dbtl::rcptr<Record> record = appendRecord(list, owner);
  record->shader = shader;
  // For a 10-byte stream the copy keeps min(3, 10 / 4) = 2 tokens; from CreateVShaderTokens, bytes
  // is size * 4, so every token is kept.
  if constexpr (std::is_same_v<Record, L3DVShader>) {
    // Only whole tokens up to the stream's length: what the device was given.
    record->tokens.assign(tokens.begin(), tokens.begin() + std::min(tokens.size(), bytes / 4));
  }
  return record;
}

// Buffers of a device without hardware vertex shaders are processed in software.
DWORD bufferUsage(uint32_t flags) {
  // For flags 0x10 the usage is D3DUSAGE_WRITEONLY alone; with L3DDEV_FLAG_VSHADER clear it adds
  // D3DUSAGE_SOFTWAREPROCESSING.
  return D3DUSAGE_WRITEONLY | ((flags & L3DDEV_FLAG_VSHADER) ? 0 : D3DUSAGE_SOFTWAREPROCESSING);
}

}  // namespace

dbtl::rcptr<L3DVBuffer> L3DDevice::_CreateVBuffer(uint32_t length, uint32_t fvf) {
  const DWORD usage = bufferUsage(m_flags);
  IDirect3DVertexBuffer9* buffer = nullptr;
  // D3DPOOL_MANAGED keeps the buffer's contents across a device Reset, so buffers take no part in
  // the loss and reset path; a missing device or any creation failure is fatal.
  if (m_device == nullptr ||
      FAILED(m_device->CreateVertexBuffer(length, usage, fvf, D3DPOOL_MANAGED, &buffer, nullptr))) {
    lerrFatal("%s", lerrText(u"[L3DDevice::_CreateVBuffer] ビデオメモリが不足しています").c_str());
  }
  dbtl::rcptr<L3DVBuffer> record = appendRecord(m_vbuffers, this);
  record->buffer = buffer;
  record->length = length;
  record->fvf = fvf;
  return record;
}

dbtl::rcptr<L3DVBuffer> L3DDevice::CreateVBuffer(const void* data, uint32_t length, uint32_t fvf) {
  dbtl::rcptr<L3DVBuffer> record = _CreateVBuffer(length, fvf);
  // Priority 0 is set before the record's SetData copies the data, which gets the same byte length
  // as the buffer.
  record->buffer->SetPriority(0);
  record->SetData(data, length);
  return record;
}

dbtl::rcptr<L3DIBuffer> L3DDevice::_CreateIBuffer(uint32_t length) {
  const DWORD usage = bufferUsage(m_flags);
  IDirect3DIndexBuffer9* buffer = nullptr;
  // Indices are always 16-bit, the same size DrawIndexedPrimitiveUP uses; length is in bytes, so
  // 600 bytes hold 300 indices.
  if (m_device == nullptr ||
      FAILED(m_device->CreateIndexBuffer(length, usage, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer,
                                         nullptr))) {
    lerrFatal("%s", lerrText(u"[L3DDevice::_CreateIBuffer] ビデオメモリが不足しています").c_str());
  }
  dbtl::rcptr<L3DIBuffer> record = appendRecord(m_ibuffers, this);
  record->buffer = buffer;
  record->length = length;
  return record;
}

dbtl::rcptr<L3DIBuffer> L3DDevice::CreateIBuffer(const void* data, uint32_t length) {
  dbtl::rcptr<L3DIBuffer> record = _CreateIBuffer(length);
  record->buffer->SetPriority(0);
  record->SetData(data, length);
  return record;
}

dbtl::rcptr<L3DVShader> L3DDevice::CreateVShader(dbtl::DFile& file) {
  size_t bytes = 0;
  const std::vector<DWORD> tokens = readScrambledShader(file, bytes);
  dbtl::rcptr<L3DVShader> record = createShader(this, m_vshaders, tokens, bytes);
  if (!record) {
    lerrFatal(
        lerrText(u"[L3DDevice::CreateVShader] 頂点シェーダを作成できませんでした(%s)").c_str(),
        file.GetPath());
  }
  return record;
}

dbtl::rcptr<L3DVShader> L3DDevice::CreateVShaderTokens(const std::vector<DWORD>& tokens) {
  // The byte count is the vector's full size, and a refused stream returns an empty handle instead
  // of ending the program.
  return createShader(this, m_vshaders, tokens, tokens.size() * sizeof(DWORD));
}

dbtl::rcptr<L3DPShader> L3DDevice::CreatePShader(dbtl::DFile& file) {
  size_t bytes = 0;
  const std::vector<DWORD> tokens = readScrambledShader(file, bytes);
  dbtl::rcptr<L3DPShader> record = createShader(this, m_pshaders, tokens, bytes);
  if (!record) {
    lerrFatal(
        "%s",
        lerrText(u"[L3DDevice::CreatePShader] ピクセルシェーダを作成できませんでした").c_str());
  }
  return record;
}

// A shader of the pack that Direct3D refuses is no error: the caller gets an empty handle.
dbtl::rcptr<L3DVShader> L3DDevice::LoadVShader(const char* path) {
  size_t bytes = 0;
  // The pack number comes from the constructor's pack argument through l3dRegisteredPack; a
  // missing or short file is still fatal, and only Direct3D's refusal is soft.
  const std::vector<DWORD> tokens = readPlainShader(l3dRegisteredPack(m_packs), path, bytes);
  return createShader(this, m_vshaders, tokens, bytes);
}

dbtl::rcptr<L3DPShader> L3DDevice::LoadPShader(const char* path) {
  size_t bytes = 0;
  const std::vector<DWORD> tokens = readPlainShader(l3dRegisteredPack(m_packs), path, bytes);
  return createShader(this, m_pshaders, tokens, bytes);
}

void L3DDevice::_RemoveVBuffer(L3DVBuffer* buffer) {
  // Erases by the stored node in one step and clears it, so the record no longer points into the
  // registry.
  m_vbuffers.Erase(buffer->node);
  buffer->node.Reset();
}
void L3DDevice::_RemoveIBuffer(L3DIBuffer* buffer) {
  m_ibuffers.Erase(buffer->node);
  buffer->node.Reset();
}
void L3DDevice::_RemoveVShader(L3DVShader* shader) {
  m_vshaders.Erase(shader->node);
  shader->node.Reset();
}
void L3DDevice::_RemovePShader(L3DPShader* shader) {
  m_pshaders.Erase(shader->node);
  shader->node.Reset();
}

// Records still held elsewhere live on without a Direct3D object and without an owner.
template <class Record>
void L3DDevice::_ReleaseList(dbtl::DList<Record>& list) {
  while (list.GetCount() != 0) {
    // Always the first entry: each pass erases it, so the count falls by one until the list is
    // empty.
    Record* record = static_cast<Record*>(list.Begin()->elementObject);
    // The requires-expression picks the member at compile time: buffer records release buffer, and
    // shader records release shader.
    if constexpr (requires { record->buffer; }) {
      safeRelease(record->buffer);
    } else {
      safeRelease(record->shader);
    }
    list.Erase(record->node);
    record->node.Reset();
    // With owner cleared, a record that outlives this call keeps no pointer back to the device.
    record->owner = nullptr;
  }
  list.Release();
}

void L3DDevice::_ReleaseVBuffers() { _ReleaseList(m_vbuffers); }
void L3DDevice::_ReleaseIBuffers() { _ReleaseList(m_ibuffers); }
void L3DDevice::_ReleaseVShaders() { _ReleaseList(m_vshaders); }
void L3DDevice::_ReleasePShaders() { _ReleaseList(m_pshaders); }
