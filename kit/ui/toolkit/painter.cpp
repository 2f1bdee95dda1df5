/*
 * Turns painter calls into shapes and shapes into clipped triangle meshes. A Painter checks each
 * shape, applies its opacity and stores it with its clip in the Graphics list of its layer;
 * tessellation later walks such lists and writes meshes. Rects, circles, segments and paths go
 * through an ImGui draw list that is reset for each one, while meshes and text are appended
 * directly. Neighbouring shapes with equal clip and texture share one mesh, so paint order is
 * kept. With a TessellationCache, unchanged outlines are copied from earlier frames, and end_frame
 * drops those not drawn since its last call.
 */
#include "kit/ui/toolkit/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "kit/ui/toolkit/text.hpp"

namespace veltrane::ui {
namespace {

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite_rect(const Rect& r) { return finite(r.min) && finite(r.max) && r.is_valid(); }
// NaN fails here as well as infinity and negatives, so a bad size stops at the painter and does
// not spread into the vertices.
bool size_ok(float v) { return std::isfinite(v) && v >= 0.0f; }
bool radius_ok(const CornerRadius& r) {
  return size_ok(r.nw) && size_ok(r.ne) && size_ok(r.sw) && size_ok(r.se);
}
bool stroke_ok(const Stroke& s) { return std::isfinite(s.width) && s.width >= 0.0f; }

Rect expand(Rect r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}
Rect translate(Rect r, Vec2 by) {
  return {{r.min.x + by.x, r.min.y + by.y}, {r.max.x + by.x, r.max.y + by.y}};
}
// Shifts each radius with an edge that moved by `by`, never below zero: a radius of 8 on an edge
// moved in by 3 becomes 5, and a radius of 2 becomes 0.
CornerRadius grow(CornerRadius r, float by) {
  auto g = [by](float v) { return std::max(0.0f, v + by); };
  return {g(r.nw), g(r.ne), g(r.sw), g(r.se)};
}
// Radii never exceed half the rect's shorter side.
CornerRadius clamp_radius(CornerRadius r, Rect rect) {
  // For a 20 by 100 rect the limit is 10, so a radius of 16 becomes 10 and the two arcs of a short
  // side meet without crossing. A rect with a negative side gives limit 0.
  const float limit = std::max(0.0f, std::min(rect.width(), rect.height()) / 2.0f);
  return {std::min(r.nw, limit), std::min(r.ne, limit), std::min(r.sw, limit),
          std::min(r.se, limit)};
}

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// Full opacity returns the colour untouched, which leaves its stored channels exactly as the
// caller gave them.
Color32 faded(Color32 c, float opacity) { return opacity >= 1.0f ? c : c.linear_multiply(opacity); }

}  // namespace

// ---- meshes -----------------------------------------------------------------

bool Mesh::is_valid() const {
  // Indices are read as whole triangles, and each must name an existing vertex. Painter::add drops
  // a mesh that fails this, so append can copy the indices without checking them again.
  if (indices.size() % 3 != 0) return false;
  for (std::uint32_t i : indices) {
    if (i >= vertices.size()) return false;
  }
  return true;
}

// Adds four corners clockwise from the top left and two triangles, 0-1-2 and 0-2-3. The indices
// start at the current vertex count, so repeated calls build up one mesh: the second rect of an
// empty mesh uses vertices 4 to 7.
void Mesh::add_colored_rect(Rect rect, Color32 color, Vec2 white_uv) {
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({rect.min, white_uv, color});
  vertices.push_back({{rect.max.x, rect.min.y}, white_uv, color});
  vertices.push_back({rect.max, white_uv, color});
  vertices.push_back({{rect.min.x, rect.max.y}, white_uv, color});
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
}

// The area the rect covers with its stroke. A stroke of width 4 adds nothing when inside, 4 on
// each side when outside and 2 when centred on the edge.
Rect RectShape::visual_bounds() const {
  if (stroke.is_empty()) return rect;
  switch (stroke_kind) {
    case StrokeKind::Inside:
      return rect;
    case StrokeKind::Outside:
      return expand(rect, stroke.width);
    case StrokeKind::Middle:
      return expand(rect, stroke.width / 2.0f);
  }
  return rect;
}

// Half of the blur lies outside the spread edge. With spread 4, blur 12 and offset (0, 3), a rect
// from (10, 10) to (110, 60) grows by 10 and moves down, giving (0, 3) to (120, 73). The outer
// outline of as_mesh is that same rect.
Rect Shadow::visual_bounds(Rect rect) const {
  return translate(expand(rect, spread + blur / 2.0f), offset);
}

// Builds the shadow as a solid inner fan and a ring that fades to transparent. Each outline has 4
// corners of 8 points, so the mesh has 64 vertices; the fan gives 30 triangles and, with blur, the
// ring gives 64 more.
Mesh Shadow::as_mesh(Rect rect, CornerRadius radius, Vec2 white_uv) const {
  Mesh mesh;
  const Rect base = translate(expand(rect, spread), offset);
  const float half = blur / 2.0f;
  // Inner solid outline and outer transparent one with matching vertex counts:
  // the same corner radii shifted by the feather, each corner's arc with a
  // fixed number of points.
  const float inner_shrink = std::min(half, std::min(base.width(), base.height()) / 2.0f);
  // The shrink stops at half the shorter side, so a blur larger than the rect collapses the inner
  // outline to a line or a point and does not turn it inside out.
  const Rect inner = expand(base, -inner_shrink);
  const Rect outer = expand(base, half);
  constexpr int kArcPoints = 8;
  auto outline = [&](Rect r, CornerRadius cr) {
    std::vector<Vec2> pts;
    // The inner rect may have become smaller than its shifted radii allow, so each outline clamps
    // them against its own rect.
    cr = clamp_radius(cr, r);
    constexpr float pi = std::numbers::pi_v<float>;
    auto arc = [&](Vec2 c, float rad, float from) {
      for (int i = 0; i < kArcPoints; ++i) {
        // Dividing by one less than the point count puts the last point exactly a quarter turn
        // after the first. A zero radius yields eight equal points, which keeps both outlines the
        // same length.
        const float a = from + 0.5f * pi * static_cast<float>(i) / (kArcPoints - 1);
        pts.push_back({c.x + std::cos(a) * rad, c.y + std::sin(a) * rad});
      }
    };
    // With y pointing down, the angles from pi to 1.5 pi run from the left side to the top. The
    // corners follow clockwise, so consecutive points form one closed outline.
    arc({r.min.x + cr.nw, r.min.y + cr.nw}, cr.nw, pi);
    arc({r.max.x - cr.ne, r.min.y + cr.ne}, cr.ne, 1.5f * pi);
    arc({r.max.x - cr.se, r.max.y - cr.se}, cr.se, 0.0f);
    arc({r.min.x + cr.sw, r.max.y - cr.sw}, cr.sw, 0.5f * pi);
    return pts;
  };
  const std::vector<Vec2> in = outline(inner, grow(radius, spread - inner_shrink));
  const std::vector<Vec2> out = outline(outer, grow(radius, spread + half));
  const auto n = static_cast<std::uint32_t>(in.size());
  // With no blur the feather ring is empty and the inner fan is the shadow.
  for (const Vec2& p : in) mesh.vertices.push_back({p, white_uv, color});
  for (const Vec2& p : out) mesh.vertices.push_back({p, white_uv, Color32::transparent()});
  // A fan from vertex 0 fills the inner outline; this works because a rounded rect is convex.
  for (std::uint32_t i = 1; i + 1 < n; ++i) {
    mesh.indices.insert(mesh.indices.end(), {0u, i, i + 1});
  }
  if (blur > 0.0f) {
    for (std::uint32_t i = 0; i < n; ++i) {
      // The index wraps so that the last quad joins point 31 to point 0. Outer vertex i sits at n
      // + i, and each quad is split into two triangles.
      const std::uint32_t j = (i + 1) % n;
      mesh.indices.insert(mesh.indices.end(), {i, j, n + j, i, n + j, n + i});
    }
  }
  return mesh;
}

// ---- layers -----------------------------------------------------------------

std::vector<ClippedShape>& Graphics::list(LayerId layer) {
  for (auto& [id, shapes] : layers_) {
    if (id == layer) return shapes;
  }
  return layers_.emplace_back(layer, std::vector<ClippedShape>{}).second;
}

// Null means the layer has no entry; a layer that was raised but not yet painted gives an empty
// list instead.
const std::vector<ClippedShape>* Graphics::find(LayerId layer) const {
  for (const auto& [id, shapes] : layers_) {
    if (id == layer) return &shapes;
  }
  return nullptr;
}

// Moves the layer above the others of its own order only, because in_order sorts by order first.
void Graphics::raise_to_top(LayerId layer) {
  auto it = std::find_if(layers_.begin(), layers_.end(),
                         [&](const auto& entry) { return entry.first == layer; });
  if (it == layers_.end()) {
    // An unpainted layer is entered now, so that it holds this place when its first shape arrives
    // through list().
    layers_.emplace_back(layer, std::vector<ClippedShape>{});
    return;
  }
  // Rotating keeps the relative order of the rest: raising B in A, B, C, D gives A, C, D, B.
  std::rotate(it, it + 1, layers_.end());
}

// Lists the layers from back to front. The result points into this object's shape lists, so use it
// before the layers change.
std::vector<std::pair<LayerId, const std::vector<ClippedShape>*>> Graphics::in_order() const {
  std::vector<std::pair<LayerId, const std::vector<ClippedShape>*>> out;
  out.reserve(layers_.size());
  for (const auto& [id, shapes] : layers_) out.emplace_back(id, &shapes);
  // The sort must be stable: layers of equal order keep the sequence that first use and
  // raise_to_top gave them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return static_cast<int>(a.first.order) < static_cast<int>(b.first.order);
  });
  return out;
}

