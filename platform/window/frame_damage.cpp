#include "platform/window/frame_damage.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace veltrane::window {
namespace {

// Above this share of the frame, one full draw costs less than the
// rectangles' partial one.
constexpr double kFullShare = 0.6;

// Pixels around a triangle's bounds that its rasterisation may still touch.
constexpr int kMargin = 1;

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool overlaps(const PixelRect& a, const PixelRect& b) { return !intersect(a, b).empty(); }

// How the frame maps toolkit points to framebuffer pixels.
struct Mapping {
  ImVec2 pos;
  ImVec2 scale;
  int height = 0;
};

// The pixels a command draws into: its clip rectangle as the toolkit's
// OpenGL renderer turns it into a scissor box (truncated corner and size).
PixelRect scissor_of(const ImVec4& clip, const Mapping& m) {
  const float min_x = (clip.x - m.pos.x) * m.scale.x;
  const float min_y = (clip.y - m.pos.y) * m.scale.y;
  const float max_x = (clip.z - m.pos.x) * m.scale.x;
  const float max_y = (clip.w - m.pos.y) * m.scale.y;
  if (max_x <= min_x || max_y <= min_y) return {};
  const int x = static_cast<int>(min_x);
  const int y = static_cast<int>(static_cast<float>(m.height) - max_y);
  return {x, y, x + static_cast<int>(max_x - min_x), y + static_cast<int>(max_y - min_y)};
}

// A clip rectangle in toolkit points that the renderer turns back into
// exactly the scissor box `box` (the quarter and half pixels keep the
// truncations on the right side of each edge).
ImVec4 clip_of(const PixelRect& box, const Mapping& m) {
  const float min_x = static_cast<float>(box.x0) + 0.25f;
  const float max_x = static_cast<float>(box.x1) + 0.5f;
  const float max_y = static_cast<float>(m.height - box.y0) - 0.25f;
  const float min_y = max_y - static_cast<float>(box.y1 - box.y0) - 0.25f;
  return {min_x / m.scale.x + m.pos.x, min_y / m.scale.y + m.pos.y, max_x / m.scale.x + m.pos.x,
          max_y / m.scale.y + m.pos.y};
}

// Bounds in toolkit points (the draw lists' vertex positions).
struct PointBox {
  float lo_x = 0.0f;
  float lo_y = 0.0f;
  float hi_x = 0.0f;
  float hi_y = 0.0f;
};

// A triangle's bounds; false when a coordinate is not a finite number (the
// bounds then say nothing certain).
bool point_box(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, PointBox& out) {
  out.lo_x = std::min({a.pos.x, b.pos.x, c.pos.x});
  out.hi_x = std::max({a.pos.x, b.pos.x, c.pos.x});
  out.lo_y = std::min({a.pos.y, b.pos.y, c.pos.y});
  out.hi_y = std::max({a.pos.y, b.pos.y, c.pos.y});
  // An infinity or a NaN among the six leaves a sum that is not finite.
  return std::isfinite(a.pos.x + b.pos.x + c.pos.x + a.pos.y + b.pos.y + c.pos.y);
}

// The pixels that the rasterisation of what lies within `box` can touch.
PixelRect pixel_box(const PointBox& box, const Mapping& m) {
  const float lo_x = box.lo_x;
  const float hi_x = box.hi_x;
  const float lo_y = box.lo_y;
  const float hi_y = box.hi_y;
  const auto px = [](float v) {
    // Far outside the frame (or not a number): clamped, the scissor cuts it.
    constexpr float kFar = 1.0e7f;
    return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : kFar;
  };
  const float x0 = px((lo_x - m.pos.x) * m.scale.x);
  const float x1 = px((hi_x - m.pos.x) * m.scale.x);
  const float top = px((lo_y - m.pos.y) * m.scale.y);
  const float bottom = px((hi_y - m.pos.y) * m.scale.y);
  const auto h = static_cast<float>(m.height);
  return {static_cast<int>(std::floor(x0)) - kMargin,
          static_cast<int>(std::floor(h - bottom)) - kMargin,
          static_cast<int>(std::ceil(x1)) + kMargin,
          static_cast<int>(std::ceil(h - top)) + kMargin};
}

// The pixels a triangle's rasterisation can touch.
PixelRect triangle_box(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                       const Mapping& m) {
  PointBox box;
  point_box(a, b, c, box);
  return pixel_box(box, m);
}

// Rectangles gathered while comparing: each new one joins the last when
// they meet (neighbouring triangles of a trace), so the list stays short.
class Gather {
 public:
  explicit Gather(PixelRect frame) : frame_(frame) {}
  void add(const PixelRect& rect) {
    const PixelRect r = intersect(rect, frame_);
    if (r.empty()) return;
    if (!rects_.empty()) {
      PixelRect& last = rects_.back();
      const PixelRect grown{last.x0 - 1, last.y0 - 1, last.x1 + 1, last.y1 + 1};
      if (overlaps(grown, r)) {
        last = unite(last, r);
        return;
      }
    }
    rects_.push_back(r);
    // Many scattered changes: fold them now rather than at the end.
    if (rects_.size() > 64) settle(FrameDamage::kMaxRects);
  }
  // Overlapping rectangles merged, then the closest pairs until `most` are left.
  void settle(std::size_t most) {
    for (;;) {
      bool merged = false;
      for (std::size_t i = 0; i < rects_.size() && !merged; ++i) {
        for (std::size_t j = i + 1; j < rects_.size(); ++j) {
          if (overlaps(rects_[i], rects_[j])) {
            rects_[i] = unite(rects_[i], rects_[j]);
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
            merged = true;
            break;
          }
        }
      }
      if (merged) continue;
      if (rects_.size() <= most) return;
      std::size_t best_i = 0;
      std::size_t best_j = 1;
      long long best = std::numeric_limits<long long>::max();
      for (std::size_t i = 0; i < rects_.size(); ++i) {
        for (std::size_t j = i + 1; j < rects_.size(); ++j) {
          const long long growth =
              unite(rects_[i], rects_[j]).area() - rects_[i].area() - rects_[j].area();
          if (growth < best) {
            best = growth;
            best_i = i;
            best_j = j;
          }
        }
      }
      rects_[best_i] = unite(rects_[best_i], rects_[best_j]);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(best_j));
    }
  }
  std::vector<PixelRect>& rects() { return rects_; }

