// `Ui`: one nested scope of the interface with its rects, painter, style and
// a stack frame of typed tags. Scopes nest on the C++ stack, so a tag is
// found by walking from a scope outward through its parents, never in a
// sibling. Areas, popups, modals, tooltips and scroll areas open scopes of
// their own on their layers.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/style.hpp"

namespace veltrane::ui {

class Ui {
 public:
  // A root scope over `max_rect` on `layer`.
  Ui(Context& context, LayerId layer, Id id, Rect max_rect);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Context& ctx() const { return *context_; }
  Id id() const { return id_; }
  LayerId layer() const { return layer_; }
  const Ui* parent() const { return parent_; }
  Rect max_rect() const { return max_rect_; }
  Rect clip_rect() const { return clip_rect_; }
  void set_clip_rect(Rect clip) { clip_rect_ = clip; }
  // The space taken by allocations so far.
  Rect min_rect() const { return min_rect_; }
  Painter painter() const;
  const StyleHandle& style() const { return style_; }
  void set_style(StyleHandle style);
  // Set on the hidden first layout of a popup or area: lay out, paint nothing.
  bool is_sizing_pass() const { return sizing_pass_; }

  // Places `size` below the previous allocation, item spacing apart (beside
  // it, in a horizontal scope).
  Rect allocate(Vec2 size);
  // The width the next allocation can take before it leaves `max_rect`.
  float available_width() const;
  // Later allocations go left to right (a menu bar's headings).
  void set_horizontal(bool horizontal) { horizontal_ = horizontal; }
  // The space taken is at least `width` wide, without placing anything.
  void set_min_width(float width);
  // The next id of this scope's widgets that have no text of their own:
  // stable as long as the scope adds its widgets in the same order.
  Id next_auto_id() { return id_.with(auto_ids_++); }
  // Lays out without painting (the first layout of a menu that appears).
  void mark_sizing_pass();

  // ---- the stack of tags ----------------------------------------------------
  void add_tag(std::string name, std::any value);
  // The value of the nearest tag `name` of type T from this scope outward; a
  // tag of another type counts as absent.
  template <class T>
  const T* find_tag(std::string_view name) const {
    for (const Ui* ui = this; ui != nullptr; ui = ui->parent_) {
      for (const auto& [tag, value] : ui->tags_) {
        if (tag == name) {
          if (const T* typed = std::any_cast<T>(&value)) return typed;
        }
      }
    }
    return nullptr;
  }

  // Runs `body` in a child scope over `max_rect` (within this one's clip).
  void scope(Id salt, Rect max_rect, const std::function<void(Ui&)>& body);
  void scope(const std::function<void(Ui&)>& body);

 private:
  Ui(const Ui& parent, Id id, Rect max_rect);

  Context* context_;
  const Ui* parent_ = nullptr;
  Id id_;
  LayerId layer_;
  Rect max_rect_;
  Rect clip_rect_;
  Rect min_rect_;
  float cursor_y_;
  float cursor_x_;
  bool horizontal_ = false;
  std::uint64_t auto_ids_ = 0;
  bool placed_any_ = false;
  bool sizing_pass_ = false;
  StyleHandle style_;
  std::vector<std::pair<std::string, std::any>> tags_;

