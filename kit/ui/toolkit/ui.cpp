#include "kit/ui/toolkit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::ui {
namespace {

ImVec2 ui_imvec(Vec2 v) { return {v.x, v.y}; }
Rect rect_of(const ImRect& r) { return {{r.Min.x, r.Min.y}, {r.Max.x, r.Max.y}}; }

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoScrollbar;

std::string area_label(std::string_view name) { return "##area." + std::string(name); }

Id layer_order_key(ImGuiID window) { return Id::make("veltrane.toolkit.layer-order").with(window); }

LayerId window_layer(Order order) { return {order, Id::from_value(ImGui::GetCurrentWindow()->ID)}; }

Rect window_content(const ImGuiWindow& window) { return rect_of(window.WorkRect); }

constexpr float kTooltipWidth = 360.0f;

// A scope laid out inside the toolkit window that is current now.
void run_in_window(Context& context, Order order, const UiBody& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  context.memory().insert_temp(layer_order_key(window->ID), order);
  Ui ui(context, window_layer(order), Id::from_value(window->ID), window_content(*window));
  ui.set_clip_rect(rect_of(window->ClipRect));
  body(ui);
}

Id memory_key(std::string_view kind, std::string_view name) {
  return Id::make("veltrane.toolkit").with(kind).with(name);
}

struct ScrollRequest {
  float delta = 0.0f;
  std::optional<std::size_t> row;
};

}  // namespace

// ---- Ui ---------------------------------------------------------------------

Ui::Ui(Context& context, LayerId layer, Id id, Rect max_rect)
    : context_(&context),
      id_(id),
      layer_(layer),
      max_rect_(max_rect),
      clip_rect_(max_rect),
      min_rect_{max_rect.min, max_rect.min},
      cursor_y_(max_rect.min.y),
      cursor_x_(max_rect.min.x),
      style_(context.style()) {
  ImGuiWindow* window = GImGui != nullptr ? GImGui->CurrentWindow : nullptr;
  // A window shown for the first time lays out hidden to learn its size.
  sizing_pass_ = window != nullptr && window->HiddenFramesCannotSkipItems > 0;
  if (sizing_pass_) context.note_hidden_layout();
}

Ui::Ui(const Ui& parent, Id id, Rect max_rect)
    : context_(parent.context_),
      parent_(&parent),
      id_(id),
      layer_(parent.layer_),
      max_rect_(max_rect),
      clip_rect_(parent.clip_rect_.intersect(max_rect)),
      min_rect_{max_rect.min, max_rect.min},
      cursor_y_(max_rect.min.y),
      cursor_x_(max_rect.min.x),
      sizing_pass_(parent.sizing_pass_),
      style_(parent.style_) {}

void Ui::mark_sizing_pass() {
  sizing_pass_ = true;
  context_->note_hidden_layout();
}

Painter Ui::painter() const {
  Painter p(context_->graphics(), layer_, clip_rect_);
  if (sizing_pass_) p.set_opacity(0.0f);
  return p;
}

void Ui::set_style(StyleHandle style) {
  if (style) style_ = std::move(style);
}

Rect Ui::allocate(Vec2 size) {
  Rect r;
  if (horizontal_) {
    if (placed_any_) cursor_x_ += style_->spacing.item_spacing.x;
    r = Rect::from_min_size({cursor_x_, max_rect_.min.y}, size);
    cursor_x_ = r.max.x;
  } else {
    if (placed_any_) cursor_y_ += style_->spacing.item_spacing.y;
    r = Rect::from_min_size({max_rect_.min.x, cursor_y_}, size);
    cursor_y_ = r.max.y;
  }
  placed_any_ = true;
  min_rect_.max.x = std::max(min_rect_.max.x, r.max.x);
  min_rect_.max.y = std::max(min_rect_.max.y, r.max.y);
  // The toolkit's window learns the content size from a dummy item.
  if (GImGui != nullptr && GImGui->CurrentWindow != nullptr) {
    ImGui::SetCursorScreenPos(ui_imvec(r.min));
    ImGui::Dummy(ui_imvec(size));
  }
  return r;
}

float Ui::available_width() const {
  if (!horizontal_) return max_rect_.width();
  const float start = cursor_x_ + (placed_any_ ? style_->spacing.item_spacing.x : 0.0f);
  return std::max(max_rect_.max.x - start, 0.0f);
}