 private:
  PixelRect frame_;
  std::vector<PixelRect> rects_;
};

// Changed triangles of one command, gathered a run at a time: neighbouring
// triangles (the steps of a trace) join in points and reach the gathered
// rectangles as one, instead of each triangle's pixels on its own.
class Runs {
 public:
  Runs(Gather& gather, const Mapping& m, const PixelRect& scissor)
      : gather_(gather),
        m_(m),
        scissor_(scissor),
        join_x_(kJoin / m.scale.x),
        join_y_(kJoin / m.scale.y) {}
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;
  ~Runs() { flush(); }

  void add(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
    PointBox t;
    if (!point_box(a, b, c, t)) {
      gather_.add(intersect(triangle_box(a, b, c, m_), scissor_));
      return;
    }
    if (open_ && t.lo_x <= run_.hi_x + join_x_ && t.hi_x >= run_.lo_x - join_x_ &&
        t.lo_y <= run_.hi_y + join_y_ && t.hi_y >= run_.lo_y - join_y_) {
      run_.lo_x = std::min(run_.lo_x, t.lo_x);
      run_.lo_y = std::min(run_.lo_y, t.lo_y);
      run_.hi_x = std::max(run_.hi_x, t.hi_x);
      run_.hi_y = std::max(run_.hi_y, t.hi_y);
      return;
    }
    flush();
    run_ = t;
    open_ = true;
  }
  void flush() {
    if (open_) gather_.add(intersect(pixel_box(run_, m_), scissor_));
    open_ = false;
  }

 private:
  // Triangles this many pixels apart or closer join a run.
  static constexpr float kJoin = 2.0f;
  Gather& gather_;
  const Mapping& m_;
  PixelRect scissor_;
  float join_x_;
  float join_y_;
  bool open_ = false;
  PointBox run_;
};

bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
  return std::memcmp(&a, &b, sizeof(ImDrawVert)) == 0;
}

