#include "platform/window/window_system.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

namespace veltrane::window {

void prepare_window_system(const std::string&) {
  // The Windows driver alone: SDL's offscreen driver would run the program
  // unseen. SDL_VIDEODRIVER, when set, still wins.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "windows");
}

bool kit_starts_moves() { return true; }

namespace {

// The non-client area Windows moves or resizes the window from, or 0.
WPARAM hit_area(HitRegion region) {
  switch (region) {
    case HitRegion::ResizeTopLeft:
      return HTTOPLEFT;
    case HitRegion::ResizeTop:
      return HTTOP;
    case HitRegion::ResizeTopRight:
      return HTTOPRIGHT;
    case HitRegion::ResizeRight:
      return HTRIGHT;
    case HitRegion::ResizeBottomRight:
      return HTBOTTOMRIGHT;
    case HitRegion::ResizeBottom:
      return HTBOTTOM;
    case HitRegion::ResizeBottomLeft:
      return HTBOTTOMLEFT;
    case HitRegion::ResizeLeft:
      return HTLEFT;
    case HitRegion::Drag:
      return HTCAPTION;
    case HitRegion::Normal:
      break;
  }
  return 0;
}

}  // namespace

void start_system_move_resize(SDL_Window* window, HitRegion region) {
  const WPARAM area = hit_area(region);
  if (area == 0) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) {
    return;
  }
  HWND hwnd = info.info.win.window;
  POINT cursor{};
  GetCursorPos(&cursor);
  // Windows runs its own move or resize loop from a press on the non-client
  // area: nothing of ours may hold the pointer.
  SDL_CaptureMouse(SDL_FALSE);
  ReleaseCapture();
  SendMessageW(hwnd, WM_NCLBUTTONDOWN, area, MAKELPARAM(cursor.x, cursor.y));
}

}  // namespace veltrane::window