// Drops the layers with their shapes, so the stacking order also starts afresh.
void Graphics::clear() { layers_.clear(); }

// ---- painter ----------------------------------------------------------------

Painter::Painter(Graphics& graphics, LayerId layer, Rect clip)
    : graphics_(&graphics), layer_(layer), clip_(clip) {}

// A value that is not finite becomes 0, and add() then drops whatever this painter is given.
void Painter::set_opacity(float opacity) {
  opacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
}

// Intersects with the current clip, so a derived painter can narrow the area but not widen it.
// Layer and opacity carry over with the copy.
Painter Painter::with_clip_rect(Rect clip) const {
  Painter p = *this;
  p.clip_ = clip_.intersect(clip);
  return p;
}

Painter Painter::with_layer(LayerId layer) const {
  Painter p = *this;
  p.layer_ = layer;
  return p;
}

// The single way in for shapes: checks the shape, fades its colours and stores it with the current
// clip. Rejected shapes are dropped without a sign to the caller. Opacity is applied here, so
// later changes to the painter leave stored shapes alone.
void Painter::add(Shape shape) {
  if (!(opacity_ > 0.0f) || !clip_.is_valid()) return;
  const bool ok = std::visit(
      [this](auto& s) -> bool {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RectShape>) {
          if (!finite_rect(s.rect) || !radius_ok(s.radius) || !stroke_ok(s.stroke)) return false;
          s.fill = faded(s.fill, opacity_);
          s.stroke.color = faded(s.stroke.color, opacity_);
        } else if constexpr (std::is_same_v<T, CircleShape>) {
          if (!finite(s.center) || !size_ok(s.radius) || !stroke_ok(s.stroke)) return false;
          s.fill = faded(s.fill, opacity_);
          s.stroke.color = faded(s.stroke.color, opacity_);
        } else if constexpr (std::is_same_v<T, SegmentShape>) {
          if (!finite(s.a) || !finite(s.b) || !stroke_ok(s.stroke)) return false;
          s.stroke.color = faded(s.stroke.color, opacity_);
        } else if constexpr (std::is_same_v<T, PathShape>) {
          if (!stroke_ok(s.stroke)) return false;
          for (const Vec2& p : s.points) {
            if (!finite(p)) return false;
          }
          s.fill = faded(s.fill, opacity_);
          s.stroke.color = faded(s.stroke.color, opacity_);
        } else if constexpr (std::is_same_v<T, MeshShape>) {
          if (!s.mesh || !s.mesh->is_valid()) return false;
          if (opacity_ < 1.0f) {
            // The mesh is shared and const, so fading works on a copy. At full opacity the shape
            // keeps the caller's mesh and nothing is copied.
            auto m = std::make_shared<Mesh>(*s.mesh);
            for (Vertex& v : m->vertices) v.color = faded(v.color, opacity_);
            s.mesh = std::move(m);
          }
        } else if constexpr (std::is_same_v<T, TextShape>) {
          if (!finite(s.pos) || !s.galley) return false;
          // Text colours are not touched here; the factor stays in the shape and is handed to
          // galley_mesh when the text is tessellated.
          s.opacity *= opacity_;
        }
        return true;
      },
      shape);
  if (ok) graphics_->list(layer_).push_back({clip_, std::move(shape)});
}