bool same_clip(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The vertex an index of a command names, or none when it is out of range.
template <typename Vertices, typename Indices>
const ImDrawVert* vertex_at(const Vertices& vertices, const Indices& indices, unsigned vtx_offset,
                            std::size_t at) {
  if (at >= static_cast<std::size_t>(indices.size())) return nullptr;
  const std::size_t source = vtx_offset + static_cast<std::size_t>(indices[at]);
  if (source >= static_cast<std::size_t>(vertices.size())) return nullptr;
  return &vertices[source];
}

// Every triangle of a command, as the pixels it can touch within its scissor.
template <typename Vertices, typename Indices>
void add_command(Gather& gather, const Vertices& vertices, const Indices& indices,
                 unsigned vtx_offset, unsigned idx_offset, unsigned elements, const ImVec4& clip,
                 const Mapping& m) {
  const PixelRect box = scissor_of(clip, m);
  if (box.empty()) return;
  PixelRect bounds{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                   std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
  for (unsigned t = 0; t + 2 < elements; t += 3) {
    const std::size_t at = idx_offset + t;
    const ImDrawVert* a = vertex_at(vertices, indices, vtx_offset, at);
    const ImDrawVert* b = vertex_at(vertices, indices, vtx_offset, at + 1);
    const ImDrawVert* c = vertex_at(vertices, indices, vtx_offset, at + 2);
    if (a == nullptr || b == nullptr || c == nullptr) continue;
    bounds = unite(bounds, triangle_box(*a, *b, *c, m));
  }
  gather.add(intersect(bounds, box));
}

}  // namespace

struct FrameDamage::State {
  struct Command {
    ImVec4 clip;
    ImTextureID texture;
    unsigned vtx_offset = 0;
    unsigned idx_offset = 0;
    unsigned elements = 0;
    // The least and greatest of its indices, when known.
    bool span_known = false;
    ImDrawIdx span_lo = 0;
    ImDrawIdx span_hi = 0;
    // Its first entry in its list's chunks.
    std::size_t chunk = 0;
  };
  // The bounds of a command's triangles, kChunk of them at a time, so that
  // the partial frame passes over those that lie away from the damage.
  static constexpr unsigned kChunk = 32;
  struct Chunk {
    // Not yet measured, or holding a coordinate that is not a finite
    // number: always looked into.
    bool known = false;
    float lo_x = 0.0f;
    float lo_y = 0.0f;
    float hi_x = 0.0f;
    float hi_y = 0.0f;
  };
  struct List {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Command> commands;
    std::vector<Chunk> chunks;
  };
  // What the comparison learnt of each command of the frame being compared.
  struct Span {
    bool known = false;
    ImDrawIdx lo = 0;
    ImDrawIdx hi = 0;
    // Its indices and every vertex they name are as they were.
    bool same = false;
    // Compared triangle by triangle: from `flags` in its list's chunk
    // flags, one a chunk, set where a triangle of the chunk changed.
    bool compared = false;
    std::size_t flags = 0;
  };
  static std::size_t chunks_of(unsigned elements) { return (elements / 3 + kChunk - 1) / kChunk; }

  bool kept = false;
  int width = 0;
  int height = 0;
  std::array<float, 3> clear{};
  ImVec2 display_pos{};
  ImVec2 display_size{};
  ImVec2 scale{};
  std::vector<List> lists;
  std::vector<std::vector<Span>> spans;  // per list and command, of the frame compared last
  std::vector<std::vector<unsigned char>> chunk_flags;  // per list
  std::vector<Command> next_commands;
  std::vector<Chunk> next_chunks;
  std::vector<unsigned char> changed;  // per vertex of the list being compared
  std::vector<std::uint32_t> changed_before;
  // Per damage rectangle, the vertices (list positions) of the triangles
  // of the command being split.
  std::vector<std::vector<std::uint32_t>> staged;
  // Per vertex of the list being split, its place in the command being
  // written (or -1), and the places set.
  std::vector<std::int32_t> remap;
  std::vector<std::uint32_t> remapped;

  ImDrawList partial_list{nullptr};
  ImDrawList* partial_lists[1] = {nullptr};
  ImDrawData partial_data;
};

FrameDamage::FrameDamage() : state_(std::make_unique<State>()) {}
FrameDamage::~FrameDamage() = default;

void FrameDamage::forget() { state_->kept = false; }

Damage FrameDamage::next(const void* draw_data, int width, int height,
                         const std::array<float, 3>& clear) {
  const ImDrawData& data = *static_cast<const ImDrawData*>(draw_data);
  State& s = *state_;
  using Command = State::Command;
  using List = State::List;
  using Span = State::Span;
  using Chunk = State::Chunk;
  Damage damage;
  const Mapping m{data.DisplayPos, data.FramebufferScale, height};
  bool full = !s.kept || width != s.width || height != s.height || clear != s.clear ||
              data.DisplayPos.x != s.display_pos.x || data.DisplayPos.y != s.display_pos.y ||
              data.DisplaySize.x != s.display_size.x || data.DisplaySize.y != s.display_size.y ||
              data.FramebufferScale.x != s.scale.x || data.FramebufferScale.y != s.scale.y ||
              data.CmdListsCount != static_cast<int>(s.lists.size()) ||
              !(data.FramebufferScale.x > 0.0f) || !(data.FramebufferScale.y > 0.0f) ||
              // The renderer's own framebuffer size, which its scissor boxes use.
              static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x) != width ||
              static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y) != height;
  for (int l = 0; l < data.CmdListsCount && !full; ++l) {
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
      if (cmd.UserCallback != nullptr) full = true;
    }
  }
  const PixelRect frame{0, 0, width, height};
  if (!full) {
    Gather gather(frame);
    s.spans.resize(static_cast<std::size_t>(data.CmdListsCount));
    s.chunk_flags.resize(static_cast<std::size_t>(data.CmdListsCount));
    for (int l = 0; l < data.CmdListsCount; ++l) {
      const ImDrawList& now = *data.CmdLists[l];
      const List& was = s.lists[static_cast<std::size_t>(l)];
      std::vector<Span>& spans = s.spans[static_cast<std::size_t>(l)];
      spans.assign(static_cast<std::size_t>(now.CmdBuffer.Size), Span{});
      std::vector<unsigned char>& flags = s.chunk_flags[static_cast<std::size_t>(l)];
      flags.clear();
      const auto old_command = [&](const Command& c) {
        add_command(gather, was.vertices, was.indices, c.vtx_offset, c.idx_offset, c.elements,
                    c.clip, m);
      };
      const auto new_command = [&](const ImDrawCmd& c) {
        add_command(gather, now.VtxBuffer, now.IdxBuffer, c.VtxOffset, c.IdxOffset, c.ElemCount,
                    c.ClipRect, m);
      };
      if (static_cast<std::size_t>(now.CmdBuffer.Size) != was.commands.size()) {
        for (const Command& c : was.commands) old_command(c);
        for (const ImDrawCmd& c : now.CmdBuffer) new_command(c);
        continue;
      }
      // Which of this list's vertices differ from the last frame's (one
      // past the end of either counts as differing), compared a run at a time.
      const auto count = static_cast<std::size_t>(now.VtxBuffer.Size);
      std::vector<unsigned char>& changed = s.changed;
      changed.assign(count + 1, 0);
      const std::size_t common = std::min(count, was.vertices.size());
      constexpr std::size_t kRun = 32;
      for (std::size_t at = 0; at < common; at += kRun) {
        const std::size_t n = std::min(kRun, common - at);
        if (std::memcmp(now.VtxBuffer.Data + at, was.vertices.data() + at,
                        n * sizeof(ImDrawVert)) == 0) {
          continue;
        }
        for (std::size_t k = at; k < at + n; ++k) {
          changed[k] = same_vertex(now.VtxBuffer.Data[k], was.vertices[k]) ? 0 : 1;
        }
      }
      for (std::size_t k = common; k < count; ++k) changed[k] = 1;
      // How many vertices before each one changed.
      std::vector<std::uint32_t>& changed_before = s.changed_before;
      changed_before.resize(count + 1);
      std::uint32_t running = 0;
      for (std::size_t k = 0; k < count; ++k) {
        changed_before[k] = running;
        running += changed[k];
      }
      changed_before[count] = running;
      for (int i = 0; i < now.CmdBuffer.Size; ++i) {
        const ImDrawCmd& c = now.CmdBuffer[i];
        const Command& o = was.commands[static_cast<std::size_t>(i)];
        if (!same_clip(c.ClipRect, o.clip) || c.TextureId != o.texture) {
          old_command(o);
          new_command(c);
          continue;
        }
        if (c.ElemCount != o.elements || c.VtxOffset != o.vtx_offset ||
            c.IdxOffset != o.idx_offset) {
          // Triangles added or taken away: those before and after the
          // change draw as they drew, what lies between them is damaged.
          const PixelRect box = scissor_of(c.ClipRect, m);
          if (box.empty()) continue;
          const auto triangle = [](const auto& vertices, const auto& indices, unsigned vtx_offset,
                                   std::size_t at, const ImDrawVert*(&out)[3]) {
            for (std::size_t k = 0; k < 3; ++k) {
              out[k] = vertex_at(vertices, indices, vtx_offset, at + k);
              if (out[k] == nullptr) return false;
            }
            return true;
          };
          const std::size_t now_count = c.ElemCount / 3;
          const std::size_t was_count = o.elements / 3;
          const auto equal = [&](std::size_t n, std::size_t w) {
            const ImDrawVert* a[3];
            const ImDrawVert* b[3];
            if (!triangle(now.VtxBuffer, now.IdxBuffer, c.VtxOffset, c.IdxOffset + 3 * n, a) ||
                !triangle(was.vertices, was.indices, o.vtx_offset, o.idx_offset + 3 * w, b)) {
              return false;
            }
            return same_vertex(*a[0], *b[0]) && same_vertex(*a[1], *b[1]) &&
                   same_vertex(*a[2], *b[2]);
          };
          const std::size_t shorter = std::min(now_count, was_count);
          std::size_t prefix = 0;
          while (prefix < shorter && equal(prefix, prefix)) ++prefix;
          std::size_t suffix = 0;
          while (suffix < shorter - prefix &&
                 equal(now_count - 1 - suffix, was_count - 1 - suffix)) {
            ++suffix;
          }
          const ImDrawVert* v[3];
          Runs added(gather, m, box);
          for (std::size_t t = prefix; t + suffix < now_count; ++t) {
            if (triangle(now.VtxBuffer, now.IdxBuffer, c.VtxOffset, c.IdxOffset + 3 * t, v)) {
              added.add(*v[0], *v[1], *v[2]);
            }
          }
          added.flush();
          Runs removed(gather, m, box);
          for (std::size_t t = prefix; t + suffix < was_count; ++t) {
            if (triangle(was.vertices, was.indices, o.vtx_offset, o.idx_offset + 3 * t, v)) {
              removed.add(*v[0], *v[1], *v[2]);
            }
          }
          continue;
        }
        const PixelRect box = scissor_of(c.ClipRect, m);
        if (box.empty()) continue;
        // Most commands draw what they drew: their indices and every vertex
        // they name are as they were.
        const std::size_t first = c.IdxOffset;
        const std::size_t end = first + c.ElemCount;
        const bool indices_in =
            end <= static_cast<std::size_t>(now.IdxBuffer.Size) && end <= was.indices.size();
        const bool same_indices =
            indices_in && std::memcmp(now.IdxBuffer.Data + first, was.indices.data() + first,
                                      c.ElemCount * sizeof(ImDrawIdx)) == 0;
        if (same_indices && c.ElemCount > 0) {
          // The vertices the command names lie in one span (the last
          // frame's, for the same indices): none of them changed, nothing
          // of the command did.
          Span& span = spans[static_cast<std::size_t>(i)];
          span.lo = o.span_lo;
          span.hi = o.span_hi;
          if (!o.span_known) {
            const ImDrawIdx* idx = now.IdxBuffer.Data + first;
            span.lo = idx[0];
            span.hi = idx[0];
            for (unsigned k = 1; k < c.ElemCount; ++k) {
              span.lo = std::min(span.lo, idx[k]);
              span.hi = std::max(span.hi, idx[k]);
            }
          }
          span.known = true;
          const std::size_t from = c.VtxOffset + static_cast<std::size_t>(span.lo);
          const std::size_t to = c.VtxOffset + static_cast<std::size_t>(span.hi) + 1;
          if (to <= count && changed_before[to] == changed_before[from]) {
            // Its triangles lie where they lay.
            span.same = true;
            continue;
          }
        }
        Runs added(gather, m, box);
        Runs removed(gather, m, box);
        Span& compared = spans[static_cast<std::size_t>(i)];
        compared.compared = true;
        compared.flags = flags.size();
        flags.resize(flags.size() + State::chunks_of(c.ElemCount), 0);
        for (unsigned t = 0; t + 2 < c.ElemCount; t += 3) {
          const std::size_t at = first + t;
          if (same_indices) {
            const ImDrawIdx* idx = now.IdxBuffer.Data + at;
            const std::size_t a = c.VtxOffset + static_cast<std::size_t>(idx[0]);
            const std::size_t b = c.VtxOffset + static_cast<std::size_t>(idx[1]);
            const std::size_t d = c.VtxOffset + static_cast<std::size_t>(idx[2]);
            if (a < count && b < count && d < count && !changed[a] && !changed[b] && !changed[d]) {
              continue;
            }
          }
          const ImDrawVert* n[3];
          const ImDrawVert* p[3];
          bool same = true;
          for (std::size_t k = 0; k < 3; ++k) {
            n[k] = vertex_at(now.VtxBuffer, now.IdxBuffer, c.VtxOffset, at + k);
            p[k] = vertex_at(was.vertices, was.indices, o.vtx_offset, at + k);
            if (n[k] == nullptr || p[k] == nullptr) {
              same = same && n[k] == p[k];
            } else if (!same_vertex(*n[k], *p[k])) {
              same = false;
            }
          }
          if (same) continue;
          flags[compared.flags + t / 3 / State::kChunk] = 1;
          if (n[0] != nullptr && n[1] != nullptr && n[2] != nullptr) added.add(*n[0], *n[1], *n[2]);
          if (p[0] != nullptr && p[1] != nullptr && p[2] != nullptr) {
            removed.add(*p[0], *p[1], *p[2]);
          }
        }
      }
    }
    gather.settle(kMaxRects);
    long long area = 0;
    for (const PixelRect& r : gather.rects()) area += r.area();
    if (static_cast<double>(area) > kFullShare * static_cast<double>(frame.area())) {
      full = true;
    } else {
      damage.rects = std::move(gather.rects());
    }
  }
  damage.full = full;

  // Keep this frame for the next comparison.
  s.kept = true;
  s.width = width;
  s.height = height;
  s.clear = clear;
  s.display_pos = data.DisplayPos;
  s.display_size = data.DisplaySize;
  s.scale = data.FramebufferScale;
  if (full) {
    s.spans.clear();
    s.chunk_flags.clear();
  }
  s.lists.resize(static_cast<std::size_t>(std::max(data.CmdListsCount, 0)));
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& now = *data.CmdLists[l];
    List& keep = s.lists[static_cast<std::size_t>(l)];
    keep.vertices.assign(now.VtxBuffer.begin(), now.VtxBuffer.end());
    keep.indices.assign(now.IdxBuffer.begin(), now.IdxBuffer.end());
    const std::vector<Span>* spans = static_cast<std::size_t>(l) < s.spans.size()
                                         ? &s.spans[static_cast<std::size_t>(l)]
                                         : nullptr;
    if (spans != nullptr && spans->size() != static_cast<std::size_t>(now.CmdBuffer.Size)) {
      spans = nullptr;
    }
    std::vector<Command>& commands = s.next_commands;
    std::vector<Chunk>& chunks = s.next_chunks;
    commands.clear();
    chunks.clear();
    for (int i = 0; i < now.CmdBuffer.Size; ++i) {
      const ImDrawCmd& c = now.CmdBuffer[i];
      Command& k = commands.emplace_back();
      k.clip = c.ClipRect;
      k.texture = c.TextureId;
      k.vtx_offset = c.VtxOffset;
      k.idx_offset = c.IdxOffset;
      k.elements = c.ElemCount;
      k.chunk = chunks.size();
      const std::size_t n = State::chunks_of(c.ElemCount);
      const Span* span = spans != nullptr ? &(*spans)[static_cast<std::size_t>(i)] : nullptr;
      if (span != nullptr && span->same) {
        k.span_known = true;
        k.span_lo = span->lo;
        k.span_hi = span->hi;
      }
      if (span != nullptr && span->same) {
        // Same indices and vertices as the last frame's command at its place.
        const Command& o = keep.commands[static_cast<std::size_t>(i)];
        chunks.insert(chunks.end(), keep.chunks.begin() + static_cast<std::ptrdiff_t>(o.chunk),
                      keep.chunks.begin() + static_cast<std::ptrdiff_t>(o.chunk + n));
      } else if (span != nullptr && span->compared) {
        // Compared triangle by triangle: the chunks none of whose triangles
        // changed keep their bounds.
        const Command& o = keep.commands[static_cast<std::size_t>(i)];
        const unsigned char* changed =
            s.chunk_flags[static_cast<std::size_t>(l)].data() + span->flags;
        for (std::size_t k = 0; k < n; ++k) {
          chunks.push_back(changed[k] != 0 ? Chunk{} : keep.chunks[o.chunk + k]);
        }
      } else {
        chunks.resize(chunks.size() + n);
      }
    }
    std::swap(keep.commands, commands);
    std::swap(keep.chunks, chunks);
  }
  s.spans.clear();
  return damage;
}

