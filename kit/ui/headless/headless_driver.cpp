/*
 * Simulates a user on a UI context by feeding it made-up input, one frame at a time. Input goes
 * through acceptance_run_frame, which advances the clock and carries the clipboard from frame to
 * frame. Widgets are found in the records the context keeps, so a frame must have run before a
 * name can be looked up. A click first scrolls the widget into view where its name belongs to a
 * known family, then checks that its centre can be hit, and typing builds on that click. A failed
 * step returns its error text and ends the chain.
 */
#include "kit/ui/headless/headless_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "kit/ui/input_sequence/input_sequence.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::ui {
namespace {

constexpr double kFrameStep = 0.1;
// Added to the frame's own 0.1, so a press comes 0.6 s after the frame before it.
constexpr double kBeforeClick = 0.5;
constexpr int kSettleFrames = 3;
constexpr int kRevealAttempts = 64;
// A positive delta moves the content down, towards the start of the list.
constexpr float kScrollToTop = 20000.0f;
// Share of the viewport's height scrolled at most per attempt; below 1, so successive views
// overlap and no widget between them is skipped.
constexpr float kScrollStep = 0.6f;

// Sets both flags, so a shortcut test on either one matches.
input::Modifiers command_modifier() {
  input::Modifiers modifiers;
  modifiers.ctrl = true;
  modifiers.command = true;
  return modifiers;
}

input::PointerButtonEvent primary(float x, float y, bool pressed) {
  return input::PointerButtonEvent{{x, y}, PointerButton::Primary, pressed, {}};
}

// The edges count as on screen, and a NaN coordinate does not.
bool on_screen(const HeadlessUi& headless, float x, float y) {
  return x >= 0.0f && x <= headless.screen.x && y >= 0.0f && y <= headless.screen.y;
}

// The viewport that scrolls a detail widget, or "" for a name of no family.
struct Family {
  std::string_view prefix;
  std::string_view viewport;
  // True when viewport is only the start of the recorded name, false when it must match exactly.
  bool viewport_is_prefix;
};
// The first matching prefix wins, so a longer prefix has to stand before a shorter one that it
// starts with. Keep the count equal to the rows: a surplus element would have an empty prefix,
// which matches every name.
constexpr std::array<Family, 15> kFamilies{{
    {"sequencer:", "sequencer:viewport:", true},
    {"parameter:", "module-parameters-viewport", false},
    {"slider:", "module-parameters-viewport", false},
    {"effect-param:", "effect-details-panel", false},
    {"effect-slider:", "effect-details-panel", false},
    {"effect-target:", "effect-details-panel", false},
    {"effect-reset:", "effect-details-panel", false},
    {"effect-delay-capacity", "effect-details-panel", false},
    {"tuning-", "tuning-viewport", false},
    {"modulation-source-node:", "modulation-source-node-viewport", false},
    {"modulation-source-port:", "modulation-source-port-viewport", false},
    {"sound-factory:", "sound-factory-list", false},
    {"signals-node:", "signals-node-viewport", false},
    {"signals-freeze", "signals-panel", false},
    {"signals-close", "signals-panel", false},
}};

const Family* family_of(std::string_view name) {
  for (const Family& family : kFamilies) {
    // substr stops at the end of a short name, so a name shorter than the prefix simply compares
    // unequal.
    if (name.substr(0, family.prefix.size()) == family.prefix) return &family;
  }
  return nullptr;
}

// The pointer is used only until the next frame runs; the reveal loop looks the viewport up again
// on each attempt.
const NamedWidgetRecord* find_viewport(const HeadlessUi& headless, const Family& family) {
  for (const NamedWidgetRecord& record : headless.context->named_widgets()) {
    bool matches = family.viewport_is_prefix
                       ? record.name.substr(0, family.viewport.size()) == family.viewport
                       : record.name == family.viewport;
    if (matches) return &record;
  }
  return nullptr;
}

// Stricter than a click needs: a widget cut off on one side fails even if its centre could be hit,
// so revealing goes on scrolling.
bool fully_visible(const HeadlessUi& headless, const NamedWidgetRecord& record) {
  const Rect& r = record.rect;
  for (Vec2 corner : {r.min, Vec2{r.max.x, r.min.y}, Vec2{r.min.x, r.max.y}, r.max}) {
    if (!on_screen(headless, corner.x, corner.y) || !record.interact_rect.contains(corner)) {
      return false;
    }
  }
  return true;
}

std::string lookup_text(const tl::expected<NamedWidgetRecord, std::string>& lookup) {
  if (!lookup) return lookup.error();
  return "rect=" + driver_rect_text(lookup->rect) +
         ", hit=" + driver_rect_text(lookup->interact_rect);
}

std::string scroll_regions_text(const HeadlessUi& headless) {
  std::string text = "[";
  bool first = true;
  for (const NamedWidgetRecord& record : headless.context->named_widgets()) {
    // Goes by the name alone, so a region such as effect-details-panel is not listed.
    if (record.name.find("viewport") == std::string::npos) continue;
    if (!first) text += ", ";
    first = false;
    text += record.name + " rect=" + driver_rect_text(record.rect) +
            " hit=" + driver_rect_text(record.interact_rect);
  }
  return text + "]";
}

}  // namespace