void Ui::set_min_width(float width) {
  if (!(width > min_rect_.width())) return;
  min_rect_.max.x = min_rect_.min.x + width;
  if (GImGui != nullptr && GImGui->CurrentWindow != nullptr) {
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ui_imvec(min_rect_.min));
    ImGui::Dummy({width, 0.0f});
    ImGui::SetCursorScreenPos(keep);
  }
}

void Ui::add_tag(std::string name, std::any value) {
  tags_.emplace_back(std::move(name), std::move(value));
}

void Ui::scope(Id salt, Rect max_rect, const std::function<void(Ui&)>& body) {
  Ui child(*this, id_.with(salt.value()), max_rect);
  body(child);
}

void Ui::scope(const std::function<void(Ui&)>& body) {
  Rect rest{{max_rect_.min.x, placed_any_ ? cursor_y_ : max_rect_.min.y}, max_rect_.max};
  if (horizontal_) {
    rest.min = {placed_any_ ? cursor_x_ + style_->spacing.item_spacing.x : max_rect_.min.x,
                max_rect_.min.y};
  }
  Ui child(*this, id_.with("scope"), rest);
  child.horizontal_ = horizontal_;
  body(child);
  if (child.placed_any_) allocate({child.min_rect_.width(), child.min_rect_.height()});
}

// ---- areas ------------------------------------------------------------------

void area(Context& context, std::string_view name, const AreaOptions& options, const UiBody& body) {
  ImGuiWindowFlags flags = kAreaFlags | ImGuiWindowFlags_NoBackground;
  if (!options.movable) flags |= ImGuiWindowFlags_NoMove;
  if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
  if (!options.default_size) flags |= ImGuiWindowFlags_AlwaysAutoResize;
  if (options.order == Order::Background) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (options.fixed_size) flags &= ~ImGuiWindowFlags_AlwaysAutoResize;
  ImGui::SetNextWindowPos(ui_imvec(options.fixed_pos.value_or(options.default_pos)),
                          options.fixed_pos ? ImGuiCond_Always : ImGuiCond_FirstUseEver);
  if (options.fixed_size) {
    ImGui::SetNextWindowSize(ui_imvec(*options.fixed_size), ImGuiCond_Always);
  } else if (options.default_size) {
    ImGui::SetNextWindowSize(ui_imvec(*options.default_size), ImGuiCond_FirstUseEver);
  }
  const std::string label = area_label(name);
  ImGui::SetNextWindowBgAlpha(0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(label.c_str(), nullptr, flags);
  ImGui::PopStyleVar(2);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (options.order == Order::Background) ImGui::BringWindowToDisplayBack(window);
  if (options.order == Order::Foreground || options.order == Order::Tooltip) {
    ImGui::BringWindowToDisplayFront(window);
  }
  if (options.below_popups) {
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack) {
      if (popup.Window != nullptr) ImGui::BringWindowToDisplayFront(popup.Window);
    }
  }
  // Open menus stay above floating areas whatever their order in the pass.
  if (options.order == Order::Foreground) raise_shown_menus(context);
  if (window->HiddenFramesCannotSkipItems > 0) context.request_discard("area sizing");
  run_in_window(context, options.order, body);
  context.memory().insert_temp(memory_key("area", name), rect_of(window->Rect()));
  ImGui::End();
}

std::optional<Rect> area_rect(Context& context, std::string_view name) {
  return context.memory().get_temp<Rect>(memory_key("area", name));
}

std::optional<LayerId> layer_at(Context& context, Vec2 point) {
  ImGuiContext& g = *GImGui;
  for (int i = g.Windows.Size - 1; i >= 0; --i) {
    const ImGuiWindow* window = g.Windows[i];
    if (!(window->Active || window->WasActive) || window->Hidden) continue;
    if ((window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoMouseInputs)) != 0) {
      continue;
    }
    if (!window->OuterRectClipped.Contains(ImVec2(point.x, point.y))) continue;
    const Order order =
        context.memory().get_temp<Order>(layer_order_key(window->ID)).value_or(Order::Background);
    return LayerId{order, Id::from_value(window->ID)};
  }
  return std::nullopt;
}

