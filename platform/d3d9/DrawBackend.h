#pragma once

// Another drawer of a device's frames than the software pipeline (a GPU back end: platform/d3d9gl).
// The device keeps its states, resources and checks as they are, and hands the back end what
// draws pixels: draws (after the pipeline checked them and answered as it would), clears and
// the wait before anything reads or writes pixels in memory. The back end keeps its own copies
// of surfaces and textures; a surface's bytes in memory are brought up to date from it by
// `download` and its copy made anew after the bytes changed (their version grew).

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Surface.h"

#include <string>

namespace d3d9 {

struct DrawSource;
class BufferResource;

class DrawBackend {
 public:
  virtual ~DrawBackend() = default;
  // "gl (<renderer>)": what the log names as the drawer.
  virtual std::string name() const = 0;
  // A draw the pipeline has checked and accepted (`count` is above 0).
  virtual HRESULT draw(const DeviceState& state, IDirect3DSurface9& target,
                       IDirect3DSurface9* depth, D3DPRIMITIVETYPE type, uint32_t count,
                       const DrawSource& source) = 0;
  // Clears a rectangle of the target (D3DCLEAR_TARGET) and of the depth buffer (ZBUFFER); the
  // rectangle is already inside the viewport and the target.
  virtual void clear(IDirect3DSurface9& target, IDirect3DSurface9* depth, uint32_t left,
                     uint32_t top, uint32_t right, uint32_t bottom, DWORD flags, D3DCOLOR colour,
                     float z) = 0;
  // Writes what the back end drew into `surface` (null: into every surface) into its bytes in
  // memory (and depth values), so that the device, a lock or a copy reads the picture.
  virtual void download(const IDirect3DSurface9* surface) = 0;
  // The last Unlock of a buffer whose bytes from `offset` to `end` were written through its locks
  // (`flags`: theirs together, D3DLOCK_DISCARD when one of them discarded the buffer).
  virtual void bufferWritten(const BufferResource& buffer, uint32_t offset, uint32_t end,
                             DWORD flags) {
    (void)buffer, (void)offset, (void)end, (void)flags;
  }
  // The resource at this address is going away: its copies are dropped.
  virtual void forget(const void* resource) = 0;
  // Shows the back buffer in the window of that handle when the back end draws into that
  // window itself, waiting first for `interval` vertical blanks (0: none); false when it does
  // not, and the device reads the frame back and presents it as a software frame.
  virtual bool present(IDirect3DSurface9& backBuffer, void* window, int interval) {
    (void)backBuffer;
    (void)window;
    (void)interval;
    return false;
  }
  // Whether it draws on the processor (a software OpenGL such as llvmpipe).
  virtual bool processorDrawn() const { return false; }
};

}  // namespace d3d9