const void* FrameDamage::partial(const void* draw_data, const Damage& damage, int height) {
  const ImDrawData& data = *static_cast<const ImDrawData*>(draw_data);
  State& s = *state_;
  using Chunk = State::Chunk;
  using Command = State::Command;
  using List = State::List;
  ImDrawList& out = s.partial_list;
  out.CmdBuffer.resize(0);
  out.VtxBuffer.resize(0);
  out.IdxBuffer.resize(0);
  const Mapping m{data.DisplayPos, data.FramebufferScale, height};
  constexpr std::size_t kMostVertices =
      std::min<std::size_t>(std::numeric_limits<ImDrawIdx>::max() / 3 * 3, 3u << 20);
  // The rectangles are disjoint: what each command draws into each of them
  // follows the last command's, so every pixel sees its lists and commands
  // in their order.
  const std::size_t rect_count = damage.rects.size();
  s.staged.resize(rect_count);
  std::vector<ImVec4> bounds(rect_count);  // each rectangle in pixels, rows from the top
  for (std::size_t r = 0; r < rect_count; ++r) {
    const PixelRect& rect = damage.rects[r];
    bounds[r] = {static_cast<float>(rect.x0), static_cast<float>(height - rect.y1),
                 static_cast<float>(rect.x1), static_cast<float>(height - rect.y0)};
  }
  std::vector<PixelRect> boxes(rect_count);
  // The chunks' bounds kept with the frame: those of the frame that `next`
  // compared last, which is this one.
  const bool kept_lists = static_cast<std::size_t>(data.CmdListsCount) == s.lists.size();
  constexpr auto kReach = static_cast<float>(kMargin);
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    s.remap.assign(static_cast<std::size_t>(list.VtxBuffer.Size), -1);
    List* kept = kept_lists ? &s.lists[static_cast<std::size_t>(l)] : nullptr;
    if (kept != nullptr && kept->commands.size() != static_cast<std::size_t>(list.CmdBuffer.Size)) {
      kept = nullptr;
    }
    for (int i = 0; i < list.CmdBuffer.Size; ++i) {
      const ImDrawCmd& cmd = list.CmdBuffer[i];
      if (cmd.UserCallback != nullptr) continue;
      Chunk* chunk = nullptr;
      if (kept != nullptr) {
        const Command& k = kept->commands[static_cast<std::size_t>(i)];
        if (k.elements == cmd.ElemCount && k.idx_offset == cmd.IdxOffset &&
            k.vtx_offset == cmd.VtxOffset &&
            k.chunk + State::chunks_of(k.elements) <= kept->chunks.size()) {
          chunk = kept->chunks.data() + k.chunk;
        }
      }
      const PixelRect scissor = scissor_of(cmd.ClipRect, m);
      bool any = false;
      for (std::size_t r = 0; r < rect_count; ++r) {
        boxes[r] = intersect(scissor, damage.rects[r]);
        any = any || !boxes[r].empty();
        s.staged[r].clear();
      }
      if (!any) continue;
      // Whether a box in pixels, with the margin its rasterisation may
      // reach, touches one of the rectangles that this command draws into.
      const auto touches = [&](float lo_x, float hi_x, float lo_y, float hi_y) {
        for (std::size_t r = 0; r < rect_count; ++r) {
          if (boxes[r].empty()) continue;
          const ImVec4& q = bounds[r];
          if (!(hi_x + kReach < q.x || lo_x - kReach > q.z || hi_y + kReach < q.y ||
                lo_y - kReach > q.w)) {
            return true;
          }
        }
        return false;
      };
      const unsigned triangles = cmd.ElemCount / 3;
      for (unsigned first = 0; first < triangles; first += State::kChunk) {
        const unsigned last = std::min(triangles, first + State::kChunk);
        Chunk* here = chunk != nullptr ? chunk + first / State::kChunk : nullptr;
        if (here != nullptr && here->known &&
            !touches((here->lo_x - m.pos.x) * m.scale.x, (here->hi_x - m.pos.x) * m.scale.x,
                     (here->lo_y - m.pos.y) * m.scale.y, (here->hi_y - m.pos.y) * m.scale.y)) {
          continue;
        }
        // Measured while passing over it, for the frames that keep it.
        bool measuring = here != nullptr && !here->known;
        PointBox measured{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::lowest()};
        for (unsigned t = 3 * first; t < 3 * last; t += 3) {
          const std::size_t at = cmd.IdxOffset + t;
          const ImDrawVert* a = vertex_at(list.VtxBuffer, list.IdxBuffer, cmd.VtxOffset, at);
          const ImDrawVert* b = vertex_at(list.VtxBuffer, list.IdxBuffer, cmd.VtxOffset, at + 1);
          const ImDrawVert* c = vertex_at(list.VtxBuffer, list.IdxBuffer, cmd.VtxOffset, at + 2);
          if (a == nullptr || b == nullptr || c == nullptr) continue;
          PointBox tri;
          if (!point_box(*a, *b, *c, tri)) measuring = false;
          if (measuring) {
            measured.lo_x = std::min(measured.lo_x, tri.lo_x);
            measured.lo_y = std::min(measured.lo_y, tri.lo_y);
            measured.hi_x = std::max(measured.hi_x, tri.hi_x);
            measured.hi_y = std::max(measured.hi_y, tri.hi_y);
          }
          // The triangle's bounds in pixels with the margin its
          // rasterisation may reach; a number that is not one fails every
          // comparison and keeps the triangle.
          const float lo_x = (tri.lo_x - m.pos.x) * m.scale.x;
          const float hi_x = (tri.hi_x - m.pos.x) * m.scale.x;
          const float lo_y = (tri.lo_y - m.pos.y) * m.scale.y;
          const float hi_y = (tri.hi_y - m.pos.y) * m.scale.y;
          for (std::size_t r = 0; r < rect_count; ++r) {
            if (boxes[r].empty()) continue;
            const ImVec4& q = bounds[r];
            if (hi_x + kReach < q.x || lo_x - kReach > q.z || hi_y + kReach < q.y ||
                lo_y - kReach > q.w) {
              continue;
            }
            std::vector<std::uint32_t>& staged = s.staged[r];
            for (std::size_t k = 0; k < 3; ++k) {
              staged.push_back(cmd.VtxOffset + static_cast<std::uint32_t>(
                                                   list.IdxBuffer[static_cast<int>(at + k)]));
            }
          }
        }
        if (measuring) {
          here->known = true;
          here->lo_x = measured.lo_x;
          here->lo_y = measured.lo_y;
          here->hi_x = measured.hi_x;
          here->hi_y = measured.hi_y;
        }
      }
      for (std::size_t r = 0; r < rect_count; ++r) {
        const std::vector<std::uint32_t>& staged = s.staged[r];
        ImDrawCmd* open = nullptr;
        // Shared vertices are written once per command; a command holds at
        // most as many as its indices can count.
        const auto close = [&] {
          for (std::uint32_t v : s.remapped) s.remap[v] = -1;
          s.remapped.clear();
          open = nullptr;
        };
        for (std::size_t t = 0; t + 2 < staged.size(); t += 3) {
          if (open != nullptr &&
              static_cast<std::size_t>(out.VtxBuffer.Size) - open->VtxOffset + 3 > kMostVertices) {
            close();
          }
          if (open == nullptr) {
            ImDrawCmd fresh;
            fresh.ClipRect = clip_of(boxes[r], m);
            fresh.TextureId = cmd.TextureId;
            fresh.VtxOffset = static_cast<unsigned>(out.VtxBuffer.Size);
            fresh.IdxOffset = static_cast<unsigned>(out.IdxBuffer.Size);
            out.CmdBuffer.push_back(fresh);
            open = &out.CmdBuffer.back();
          }
          for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = staged[t + k];
            if (s.remap[v] < 0) {
              s.remap[v] = out.VtxBuffer.Size - static_cast<int>(open->VtxOffset);
              s.remapped.push_back(v);
              out.VtxBuffer.push_back(list.VtxBuffer[static_cast<int>(v)]);
            }
            out.IdxBuffer.push_back(static_cast<ImDrawIdx>(s.remap[v]));
          }
          open->ElemCount += 3;
        }
        close();
      }
    }
  }
  s.partial_lists[0] = &out;
  s.partial_data.Clear();
  s.partial_data.Valid = true;
  s.partial_data.CmdListsCount = 1;
  s.partial_data.CmdLists = s.partial_lists;
  s.partial_data.TotalVtxCount = out.VtxBuffer.Size;
  s.partial_data.TotalIdxCount = out.IdxBuffer.Size;
  s.partial_data.DisplayPos = data.DisplayPos;
  s.partial_data.DisplaySize = data.DisplaySize;
  s.partial_data.FramebufferScale = data.FramebufferScale;
  return &s.partial_data;
}

}  // namespace veltrane::window