std::vector<PaintedText> acceptance_painted_texts(const HeadlessUi& headless) {
  std::vector<PaintedText> painted;
  if (!headless.context) return painted;
  for (const auto& [layer, shapes] : headless.context->graphics().in_order()) {
    (void)layer;
    // Texts outside their clip are listed too; the clip is returned with each so the caller can
    // tell.
    for (const ClippedShape& clipped : *shapes) {
      const auto* shape = std::get_if<TextShape>(&clipped.shape);
      if (shape == nullptr || !shape->galley) continue;
      painted.push_back(PaintedText{
          shape->galley->text, Rect::from_min_size(shape->pos, shape->galley->size), clipped.clip});
    }
  }
  return painted;
}

std::string driver_rect_text(const Rect& rect) {
  return fmt::format("[[{:.1f} {:.1f}] - [{:.1f} {:.1f}]]", rect.min.x, rect.min.y, rect.max.x,
                     rect.max.y);
}

HeadlessUi acceptance_headless_context_new(Context::Body body) {
  HeadlessUi headless;
  headless.context = std::make_shared<Context>();
  // The same ordered input as the program: one primary press per frame.
  kit::install_input_sequence(*headless.context, kit::primary_press_barriers());
  headless.body = std::move(body);
  return headless;
}

FrameOutput acceptance_run_frame(HeadlessUi& headless, std::vector<InputEvent> events,
                                 Modifiers modifiers) {
  headless.time += kFrameStep;
  FrameInput input;
  input.screen_rect = {{0.0f, 0.0f}, headless.screen};
  input.time = headless.time;
  input.events = std::move(events);
  input.modifiers = modifiers;
  input.viewport.inner_size = headless.screen;
  // The reader holds a copy of the text from before the frame, so something copied in this frame
  // can be pasted from the next one on.
  headless.context->set_clipboard_reader([text = headless.clipboard] { return text; });
  FrameOutput output = headless.context->run_frame(std::move(input), headless.body);
  // A frame that copies nothing leaves the clipboard as it was.
  if (output.copied_text) headless.clipboard = *output.copied_text;
  return output;
}

FrameOutput acceptance_run_frame_with_input(HeadlessUi& headless, std::vector<InputEvent> events) {
  Modifiers modifiers;
  // Must run before the events are moved away. Later key events keep their own modifiers but do
  // not change those of the frame.
  for (const InputEvent& event : events) {
    if (const auto* key = std::get_if<input::KeyEvent>(&event)) {
      modifiers = key->modifiers;
      break;
    }
  }
  return acceptance_run_frame(headless, std::move(events), modifiers);
}

void acceptance_settle_frames(HeadlessUi& headless) {
  for (int i = 0; i < kSettleFrames; ++i) acceptance_run_frame(headless, {}, {});
}

