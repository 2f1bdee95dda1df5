/*
 * Draws docked panels and basic widgets with ImGui, while hit-testing and ids come from `Context`.
 * Each panel cuts its strip out of the context's available rect before its body runs, so the order
 * of calls decides the layout and the central panel belongs last. Panels and scroll areas push
 * their id around the body, which makes the ids of widgets inside derive from it. A widget lets
 * ImGui place an item, reads that item's rect back and passes it to `interact` for the response.
 */
#include "kit/ui/toolkit/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace veltrane::ui {
namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoFocusOnAppearing;

std::string window_label(Id id) {
  // The toolkit names windows by text; the hidden part carries the id.
  static constexpr char kHex[] = "0123456789abcdef";
  // ImGui doesn't display what follows "##" but still hashes it into the window's identity. All 64
  // bits are written, highest digit first, so 0x2a gives "##000000000000002a".
  std::string label = "##";
  for (int shift = 60; shift >= 0; shift -= 4) label += kHex[(id.value() >> shift) & 0xf];
  return label;
}

void panel_window(Context& context, std::string_view name, Rect rect, const PanelBody& body) {
  Id id = context.current_id().with(name);
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 0.0f), std::max(rect.height(), 0.0f)));
  // The result is not needed: `End` has to follow `Begin` whatever it returns, and the body runs
  // even when ImGui reports the window as clipped.
  ImGui::Begin(window_label(id).c_str(), nullptr, kPanelFlags);
  context.push_id(id);
  body();
  context.pop_id();
  ImGui::End();
}

// Reads the last submitted item, so it must be called before anything else is submitted.
Rect item_rect() {
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  return {{min.x, min.y}, {max.x, max.y}};
}

}  // namespace

void top_panel(Context& context, std::string_view name, float height, const PanelBody& body) {
  Rect available = context.available_rect();
  // With 30 points left, a request for 50 gets 30; the inner max keeps the clamp's upper bound
  // from falling below its lower one.
  height = std::clamp(height, 0.0f, std::max(available.height(), 0.0f));
  Rect rect{available.min, {available.max.x, available.min.y + height}};
  available.min.y += height;
  context.set_available_rect(available);
  panel_window(context, name, rect, body);
}

void bottom_panel(Context& context, std::string_view name, float height, const PanelBody& body) {
  Rect available = context.available_rect();
  height = std::clamp(height, 0.0f, std::max(available.height(), 0.0f));
  Rect rect{{available.min.x, available.max.y - height}, available.max};
  available.max.y -= height;
  context.set_available_rect(available);
  panel_window(context, name, rect, body);
}

void central_panel(Context& context, std::string_view name, const PanelBody& body) {
  Rect available = context.available_rect();
  // Leaves an empty rect at the top-left corner, so an edge panel added afterwards gets height 0.
  context.set_available_rect({available.min, available.min});
  panel_window(context, name, available, body);
}

Response label(Context& context, std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  return context.interact(item_rect(), context.current_id().with(text), Sense::hover());
}

Response button(Context& context, std::string_view text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  ImVec2 size(text_size.x + 2 * style.FramePadding.x, text_size.y + 2 * style.FramePadding.y);
  // Only reserves the space and sets the item rect; clicks and focus are decided by `interact`
  // below.
  ImGui::Dummy(size);
  Rect rect = item_rect();
  Response response =
      context.interact(rect, context.current_id().with(text), Sense::focusable_click());
  // Tested after `interact`, so a button scrolled out of view is still registered for this frame.
  if (!ImGui::IsItemVisible()) return response;  // clipped away: nothing to draw
  ImGuiCol colour = ImGuiCol_Button;
  if (response.hovered)
    colour = ImGui::IsMouseDown(0) ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 min(rect.min.x, rect.min.y);
  ImVec2 max(rect.max.x, rect.max.y);
  draw->AddRectFilled(min, max, ImGui::GetColorU32(colour), style.FrameRounding);
  if (response.has_focus) draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_NavHighlight));
  draw->AddText(ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
                ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
  return response;
}

Response scroll_area(Context& context, std::string_view name, Vec2 size, const PanelBody& body) {
  Id id = context.current_id().with(name);
  ImGui::BeginChild(Context::toolkit_id(id), ImVec2(size.x, size.y), false,
                    ImGuiWindowFlags_NoScrollWithMouse);
  // Taken before `EndChild`, which makes the parent window current again.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  context.push_id(id);
  body();
  context.pop_id();
  // The wheel scrolls the innermost hovered area, by exactly its points.
  if (ImGui::IsWindowHovered()) {
    // Nested areas run inside `body()` above, so an inner one has had its turn at the wheel before
    // this one.
    Vec2 delta = context.consume_scroll();
    if (delta.y != 0.0f) {
      // A positive delta moves towards the top: at offset 30, a delta of 50 gives -20, clamped to
      // 0.
      float target = std::clamp(ImGui::GetScrollY() - delta.y, 0.0f, ImGui::GetScrollMaxY());
      ImGui::SetScrollY(target);
    }
  }
  Rect rect{{window->Pos.x, window->Pos.y},
            {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
  ImGui::EndChild();
  return context.interact(rect, id, Sense::hover());
}

}  // namespace veltrane::ui
