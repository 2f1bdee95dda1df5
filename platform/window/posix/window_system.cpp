#include "platform/window/window_system.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <string_view>

namespace veltrane::window {

void prepare_window_system(const std::string& app_id) {
  // The class and app id come from the environment SDL reads at start-up;
  // a value the user set wins.
  setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 0);
  // Only drivers that show a window: without a display SDL would otherwise
  // fall back to its offscreen driver and the program would run unseen.
  // SDL_VIDEODRIVER, when set, still wins.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
#if defined(__GLIBC__)
  // The software renderer allocates and frees buffers of a few hundred
  // kilobytes each frame; above the allocator's mapping threshold each came
  // fresh from the system and was faulted in page by page, about a fifth
  // of the frame's time. Kept in the heap, they are reused.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

bool kit_starts_moves() {
  // Under X11 the window manager is asked (the EWMH move-resize request);
  // Wayland keeps the hit-test regions.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "x11";
}

namespace {

// The EWMH direction of a region (_NET_WM_MOVERESIZE_*), or -1.
long ewmh_direction(HitRegion region) {
  switch (region) {
    case HitRegion::ResizeTopLeft:
      return 0;
    case HitRegion::ResizeTop:
      return 1;
    case HitRegion::ResizeTopRight:
      return 2;
    case HitRegion::ResizeRight:
      return 3;
    case HitRegion::ResizeBottomRight:
      return 4;
    case HitRegion::ResizeBottom:
      return 5;
    case HitRegion::ResizeBottomLeft:
      return 6;
    case HitRegion::ResizeLeft:
      return 7;
    case HitRegion::Drag:
      return 8;
    case HitRegion::Normal:
      break;
  }
  return -1;
}

}  // namespace

void start_system_move_resize(SDL_Window* window, HitRegion region) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const long direction = ewmh_direction(region);
  if (direction < 0) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  Display* display = info.info.x11.display;
  int x = 0;
  int y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  // The window manager takes the pointer over: nothing of ours may hold it.
  SDL_CaptureMouse(SDL_FALSE);
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = info.info.x11.window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = x;
  event.xclient.data.l[1] = y;
  event.xclient.data.l[2] = direction;
  event.xclient.data.l[3] = 1;  // the primary button
  event.xclient.data.l[4] = 1;  // asked by a normal application
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
#else
  (void)window;
  (void)region;
#endif
}

}  // namespace veltrane::window