void Painter::rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) {
  add(RectShape{r, radius, fill, stroke, kind});
}
void Painter::rect_filled(Rect r, CornerRadius radius, Color32 fill) {
  add(RectShape{r, radius, fill, {}, StrokeKind::Inside});
}
void Painter::rect_stroke(Rect r, CornerRadius radius, Stroke stroke, StrokeKind kind) {
  add(RectShape{r, radius, {}, stroke, kind});
}
void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke) {
  add(CircleShape{center, radius, fill, stroke});
}
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) { add(SegmentShape{a, b, stroke}); }
void Painter::line(std::vector<Vec2> points, Stroke stroke) {
  add(PathShape{std::move(points), false, {}, stroke});
}
void Painter::closed_path(std::vector<Vec2> points, Stroke stroke) {
  add(PathShape{std::move(points), true, {}, stroke});
}
void Painter::convex_polygon(std::vector<Vec2> points, Color32 fill, Stroke stroke) {
  add(PathShape{std::move(points), true, fill, stroke});
}
// Each dash becomes a path shape of its own. Invalid lengths give no dashes, so nothing is
// painted.
void Painter::dashed_line(const std::vector<Vec2>& points, Stroke stroke, float dash_length,
                          float gap_length) {
  for (std::vector<Vec2>& dash : dash_paths(points, dash_length, gap_length)) {
    line(std::move(dash), stroke);
  }
}
void Painter::mesh(Mesh m) { add(MeshShape{std::make_shared<const Mesh>(std::move(m))}); }
void Painter::galley(Vec2 pos, std::shared_ptr<const Galley> g) {
  add(TextShape{pos, std::move(g), 1.0f, std::nullopt});
}
void Painter::galley_with_color(Vec2 pos, std::shared_ptr<const Galley> g, Color32 color) {
  add(TextShape{pos, std::move(g), 1.0f, color});
}
// Checks the inputs before building, because add() checks only a mesh's indices and would let
// through vertices that are not finite. A fully transparent shadow is skipped before any mesh is
// made.
void Painter::shadow(Rect r, CornerRadius radius, const Shadow& s) {
  if (!finite_rect(r) || !radius_ok(radius) || !size_ok(s.blur) || !std::isfinite(s.spread) ||
      !finite(s.offset) || s.color.a == 0) {
    return;
  }
  add(MeshShape{std::make_shared<const Mesh>(s.as_mesh(r, radius, graphics_->white_uv()))});
}

