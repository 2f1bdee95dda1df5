/*
 * Runs the SDL window with its OpenGL context and connects both to the GUI toolkit. Events flow
 * from SDL's queue through `wait_events` into Impl, which sorts out close and quit requests and
 * queues the translated input until `take_events` hands it over. Drawing goes through `render`,
 * which updates the kept texture, copies it to the back buffer and swaps; `read_pixels` reads that
 * texture, or draws the last frame again when there is none of the right size. The kept texture
 * and the damage record describe the same frame and have to change together.
 */
#include "platform/window/window.hpp"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/window/frame_damage.hpp"
#include "platform/window/sdl_translate.hpp"
#include "platform/window/window_system.hpp"

namespace veltrane::window {

// The frame as last drawn, kept in a texture of the window's own: the next
// frame draws again only what changed and copies the whole to the window's
// buffer (whose contents after a swap are undefined).
struct KeptFrame {
  // Filled by `load`; one missing entry point makes the whole mechanism unavailable.
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;
  GLuint framebuffer = 0;
  GLuint texture = 0;
  // The texture's size in pixels, set once the framebuffer is known to be complete and zero after
  // `release`.
  int width = 0;
  int height = 0;
  // No framebuffer objects, or one could not be made: frames are drawn
  // whole, straight into the window's buffer.
  bool unavailable = false;
  // The record of the draw data whose pixels the texture holds. If the texture is lost or drawn
  // from something else, this must be told to forget, or later partial draws would build on wrong
  // pixels.
  FrameDamage damage;

  // Needs a current OpenGL context, since entry points are looked up for it.
  void load() {
    const auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(get("glGenFramebuffers"));
    delete_framebuffers =
        reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(get("glDeleteFramebuffers"));
    bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(get("glBindFramebuffer"));
    framebuffer_texture =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(get("glFramebufferTexture2D"));
    check_framebuffer =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(get("glCheckFramebufferStatus"));
    blit_framebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(get("glBlitFramebuffer"));
    unavailable = gen_framebuffers == nullptr || delete_framebuffers == nullptr ||
                  bind_framebuffer == nullptr || framebuffer_texture == nullptr ||
                  check_framebuffer == nullptr || blit_framebuffer == nullptr;
  }

  // Needs the context that made the objects to be current. Zero names are skipped, so a call
  // before the first frame, or a second one, deletes nothing and never reaches an entry point that
  // was not loaded.
  void release() {
    if (framebuffer != 0) delete_framebuffers(1, &framebuffer);
    if (texture != 0) glDeleteTextures(1, &texture);
    framebuffer = 0;
    texture = 0;
    width = 0;
    height = 0;
    damage.forget();
  }

  // The kept frame's framebuffer at `w` x `h` pixels, made anew at a new
  // size; false when there is none.
  bool ready(int w, int h) {
    if (unavailable) return false;
    // The usual case: the size is unchanged and the last frame's pixels are reused.
    if (framebuffer != 0 && w == width && h == height) return true;
    // The new texture starts with undefined pixels; forgetting the last frame here makes the first
    // draw into it a whole one.
    release();
    // The texture binding found here is put back once the storage is made, so the caller's state
    // is unchanged.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The texture has level 0 alone, while OpenGL's default minifying filter expects mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    gen_framebuffers(1, &framebuffer);
    bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    framebuffer_texture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = check_framebuffer(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    bind_framebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      // `release` leaves `unavailable` alone; setting it afterwards stops later frames from trying
      // again, and they go straight to the window's buffer.
      release();
      unavailable = true;
      return false;
    }
    width = w;
    height = h;
    return true;
  }
};

struct Window::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  // The event type reserved for `wake`, written once in `create`.
  Uint32 wake_event = 0;
  bool gui_attached = false;
  bool close_requested = false;
  // A close of the window since the last close request was taken: the quit
  // event that follows it is the window's, not the system's.
  bool window_closed = false;
  bool system_quit = false;
  std::vector<input::InputEvent> events;
  // Guards `hit_regions`, which `set_hit_regions` replaces and SDL's hit-test callback reads.
  std::mutex hit_mutex;
  std::vector<HitRect> hit_regions;
  // Indexed by the value of `Cursor`; an entry is null where the system cursor could not be made.
  std::array<SDL_Cursor*, 10> cursors{};
  Cursor cursor = Cursor::Arrow;
  // What the last render drew, for `read_pixels` (valid until the next frame).
  const void* last_draw_data = nullptr;
  std::array<float, 3> last_clear{};
  KeptFrame kept;