// The record is returned by value, so it outlives later frames, though its rectangles then
// describe an older layout.
tl::expected<NamedWidgetRecord, std::string> acceptance_find_named_entry(const HeadlessUi& headless,
                                                                         std::string_view name) {
  for (const NamedWidgetRecord& record : headless.context->named_widgets()) {
    if (record.name == name) return record;
  }
  return tl::unexpected("widget unavailable: " + std::string(name));
}

tl::expected<NamedWidgetRecord, std::string> acceptance_reveal_widget(HeadlessUi& headless,
                                                                      std::string_view name) {
  const Family* family = family_of(name);
  // A name of no family gets a plain lookup, with no check that the widget is visible.
  if (family == nullptr) return acceptance_find_named_entry(headless, name);
  // Each attempt that scrolls runs one frame for the scroll and three to settle, so a full failure
  // costs 256 frames, or 25.6 s on the private clock.
  for (int attempt = 0; attempt < kRevealAttempts; ++attempt) {
    auto widget = acceptance_find_named_entry(headless, name);
    if (widget && fully_visible(headless, *widget)) return widget;
    const NamedWidgetRecord* viewport = find_viewport(headless, *family);
    if (viewport == nullptr) {
      // The signals widgets also appear outside a scrolled list (the
      // inspector's module choices, a window that fits): found as they are.
      if (name.substr(0, 8) == "signals-") return acceptance_find_named_entry(headless, name);
      return tl::unexpected("no scrollable detail for " + std::string(name));
    }
    // A maximum that is not a number counts as the screen's edge.
    float left = std::max(viewport->rect.min.x, 0.0f);
    float right = std::isnan(viewport->rect.max.x)
                      ? headless.screen.x
                      : std::min(viewport->rect.max.x, headless.screen.x);
    float top = std::max(viewport->rect.min.y, 0.0f);
    float bottom = std::isnan(viewport->rect.max.y)
                       ? headless.screen.y
                       : std::min(viewport->rect.max.y, headless.screen.y);
    // Written as negated comparisons so that a NaN edge also ends here.
    if (!(right > left) || !(bottom > top)) {
      return tl::unexpected("no visible detail viewport for " + std::string(name));
    }
    float height = bottom - top;
    float delta = 0.0f;
    if (widget) {
      // Aims the widget's centre at the viewport's centre. In a viewport from 100 to 500, a widget
      // centred at 700 asks for -400, is held to -240, and the next attempt does the rest.
      delta = std::clamp((top + bottom) / 2.0f - widget->rect.center().y, -kScrollStep * height,
                         kScrollStep * height);
    } else {
      // With no record to aim at, the first attempt jumps to the start and the later ones step
      // downwards, so the search sweeps the list from its beginning.
      delta = attempt == 0 ? kScrollToTop : -kScrollStep * height;
    }
    Vec2 centre{(left + right) / 2.0f, (top + bottom) / 2.0f};
    // The pointer is moved to the viewport's centre ahead of the scroll in the same frame, so the
    // scroll happens with the pointer over that viewport.
    acceptance_run_frame(headless,
                         {input::PointerMoved{centre}, input::ScrollEvent{{0.0f, delta}, {}}}, {});
    acceptance_settle_frames(headless);
  }
  // Looked up once more because the last attempt ended with a scroll; the error text then shows
  // where the widget came to rest.
  auto last = acceptance_find_named_entry(headless, name);
  return tl::unexpected("could not reveal " + std::string(name) + "; target=" + lookup_text(last) +
                        "; scroll regions=" + scroll_regions_text(headless));
}

void acceptance_press_release_at(HeadlessUi& headless, float x, float y) {
  headless.time += kBeforeClick;
  // Press and release go into separate frames, so the body runs once with the button held.
  acceptance_run_frame(headless, {input::PointerMoved{{x, y}}, primary(x, y, true)}, {});
  acceptance_run_frame(headless, {input::PointerMoved{{x, y}}, primary(x, y, false)}, {});
  acceptance_settle_frames(headless);
}