// Cuts a polyline into dashes, carrying the rest of a dash or gap across corners. From (0,0) to
// (10,0) with dash 4 and gap 2 it yields 0 to 4 and 6 to 10. Through (0,0), (3,0), (3,5) the first
// dash is (0,0), (3,0), (3,1), so it bends with the line.
std::vector<std::vector<Vec2>> dash_paths(const std::vector<Vec2>& points, float dash_length,
                                          float gap_length) {
  std::vector<std::vector<Vec2>> out;
  // The negated comparisons also catch NaN. A gap of zero is allowed and gives dashes that touch.
  if (!(dash_length > 0.0f) || !std::isfinite(dash_length) || !(gap_length >= 0.0f) ||
      !std::isfinite(gap_length)) {
    return out;
  }
  bool drawing = true;
  bool open = false;         // the current dash has its first point
  float left = dash_length;  // of the current dash or gap
  for (std::size_t i = 1; i < points.size(); ++i) {
    Vec2 a = points[i - 1];
    const Vec2 b = points[i];
    float length = std::hypot(b.x - a.x, b.y - a.y);
    // One segment of unmeasurable length discards the dashes collected so far too.
    if (!std::isfinite(length)) return {};
    const float total = length;
    float done = 0.0f;
    // Repeated points give length 0 and skip the loop, which also avoids dividing by a zero total.
    while (length > 0.0f) {
      const float step = std::min(left, length);
      done += step;
      const float t = done / total;
      // The segment's end is taken as it is, not interpolated, so rounding leaves no small offset
      // at a corner.
      const Vec2 next = step == length ? b
                                       : Vec2{points[i - 1].x + (b.x - points[i - 1].x) * t,
                                              points[i - 1].y + (b.y - points[i - 1].y) * t};
      if (drawing) {
        if (!open) {
          out.push_back({a});
          open = true;
        }
        out.back().push_back(next);
      }
      left -= step;
      length -= step;
      a = next;
      if (left <= 0.0f) {
        drawing = !drawing;
        // The next dash starts a new path at the point where the gap ends, which `a` holds by
        // then.
        open = false;
        left = drawing ? dash_length : gap_length;
      }
    }
  }
  return out;
}

// ---- tessellation -----------------------------------------------------------

namespace {

// An outline's identity for the cache: every field's bits, so that two
// outlines are the same only when they tessellate to the same bits.
class ShapeKey {
 public:
  // The hash only finds a candidate. Tessellator::shape compares the fields with same_bits before
  // it reuses an entry, so a collision costs a new tessellation and not a wrong outline.
  std::uint64_t value() const { return hash_; }