  // Sorts one event: quit and close become flags, the rest goes to the translation and is queued
  // if it is input. Closing the window gives a close and then a quit, so `window_closed` is
  // already set and `system_quit` stays false; a quit on its own sets `system_quit`, which is not
  // cleared again.
  void take(const SDL_Event& event) {
    // The system's request to end (a signal) comes as a quit alone; closing
    // the last window brings a quit after its close.
    if (event.type == SDL_QUIT) {
      if (!window_closed) system_quit = true;
      close_requested = true;
      return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
      window_closed = true;
      close_requested = true;
      return;
    }
    if (auto translated = translate_sdl_event(event, modifiers_from_sdl(SDL_GetModState()))) {
      events.push_back(std::move(*translated));
    }
  }
};

namespace {

// SDL's callback for a press on the window, in window coordinates; `data` is the Impl given to
// SDL_SetWindowHitTest.
SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* area, void* data) {
  auto* impl = static_cast<Window::Impl*>(data);
  std::lock_guard lock(impl->hit_mutex);
  HitRegion region = HitRegion::Normal;
  auto x = static_cast<float>(area->x);
  auto y = static_cast<float>(area->y);
  for (const HitRect& rect : impl->hit_regions) {
    // The loop does not stop at a match, so the last matching rectangle wins: a resize edge listed
    // after a drag area takes the points they share. The maximum edges are excluded, so of two
    // rectangles meeting at x = 100 the right one gets x = 100.
    if (x >= rect.min.x && x < rect.max.x && y >= rect.min.y && y < rect.max.y) {
      region = rect.region;
    }
  }
  switch (region) {
    case HitRegion::Normal:
      return SDL_HITTEST_NORMAL;
    case HitRegion::Drag:
      return SDL_HITTEST_DRAGGABLE;
    case HitRegion::ResizeTopLeft:
      return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitRegion::ResizeTop:
      return SDL_HITTEST_RESIZE_TOP;
    case HitRegion::ResizeTopRight:
      return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitRegion::ResizeRight:
      return SDL_HITTEST_RESIZE_RIGHT;
    case HitRegion::ResizeBottomRight:
      return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitRegion::ResizeBottom:
      return SDL_HITTEST_RESIZE_BOTTOM;
    case HitRegion::ResizeBottomLeft:
      return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitRegion::ResizeLeft:
      return SDL_HITTEST_RESIZE_LEFT;
  }
  // Reached only by a value that is none of the enumerators.
  return SDL_HITTEST_NORMAL;
}

std::string sdl_failure(const char* step) { return std::string(step) + ": " + SDL_GetError(); }

// Halves round away from zero: 800.5 points become 801.
int rounded(float points) { return static_cast<int>(std::lround(points)); }

}  // namespace

