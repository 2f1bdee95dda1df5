/*
 * Draws the tempo clock window and turns its edits into queued clock settings actions. The window
 * draws the panel, which shows the session's status, then the controls, then any notices. The
 * status is read from the view, while the fields and the pause button work from the draft, which
 * keeps its values between calls. A committed edit updates the draft first and then pushes an
 * action into the frame output, so the session is never altered directly here.
 */
#include "app/views/tempo_clock/musical_clock.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/number_text.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

constexpr double kMaxTempo = 1000000.0;
// 2^53: the largest position every whole quarter note up to which is exact.
constexpr double kMaxQuarters = 9007199254740992.0;

// Unpacks the colour from the top byte down: 0x11223344 passes 0x11, 0x22, 0x33 and 0x44, in that
// order.
ui::Color32 rgba(std::uint32_t value) {
  return ui::Color32::from_straight(
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
}

// Replaces the first "{name}" in the text and leaves the text as it is when the placeholder is
// absent. Filling by name rather than by position lets a translation put the values in another
// order.
std::string clock_filled(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  std::string field("{");
  field.append(name);
  field.append("}");
  if (const std::size_t at = out.find(field); at != std::string::npos) {
    out.replace(at, field.size(), value);
  }
  return out;
}

void clock_line(ui::Ui& ui, std::string_view text) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text);
}

ui::Response clock_button(ui::Ui& ui, std::string_view text) {
  kit::KitButton button;
  button.label = std::string(text);
  return kit::kit_button_show(ui, button);
}

void queue(FrameOutput& output, ClockSettingsPayload payload) {
  output.actions.push_back(clock_settings_action(payload));
}

// A caption and a binary64 cold-number field; true with `value` set when a
// change was committed.
bool clock_field(ui::Ui& ui, kit::Language language, std::string_view caption,
                 std::string_view name, double min, double max, double& value,
                 FrameOutput& output) {
  bool committed = false;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    view_label_show(row, view_text(language, caption), kit::kit_theme_for_ui(row).text);
    workbench::ColdNumberSpec spec;
    spec.name = std::string(name);
    spec.min = min;
    spec.max = max;
    spec.range_test = true;
    spec.display = workbench::ColdNumberDisplay::PlainDouble;
    spec.commit = workbench::ColdNumberCommit::AsIs;
    spec.width = 140.0f;
    // The field edits a copy, so the caller's value stays as it was unless a changed number is
    // committed.
    double shown = value;
    const workbench::ColdNumberResult result = workbench::cold_number_field_in_memory_show(
        row, ui::Id::make("tempo-clock-fields"), 0, spec, shown);
    record_named_widget(output, name, result.response);
    // Comparing bits means that committing the same number again reports nothing, while going from
    // 0.0 to -0.0 counts as a change, which == would miss.
    if (result.committed &&
        std::bit_cast<std::uint64_t>(shown) != std::bit_cast<std::uint64_t>(value)) {
      value = shown;
      committed = true;
    }
  });
  return committed;
}

// How often the window shows a running clock's new position.
constexpr double kClockRefreshSeconds = 0.03;

}  // namespace

// Without a session there is no tempo or position to read, so a fixed sentence is returned.
// Otherwise the three placeholders are filled in turn, the position with five decimals: 1.5 shows
// as 1.50000.
std::string musical_clock_status_text(kit::Language language, const MusicalClockView& view) {
  if (!view.session)
    return std::string(view_text(language, "Clock settings for the next audio session"));
  std::string text(view_text(language, "{bpm} BPM · {state} · {quarters} quarter notes"));
  text = clock_filled(text, "bpm", workbench::format_plain_f64(view.session->tempo_bpm));
  text = clock_filled(text, "state",
                      view_text(language, view.session->running ? "Running" : "Paused"));
  text = clock_filled(text, "quarters", fmt::format("{:.5f}", view.session->quarter_notes));
  return text;
}