void raise_to_top(Context& context, std::string_view name) {
  ImGuiWindow* window = ImGui::FindWindowByName(area_label(name).c_str());
  if (window == nullptr) return;
  ImGui::BringWindowToDisplayFront(window);
  context.graphics().raise_to_top({Order::Middle, Id::from_value(window->ID)});
}

void window_scope(Context& context, const UiBody& body) {
  run_in_window(context, Order::Background, body);
}

void child_area(Ui& ui, std::string_view name, Rect rect, const UiBody& body) {
  if (!rect.is_valid()) return;
  ui.scope(Id::make(name), rect, body);
}

// ---- popups -------------------------------------------------------------------

Id popup_id(std::string_view name) { return Id::make("veltrane.popup").with(name); }

void open_popup(Context& context, Id id) {
  const ImGuiID tid = Context::toolkit_id(id);
  context.memory().insert_temp(Id::make("veltrane.popup.by_toolkit").with(tid), id);
  ImGui::OpenPopupEx(tid, ImGuiPopupFlags_None);
}

void close_popup(Context&, Id id) {
  ImGuiContext& g = *GImGui;
  const ImGuiID tid = Context::toolkit_id(id);
  for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
    if (g.OpenPopupStack[i].PopupId == tid) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
  }
}

bool is_popup_open(Context&, Id id) {
  return ImGui::IsPopupOpen(Context::toolkit_id(id), ImGuiPopupFlags_AnyPopupLevel);
}