  void add(std::uint32_t word) {
    hash_ ^= word;
    hash_ *= 0x100000001b3ull;
  }
  void add(float v) { add(std::bit_cast<std::uint32_t>(v)); }
  void add(Vec2 v) {
    add(v.x);
    add(v.y);
  }
  void add(Color32 c) {
    add(static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
        (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24));
  }
  void add(const Stroke& s) {
    add(s.width);
    add(s.color);
  }
  void add(const RectShape& s) {
    // The leading number keeps the shape types apart when their remaining words happen to match. A
    // field added to a shape must go in here and in same_bits; left out of same_bits, a change to
    // it would reuse the old outline.
    add(1u);
    add(s.rect.min);
    add(s.rect.max);
    add(s.radius.nw);
    add(s.radius.ne);
    add(s.radius.sw);
    add(s.radius.se);
    add(s.fill);
    add(s.stroke);
    add(static_cast<std::uint32_t>(s.stroke_kind));
  }
  void add(const CircleShape& s) {
    add(2u);
    add(s.center);
    add(s.radius);
    add(s.fill);
    add(s.stroke);
  }
  void add(const SegmentShape& s) {
    add(3u);
    add(s.a);
    add(s.b);
    add(s.stroke);
  }
  void add(const PathShape& s) {
    add(4u);
    // The point count goes in ahead of the points, so it is part of the key and not just implied
    // by the words that follow.
    add(static_cast<std::uint32_t>(s.points.size()));
    for (const Vec2& p : s.points) add(p);
    add(s.closed ? 1u : 0u);
    add(s.fill);
    add(s.stroke);
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Compares bits, not values: 0.0 and -0.0 differ, and a NaN equals the same NaN. This matches what
// ShapeKey hashes.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same_bits(Vec2 a, Vec2 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y); }
bool same_bits(Color32 a, Color32 b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
bool same_bits(const Stroke& a, const Stroke& b) {
  return same_bits(a.width, b.width) && same_bits(a.color, b.color);
}
bool same_bits(const RectShape& a, const RectShape& b) {
  return same_bits(a.rect.min, b.rect.min) && same_bits(a.rect.max, b.rect.max) &&
         same_bits(a.radius.nw, b.radius.nw) && same_bits(a.radius.ne, b.radius.ne) &&
         same_bits(a.radius.sw, b.radius.sw) && same_bits(a.radius.se, b.radius.se) &&
         same_bits(a.fill, b.fill) && same_bits(a.stroke, b.stroke) &&
         a.stroke_kind == b.stroke_kind;
}
bool same_bits(const CircleShape& a, const CircleShape& b) {
  return same_bits(a.center, b.center) && same_bits(a.radius, b.radius) &&
         same_bits(a.fill, b.fill) && same_bits(a.stroke, b.stroke);
}
bool same_bits(const SegmentShape& a, const SegmentShape& b) {
  return same_bits(a.a, b.a) && same_bits(a.b, b.b) && same_bits(a.stroke, b.stroke);
}
bool same_bits(const PathShape& a, const PathShape& b) {
  if (a.points.size() != b.points.size() || a.closed != b.closed || !same_bits(a.fill, b.fill) ||
      !same_bits(a.stroke, b.stroke)) {
    return false;
  }
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    if (!same_bits(a.points[i], b.points[i])) return false;
  }
  return true;
}

}  // namespace

// Outlines by hash, valid for one set of options. The clip is not part of an entry, so the same
// outline under two clips shares it.
struct TessellationCache::State {
  struct Entry {
    Shape shape;
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;  // from the outline's first vertex
    std::uint64_t drawn = 0;             // the frame that last drew it
  };
  // The options the entries were tessellated with.
  bool has_options = false;
  Vec2 white_uv;
  bool anti_alias = true;
  float pixels_per_point = 1.0f;
  std::uint64_t frame = 1;
  std::unordered_map<std::uint64_t, Entry> entries;

  // Entries made with other options are of no use.
  void use(const TessellationOptions& options) {
    // Compares the options that shape the cached vertices. Fonts are left out because text is not
    // cached.
    if (has_options && same_bits(white_uv, options.white_uv) && anti_alias == options.anti_alias &&
        same_bits(pixels_per_point, options.pixels_per_point)) {
      return;
    }
    entries.clear();
    has_options = true;
    white_uv = options.white_uv;
    anti_alias = options.anti_alias;
    pixels_per_point = options.pixels_per_point;
  }
};

TessellationCache::TessellationCache() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State.
TessellationCache::~TessellationCache() = default;

// Call once after all of a frame's tessellation. An entry drawn in frame 1 but not in frame 2 goes
// at the end of frame 2. A second call with no drawing in between empties the cache.
void TessellationCache::end_frame() {
  State& s = *state_;
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    it = it->second.drawn == s.frame ? std::next(it) : s.entries.erase(it);
  }
  ++s.frame;
}

std::size_t TessellationCache::size() const { return state_->entries.size(); }

namespace {

// Appends shapes one by one to a list of clipped meshes. Call begin, then shape for each in paint
// order, then end. It keeps a reference to the options, which must outlive it.
class Tessellator {
 public:
  explicit Tessellator(const TessellationOptions& options) : options_(options), list_(&shared_) {
    shared_.TexUvWhitePixel = im(options.white_uv);
    // Tolerances are in points and shrink as pixel density rises, so curves stay equally smooth on
    // screen: at 2 pixels per point this is 0.625. The floor of 0.25 prevents division by zero.
    shared_.CurveTessellationTol = 1.25f / std::max(0.25f, options.pixels_per_point);
    shared_.SetCircleTessellationMaxError(0.30f / std::max(0.25f, options.pixels_per_point));
    shared_.ClipRectFullscreen = ImVec4(-8192.0f, -8192.0f, 8192.0f, 8192.0f);
    shared_.InitialFlags =
        options.anti_alias ? (ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill)
                           : ImDrawListFlags_None;
  }

