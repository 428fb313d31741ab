#pragma once

// The device stand-in: keeps real surfaces, resources and states, goes through the life the
// renderer expects (scenes, clears, render targets, loss and reset, presentation into a front
// buffer) and draws through the software pipeline. Besides the interface's calls it offers a
// few controls for tests: a scripted loss, the presentation counter, the front buffer and the
// call log.

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/CallLog.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Shaders.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/Texture.h"

#include <chrono>
#include <memory>
#include <type_traits>

namespace platform::window {
struct WindowPicture;
}

namespace d3d9 {

class DrawBackend;
class DrawQueue;
struct DrawSource;

class IDirect3DDevice9 : public IUnknown {
 public:
  static IDirect3DDevice9* create(IDirect3D9* owner, const AdapterProfile& adapter,
                                  const D3DDEVICE_CREATION_PARAMETERS& creation,
                                  const D3DPRESENT_PARAMETERS& params, uint32_t padding);

  // Life of the device.
  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* params);
  // In full screen with a presentation interval other than immediate, Present returns at the
  // start of the next vertical blank of the simulated beam (which GetRasterStatus reports), so
  // that the caller runs at the refresh rate; in a window it never waits.
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion);
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status);
  HRESULT GetDeviceCaps(D3DCAPS9* caps) const;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) const;
  HRESULT GetDirect3D(IDirect3D9** d3d);
  HRESULT EvictManagedResources();
  HRESULT SetSoftwareVertexProcessing(BOOL software);
  BOOL GetSoftwareVertexProcessing() const { return state_.softwareVertexProcessing; }

  // Resources.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared);
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, HANDLE* shared);
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* shared);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,
                                    IDirect3DSurface9** surface, HANDLE* shared);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared);
  HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader);
  // The same for a token stream that lies in a buffer of `bytes` bytes: nothing past the
  // buffer is read, and a stream that has no end token within it is refused. The interface
  // reads on to the end token wherever it lies; callers that hold a file's bytes use these.
  HRESULT CreateVertexShader(const DWORD* tokens, size_t bytes, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const DWORD* tokens, size_t bytes, IDirect3DPixelShader9** shader);

  // Surfaces and copies.
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest);
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);

  // The frame.
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z,
                DWORD stencil);
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT GetViewport(D3DVIEWPORT9* viewport) const;

  // States and bindings.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value) const;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) const;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
  HRESULT SetFVF(DWORD fvf);
  HRESULT GetFVF(DWORD* fvf) const;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE which, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE which, D3DMATRIX* matrix) const;

  // Drawing.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex,
                               UINT vertexCount, UINT startIndex, UINT primitiveCount);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                          UINT stride);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                 UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                 const void* vertices, UINT stride);

  // Controls for tests.
  // The device becomes lost: the next `lostTests` cooperative-level tests answer lost, the
  // following ones not-reset, until a reset succeeds.
  void simulateLoss(uint32_t lostTests);
  uint64_t presentCount() const { return presentCount_; }
  // What the last presentation showed, as A8R8G8B8 (empty before the first one).
  const PixelStore& frontBuffer() const;
  // How many presentations copied the back buffer's pixels to keep them as the presented frame;
  // the others found the back buffer unchanged since the last one.
  uint64_t presentCopyCount() const {
    const_cast<IDirect3DDevice9*>(this)->completePresentation();
    return presentCopies_;
  }
  // True while draws made are held back from the raster threads (the batch being filled, later
  // stages of the last draws) until a later call hands them over, as EndScene does.
  bool drawsHeldBack() const;
  CallLog& callLog() { return log_; }
  const DeviceState& state() const { return state_; }
  IDirect3DSurface9* currentRenderTarget() const { return renderTarget_; }
  IDirect3DSurface9* currentDepthStencil() const { return depthStencil_; }

  // Waits until every draw still running on the raster threads is done. Draws may run on after
  // their call returned; resources call this before their pixels or bytes are read or changed
  // (a surface's store(), a lock), as the device does before it copies, clears, presents,
  // changes its targets or resets.
  void finishDraws();
  // The same before this surface alone is read or changed (null: a buffer, which no back end
  // keeps apart from its bytes).
  void finishDrawsOn(const IDirect3DSurface9* surface);

  // Draws, clears and reads pixels through another back end from now on (a GPU one); null
  // goes back to the software pipeline, after bringing every surface's bytes up to date.
  void setDrawBackend(std::unique_ptr<DrawBackend> backend);
  DrawBackend* drawBackend() const { return backend_.get(); }
  // A resource of this device is going away (its destructor says so).
  void forgetResource(const void* resource);
  // The window the device presents to when Present names none: the device window, else the
  // focus window.
  HWND deviceWindow() const;
  // The vertical blanks a presentation waits for, from the presentation interval (0: none).
  int swapInterval() const;

 private:
  IDirect3DDevice9(IDirect3D9* owner, const AdapterProfile& adapter,
                   const D3DDEVICE_CREATION_PARAMETERS& creation, uint32_t padding);
  ~IDirect3DDevice9() override;

  bool makeSwapChain(const D3DPRESENT_PARAMETERS& params);
  void releaseSwapChain();
  void waitForVerticalBlank();
  // Carries out a presentation left waiting for its frame's draws: finishes them, then keeps the
  // frame and shows it in the window it was presented to (showFrame).
  void completePresentation();
  // Keeps the back buffer's pixels as the presented frame, unless unchanged since the last
  // presentation, and shows it in the window `target` when the window layer has one.
  void showFrame(HWND target);
  // Decodes the presented frame into the front buffer if it is stale.
  void makeFront() const;
  // The presented frame's top-left pixel as A8R8G8B8 (0 before the first presentation).
  uint32_t firstPresentedPixel() const;
  // Copies the back buffer's rows into the presented frame (`copy`) and writes the presented
  // frame into a window's picture (when given) in the same pass, shared among the raster threads.
  void writePresented(bool copy, const platform::window::WindowPicture* picture);
  void resetStates();
  void unbindAll();
  bool implicitSurfacesHeld() const;
  void fullViewport();
  HRESULT lostOrNot() const;
  HRESULT draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& source);
  // Runs band(context, first, last) over bands of rows 0 to rows - 1, shared among the raster
  // threads when the pixels are many enough to pay for waking them; each row belongs to one
  // band, so work that writes only its own rows gives the same result on any count.
  using RowBand = void (*)(void* context, uint32_t first, uint32_t last);
  void shareRows(uint32_t rows, uint64_t pixels, RowBand band, void* context);
  template <class Band>
  void shareRows(uint32_t rows, uint64_t pixels, Band&& band) {
    shareRows(
        rows, pixels,
        [](void* context, uint32_t first, uint32_t last) {
          (*static_cast<std::remove_reference_t<Band>*>(context))(first, last);
        },
        &band);
  }
  void log(const char* name, std::initializer_list<uint64_t> args) { log_.add(name, args); }

  IDirect3D9* owner_;
  AdapterProfile adapter_;
  D3DDEVICE_CREATION_PARAMETERS creation_;
  D3DPRESENT_PARAMETERS params_{};
  std::shared_ptr<DeviceLink> link_;
  DeviceState state_;
  CallLog log_;
  IDirect3DSurface9* backBuffer_ = nullptr;    // own reference
  IDirect3DSurface9* autoDepth_ = nullptr;     // own reference
  IDirect3DSurface9* renderTarget_ = nullptr;  // reference held by the binding
  IDirect3DSurface9* depthStencil_ = nullptr;  // reference held by the binding
  // The last presented frame in the back buffer's format, and its A8R8G8B8 copy (the front
  // buffer), decoded from it when something reads it: `frontStale_` until then.
  PixelStore presented_;
  mutable PixelStore front_;
  mutable bool frontStale_ = false;
  // The back buffer's version when its pixels were last kept as the presented frame (0: never).
  uint64_t presentedVersion_ = 0;
  uint64_t presentCount_ = 0;
  // A presentation counted and returned while the raster threads still drew its frame, and the
  // window it goes to.
  bool presentPending_ = false;
  HWND presentWindow_ = nullptr;
  uint64_t presentCopies_ = 0;
  bool inScene_ = false;
  enum class Loss { None, Lost, NotReset } loss_ = Loss::None;
  uint32_t lostTestsLeft_ = 0;
  // The simulated beam starts its first line at this count of the platform clock.
  uint64_t rasterEpoch_ = 0;
  std::unique_ptr<DrawQueue> draws_;
  std::unique_ptr<DrawBackend> backend_;
};

}  // namespace d3d9
