#include "platform/d3d9/Device.h"

#include "platform/d3d9/DrawBackend.h"
#include "platform/d3d9/Format.h"
#include "platform/d3d9/raster/DrawQueue.h"
#include "platform/d3d9/raster/StreamCopy.h"
#include "platform/kernel/Clock.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace d3d9 {

namespace {

// The simulated display's beam in counter ticks: it runs over the visible lines in one refresh
// period, spending the last few lines' time of each period in the vertical blank.
struct Beam {
  uint64_t period;      // ticks per refresh
  uint64_t visible;     // lines
  uint64_t total;       // lines, the blank's included
  uint64_t blankStart;  // first tick of the period that lies in the blank

  uint64_t lineAt(uint64_t phase) const { return phase * total / period; }
};

Beam beamOf(const D3DPRESENT_PARAMETERS& params, UINT desktopRefresh, uint64_t frequency) {
  const uint64_t refresh = params.Windowed || params.FullScreen_RefreshRateInHz == 0
                               ? desktopRefresh
                               : params.FullScreen_RefreshRateInHz;
  Beam b{};
  b.period = std::max<uint64_t>(1, frequency / (refresh ? refresh : 60));
  b.visible = params.BackBufferHeight;
  b.total = b.visible + b.visible / 20 + 1;
  // The first phase whose line is at least `visible`.
  b.blankStart = (b.visible * b.period + b.total - 1) / b.total;
  return b;
}

}  // namespace

IDirect3DDevice9* IDirect3DDevice9::create(IDirect3D9* owner, const AdapterProfile& adapter,
                                           const D3DDEVICE_CREATION_PARAMETERS& creation,
                                           const D3DPRESENT_PARAMETERS& params, uint32_t padding) {
  auto* device = new IDirect3DDevice9(owner, adapter, creation, padding);
  if (!device->makeSwapChain(params)) {
    device->Release();
    return nullptr;
  }
  device->resetStates();
  return device;
}

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* owner, const AdapterProfile& adapter,
                                   const D3DDEVICE_CREATION_PARAMETERS& creation, uint32_t padding)
    : owner_(owner),
      adapter_(adapter),
      creation_(creation),
      link_(std::make_shared<DeviceLink>()),
      rasterEpoch_(platform::clock().counter()),
      draws_(std::make_unique<DrawQueue>()) {
  owner_->AddRef();
  link_->device = this;
  link_->pitchPadding = padding;
  adapter_.caps.AdapterOrdinal = creation.AdapterOrdinal;
}

IDirect3DDevice9::~IDirect3DDevice9() {
  completePresentation();
  draws_->finish();
  unbindAll();
  safeRelease(renderTarget_);
  safeRelease(depthStencil_);
  releaseSwapChain();
  link_->device = nullptr;
  backend_.reset();
  owner_->Release();
}

