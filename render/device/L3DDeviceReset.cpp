/*
 * Brings the device back after a loss, after a switch between window and full screen, or after a
 * change of the window's client size or the desktop format, and presents frames. Reset decides
 * whether anything needs to be done; _ResetDevice lets go of surfaces and textures, resets
 * Direct3D with the chosen mode's parameters, and rebuilds the surfaces, the textures and the
 * cached states.
 */
#include "render/device/L3DDevice.h"
#include "render/device/L3DFormat.h"
#include "render/device/L3DWindow.h"
#include "render/device/l3dInit.h"

using namespace d3d9;

bool L3DDevice::Reset(bool window) {
  // With no device the call only marks the device lost.
  if (m_device == nullptr) {
    m_lost = true;
    return false;
  }
  m_lost = false;
  uint32_t clientWidth = 1, clientHeight = 1;
  D3DDISPLAYMODE desktop{};
  // In window mode the client size and desktop format are read first; a failed display-mode query
  // counts as a loss, being neither D3D_OK nor D3DERR_DEVICENOTRESET.
  const HRESULT level = [&] {
    if (window) {
      l3dGetClientSize(m_host, m_window, clientWidth, clientHeight);
      if (FAILED(l3dGetDirect3D()->GetAdapterDisplayMode(m_caps.AdapterOrdinal, &desktop))) {
        return D3DERR_NOTAVAILABLE;
      }
    }
    return m_device->TestCooperativeLevel();
  }();
  const bool unchanged = window ? m_windowed && clientWidth == m_windowParams.BackBufferWidth &&
                                      clientHeight == m_windowParams.BackBufferHeight &&
                                      desktop.Format == m_windowDisplayFormat
                                : !m_windowed;
  // A window grown from 800 x 600 to 1024 x 768 fails the size test, so it resets even though the
  // level is D3D_OK.
  if (level == D3D_OK && unchanged) return true;
  if (level != D3D_OK && level != D3DERR_DEVICENOTRESET) {
    m_lost = true;
    return false;
  }
  if (!_ResetDevice(window, clientWidth, clientHeight, desktop.Format)) {
    m_lost = true;
    return false;
  }
  return true;
}

bool L3DDevice::_ResetDevice(bool window, uint32_t clientWidth, uint32_t clientHeight,
                             D3DFORMAT desktop) {
  // Direct3D refuses Reset while default-pool resources live, so surfaces and render textures are
  // let go first.
  _UnbindAll();
  _ReleaseSurfaces();
  _LostTextures();
  bool reset = false;
  // Window mode needs L3DDEV_FLAG_WINDOW; otherwise the request falls through to full screen when
  // that mode was prepared.
  if (window && (m_flags & L3DDEV_FLAG_WINDOW)) {
    D3DPRESENT_PARAMETERS params = m_windowParams;
    params.BackBufferWidth = clientWidth;
    params.BackBufferHeight = clientHeight;
    if (l3dFindWindowBackFormat(m_adapter, desktop, params.BackBufferFormat) &&
        SUCCEEDED(m_device->Reset(&params))) {
      m_windowDisplayFormat = desktop;
      m_windowed = true;
      m_windowParams = params;
      reset = true;
    }
  } else if (m_flags & L3DDEV_FLAG_FULLSCREEN) {
    D3DPRESENT_PARAMETERS params = m_fullParams;
    if (SUCCEEDED(m_device->Reset(&params))) {
      m_windowed = false;
      reset = true;
    }
  }
  m_flags &= ~L3DDEV_FLAG_VSYNC_ACTIVE;
  // Vsync is active only in full screen, and this is worked out even when the reset failed.
  if (!m_windowed && (m_flags & L3DDEV_FLAG_VSYNC)) m_flags |= L3DDEV_FLAG_VSYNC_ACTIVE;
  if (!reset) return false;
  _UnbindAll();
  if (!_ResetSurfaces()) return false;
  _ResetTextures();
  _RestoreState();
  return true;
}

bool L3DDevice::Present() {
  if (m_device == nullptr || m_lost) return false;
  return SUCCEEDED(m_device->Present(nullptr, nullptr, nullptr, nullptr));
}