// Builds the window in the order SDL needs: hints, video system, context attributes, window,
// context, then what depends on the context. Each failure undoes the steps before it and returns a
// text. A missing icon surface or cursor is not a failure; the window opens without it.
tl::expected<std::unique_ptr<Window>, std::string> Window::create(const WindowOptions& options) {
  if (options.icon) {
    // SDL reads width * height pixels from the buffer: a short one is refused.
    const RgbaImage& icon = *options.icon;
    // Checked before SDL is started, so a refusal here has nothing to undo. The product is
    // computed in size_t; a 64 x 64 icon needs exactly 16384 bytes.
    if (icon.width == 0 || icon.height == 0 || icon.width > kMaxIconSide ||
        icon.height > kMaxIconSide ||
        icon.pixels.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return tl::unexpected(std::string("icon: the pixels do not match the icon's size"));
    }
  }
  // This and the hints below come before SDL_Init, which reads the video driver choice when it
  // starts.
  prepare_window_system(options.app_id);
  SDL_SetHint(SDL_HINT_APP_NAME, options.app_id.c_str());
  // The click that gives the window focus is also delivered as a button event, instead of being
  // swallowed.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return tl::unexpected(sdl_failure("cannot start the video system"));
  }
  // SDL applies these attributes when the window and context are created, so they have to be set
  // before both. Version 3.3 core matches the shader version given to the toolkit's renderer in
  // `attach_gui`.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  // With high DPI allowed, the drawable may have more pixels than the window has points, which is
  // why the drawing code asks for the drawable size.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  auto impl = std::make_unique<Impl>();
  impl->window =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       rounded(options.inner_size.x), rounded(options.inner_size.y), flags);
  if (impl->window == nullptr) {
    // The error text is taken before the clean-up, whose SDL calls could replace it.
    std::string failure = sdl_failure("cannot create the window");
    SDL_Quit();
    return tl::unexpected(failure);
  }
  SDL_SetWindowMinimumSize(impl->window, rounded(options.min_size.x), rounded(options.min_size.y));
  impl->gl = SDL_GL_CreateContext(impl->window);
  if (impl->gl == nullptr) {
    std::string failure = sdl_failure("cannot create an OpenGL 3.3 core context");
    SDL_DestroyWindow(impl->window);
    SDL_Quit();
    return tl::unexpected(failure);
  }
  SDL_GL_MakeCurrent(impl->window, impl->gl);
  // Swaps wait for the display's refresh where the driver allows it.
  SDL_GL_SetSwapInterval(1);
  // Has to follow SDL_GL_MakeCurrent, as the lookups need the current context.
  impl->kept.load();
  if (options.icon) {
    const RgbaImage& icon = *options.icon;
    // The surface borrows the icon's pixels instead of copying them, so `options.icon` must live
    // until it is freed; freeing it leaves the pixels alone. The pitch is bytes per row, 256 for a
    // 64-pixel icon.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.pixels.data()), static_cast<int>(icon.width),
        static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4),
        SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
      SDL_SetWindowIcon(impl->window, surface);
      SDL_FreeSurface(surface);
    }
  }
  impl->wake_event = SDL_RegisterEvents(1);
  // The raw pointer stays valid after the move into Window: the unique_ptr changes hands, the Impl
  // stays at its address.
  SDL_SetWindowHitTest(impl->window, hit_test, impl.get());
  // The order has to follow the enumerators of `Cursor`, because `set_cursor` uses the enumerator
  // as the index.
  static constexpr std::array<SDL_SystemCursor, 10> kSystemCursors{
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_CROSSHAIR};
  for (std::size_t i = 0; i < kSystemCursors.size(); ++i) {
    impl->cursors[i] = SDL_CreateSystemCursor(kSystemCursors[i]);
  }
  // SDL sends text and composition events only while text input is on.
  SDL_StartTextInput();
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Tears down in reverse dependency order: the GUI backends and the kept frame delete OpenGL
// objects and need the context, the context goes before its window, and SDL ends last. The
// backends are detached only while a toolkit context exists, since their shutdown uses it.
Window::~Window() {
  if (ImGui::GetCurrentContext() != nullptr) detach_gui();
  impl_->kept.release();
  for (SDL_Cursor* cursor : impl_->cursors) {
    if (cursor != nullptr) SDL_FreeCursor(cursor);
  }
  SDL_GL_DeleteContext(impl_->gl);
  SDL_DestroyWindow(impl_->window);
  SDL_Quit();
}

// Without a timeout this blocks until an event comes; a positive one limits the wait; zero or less
// only polls. The result is true if any event was taken, a wake included, even when none became
// input.
bool Window::wait_events(std::optional<double> timeout_seconds) {
  SDL_Event event;
  bool got = false;
  if (!timeout_seconds) {
    got = SDL_WaitEvent(&event) != 0;
  } else if (*timeout_seconds > 0.0) {
    // Rounded up so that a short wait does not become zero and make the caller spin: 0.0004 s
    // gives 1 ms. Long waits are capped at the largest int before the cast, which would otherwise
    // overflow.
    double ms = std::ceil(*timeout_seconds * 1000.0);
    got = SDL_WaitEventTimeout(&event, ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms)) != 0;
  }
  if (got) impl_->take(event);
  // Drains the queue, so a burst of events is handled in one pass and a close is taken together
  // with the quit queued behind it.
  while (SDL_PollEvent(&event) != 0) {
    got = true;
    impl_->take(event);
  }
  return got;
}

std::vector<input::InputEvent> Window::take_events() {
  std::vector<input::InputEvent> events = std::move(impl_->events);
  // A moved-from vector has unspecified contents; clearing it guarantees an empty queue for the
  // next events.
  impl_->events.clear();
  return events;
}

input::Modifiers Window::modifiers() const { return modifiers_from_sdl(SDL_GetModState()); }