  // Primitives are written into `out` from its start; the meshes already
  // there are reused with their capacity, so steady frames allocate little.
  void begin(std::vector<ClippedPrimitive>& out, TessellationCache::State* cache = nullptr) {
    out_ = &out;
    used_ = 0;
    cache_ = cache;
    if (cache_ != nullptr) cache_->use(options_);
  }
  // Cuts off primitives left from an earlier, longer frame; without this they would be drawn
  // again.
  void end() { out_->resize(used_); }

  void shape(const ClippedShape& clipped) {
    if (const auto* m = std::get_if<MeshShape>(&clipped.shape)) {
      append(*m->mesh, clipped.clip);
      return;
    }
    if (const auto* t = std::get_if<TextShape>(&clipped.shape)) {
      append(galley_mesh(*t->galley, t->pos, t->opacity, options_.white_uv, options_.fonts,
                         t->override_color),
             clipped.clip);
      return;
    }
    if (cache_ == nullptr) {
      outline(clipped);
      return;
    }
    ShapeKey key;
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (!std::is_same_v<T, MeshShape> && !std::is_same_v<T, TextShape>) key.add(s);
        },
        clipped.shape);
    auto found = cache_->entries.find(key.value());
    // The type must be compared first, since std::get throws when the stored shape is of another
    // type.
    if (found != cache_->entries.end() && found->second.shape.index() == clipped.shape.index() &&
        std::visit(
            [&](const auto& s) {
              using T = std::decay_t<decltype(s)>;
              if constexpr (std::is_same_v<T, MeshShape> || std::is_same_v<T, TextShape>) {
                return false;
              } else {
                return same_bits(s, std::get<T>(found->second.shape));
              }
            },
            clipped.shape)) {
      TessellationCache::State::Entry& entry = found->second;
      entry.drawn = cache_->frame;
      // Outlines without triangles are cached as empty. Returning before target() avoids opening a
      // primitive with nothing in it.
      if (entry.vertices.empty()) return;
      Mesh& mesh = target(clipped.clip, 0);
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      mesh.vertices.insert(mesh.vertices.end(), entry.vertices.begin(), entry.vertices.end());
      const std::size_t at = mesh.indices.size();
      mesh.indices.resize(at + entry.indices.size());
      std::uint32_t* index = mesh.indices.data() + at;
      for (std::uint32_t i : entry.indices) *index++ = base + i;
      return;
    }
    // Tessellated here, and kept as the mesh took it.
    TessellationCache::State::Entry& entry = cache_->entries[key.value()];
    entry.shape = clipped.shape;
    entry.drawn = cache_->frame;
    entry.vertices.clear();
    entry.indices.clear();
    const Mesh* before = used_ > 0 ? &(*out_)[used_ - 1].mesh : nullptr;
    // Sizes are read before outline() runs, because it may grow the output list and leave `before`
    // dangling, or add to that very mesh.
    const std::size_t vertices_before = before != nullptr ? before->vertices.size() : 0;
    const std::size_t indices_before = before != nullptr ? before->indices.size() : 0;
    const std::size_t used_before = used_;
    if (!outline(clipped)) return;
    // The outline went to the last mesh, which is new when it could not
    // join the one before.
    const Mesh& mesh = (*out_)[used_ - 1].mesh;
    const std::size_t first_vertex = used_ == used_before ? vertices_before : 0;
    const std::size_t first_index = used_ == used_before ? indices_before : 0;
    entry.vertices.assign(mesh.vertices.begin() + static_cast<std::ptrdiff_t>(first_vertex),
                          mesh.vertices.end());
    entry.indices.reserve(mesh.indices.size() - first_index);
    for (std::size_t i = first_index; i < mesh.indices.size(); ++i) {
      // Stored indices count from the outline's own first vertex. If the mesh had 100 vertices,
      // index 102 is kept as 2, and a later hit in a mesh with 40 vertices turns it into 42.
      entry.indices.push_back(mesh.indices[i] - static_cast<std::uint32_t>(first_vertex));
    }
  }