  friend struct AreaScope;
};

using UiBody = std::function<void(Ui&)>;

// ---- areas --------------------------------------------------------------------

struct AreaOptions {
  Order order = Order::Middle;
  Vec2 default_pos{0.0f, 0.0f};
  std::optional<Vec2> default_size;  // none: fits the content
  bool movable = false;
  bool resizable = false;
  // Placed (top-left) and sized so every frame rather than once.
  std::optional<Vec2> fixed_pos;
  std::optional<Vec2> fixed_size;
  // Raised above the other areas but kept under open popups (a dialog whose
  // own select list must show over it).
  bool below_popups = false;
};

// A floating area; its position and size are remembered by name.
void area(Context& context, std::string_view name, const AreaOptions& options, const UiBody& body);
// The area's rect as last laid out.
std::optional<Rect> area_rect(Context& context, std::string_view name);
// The layer of the top-most toolkit window under `point`; none over no window.
// Panels count as the background, areas by their order, popups as foreground.
std::optional<LayerId> layer_at(Context& context, Vec2 point);
// Puts the area above every other of its order.
void raise_to_top(Context& context, std::string_view name);
// A scope over the toolkit window being drawn now (a panel's body), painting
// into that window above its fill.
void window_scope(Context& context, const UiBody& body);
// A child area inside `ui`: max rect `rect`, clipped to it.
void child_area(Ui& ui, std::string_view name, Rect rect, const UiBody& body);

// ---- popups and modals -------------------------------------------------------------

Id popup_id(std::string_view name);
void open_popup(Context& context, Id id);
void close_popup(Context& context, Id id);
bool is_popup_open(Context& context, Id id);
bool any_popup_open(Context& context);
// Shows the popup below `anchor` while it is open. Its first layout is a
// hidden sizing pass, after which the frame is laid out once more.
void popup_below(Context& context, Id id, const Response& anchor, const UiBody& body);
// A modal: blocks every input below it while open.
void modal(Context& context, Id id, Vec2 size, const UiBody& body);
// The top-most open modal.
std::optional<Id> top_most_modal(Context& context);

// A tooltip shown at once at the pointer, above everything.
void tooltip(Context& context, const UiBody& body);

// ---- scroll areas -----------------------------------------------------------

struct ScrollOutput {
  Rect inner_rect;  // the visible part
  float offset = 0.0f;
  float content_height = 0.0f;
  std::size_t first_row = 0;  // visible row range [first_row, end_row)
  std::size_t end_row = 0;
};

// A vertically scrolling list of `rows` rows of `row_height`; `body` is
// given only the visible rows.
ScrollOutput scroll_rows(Ui& ui, std::string_view name, Vec2 size, float row_height,
                         std::size_t rows,
                         const std::function<void(Ui&, std::size_t first, std::size_t end)>& body);
// The same with rows of their own heights, `gap` apart; `body`'s UI starts
// at the first visible row's top. A height that is not a positive number
// takes no room.
ScrollOutput scroll_rows(Ui& ui, std::string_view name, Vec2 size,
                         std::span<const float> row_heights, float gap,
                         const std::function<void(Ui&, std::size_t first, std::size_t end)>& body);
// Requests for the named scroll area's next layout; a requested row is
// brought into view with the least scrolling.
void scroll_by(Context& context, std::string_view name, float delta);
void scroll_to_row(Context& context, std::string_view name, std::size_t row);

// A horizontally scrolling strip `width` wide (and as tall as its content
// was in the last layout) whose `body` is laid out at its full width; the
// wheel scrolls it sideways by a horizontal delta or with Shift held.
ScrollOutput scroll_horizontal(Ui& ui, std::string_view name, float width, const UiBody& body);

// ---- drawn texts --------------------------------------------------------------

// How far a scope's content can still scroll on one axis: towards its start
// (up or left) and towards its end. Scroll areas tag their content with it.
struct ScrollRoom {
  float before = 0.0f;
  float after = 0.0f;
};
inline constexpr std::string_view kVerticalScrollTag = "scroll-room-vertical";
inline constexpr std::string_view kHorizontalScrollTag = "scroll-room-horizontal";

// Records a text drawn in `ui` for a test that asks for them
// (Context::records_drawn_texts): its whole text, the width it was drawn,
// whether it was shortened with "…", the room it had, the part of the
// window that shows it (`ui`'s clip, or `visible` within it) and the
// scrolling room of the panes around `ui`.
void record_drawn_text(const Ui& ui, std::string_view text, float drawn_width, bool shortened,
                       Rect room);
void record_drawn_text(const Ui& ui, std::string_view text, float drawn_width, bool shortened,
                       Rect room, Rect visible);
// Records a label laid out as `galley` and painted at `placed` in `ui`: its
// room runs from its left edge to the right edge of `ui`'s scope (its own
// width where the scope is unbounded).
void record_painted_label(const Ui& ui, const Galley& galley, Rect placed);

// ---- grids ----------------------------------------------------------------

struct GridOptions {
  float min_column_width = 0.0f;
  float column_spacing = 0.0f;
  float row_spacing = 0.0f;
};

// The rows of a grid being laid out: cells go left to right, each in the
// next column, until `end_row`. Each column is as wide as its widest cell
// of the last layout (at least the minimum), each row as tall as its
// tallest cell.
class GridRows {
 public:
  void cell(const UiBody& body);
  void end_row();

 private:
  friend void grid(Ui& ui, std::string_view name, const GridOptions& options,
                   const std::function<void(GridRows&)>& body);
  GridRows(Ui& ui, const GridOptions& options, std::vector<float> widths);
  float column_left(std::size_t column) const;

  Ui* ui_;
  GridOptions options_;
  std::vector<float> widths_;    // of the last layout
  std::vector<float> measured_;  // of this one
  std::size_t column_ = 0;
  std::size_t row_ = 0;
  float top_ = 0.0f;
  float row_height_ = 0.0f;
  float bottom_ = 0.0f;
};

// A grid whose column widths are kept by `name` between layouts.
void grid(Ui& ui, std::string_view name, const GridOptions& options,
          const std::function<void(GridRows&)>& body);

// The accessibility node of `id` while a client listens, else null.
AccessNode* accessibility_node(Ui& ui, Id id);

}  // namespace veltrane::ui
