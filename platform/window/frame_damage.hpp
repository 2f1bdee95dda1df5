// What changed on screen between two frames of the GUI toolkit's draw data,
// and the part of a frame that redraws just that. The window keeps its last
// frame in a texture of its own; a frame whose lists differ from the last
// one only in a few places (a monitor's trace, a meter, a moving dot) is
// drawn again only inside the rectangles those places cover, each pixel of
// them exactly as a full draw would draw it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace veltrane::window {

// A rectangle of framebuffer pixels in OpenGL's orientation (rows counted
// from the bottom), min inclusive and max exclusive.
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
};

struct Damage {
  // The whole frame is drawn again: the first frame, a new size, scale or
  // clear colour, a changed list count, a paint callback, or changes that
  // cover most of the frame.
  bool full = false;
  // Otherwise the disjoint rectangles to draw again (none: the frame shows
  // what the last one showed).
  std::vector<PixelRect> rects;
};

// The last frame's draw data, copied, and the difference of the next one.
// Draw data is the toolkit's ImDrawData, opaque here.
class FrameDamage {
 public:
  // At most this many rectangles: more are merged into their neighbours.
  static constexpr std::size_t kMaxRects = 8;

  FrameDamage();
  FrameDamage(const FrameDamage&) = delete;
  FrameDamage& operator=(const FrameDamage&) = delete;
  ~FrameDamage();

  // What differs between `draw_data` (drawn into a framebuffer of `width` x
  // `height` pixels after a clear with `clear`) and the frame kept last;
  // `draw_data` is then kept in its place.
  Damage next(const void* draw_data, int width, int height, const std::array<float, 3>& clear);
  // The next frame is drawn whole (the kept pixels were lost or changed).
  void forget();

  // The draw data that draws `damage`'s rectangles of `draw_data`: each
  // command's triangles that touch one, clipped to the rectangle. Valid
  // until the next call; `draw_data` must outlive it.
  const void* partial(const void* draw_data, const Damage& damage, int height);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace veltrane::window
