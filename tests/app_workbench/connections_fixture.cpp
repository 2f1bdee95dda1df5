/*
 * Runs the connections window frame by frame without a screen and gathers the labelled edits it
 * pushes. The constructor admits the patch into a session and gives the headless context draw as
 * its callback. Each frame, draw empties last_edits, shows the window over the kept canvas and
 * inspector state, and lets collect append to labelled, which grows across frames. The pointer
 * gestures are built from such frames and end by settling. Widgets are found by the names that
 * draw records, so a frame must have run before a lookup.
 */
#include "tests/app_workbench/connections_fixture.hpp"

#include <stdexcept>
#include <utility>

#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench::testing {

namespace {

sound::SoundEditSession connections_fixture_session(const synth::Patch& patch) {
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

}  // namespace

// Relies on the declaration order: document_patch is read from the session, and headless comes
// last. The callback keeps this, so the fixture must stay at its address.
ConnectionsFixture::ConnectionsFixture(synth::Patch patch)
    : session(connections_fixture_session(patch)),
      document_patch(sound::program_patch(*session.current.patch())),
      headless(
          ui::acceptance_headless_context_new([this](ui::Context& context) { draw(context); })) {}

ConnectionsWindowContext ConnectionsFixture::window_context() const {
  return ConnectionsWindowContext{session, document_patch, preview.get(),  view_only,
                                  0.0f,    audio_live,     reduced_motion, true};
}

void ConnectionsFixture::draw(ui::Context& context) {
  // Must come first, or collect would append the previous frame's edits to labelled again.
  last_edits = {};
  ui::AreaOptions options;
  options.order = ui::Order::Background;
  options.fixed_pos = ui::Vec2{0.0f, 0.0f};
  options.fixed_size = window_size;
  ui::area(context, "connections-fixture", options, [&](ui::Ui& ui) {
    connections_window_body_show(ui, window_context(), state, inspector, last_edits, window_size.y,
                                 hooks);
  });
  for (const ui::NamedWidgetRecord& record : last_edits.named_widgets) {
    context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
  }
  collect();
}

void ConnectionsFixture::collect() {
  for (WorkbenchIntent& intent : last_edits.intents) {
    // Other kinds of intent are passed over here but stay readable in last_edits until the next
    // frame.
    if (auto* edit = std::get_if<WorkbenchIntent::LabelledEdit>(&intent.kind)) {
      labelled.push_back(*edit);
    }
  }
}

void ConnectionsFixture::frame(std::vector<ui::InputEvent> events) {
  ui::acceptance_run_frame(headless, std::move(events), {});
}

void ConnectionsFixture::settle() {
  for (int i = 0; i < 3; ++i) frame();
}

ui::DriverResult ConnectionsFixture::click(std::string_view name) {
  return ui::acceptance_click_widget_center(headless, name);
}

void ConnectionsFixture::press_secondary(ui::Vec2 at) {
  // Moves the clock on, so this press does not fall together with an earlier one. Press and
  // release then take a frame each.
  headless.time += 0.5;
  frame({input::PointerMoved{at},
         input::PointerButtonEvent{at, ui::PointerButton::Secondary, true, {}}});
  frame({input::PointerMoved{at},
         input::PointerButtonEvent{at, ui::PointerButton::Secondary, false, {}}});
  settle();
}

// Looks up both names before sending any input, so an unknown name returns its error with the
// pointer untouched.
ui::DriverResult ConnectionsFixture::drag(std::string_view from, std::string_view to) {
  const auto a = ui::acceptance_find_named_entry(headless, from);
  if (!a) return tl::unexpected(a.error());
  const auto b = ui::acceptance_find_named_entry(headless, to);
  if (!b) return tl::unexpected(b.error());
  drag_points(a->interact_rect.center(), b->interact_rect.center());
  return {};
}

void ConnectionsFixture::drag_points(ui::Vec2 from, ui::Vec2 to) {
  headless.time += 0.5;
  frame({input::PointerMoved{from},
         input::PointerButtonEvent{from, ui::PointerButton::Primary, true, {}}});
  // Going from x = 0 to 100 visits 25, 50, 75 and 100, so widgets see a moving pointer and not one
  // jump.
  for (int step = 1; step <= 4; ++step) {
    const float t = static_cast<float>(step) / 4.0f;
    frame({input::PointerMoved{{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}}});
  }
  frame({input::PointerMoved{to},
         input::PointerButtonEvent{to, ui::PointerButton::Primary, false, {}}});
  settle();
}

ui::Rect ConnectionsFixture::rect_of(std::string_view name) const {
  const auto found = ui::acceptance_find_named_entry(headless, name);
  if (!found) throw std::runtime_error(found.error());
  return found->interact_rect;
}

// Copies the shapes, so the result stays valid when later frames redraw.
std::vector<ui::ClippedShape> ConnectionsFixture::shapes() const {
  std::vector<ui::ClippedShape> all;
  for (const auto& [layer, list] : headless.context->graphics().in_order()) {
    all.insert(all.end(), list->begin(), list->end());
  }
  return all;
}

bool ConnectionsFixture::has_widget(std::string_view name) const {
  return ui::acceptance_find_named_entry(headless, name).has_value();
}

}  // namespace veltrane::workbench::testing