bool Window::take_close_request() {
  bool requested = impl_->close_requested;
  impl_->close_requested = false;
  // From here on, a quit without a new close counts as the system's.
  impl_->window_closed = false;
  return requested;
}

bool Window::system_quit_requested() const { return impl_->system_quit; }

void Window::wake() {
  // SDL_PushEvent may be called from any thread.
  SDL_Event event;
  SDL_zero(event);
  // The translation knows no such type and yields no input, so the event's whole effect is to end
  // the wait in `wait_events`.
  event.type = impl_->wake_event;
  SDL_PushEvent(&event);
}

WindowInfo Window::info() const {
  WindowInfo info;
  Uint32 flags = SDL_GetWindowFlags(impl_->window);
  info.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  info.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(impl_->window, &width, &height);
  int pixel_width = 0;
  int pixel_height = 0;
  SDL_GL_GetDrawableSize(impl_->window, &pixel_width, &pixel_height);
  info.inner_size = {static_cast<float>(width), static_cast<float>(height)};
  // A drawable 1600 pixels wide in a window 800 points wide gives 2. A width of zero gives 1 and
  // avoids the division.
  info.pixels_per_point =
      width > 0 ? static_cast<float>(pixel_width) / static_cast<float>(width) : 1.0f;
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(impl_->window, &x, &y);
  info.position = {static_cast<float>(x), static_cast<float>(y)};
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(impl_->window);
  // The default rate in `info` stays when the display is unknown or SDL reports a rate of 0,
  // meaning unspecified.
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    info.refresh_rate = static_cast<float>(mode.refresh_rate);
  }
  return info;
}

void Window::minimize() { SDL_MinimizeWindow(impl_->window); }
void Window::maximize() { SDL_MaximizeWindow(impl_->window); }
void Window::restore() { SDL_RestoreWindow(impl_->window); }
void Window::focus() { SDL_RaiseWindow(impl_->window); }

void Window::begin_move_resize(HitRegion region) {
  start_system_move_resize(impl_->window, region);
}

void Window::set_hit_regions(std::vector<HitRect> regions) {
  // Where the kit starts moves and resizes itself (`begin_move_resize`),
  // the presses keep reaching it; a region would take them away.
  if (kit_starts_moves()) regions.clear();
  std::lock_guard lock(impl_->hit_mutex);
  impl_->hit_regions = std::move(regions);
}

void Window::set_cursor(Cursor cursor) {
  if (cursor == impl_->cursor) return;
  // Recorded even when the system cursor is missing: the pointer then keeps its shape, and
  // repeated requests return early.
  impl_->cursor = cursor;
  SDL_Cursor* system = impl_->cursors[static_cast<std::size_t>(cursor)];
  if (system != nullptr) SDL_SetCursor(system);
}

void Window::set_clipboard_text(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::string Window::clipboard_text() const {
  // SDL hands over a buffer that the caller frees, so the text is copied first; null becomes an
  // empty string.
  char* text = SDL_GetClipboardText();
  std::string out = text != nullptr ? text : "";
  SDL_free(text);
  return out;
}

// Needs a current toolkit context as well as the window's OpenGL context. The flag makes a
// repeated call do nothing and tells `detach_gui` whether there is anything to shut down.
void Window::attach_gui() {
  if (impl_->gui_attached) return;
  ImGui_ImplSDL2_InitForOpenGL(impl_->window, impl_->gl);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  // The project sets the cursor itself from the frame's output.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  impl_->gui_attached = true;
}

void Window::detach_gui() {
  if (!impl_->gui_attached) return;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  impl_->gui_attached = false;
}

void Window::gui_new_frame() {
  ImGui_ImplOpenGL3_NewFrame();
  // A rebuilt font atlas has no texture yet: upload it again.
  if (ImGui::GetIO().Fonts->TexID == ImTextureID{}) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    // The kept frame's text shows the old atlas.
    impl_->kept.damage.forget();
  }
  ImGui_ImplSDL2_NewFrame();
}

