// The painter: shapes recorded per layer with a clip rect and an opacity,
// tessellated later into meshes. Tests and the CPU renderer read the shapes
// and meshes; the GL path hands the same tessellation to the toolkit's draw
// lists. Colours are premultiplied `Color32` throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/id.hpp"

namespace veltrane::ui {

struct Galley;
class Fonts;

// Paint order of layers: background below every area, then the areas (each
// its own middle layer, in their stacking order), foreground, tooltips.
enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip };

struct LayerId {
  Order order = Order::Middle;
  Id id;
  static LayerId background() { return {Order::Background, Id::make("background")}; }
  static LayerId foreground() { return {Order::Foreground, Id::make("foreground")}; }
  friend bool operator==(const LayerId&, const LayerId&) = default;
};

// Where a stroke of a closed shape goes relative to its outline.
enum class StrokeKind : std::uint8_t { Inside, Outside, Middle };

struct Stroke {
  float width = 0.0f;
  Color32 color;
  bool is_empty() const { return !(width > 0.0f) || color.a == 0; }
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct CornerRadius {
  float nw = 0.0f;
  float ne = 0.0f;
  float sw = 0.0f;
  float se = 0.0f;
  static CornerRadius same(float r) { return {r, r, r, r}; }
  friend bool operator==(const CornerRadius&, const CornerRadius&) = default;
};

// Texture 0 is the font atlas, whose white texel plain geometry samples.
using TextureId = std::uint64_t;

struct Vertex {
  Vec2 pos;
  Vec2 uv;
  Color32 color;
};

struct Mesh {
  std::vector<std::uint32_t> indices;
  std::vector<Vertex> vertices;
  TextureId texture = 0;
  // Every index names a vertex and the indices form whole triangles.
  bool is_valid() const;
  void add_colored_rect(Rect rect, Color32 color, Vec2 white_uv);
};

struct RectShape {
  Rect rect;
  CornerRadius radius;
  Color32 fill;
  Stroke stroke;
  StrokeKind stroke_kind = StrokeKind::Inside;
  // The area the shape covers, stroke included.
  Rect visual_bounds() const;
};

struct CircleShape {
  Vec2 center;
  float radius = 0.0f;
  Color32 fill;
  Stroke stroke;
};

struct SegmentShape {
  Vec2 a;
  Vec2 b;
  Stroke stroke;
};

// A closed path is filled only when convex.
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;
  Stroke stroke;
};

struct MeshShape {
  std::shared_ptr<const Mesh> mesh;
};

struct TextShape {
  Vec2 pos;
  std::shared_ptr<const Galley> galley;
  float opacity = 1.0f;
  // Every glyph in this colour instead of the galley's own.
  std::optional<Color32> override_color;
};

using Shape = std::variant<RectShape, CircleShape, SegmentShape, PathShape, MeshShape, TextShape>;

struct ClippedShape {
  Rect clip;
  Shape shape;
};

// A box shadow: the rect moved by `offset`, grown by `spread` and feathered
// over `blur`; drawn as geometry so every renderer draws it alike.
struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
  Rect visual_bounds(Rect rect) const;
  Mesh as_mesh(Rect rect, CornerRadius radius, Vec2 white_uv) const;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// The shapes of one frame, per layer, in the order layers were first used.
class Graphics {
 public:
  std::vector<ClippedShape>& list(LayerId layer);
  const std::vector<ClippedShape>* find(LayerId layer) const;
  // Moves an area's layer above every other of its order.
  void raise_to_top(LayerId layer);
  // Every layer's shapes in paint order.
  std::vector<std::pair<LayerId, const std::vector<ClippedShape>*>> in_order() const;
  void clear();
  // The font atlas's white texel, which untextured meshes sample.
  Vec2 white_uv() const { return white_uv_; }
  void set_white_uv(Vec2 uv) { white_uv_ = uv; }
  // The context's faces and scale, so painters can lay text out.
  const Fonts* fonts() const { return fonts_; }
  float pixels_per_point() const { return pixels_per_point_; }
  void set_fonts(const Fonts* fonts, float pixels_per_point) {
    fonts_ = fonts;
    pixels_per_point_ = pixels_per_point;
  }

 private:
  std::vector<std::pair<LayerId, std::vector<ClippedShape>>> layers_;
  Vec2 white_uv_;
  const Fonts* fonts_ = nullptr;
  float pixels_per_point_ = 1.0f;
};

class Painter {
 public:
  Painter(Graphics& graphics, LayerId layer, Rect clip);