// Each control that fires queues its own action. The payload holds position, tempo and running
// state in that order; a control leaves empty whichever of the first two it does not set, but the
// running state is always sent from the draft.
void draw_clock_controls(ui::Ui& ui, kit::Language language, bool enabled, MusicalClockDraft& draft,
                         FrameOutput& output) {
  ui::Context& context = ui.ctx();
  // Must be paired with the end_disabled at the bottom, so an early return between them would
  // leave the context disabled. Every edit also tests `enabled` itself before it touches the draft
  // or the output.
  context.begin_disabled(!enabled);
  // 120 is only what the field shows while the draft has no tempo; the draft stays empty until a
  // tempo is committed.
  double tempo = draft.tempo_bpm.value_or(120.0);
  // The lower bound is the smallest positive double, which puts zero and negative tempos outside
  // the range.
  if (clock_field(ui, language, "Tempo · BPM", "clock-tempo",
                  std::numeric_limits<double>::denorm_min(), kMaxTempo, tempo, output) &&
      enabled) {
    draft.tempo_bpm = tempo;
    // Committing 90 while the draft is running queues an empty position, tempo 90 and running
    // true.
    queue(output, ClockSettingsPayload{std::nullopt, tempo, draft.running});
  }
  double position = draft.quarter_notes.value_or(0.0);
  // The range is symmetric, so positions before zero can be entered too.
  if (clock_field(ui, language, "Start / seek · quarter notes", "clock-position", -kMaxQuarters,
                  kMaxQuarters, position, output) &&
      enabled) {
    draft.quarter_notes = position;
    queue(output, ClockSettingsPayload{position, std::nullopt, draft.running});
  }
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    const ui::Response playing =
        clock_button(row, view_text(language, draft.running ? "Pause clock" : "Resume clock"));
    record_named_widget(output, "clock-playing", playing);
    if (playing.clicked && enabled) {
      // The flip comes before the queueing so that the action carries the new state. The button's
      // label was chosen earlier and changes on the next draw.
      draft.running = !draft.running;
      queue(output, ClockSettingsPayload{std::nullopt, std::nullopt, draft.running});
    }
    const ui::Response zero = clock_button(row, view_text(language, "Return to zero"));
    record_named_widget(output, "clock-zero", zero);
    if (zero.clicked && enabled) {
      // Storing zero in the draft makes the position field show it on the next draw; the clock
      // keeps running or stays paused as it was.
      draft.quarter_notes = 0.0;
      queue(output, ClockSettingsPayload{0.0, std::nullopt, draft.running});
    }
  });
  context.end_disabled();
}

void draw_musical_clock_panel(ui::Ui& ui, kit::Language language, const MusicalClockView& view,
                              MusicalClockDraft& draft, FrameOutput& output) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui.scope([&](ui::Ui& line) {
    view_label_show(line, musical_clock_status_text(language, view), theme.text);
    // The hover area takes the line's extent, so this has to come after the status label has been
    // laid out.
    const ui::Response status =
        ui.ctx().interact(line.min_rect(), line.id().with("clock-status"), ui::Sense::hover());
    if (view.session) {
      kit::detail::hover_text_show(
          ui.ctx(), status,
          view_text(language,
                    "Computed audio position; buffered output reaches the speakers later."));
    }
  });
  // Any one of the three states disables the controls, but the status line and the notices are
  // still drawn.
  const bool enabled = !view.session_changing && !view.replaying && !view.applying;
  draw_clock_controls(ui, language, enabled, draft, output);
  if (view.applying) clock_line(ui, view_text(language, "Applying clock change…"));
  if (view.error) view_label_show(ui, *view.error, rgba(kClockErrorColour));
  if (view.replaying)
    clock_line(ui, view_text(language, "Replay follows its saved clock changes."));
  view_label_show(ui,
                  view_text(language,
                            "Clock pause holds the position while audio stays running. Recording "
                            "keeps clock changes with your performance."),
                  theme.text_muted);
}

// While `open` is false nothing is drawn or recorded and no repaint is requested. With a paused
// clock or no session the window asks for no frames of its own.
void draw_musical_clock_window(ui::Context& context, bool& open, kit::Language language,
                               const MusicalClockView& view, MusicalClockDraft& draft,
                               FrameOutput& output) {
  if (!open) return;
  // A running clock's position moves with the sound or without it: the
  // window asks for its frames while it shows one.
  if (view.session && view.session->running) context.request_repaint_after(kClockRefreshSeconds);
  const ui::Response window = view_window_show(
      context, "tempo-clock-window", view_text(language, "perform.clock"), {430.0f, 300.0f}, open,
      [&](ui::Ui& body) { draw_musical_clock_panel(body, language, view, draft, output); });
  record_named_widget(output, "tempo-clock-window", window);
}

}  // namespace veltrane::app