bool any_popup_open(Context&) {
  return ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void popup_below(Context& context, Id id, const Response& anchor, const UiBody& body) {
  const ImGuiID tid = Context::toolkit_id(id);
  if (!ImGui::IsPopupOpen(tid, ImGuiPopupFlags_None)) return;
  ImGui::SetNextWindowPos({anchor.rect.min.x, anchor.rect.max.y});
  if (!ImGui::BeginPopupEx(
          tid, kAreaFlags | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    return;
  }
  if (ImGui::GetCurrentWindow()->HiddenFramesCannotSkipItems > 0) {
    context.request_discard("popup sizing");
  }
  run_in_window(context, Order::Foreground, body);
  ImGui::EndPopup();
}

void modal(Context& context, Id id, Vec2 size, const UiBody& body) {
  const ImGuiID tid = Context::toolkit_id(id);
  if (!ImGui::IsPopupOpen(tid, ImGuiPopupFlags_None)) return;
  const Rect screen = context.screen_rect();
  ImGui::SetNextWindowSize(ui_imvec(size));
  ImGui::SetNextWindowPos(ui_imvec(screen.center()), ImGuiCond_Always, {0.5f, 0.5f});
  if (!ImGui::BeginPopupEx(tid, kAreaFlags | ImGuiWindowFlags_Modal | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize)) {
    return;
  }
  run_in_window(context, Order::Foreground, body);
  ImGui::EndPopup();
}

std::optional<Id> top_most_modal(Context& context) {
  ImGuiContext& g = *GImGui;
  for (int i = g.OpenPopupStack.Size - 1; i >= 0; --i) {
    const ImGuiPopupData& popup = g.OpenPopupStack[i];
    if (popup.Window != nullptr && (popup.Window->Flags & ImGuiWindowFlags_Modal) != 0) {
      return context.memory().get_temp<Id>(
          Id::make("veltrane.popup.by_toolkit").with(popup.PopupId));
    }
  }
  return std::nullopt;
}

void tooltip(Context& context, const UiBody& body) {
  ImGui::BeginTooltip();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  context.memory().insert_temp(layer_order_key(window->ID), Order::Tooltip);
  // The tooltip fits its content, so last frame's size is no room to lay
  // out in: its scope is a fixed width (within the screen) wide, and text
  // that wraps at that width keeps the tooltip readable and on screen.
  const Rect screen = context.screen_rect();
  const float margin = 2.0f * ImGui::GetStyle().WindowPadding.x + 8.0f;
  const float width = std::max(std::min(kTooltipWidth, screen.width() - margin), 40.0f);
  const Rect content = window_content(*window);
  const Rect room{content.min, {content.min.x + width, content.min.y + screen.height()}};
  Ui ui(context, window_layer(Order::Tooltip), Id::from_value(window->ID), room);
  ui.set_clip_rect(rect_of(window->ClipRect));
  body(ui);
  ImGui::EndTooltip();
}

// ---- scroll areas -----------------------------------------------------------

namespace {

// Rows all of one height: positions by multiplication, nothing stored.
struct UniformRows {
  float height;
  std::size_t count;

  float top(std::size_t row) const { return height * static_cast<float>(row); }
  float bottom(std::size_t row) const { return top(row) + height; }
  float content_height() const { return height * static_cast<float>(count); }
  // The first row reaching below `y`; the number of rows starting above `y`.
  std::size_t first_below(float y) const {
    return std::min(count, static_cast<std::size_t>(std::floor(y / height)));
  }
  std::size_t end_above(float y) const {
    return std::min(count, static_cast<std::size_t>(std::ceil(y / height)));
  }
};

// Rows of their own heights, `gap` apart.
struct ListedRows {
  std::vector<float> tops;  // one per row, then the content's height
  std::vector<float> heights;

  ListedRows(std::span<const float> row_heights, float gap) {
    if (!(gap >= 0.0f) || !std::isfinite(gap)) gap = 0.0f;
    heights.reserve(row_heights.size());
    tops.reserve(row_heights.size() + 1);
    float y = 0.0f;
    for (float h : row_heights) {
      // A height that is not a number or negative takes no room.
      h = h > 0.0f && std::isfinite(h) ? h : 0.0f;
      if (!heights.empty()) y += gap;
      tops.push_back(y);
      heights.push_back(h);
      y += h;
    }
    tops.push_back(y);
  }
  float top(std::size_t row) const { return tops[row]; }
  float bottom(std::size_t row) const { return tops[row] + heights[row]; }
  float content_height() const { return tops.back(); }
  // Row bottoms never decrease, so both searches halve.
  std::size_t first_below(float y) const {
    std::size_t low = 0;
    std::size_t high = heights.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (bottom(mid) > y) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low;
  }
  std::size_t end_above(float y) const {
    const auto at = std::lower_bound(tops.begin(), tops.end() - 1, y);
    return static_cast<std::size_t>(at - tops.begin());
  }
};

template <class Rows>
ScrollOutput scroll_rows_of(Ui& ui, std::string_view name, Vec2 size, const Rows& rows,
                            std::size_t count,
                            const std::function<void(Ui&, std::size_t, std::size_t)>& body) {
  Context& context = ui.ctx();
  ScrollOutput out;
  const Id key = memory_key("scroll", name);
  const Rect place = ui.allocate(size);
  ImGui::SetCursorScreenPos(ui_imvec(place.min));
  out.content_height = rows.content_height();
  // Where the list stood at the end of its previous layout.
  float offset = context.memory().get_temp<float>(key).value_or(0.0f);
  const float view = place.height();
  const float max_offset = std::max(0.0f, out.content_height - view);
  if (auto request = context.memory().get_temp<ScrollRequest>(key)) {
    offset += request->delta;
    if (request->row && *request->row < count) {
      const float top = rows.top(*request->row);
      const float bottom = rows.bottom(*request->row);
      if (top < offset) offset = top;
      if (bottom > offset + view) offset = bottom - view;
    }
    context.memory().insert_temp(key, ScrollRequest{});
  }
  ImGui::BeginChild(Context::toolkit_id(key), ui_imvec(size), false,
                    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar);
  if (ImGui::IsWindowHovered()) offset -= context.consume_scroll().y;
  offset = std::clamp(offset, 0.0f, max_offset);
  ImGui::SetScrollY(offset);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->Scroll.y = offset;  // take effect in this layout, not the next
  out.offset = offset;
  out.inner_rect = place;
  out.first_row = rows.first_below(offset);
  out.end_row = std::max(out.first_row, rows.end_above(offset + view));
  {
    const float first_top = out.first_row < count ? rows.top(out.first_row) : out.content_height;
    const Rect content{{place.min.x, place.min.y - offset + first_top},
                       {place.max.x, place.min.y - offset + out.content_height}};
    ImGui::SetCursorScreenPos(ui_imvec(content.min));
    Ui inner(context, ui.layer(), ui.id().with(name), content);
    inner.set_clip_rect(ui.clip_rect().intersect(place));
    inner.add_tag(std::string(kVerticalScrollTag), ScrollRoom{offset, max_offset - offset});
    body(inner, out.first_row, out.end_row);
  }
  ImGui::SetCursorPosY(out.content_height);
  ImGui::Dummy({0.0f, 0.0f});
  ImGui::EndChild();
  context.memory().insert_temp(key, offset);
  return out;
}

}  // namespace

ScrollOutput scroll_rows(Ui& ui, std::string_view name, Vec2 size, float row_height,
                         std::size_t rows,
                         const std::function<void(Ui&, std::size_t, std::size_t)>& body) {
  if (!(row_height > 0.0f) || !std::isfinite(row_height)) return {};
  return scroll_rows_of(ui, name, size, UniformRows{row_height, rows}, rows, body);
}

ScrollOutput scroll_rows(Ui& ui, std::string_view name, Vec2 size,
                         std::span<const float> row_heights, float gap,
                         const std::function<void(Ui&, std::size_t, std::size_t)>& body) {
  return scroll_rows_of(ui, name, size, ListedRows(row_heights, gap), row_heights.size(), body);
}

void scroll_by(Context& context, std::string_view name, float delta) {
  const Id key = memory_key("scroll", name);
  ScrollRequest request = context.memory().get_temp<ScrollRequest>(key).value_or(ScrollRequest{});
  request.delta += std::isfinite(delta) ? delta : 0.0f;
  context.memory().insert_temp(key, request);
}

void scroll_to_row(Context& context, std::string_view name, std::size_t row) {
  const Id key = memory_key("scroll", name);
  ScrollRequest request = context.memory().get_temp<ScrollRequest>(key).value_or(ScrollRequest{});
  request.row = row;
  context.memory().insert_temp(key, request);
}

ScrollOutput scroll_horizontal(Ui& ui, std::string_view name, float width, const UiBody& body) {
  Context& context = ui.ctx();
  ScrollOutput out;
  const Id key = memory_key("scroll-x", name);
  const Vec2 content = context.memory().get_temp<Vec2>(key).value_or(Vec2{0.0f, 0.0f});
  const Rect place = ui.allocate({std::max(width, 0.0f), content.y});
  float offset = context.memory().get_temp<float>(key.with("offset")).value_or(0.0f);
  const float max_offset = std::max(0.0f, content.x - place.width());
  ImGui::SetCursorScreenPos(ui_imvec(place.min));
  ImGui::BeginChild(Context::toolkit_id(key), ImVec2(place.width(), place.height()), false,
                    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar);
  if (ImGui::IsWindowHovered()) {
    // Only a sideways wheel is taken; an upright one stays for the areas
    // around.
    bool sideways = false;
    for (const InputEvent& event : context.events()) {
      if (const auto* scroll = std::get_if<input::ScrollEvent>(&event)) {
        sideways = sideways || scroll->delta.x != 0.0f || scroll->modifiers.shift;
      }
    }
    if (sideways) {
      const Vec2 delta = context.consume_scroll();
      offset -= delta.x != 0.0f ? delta.x : delta.y;
    }
  }
  offset = std::clamp(offset, 0.0f, max_offset);
  out.offset = offset;
  out.inner_rect = place;
  Vec2 measured{0.0f, 0.0f};
  // Made here, outside the nested bodies: GCC 12 for Windows (mingw-w64)
  // misreads the inlined copy of a long literal there as out of bounds.
  const std::string scroll_tag(kHorizontalScrollTag);
  ui.scope(key, place, [&](Ui& clipped) {
    const Rect inner{
        {place.min.x - offset, place.min.y},
        {place.min.x - offset + std::max(content.x, place.width()), place.min.y + 1.0e6f}};
    clipped.scope(key.with("content"), inner, [&](Ui& strip) {
      strip.set_clip_rect(clipped.clip_rect());
      strip.add_tag(scroll_tag, ScrollRoom{offset, max_offset - offset});
      body(strip);
      measured = Vec2{strip.min_rect().width(), strip.min_rect().height()};
    });
  });
  ImGui::EndChild();
  out.content_height = measured.y;
  context.memory().insert_temp(key, measured);
  context.memory().insert_temp(key.with("offset"), offset);
  if (measured.y != content.y) context.request_discard("horizontal scroll area resized");
  return out;
}

void record_drawn_text(const Ui& ui, std::string_view text, float drawn_width, bool shortened,
                       Rect room) {
  record_drawn_text(ui, text, drawn_width, shortened, room, ui.clip_rect());
}

void record_drawn_text(const Ui& ui, std::string_view text, float drawn_width, bool shortened,
                       Rect room, Rect visible) {
  Context& context = ui.ctx();
  if (!context.records_drawn_texts() || text.empty()) return;
  DrawnTextRecord record{std::string(text), drawn_width, shortened, room,
                         ui.clip_rect().intersect(visible)};
  if (const ScrollRoom* vertical = ui.find_tag<ScrollRoom>(kVerticalScrollTag)) {
    record.scroll_up = vertical->before;
    record.scroll_down = vertical->after;
  }
  if (const ScrollRoom* horizontal = ui.find_tag<ScrollRoom>(kHorizontalScrollTag)) {
    record.scroll_left = horizontal->before;
    record.scroll_right = horizontal->after;
  }
  context.record_drawn_text(std::move(record));
}

void record_painted_label(const Ui& ui, const Galley& galley, Rect placed) {
  if (!ui.ctx().records_drawn_texts()) return;
  const float right = ui.max_rect().max.x;
  Rect room = placed;
  if (std::isfinite(right) && right < 1.0e5f) room.max.x = std::max(right, placed.min.x);
  record_drawn_text(ui, galley.text, galley.size.x, false, room);
}

GridRows::GridRows(Ui& ui, const GridOptions& options, std::vector<float> widths)
    : ui_(&ui), options_(options), widths_(std::move(widths)), top_(ui.max_rect().min.y) {}

float GridRows::column_left(std::size_t column) const {
  float x = ui_->max_rect().min.x;
  for (std::size_t c = 0; c < column; ++c) {
    const float known = c < widths_.size() ? widths_[c] : 0.0f;
    x += std::max(known, options_.min_column_width) + options_.column_spacing;
  }
  return x;
}

void GridRows::cell(const UiBody& body) {
  const float left = column_left(column_);
  const float known = column_ < widths_.size() ? widths_[column_] : 0.0f;
  const float width = std::max(known, options_.min_column_width);
  const Rect rect{{left, top_}, {left + width, ui_->max_rect().max.y}};
  Vec2 size{0.0f, 0.0f};
  ui_->scope(Id::make("grid-cell").with(row_).with(column_), rect, [&](Ui& cell) {
    body(cell);
    size = Vec2{cell.min_rect().width(), cell.min_rect().height()};
  });
  if (measured_.size() <= column_) measured_.resize(column_ + 1, 0.0f);
  measured_[column_] = std::max({measured_[column_], size.x, options_.min_column_width});
  row_height_ = std::max(row_height_, size.y);
  bottom_ = std::max(bottom_, top_ + row_height_);
  ++column_;
}

void GridRows::end_row() {
  top_ += row_height_ + options_.row_spacing;
  row_height_ = 0.0f;
  column_ = 0;
  ++row_;
}

void grid(Ui& ui, std::string_view name, const GridOptions& options,
          const std::function<void(GridRows&)>& body) {
  Context& context = ui.ctx();
  const Id key = memory_key("grid", name);
  std::vector<float> widths =
      context.memory().get_temp<std::vector<float>>(key).value_or(std::vector<float>{});
  ui.scope([&](Ui& area) {
    GridRows rows(area, options, widths);
    body(rows);
    if (rows.column_ > 0) rows.end_row();
    const std::size_t columns = rows.measured_.size();
    const float right = columns == 0
                            ? area.max_rect().min.x
                            : rows.column_left(columns - 1) +
                                  std::max(columns - 1 < widths.size() ? widths[columns - 1] : 0.0f,
                                           options.min_column_width);
    area.allocate({right - area.max_rect().min.x, rows.bottom_ - area.max_rect().min.y});
    if (rows.measured_ != widths) {
      context.memory().insert_temp(key, rows.measured_);
      context.request_discard("grid columns resized");
    }
  });
}

AccessNode* accessibility_node(Ui& ui, Id id) { return ui.ctx().accessibility_node(id); }

}  // namespace veltrane::ui