  LayerId layer() const { return layer_; }
  Rect clip_rect() const { return clip_; }
  float opacity() const { return opacity_; }
  // The texel that untextured meshes built by callers sample.
  Vec2 white_uv() const { return graphics_->white_uv(); }
  // Null where the graphics belong to no context (tests may set them).
  const Fonts* fonts() const { return graphics_->fonts(); }
  float pixels_per_point() const { return graphics_->pixels_per_point(); }
  void set_opacity(float opacity);
  void set_clip_rect(Rect clip) { clip_ = clip; }
  // A painter of the same layer clipped to the common part.
  Painter with_clip_rect(Rect clip) const;
  Painter with_layer(LayerId layer) const;

  // Records a shape with this painter's clip and opacity; shapes with NaN or
  // negative geometry are dropped.
  void add(Shape shape);

  void rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke,
            StrokeKind kind = StrokeKind::Inside);
  void rect_filled(Rect rect, CornerRadius radius, Color32 fill);
  void rect_stroke(Rect rect, CornerRadius radius, Stroke stroke,
                   StrokeKind kind = StrokeKind::Inside);
  void circle(Vec2 center, float radius, Color32 fill, Stroke stroke);
  void line_segment(Vec2 a, Vec2 b, Stroke stroke);
  void line(std::vector<Vec2> points, Stroke stroke);
  void closed_path(std::vector<Vec2> points, Stroke stroke);
  void convex_polygon(std::vector<Vec2> points, Color32 fill, Stroke stroke);
  // Dashes along an open path, starting with a dash.
  void dashed_line(const std::vector<Vec2>& points, Stroke stroke, float dash_length,
                   float gap_length);
  void mesh(Mesh mesh);
  void galley(Vec2 pos, std::shared_ptr<const Galley> galley);
  // The galley with every glyph in `color`, so one layout serves any colour.
  void galley_with_color(Vec2 pos, std::shared_ptr<const Galley> galley, Color32 color);
  void shadow(Rect rect, CornerRadius radius, const Shadow& shadow);

 private:
  Graphics* graphics_;
  LayerId layer_;
  Rect clip_;
  float opacity_ = 1.0f;
};

// The dashes of a pattern along `points`, each an open path (a dash may
// turn a corner).
std::vector<std::vector<Vec2>> dash_paths(const std::vector<Vec2>& points, float dash_length,
                                          float gap_length);

struct ClippedPrimitive {
  Rect clip;
  Mesh mesh;
  // Drawn by the window's renderer itself; no mesh.
  bool paint_callback = false;
};

// Texture changes the renderer applies before drawing: a whole image to
// set (the font atlas, after a rebuild), ids to free after drawing.
struct TextureDelta {
  TextureId id = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // premultiplied
};
struct TexturesDelta {
  std::vector<TextureDelta> set;
  std::vector<TextureId> free;
};

struct TessellationOptions {
  Vec2 white_uv{0.0f, 0.0f};
  bool anti_alias = true;
  float pixels_per_point = 1.0f;
  // Where galleys read their glyphs' atlas places (else as laid out).
  const Fonts* fonts = nullptr;
};

// Meshes in paint order, split where the clip rect or texture changes.
std::vector<ClippedPrimitive> tessellate(const std::vector<ClippedShape>& shapes,
                                         const TessellationOptions& options);
std::vector<ClippedPrimitive> tessellate(const Graphics& graphics,
                                         const TessellationOptions& options);
// The same into `out`, reusing the meshes it holds (a renderer keeps one
// between frames).
void tessellate(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                std::vector<ClippedPrimitive>& out);
void tessellate(const Graphics& graphics, const TessellationOptions& options,
                std::vector<ClippedPrimitive>& out);

// Triangles of outlines (rects, circles, segments, paths) kept from one
// frame to the next: an outline drawn again exactly as before takes the
// triangles it had instead of being tessellated anew. What a frame did not
// draw is dropped when it ends.
class TessellationCache {
 public:
  TessellationCache();
  TessellationCache(const TessellationCache&) = delete;
  TessellationCache& operator=(const TessellationCache&) = delete;
  ~TessellationCache();

  // Drops every outline not drawn since the last call.
  void end_frame();
  // How many outlines it holds.
  std::size_t size() const;

  struct State;

 private:
  friend void tessellate(const std::vector<ClippedShape>& shapes,
                         const TessellationOptions& options, std::vector<ClippedPrimitive>& out,
                         TessellationCache& cache);
  std::unique_ptr<State> state_;
};

// As `tessellate` into `out`, taking unchanged outlines from `cache`: the
// same meshes, vertex for vertex.
void tessellate(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                std::vector<ClippedPrimitive>& out, TessellationCache& cache);

}  // namespace veltrane::ui