// Draws a whole frame into whichever framebuffer is bound, without binding one or swapping; its
// callers rely on the window's own framebuffer being bound. Null draw data leaves just the clear
// colour.
static void draw_frame(SDL_Window* window, const void* draw_data,
                       const std::array<float, 3>& clear) {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(clear[0], clear[1], clear[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (draw_data != nullptr) {
    ImGui_ImplOpenGL3_RenderDrawData(
        const_cast<ImDrawData*>(static_cast<const ImDrawData*>(draw_data)));
  }
}

// The back buffer's contents after a swap are undefined: the frame is drawn
// there again, unshown, and read.
static void read_back_buffer(SDL_Window* window, const void* draw_data,
                             const std::array<float, 3>& clear, int width, int height,
                             std::vector<std::uint8_t>& bottom_up) {
  draw_frame(window, draw_data, clear);
  // Waits until the drawing is complete before the pixels are fetched.
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
}

// Brings the kept texture up to date, then copies all of it to the back buffer and swaps.
// `draw_data` is remembered as a pointer, not copied, and has to stay alive for `read_pixels`.
void Window::render(const void* draw_data, float red, float green, float blue) {
  impl_->last_draw_data = draw_data;
  impl_->last_clear = {red, green, blue};
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(impl_->window, &width, &height);
  KeptFrame& kept = impl_->kept;
  // With an empty drawable `ready` is not called, so the kept texture and its record stay paired
  // and can be used again if the old size returns.
  if (width <= 0 || height <= 0 || !kept.ready(width, height)) {
    draw_frame(impl_->window, draw_data, impl_->last_clear);
    SDL_GL_SwapWindow(impl_->window);
    return;
  }
  const auto* data = static_cast<const ImDrawData*>(draw_data);
  Damage damage;
  if (data != nullptr && data->Valid) {
    // `next` already records this frame as the kept one, so the texture must be updated to match
    // it before this call ends.
    damage = kept.damage.next(data, width, height, impl_->last_clear);
  } else {
    damage.full = true;
    // The texture is about to hold a bare clear, which matches no recorded draw data.
    kept.damage.forget();
  }
  kept.bind_framebuffer(GL_FRAMEBUFFER, kept.framebuffer);
  glViewport(0, 0, width, height);
  glClearColor(red, green, blue, 1.0f);
  if (damage.full) {
    // glClear obeys the scissor test; one left enabled would leave old pixels outside its box.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    if (data != nullptr && data->Valid) {
      ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(data));
    }
  } else if (!damage.rects.empty()) {
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& r : damage.rects) {
      // glScissor takes a size, not a second corner: x from 10 to 50 and y from 20 to 60 become
      // (10, 20, 40, 40). The rectangles already count rows from the bottom, so nothing is
      // flipped. The clear is needed because blended triangles would otherwise mix with the old
      // frame's pixels.
      glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    // `data` is not null here, since null sets `damage.full`. The result is valid until the next
    // `partial` call and is drawn at once.
    const void* partial = kept.damage.partial(data, damage, height);
    ImGui_ImplOpenGL3_RenderDrawData(static_cast<ImDrawData*>(const_cast<void*>(partial)));
  }
  // The scissor test would clip the copy below as well. With no damage nothing was drawn, but the
  // copy is still made.
  glDisable(GL_SCISSOR_TEST);
  kept.bind_framebuffer(GL_READ_FRAMEBUFFER, kept.framebuffer);
  kept.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
  kept.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Both `draw_frame` and the next frame's fallback expect the window's own framebuffer to be
  // bound.
  kept.bind_framebuffer(GL_FRAMEBUFFER, 0);
  SDL_GL_SwapWindow(impl_->window);
}

// Returns the last rendered frame as RGBA with the top row first, or an empty image when the
// drawable has no pixels.
RgbaImage Window::read_pixels() {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(impl_->window, &width, &height);
  RgbaImage image;
  if (width <= 0 || height <= 0) return image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  KeptFrame& kept = impl_->kept;
  // After a resize the sizes differ until the next `render`; the last draw data is then drawn
  // again at the new size.
  if (!kept.unavailable && kept.framebuffer != 0 && kept.width == width && kept.height == height) {
    // The kept frame is what the window shows.
    kept.bind_framebuffer(GL_FRAMEBUFFER, kept.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    kept.bind_framebuffer(GL_FRAMEBUFFER, 0);
  } else {
    read_back_buffer(impl_->window, impl_->last_draw_data, impl_->last_clear, width, height,
                     bottom_up);
  }
  image.pixels.resize(bottom_up.size());
  // OpenGL delivers the bottom row first, so the rows are reversed: with a height of 3, output row
  // 0 comes from row 2 of `bottom_up`.
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottom_up.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                image.pixels.data() + static_cast<std::size_t>(y) * row);
  }
  return image;
}

}  // namespace veltrane::window