 private:
  // Tessellates a rect, circle, segment or path into the meshes; false when
  // it has no triangles.
  bool outline(const ClippedShape& clipped) {
    // Starts from an empty list, so the buffers read below hold this shape alone.
    list_._ResetForNewFrame();
    list_.PushClipRectFullScreen();
    list_.PushTextureID(ImTextureID{});
    TextureId texture = 0;
    std::visit([&](const auto& s) { emit(s, texture); }, clipped.shape);
    if (list_.VtxBuffer.Size == 0) return false;
    // Taken only once there are vertices, so an empty outline neither opens a primitive nor breaks
    // the run of the last one.
    Mesh& mesh = target(clipped.clip, texture);
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.resize(base + static_cast<std::size_t>(list_.VtxBuffer.Size));
    Vertex* vertex = mesh.vertices.data() + base;
    // A shape's vertices share a few colours (its fill and the transparent
    // fringe): convert each run once.
    ImU32 last = 0;
    Color32 converted;
    for (const ImDrawVert& v : list_.VtxBuffer) {
      // The second test forces the first vertex to be converted, even if its colour equals the
      // initial 0.
      if (v.col != last || vertex == mesh.vertices.data() + base) {
        last = v.col;
        converted = Color32::from_straight(last & 0xff, (last >> 8) & 0xff, (last >> 16) & 0xff,
                                           (last >> 24) & 0xff);
      }
      *vertex++ = {{v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, converted};
    }
    // Each command's indices are relative to its vertex offset.
    for (const ImDrawCmd& cmd : list_.CmdBuffer) {
      const std::size_t at = mesh.indices.size();
      mesh.indices.resize(at + cmd.ElemCount);
      std::uint32_t* index = mesh.indices.data() + at;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        index[i] = base + cmd.VtxOffset + list_.IdxBuffer[cmd.IdxOffset + i];
      }
    }
    return true;
  }