bool IDirect3DDevice9::makeSwapChain(const D3DPRESENT_PARAMETERS& pp) {
  params_ = pp;
  if (params_.BackBufferCount == 0) params_.BackBufferCount = 1;
  auto colour = PixelStore::make(pp.BackBufferFormat, pp.BackBufferWidth, pp.BackBufferHeight,
                                 link_->pitchPadding);
  auto front = PixelStore::make(D3DFMT_A8R8G8B8, pp.BackBufferWidth, pp.BackBufferHeight, 0);
  if (!colour || !front) return false;
  // The implicit surfaces do not count as default-pool resources: the device owns them, and a
  // reset checks their reference counts instead.
  backBuffer_ = IDirect3DSurface9::create(
      link_, SurfaceRole::RenderTarget, std::move(*colour), D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
      (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, pp.MultiSampleType,
      pp.MultiSampleQuality, nullptr, false);
  auto presented = PixelStore::make(pp.BackBufferFormat, pp.BackBufferWidth, pp.BackBufferHeight,
                                    link_->pitchPadding);
  if (!presented) return false;
  front_ = std::move(*front);
  front_.version = 0;
  frontStale_ = false;
  presented_ = std::move(*presented);
  presentedVersion_ = 0;
  if (pp.EnableAutoDepthStencil) {
    auto depth =
        PixelStore::make(pp.AutoDepthStencilFormat, pp.BackBufferWidth, pp.BackBufferHeight, 0);
    if (!depth) return false;
    autoDepth_ = IDirect3DSurface9::create(
        link_, SurfaceRole::DepthStencil, std::move(*depth), D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
        false, pp.MultiSampleType, pp.MultiSampleQuality, nullptr, false);
  }
  renderTarget_ = backBuffer_;
  renderTarget_->AddRef();
  depthStencil_ = autoDepth_;
  if (depthStencil_) depthStencil_->AddRef();
  return true;
}

void IDirect3DDevice9::releaseSwapChain() {
  safeRelease(backBuffer_);
  safeRelease(autoDepth_);
}

void IDirect3DDevice9::resetStates() {
  resetStateValues(state_, autoDepth_ != nullptr);
  state_.softwareVertexProcessing =
      (creation_.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  fullViewport();
}

void IDirect3DDevice9::fullViewport() {
  const PixelStore& s = renderTarget_->store();
  state_.viewport = {0, 0, s.width, s.height, 0.0f, 1.0f};
}

// Drops every binding the device holds and returns to the implicit surfaces.
void IDirect3DDevice9::unbindAll() {
  for (auto*& t : state_.textures) safeRelease(t);
  safeRelease(state_.stream);
  safeRelease(state_.indices);
  safeRelease(state_.vertexShader);
  safeRelease(state_.pixelShader);
  if (backBuffer_ && renderTarget_ != backBuffer_) {
    safeRelease(renderTarget_);
    renderTarget_ = backBuffer_;
    renderTarget_->AddRef();
  }
  if (depthStencil_ != autoDepth_) {
    safeRelease(depthStencil_);
    depthStencil_ = autoDepth_;
    if (depthStencil_) depthStencil_->AddRef();
  }
}

bool IDirect3DDevice9::implicitSurfacesHeld() const {
  const uint32_t backRefs = 1 + (renderTarget_ == backBuffer_ ? 1 : 0);
  if (backBuffer_ && backBuffer_->refCount() > backRefs) return true;
  const uint32_t depthRefs = 1 + (depthStencil_ == autoDepth_ ? 1 : 0);
  return autoDepth_ && autoDepth_->refCount() > depthRefs;
}

HRESULT IDirect3DDevice9::lostOrNot() const {
  return loss_ == Loss::None ? D3D_OK : D3DERR_DEVICELOST;
}

void IDirect3DDevice9::simulateLoss(uint32_t lostTests) {
  loss_ = lostTests ? Loss::Lost : Loss::NotReset;
  lostTestsLeft_ = lostTests;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  if (loss_ == Loss::Lost) {
    if (lostTestsLeft_ > 0) {
      --lostTestsLeft_;
      return D3DERR_DEVICELOST;
    }
    loss_ = Loss::NotReset;
  }
  return loss_ == Loss::NotReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  log("Reset", {});
  if (!params) return D3DERR_INVALIDCALL;
  if (loss_ == Loss::Lost) return D3DERR_DEVICELOST;
  // Draws still running hold what they use, default-pool resources among them.
  finishDraws();
  unbindAll();
  D3DPRESENT_PARAMETERS pp = *params;
  // Everything of the default pool must be gone: only the caller can release it, so a reset
  // that would leave such objects without storage is refused and leaves the device not reset.
  if (link_->liveDefaultPool > 0 || implicitSurfacesHeld() ||
      FAILED(owner_->validatePresentation(creation_.AdapterOrdinal, pp))) {
    loss_ = Loss::NotReset;
    return D3DERR_INVALIDCALL;
  }
  safeRelease(renderTarget_);
  safeRelease(depthStencil_);
  releaseSwapChain();
  if (!makeSwapChain(pp)) {
    loss_ = Loss::NotReset;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *params = pp;
  resetStates();
  inScene_ = false;
  loss_ = Loss::None;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, HWND window,
                                  const void* dirty) {
  log("Present", {});
  if (source || dest || dirty) return D3DERR_INVALIDCALL;
  if (loss_ != Loss::None) return D3DERR_DEVICELOST;
  // The frame appears in the window it is presented to: the one named here, else the device
  // window, else the focus window (a handle that names no window of the window layer is ignored).
  HWND target = window ? window : deviceWindow();
  // The presentation before this one, if it still waits for its frame.
  completePresentation();
  // A back end that draws into the window shows the frame there itself, without reading it back.
  if (backend_) {
    draws_->finish();
    if (backend_->present(*backBuffer_, target, swapInterval())) {
      ++presentCount_;
      return D3D_OK;
    }
    backend_->download(nullptr);
  }
  if (!params_.Windowed && params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE) {
    waitForVerticalBlank();
  }
  ++presentCount_;
  // While the raster threads still draw the frame, the caller goes on (a game updates its world
  // for the next frame) and the frame is kept and shown once something needs its pixels or
  // changes them, or reads the presented frame: the next draw, clear, lock, copy, reset, read of
  // the front buffer or the device's release (completePresentation).
  if (draws_->pending()) {
    draws_->flush();
    draws_->workers().rest();
    presentPending_ = true;
    presentWindow_ = target;
    return D3D_OK;
  }
  showFrame(target);
  return D3D_OK;
}

void IDirect3DDevice9::completePresentation() {
  if (!presentPending_) return;
  // Cleared first: what follows reads the back buffer, which would come here again.
  presentPending_ = false;
  draws_->finish();
  showFrame(presentWindow_);
}

void IDirect3DDevice9::showFrame(HWND target) {
  // The back buffer keeps its pixels after a presentation, whatever the swap effect: a game
  // that draws over part of the last frame relies on the rest staying. Its pixels are kept as
  // the presented frame unless it is unchanged since the last presentation; the copy and the
  // window's picture, when the window lends one, are written in one pass over the rows.
  const PixelStore& back = backBuffer_->store();
  // Another drawer writes the bytes back without a new version.
  const bool changed = presentedVersion_ != back.version || backend_;
  if (changed) {
    presented_.format = back.format;
    presented_.width = back.width;
    presented_.height = back.height;
    presented_.pitch = back.pitch;
    presented_.bytes.resize(back.bytes.size());
    presented_.version = back.version;
    presentedVersion_ = back.version;
    frontStale_ = true;
    ++presentCopies_;
  }
  class Frame final : public platform::window::PresentedFrame {
   public:
    Frame(IDirect3DDevice9& device, bool copy) : device_(device), copy_(copy) {}
    uint32_t width() const override { return device_.presented_.width; }
    uint32_t height() const override { return device_.presented_.height; }
    platform::window::FrameView view() override {
      const PixelStore& front = device_.frontBuffer();
      return {front.bytes.data(), front.width, front.height, front.pitch};
    }
    uint32_t firstPixel() override { return device_.firstPresentedPixel(); }
    void make(const platform::window::WindowPicture* picture) override {
      device_.writePresented(copy_, picture);
      copy_ = false;
    }
    // Called once the window is done: the copy, when no window asked for the frame.
    void finish() {
      if (copy_) device_.writePresented(true, nullptr);
    }

   private:
    IDirect3DDevice9& device_;
    bool copy_;
  };
  Frame frame(*this, changed);
  platform::window::presentToWindow(target, frame);
  frame.finish();
}

void IDirect3DDevice9::writePresented(bool copy, const platform::window::WindowPicture* picture) {
  if (!copy && !picture) return;
  const PixelStore& back = backBuffer_->store();
  const PixelStore& from = copy ? back : presented_;
  const PixelCodec codec = pixelCodec(from.format);
  const size_t rowBytes = *formatRowBytes(from.format, from.width);
  // Each row is copied, and for the picture decoded into a buffer of the thread's that stays in
  // its cache and written in the picture's layout: the frame is read once. The rows go from the
  // bottom up: the frame's last pass over the back buffer (a screen copy, the drawing) wrote
  // its bottom rows last, and a frame larger than the cache has only those still there.
  shareRows(from.height, uint64_t(from.width) * from.height, [&](uint32_t first, uint32_t last) {
    thread_local std::vector<uint32_t> row;
    if (picture && row.size() < from.width) row.resize(from.width);
    for (uint32_t y = last; y-- > first;) {
      // Past the caches: the copy is read only by a read of the front buffer, a screenshot or a
      // window given the frame again, and would push out the lines the next frame draws with.
      if (copy) streamCopy(presented_.row(y), back.row(y), rowBytes);
      if (picture) {
        codec.decode(from.row(y), from.width, row.data());
        picture->layout.convertRow(row.data(), from.width,
                                   picture->pixels + size_t(y) * picture->pitch);
      }
    }
    if (copy) streamFence();
  });
}

bool IDirect3DDevice9::drawsHeldBack() const { return draws_->holdsBack(); }

const PixelStore& IDirect3DDevice9::frontBuffer() const {
  const_cast<IDirect3DDevice9*>(this)->completePresentation();
  makeFront();
  return front_;
}

uint32_t IDirect3DDevice9::firstPresentedPixel() const {
  // One pixel decoded from the presented frame: the front buffer is decoded whole only when
  // something reads it.
  const PixelStore& from = presented_;
  if (from.width == 0 || from.height == 0) return 0;
  uint32_t pixel = 0;
  pixelCodec(from.format).decode(from.row(0), 1, &pixel);
  return pixel;
}

void IDirect3DDevice9::makeFront() const {
  if (!frontStale_) return;
  frontStale_ = false;
  const PixelStore& from = presented_;
  PixelStore& front = front_;
  const PixelCodec codec = pixelCodec(from.format);
  const_cast<IDirect3DDevice9*>(this)->shareRows(
      from.height, uint64_t(from.width) * from.height, [&](uint32_t first, uint32_t last) {
        for (uint32_t y = first; y < last; ++y) {
          codec.decode(from.row(y), from.width, reinterpret_cast<uint32_t*>(front.row(y)));
        }
      });
  ++front.version;
}

int IDirect3DDevice9::swapInterval() const {
  switch (params_.PresentationInterval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE:
      return 0;
    case 2:  // D3DPRESENT_INTERVAL_TWO
      return 2;
    case 4:  // D3DPRESENT_INTERVAL_THREE
      return 3;
    case 8:  // D3DPRESENT_INTERVAL_FOUR
      return 4;
    default:
      return 1;
  }
}

HWND IDirect3DDevice9::deviceWindow() const {
  return params_.hDeviceWindow ? params_.hDeviceWindow : creation_.hFocusWindow;
}

void IDirect3DDevice9::finishDraws() {
  completePresentation();
  draws_->finish();
  if (backend_) backend_->download(nullptr);
}

void IDirect3DDevice9::finishDrawsOn(const IDirect3DSurface9* surface) {
  // Only the back buffer's pixels make the presentation waiting for them.
  if (surface == backBuffer_) completePresentation();
  draws_->finish();
  if (backend_ && surface) backend_->download(surface);
}

void IDirect3DDevice9::setDrawBackend(std::unique_ptr<DrawBackend> backend) {
  finishDraws();
  backend_ = std::move(backend);
}

void IDirect3DDevice9::forgetResource(const void* resource) {
  if (backend_) backend_->forget(resource);
}

void IDirect3DDevice9::shareRows(uint32_t rows, uint64_t pixels, RowBand band, void* context) {
  // Below a quarter of a 640 x 480 frame, or on one thread, the caller does it all; above, in
  // bands of at least 16 rows, a few per thread so that a helper waking late delays little.
  constexpr uint64_t kSharedPixels = 76800;
  constexpr uint32_t kBandRows = 16;
  const uint32_t threads = pixels >= kSharedPixels ? draws_->workers().decide() : 1;
  const uint32_t bands = std::min(rows / kBandRows, threads * 4);
  if (threads <= 1 || bands <= 1) {
    band(context, 0, rows);
    return;
  }
  draws_->workers().run(threads, bands, [&](uint32_t item, uint32_t) {
    band(context, uint32_t(uint64_t(rows) * item / bands),
         uint32_t(uint64_t(rows) * (item + 1) / bands));
  });
}

HRESULT IDirect3DDevice9::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) {
  if (swapChain != 0 || !status || !(adapter_.caps.Caps & D3DCAPS_READ_SCANLINE)) {
    return D3DERR_INVALIDCALL;
  }
  // The beam runs from the first line to the last in one refresh period, then spends a few
  // lines' time in the vertical blank, following the platform clock.
  platform::Clock& clock = platform::clock();
  const Beam beam = beamOf(params_, adapter_.desktop.RefreshRate, clock.counterFrequency());
  const uint64_t line = beam.lineAt((clock.counter() - rasterEpoch_) % beam.period);
  status->InVBlank = line >= beam.visible;
  status->ScanLine = status->InVBlank ? 0 : UINT(line);
  return D3D_OK;
}

void IDirect3DDevice9::waitForVerticalBlank() {
  // A full-screen swap chain with a presentation interval shows the frame at the start of the
  // next vertical blank of the simulated beam; the call returns then.
  platform::Clock& clock = platform::clock();
  const uint64_t frequency = std::max<uint64_t>(1, clock.counterFrequency());
  const Beam beam = beamOf(params_, adapter_.desktop.RefreshRate, frequency);
  const uint64_t now = clock.counter();
  const uint64_t phase = (now - rasterEpoch_) % beam.period;
  const uint64_t due = now + (phase <= beam.blankStart ? beam.blankStart - phase
                                                       : beam.period - phase + beam.blankStart);
  for (uint64_t at = now; at < due; at = clock.counter()) {
    // Whole milliseconds, rounded up: the wake-up is on the blank or just after it.
    clock.sleep(uint32_t(((due - at) * 1000 + frequency - 1) / frequency));
  }
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = adapter_.caps;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) const {
  if (!params) return D3DERR_INVALIDCALL;
  *params = creation_;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = owner_;
  owner_->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EvictManagedResources() {
  // Managed resources keep their system-memory copy, which is all the stand-in has.
  log("EvictManagedResources", {});
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSoftwareVertexProcessing(BOOL software) {
  log("SetSoftwareVertexProcessing", {uint64_t(software)});
  const DWORD flags = creation_.BehaviorFlags;
  if (software ? !(flags & (D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING))
               : (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)) {
    return D3DERR_INVALIDCALL;
  }
  state_.softwareVertexProcessing = software != 0;
  return D3D_OK;
}

}  // namespace d3d9