DriverResult acceptance_click_widget_center(HeadlessUi& headless, std::string_view name) {
  auto widget = acceptance_reveal_widget(headless, name);
  if (!widget) return tl::unexpected(widget.error());
  Vec2 centre = widget->rect.center();
  const Rect& hit = widget->interact_rect;
  // Still needed after a successful reveal, since names outside the families, and signals widgets
  // without a viewport, come back without a visibility check.
  bool inside = hit.min.x <= centre.x && centre.x <= hit.max.x && hit.min.y <= centre.y &&
                centre.y <= hit.max.y;
  if (!inside || !on_screen(headless, centre.x, centre.y)) {
    return tl::unexpected(
        fmt::format("widget is clipped: {}; rect={}, hit={}, screen=[{:.1f} {:.1f}]", name,
                    driver_rect_text(widget->rect), driver_rect_text(hit), headless.screen.x,
                    headless.screen.y));
  }
  acceptance_press_release_at(headless, centre.x, centre.y);
  return {};
}

DriverResult acceptance_click_and_type(HeadlessUi& headless, std::string_view name,
                                       std::string_view text) {
  if (auto clicked = acceptance_click_widget_center(headless, name); !clicked) return clicked;
  // Ctrl+A goes ahead of the text, so in a field that takes it as select all the typed text
  // replaces the old.
  input::KeyEvent press{input::keys::kA, input::default_physical_key(input::keys::kA), true, false,
                        command_modifier()};
  input::KeyEvent release = press;
  release.pressed = false;
  // No settling follows; the two callers below choose between settling at once and sending Enter
  // first.
  acceptance_run_frame_with_input(headless, {press, release, input::TextEvent{std::string(text)}});
  return {};
}

DriverResult acceptance_click_type_and_settle(HeadlessUi& headless, std::string_view name,
                                              std::string_view text) {
  if (auto typed = acceptance_click_and_type(headless, name, text); !typed) return typed;
  acceptance_settle_frames(headless);
  return {};
}

DriverResult acceptance_click_type_and_enter(HeadlessUi& headless, std::string_view name,
                                             std::string_view text) {
  if (auto typed = acceptance_click_and_type(headless, name, text); !typed) return typed;
  input::KeyEvent press{
      input::keys::kEnter, input::default_physical_key(input::keys::kEnter), true, false, {}};
  input::KeyEvent release = press;
  release.pressed = false;
  // Enter gets a frame of its own, after the one that delivered the text, so the field has taken
  // the text in before it is confirmed.
  acceptance_run_frame_with_input(headless, {press, release});
  acceptance_settle_frames(headless);
  return {};
}

void acceptance_drag_pointer(HeadlessUi& headless, float x0, float y0, float x1, float y1) {
  acceptance_run_frame(headless, {input::PointerMoved{{x0, y0}}, primary(x0, y0, true)}, {});
  // Intermediate moves make the pointer travel with the button held instead of jumping. From x 100
  // to 200 it passes 120, 150 and 180, then reaches 200, where the release follows in its own
  // frame.
  for (float t : {0.2f, 0.5f, 0.8f, 1.0f}) {
    acceptance_run_frame(headless, {input::PointerMoved{{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t}}},
                         {});
  }
  acceptance_run_frame(headless, {primary(x1, y1, false)}, {});
  acceptance_settle_frames(headless);
}

DriverResult acceptance_drag_widget_to_widget(HeadlessUi& headless, std::string_view from,
                                              std::string_view to) {
  // Both ends are looked up before any input is sent, so a missing target leaves no half-finished
  // drag. Nothing is scrolled, so the caller must have both widgets in view.
  auto source = acceptance_find_named_entry(headless, from);
  if (!source) return tl::unexpected(source.error());
  auto target = acceptance_find_named_entry(headless, to);
  if (!target) return tl::unexpected(target.error());
  Vec2 a = source->rect.center();
  Vec2 b = target->rect.center();
  acceptance_drag_pointer(headless, a.x, a.y, b.x, b.y);
  return {};
}

}  // namespace veltrane::ui