  void path(const std::vector<Vec2>& points, bool closed, Color32 fill, const Stroke& stroke) {
    // A single point draws nothing. A fill needs a closed path of at least three points and is
    // added before the stroke, which therefore lies on top.
    if (points.size() < 2) return;
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (const Vec2& p : points) pts.push_back(im(p));
    if (closed && fill.a != 0 && points.size() >= 3) {
      list_.AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), fill.to_toolkit());
    }
    if (!stroke.is_empty()) {
      list_.AddPolyline(pts.data(), static_cast<int>(pts.size()), stroke.color.to_toolkit(),
                        closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
    }
  }

  // The draw list's current path: the outline of a rounded rect, each
  // corner an arc from the list's cached samples.
  void rect_path(Rect rect, CornerRadius radius) {
    radius = clamp_radius(radius, rect);
    auto corner = [&](Vec2 centre, float r, int from, int to) {
      if (r > 0.0f) {
        list_.PathArcToFast(im(centre), r, from, to);
      } else {
        list_.PathLineTo(im(centre));
      }
    };
    // PathArcToFast counts in twelfths of a turn, with 0 at the right and 3 at the bottom. 6 to 9
    // is thus the top left corner, and the rest follow clockwise. A zero radius adds just the
    // corner point.
    corner({rect.min.x + radius.nw, rect.min.y + radius.nw}, radius.nw, 6, 9);
    corner({rect.max.x - radius.ne, rect.min.y + radius.ne}, radius.ne, 9, 12);
    corner({rect.max.x - radius.se, rect.max.y - radius.se}, radius.se, 0, 3);
    corner({rect.min.x + radius.sw, rect.max.y - radius.sw}, radius.sw, 3, 6);
  }

  void emit(const RectShape& s, TextureId&) {
    if (s.fill.a != 0 && s.rect.width() > 0.0f && s.rect.height() > 0.0f) {
      rect_path(s.rect, s.radius);
      list_.PathFillConvex(s.fill.to_toolkit());
    }
    if (s.stroke.is_empty()) return;
    // The stroke's centre line, so that it lies inside, outside or across.
    float shift = 0.0f;
    switch (s.stroke_kind) {
      case StrokeKind::Inside:
        shift = -s.stroke.width / 2.0f;
        break;
      case StrokeKind::Outside:
        shift = s.stroke.width / 2.0f;
        break;
      case StrokeKind::Middle:
        break;
    }
    // An inside stroke of 2 on a rect from 0 to 100 has its centre line at 1 and 99 and covers 0
    // to 2 and 98 to 100. A radius of 8 becomes 7 along it.
    const Rect line = expand(s.rect, shift);
    if (!line.is_valid()) {
      // Thicker than the rect: the stroke covers it whole.
      rect_path(s.rect, s.radius);
      list_.PathFillConvex(s.stroke.color.to_toolkit());
      return;
    }
    rect_path(line, grow(s.radius, shift));
    list_.PathStroke(s.stroke.color.to_toolkit(), ImDrawFlags_Closed, s.stroke.width);
  }

  void emit(const CircleShape& s, TextureId&) {
    if (!(s.radius > 0.0f)) return;
    // A segment count of 0 lets the draw list choose one from the radius and the maximum error set
    // in the constructor.
    if (s.fill.a != 0) list_.AddCircleFilled(im(s.center), s.radius, s.fill.to_toolkit(), 0);
    if (!s.stroke.is_empty()) {
      list_.AddCircle(im(s.center), s.radius, s.stroke.color.to_toolkit(), 0, s.stroke.width);
    }
  }

  void emit(const SegmentShape& s, TextureId&) {
    if (s.stroke.is_empty()) return;
    list_.AddLine(im(s.a), im(s.b), s.stroke.color.to_toolkit(), s.stroke.width);
  }

  void emit(const PathShape& s, TextureId&) { path(s.points, s.closed, s.fill, s.stroke); }

  // shape() handles meshes and text before it gets to outline(); these two exist so that
  // std::visit compiles for each type in the variant.
  void emit(const MeshShape&, TextureId&) {}
  void emit(const TextShape&, TextureId&) {}

  // Meshes keep their 32-bit indices, per-vertex colours and texture
  // coordinates; they bypass the draw list.
  // The mesh to add to: the last one when clip and texture match.
  Mesh& target(const Rect& clip, TextureId texture) {
    std::vector<ClippedPrimitive>& out = *out_;
    if (used_ > 0) {
      ClippedPrimitive& last = out[used_ - 1];
      // Only the last primitive may be joined. Adding to an earlier one would paint this shape
      // beneath those drawn in between.
      if (last.clip == clip && last.mesh.texture == texture) return last.mesh;
    }
    // Grows the list only when no old primitive is left to reuse. Growing can move the elements,
    // so a reference from an earlier call must not be kept.
    if (used_ == out.size()) out.emplace_back();
    ClippedPrimitive& next = out[used_++];
    next.clip = clip;
    next.mesh.vertices.clear();
    next.mesh.indices.clear();
    next.mesh.texture = texture;
    return next.mesh;
  }

  // Copies a finished mesh into the target, shifting its indices past the vertices already there.
  // An empty mesh returns early and opens no primitive.
  void append(const Mesh& m, const Rect& clip) {
    if (m.vertices.empty() || m.indices.empty()) return;
    Mesh& mesh = target(clip, m.texture);
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), m.vertices.begin(), m.vertices.end());
    for (std::uint32_t i : m.indices) mesh.indices.push_back(base + i);
  }

  const TessellationOptions& options_;
  TessellationCache::State* cache_ = nullptr;
  std::vector<ClippedPrimitive>* out_ = nullptr;
  std::size_t used_ = 0;
  // list_ holds a pointer to this, so it must be declared first, and a copied or moved Tessellator
  // would point into the old object.
  ImDrawListSharedData shared_;
  ImDrawList list_;
};

}  // namespace

std::vector<ClippedPrimitive> tessellate(const std::vector<ClippedShape>& shapes,
                                         const TessellationOptions& options) {
  std::vector<ClippedPrimitive> out;
  tessellate(shapes, options, out);
  return out;
}

void tessellate(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                std::vector<ClippedPrimitive>& out) {
  Tessellator t(options);
  t.begin(out);
  for (const ClippedShape& s : shapes) t.shape(s);
  t.end();
}

std::vector<ClippedPrimitive> tessellate(const Graphics& graphics,
                                         const TessellationOptions& options) {
  std::vector<ClippedPrimitive> out;
  tessellate(graphics, options, out);
  return out;
}

// Several lists may share the cache within a frame, as nothing is dropped for age until the
// caller's end_frame. They need the same options, or each switch clears the entries.
void tessellate(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                std::vector<ClippedPrimitive>& out, TessellationCache& cache) {
  Tessellator t(options);
  t.begin(out, cache.state_.get());
  for (const ClippedShape& s : shapes) t.shape(s);
  t.end();
}

// Layers go back to front into one output, so the first shapes of a layer can join the last mesh
// of the layer below when clip and texture match.
void tessellate(const Graphics& graphics, const TessellationOptions& options,
                std::vector<ClippedPrimitive>& out) {
  Tessellator t(options);
  t.begin(out);
  for (const auto& [layer, shapes] : graphics.in_order()) {
    for (const ClippedShape& s : *shapes) t.shape(s);
  }
  t.end();
}

}  // namespace veltrane::ui
