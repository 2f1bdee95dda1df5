/*
 * Draws the tuning window and turns its controls into actions in FrameOutput. Control runs from
 * show_tuning_window through the scrolled content to draw_tuning_window, which picks an editor by
 * the kind of tuning stored in the patch. An editor copies the stored tuning, lets its widgets
 * change the copy, and queues a complete replacement when the two differ. TuningWindowState
 * carries selections and half-typed ratio texts from frame to frame. Tunings derived from the
 * drawn one are queued with a revision guard, fixed recipes without it.
 */
#include "app/views/tuning/tuning_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/inspector/detail_controls.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::app {
namespace {

using synth::Interval;
using synth::KeyboardMapping;
using synth::TuningSpec;

// The English sentence doubles as the catalogue key, so rewording it here without the catalogue
// loses the translation.
constexpr std::string_view kEqualTemperamentText =
    "12-tone equal temperament \u00b7 A4 = 440 Hz. Import a Scala scale or set each key's "
    "frequency.";
constexpr std::string_view kImportNote =
    "SCL/KBM imports retain rational integers, signed/duplicate degrees and unmapped keys. "
    "Importing SCL retains an existing keyboard mapping; otherwise it uses the displayed default "
    "mapping.";

// `text` with "{name}" replaced by `value`.
std::string tuning_fill(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  std::string field("{");
  field.append(name);
  field.append("}");
  // Replaces the first occurrence; a text without the field comes back unchanged. Translations may
  // therefore put the fields in another order, since each one is found by name.
  if (const std::size_t at = out.find(field); at != std::string::npos) {
    out.replace(at, field.size(), value);
  }
  return out;
}

void tuning_text(ui::Ui& ui, std::string_view text, float size = 13.0f) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text, size);
}

void tuning_note(ui::Ui& ui, std::string_view text) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text_muted, 11.0f);
}

// A one-line label that shows `hover` while the pointer is over it.
void tuning_hover_label(ui::Ui& ui, std::string_view text, std::string_view hover) {
  ui::Painter painter = ui.painter();
  const ui::Fonts* fonts = painter.fonts();
  ui::Rect rect;
  // Without fonts there is nothing to measure or paint, so the size is estimated at half the font
  // size per byte: ten bytes give 65 by 16.9. The hover area below then still has a rectangle.
  if (fonts == nullptr) {
    rect = ui.allocate({13.0f * static_cast<float>(text.size()) * 0.5f, 13.0f * 1.3f});
  } else {
    const auto galley = ui::layout_text(*fonts, text, ui::FontId{13.0f, "proportional"},
                                        kit::kit_theme_for_ui(ui).text);
    rect = ui.allocate(galley->size);
    // A sizing pass claims the space above but paints and records nothing.
    if (!ui.is_sizing_pass()) {
      painter.galley(rect.min, galley);
      ui::record_painted_label(ui, *galley, rect);
    }
  }
  const ui::Response response = ui.ctx().interact(rect, ui.id().with(text), ui::Sense::hover());
  kit::detail::hover_text_show(ui.ctx(), response, hover);
}

void tuning_row(ui::Ui& ui, const std::function<void(ui::Ui&)>& body) {
  ui.scope([&](ui::Ui& line) {
    line.set_horizontal(true);
    body(line);
  });
}

ui::Response tuning_button(ui::Ui& ui, kit::Language language, std::string_view label,
                           bool enabled) {
  kit::KitButton shown;
  shown.label = std::string(view_text(language, label));
  // Must be paired with end_disabled below, or the state would carry over to the widgets drawn
  // after this button.
  ui.ctx().begin_disabled(!enabled);
  const ui::Response response = kit::kit_button_show(ui, shown);
  ui.ctx().end_disabled();
  return response;
}

// A whole-number dragger on an index within [min, max], recorded as `name`.
void tuning_index_drag(ui::Ui& ui, std::string_view name, std::size_t& value, double min,
                       double max, FrameOutput& output) {
  // Shows a value above the range as the maximum. The write-back below does not depend on a drag,
  // so 20 in a range ending at 11 becomes 11 just by being drawn.
  double shown = static_cast<double>(std::min<std::size_t>(value, static_cast<std::size_t>(max)));
  ui::DragValueOptions options;
  options.id = ui.id().with(name);
  options.min = min;
  options.max = max;
  options.speed = 0.25;
  options.decimals = 0;
  const ui::Response response = ui::drag_value(ui, shown, options);
  // A shown value that is not finite leaves the index alone. Rounding and clamping come before the
  // cast, because converting a negative or oversized double to an unsigned integer is undefined:
  // 3.6 becomes 4.
  if (std::isfinite(shown)) {
    value = static_cast<std::size_t>(std::clamp(std::round(shown), min, max));
  }
  record_named_widget(output, name, response);
}

void tuning_key_drag(ui::Ui& ui, std::string_view name, std::uint8_t& key, FrameOutput& output) {
  // The drag works on std::size_t, so the key passes through a wider copy. The range ends at 127,
  // so the value fits the byte again.
  std::size_t value = key;
  tuning_index_drag(ui, name, value, 0.0, 127.0, output);
  key = static_cast<std::uint8_t>(value);
}

// A cold-number field whose drafts live in GUI memory for this revision.
bool tuning_cold_field(ui::Ui& ui, const TuningWindowInputs& inputs,
                       const workbench::ColdNumberSpec& spec, double& value) {
  // Returns true in the frame where the field commits; callers pass a local copy and take it over
  // on true alone. draw_tuning_map_degree_row uses the same memory id but calls the field function
  // itself, as it is given a salt instead of the inputs.
  return workbench::cold_number_field_in_memory_show(ui, ui::Id::make("tuning-window-fields"),
                                                     inputs.session.revision, spec, value)
      .committed;
}

sound::DesignEdit set_tuning_edit(TuningSpec tuning) {
  return sound::DesignEdit{sound::DesignEdit::Tuning{std::move(tuning)}};
}

// A tuning built from a fixed recipe ("Factory 12-tone", "Create scale"):
// it holds whatever the sound became meanwhile.
void queue_tuning(const TuningWindowInputs& inputs, FrameOutput& output, std::string_view label,
                  TuningSpec tuning) {
  // While the application is busy the request is dropped, not held back for later.
  if (inputs.busy) return;
  std::vector<sound::DesignEdit> edits;
  edits.push_back(set_tuning_edit(std::move(tuning)));
  output.actions.push_back(design_edit_batch_action(std::string(label), std::move(edits)));
}

// A tuning built from the drawn one: applied only while the sound is still
// the one drawn, else refused so that no later edit is reverted.
void queue_drawn_tuning(const TuningWindowInputs& inputs, FrameOutput& output,
                        std::string_view label, TuningSpec tuning) {
  if (inputs.busy) return;
  std::vector<sound::DesignEdit> edits;
  edits.push_back(set_tuning_edit(std::move(tuning)));
  // The revision is the one this frame was drawn from, and the transaction starts from the same
  // session, so both describe the sound the user was looking at.
  output.actions.push_back(guarded_edit_batch_action(
      AppActionKind::EditDesignInBackgroundGuarded, inputs.session.revision, std::string(label),
      std::move(edits),
      sound::begin_sound_edit_transaction(inputs.session, workbench::kAuthoringBaselineLabel)));
}

AppAction tuning_import_action(SourceImportPayload::Tag tag) {
  // The tag tells the application what kind of file to import; no path is set here.
  SourceImportPayload payload;
  payload.tag = tag;
  return make_app_action<AppActionKind::ImportSourceFile>(std::move(payload));
}

bool interval_is_ratio(const Interval& interval) {
  return std::holds_alternative<Interval::Ratio>(interval.payload);
}

// The ratio texts follow the selected interval unless the user is editing
// them.
void reload_interval_draft(TuningWindowState& state, const Interval& interval) {
  // The first test must stay first, since the later ones read the draft. Typing changes the texts
  // but not the stored interval, so "5" typed over the 3 of a stored 3/2 survives the next frame.
  // When the stored interval becomes 5/4, or another index is selected, the texts are filled
  // again.
  const bool reload = !state.interval_draft ||
                      state.interval_draft->index != state.selected_interval ||
                      state.interval_draft->interval.payload.index() != interval.payload.index() ||
                      !(state.interval_draft->interval == interval);
  if (!reload) return;
  state.interval_draft = TuningIntervalDraft{state.selected_interval, interval};
  // A cents interval leaves the ratio texts as they were, because the ratio fields are not drawn
  // for it.
  if (const auto* ratio = std::get_if<Interval::Ratio>(&interval.payload)) {
    state.numerator_text = std::to_string(ratio->numerator);
    state.denominator_text = std::to_string(ratio->denominator);
  }
}

void draw_scale_interval_editor(ui::Ui& ui, TuningWindowState& state,
                                const TuningWindowInputs& inputs, Interval& working,
                                FrameOutput& output) {
  const kit::Language language = inputs.language;
  bool rational = interval_is_ratio(working);
  const bool was_rational = rational;
  const ui::Response toggle = ui::checkbox(ui, ui.id().with("tuning-rational"), rational,
                                           view_text(language, "Rational ratio"));
  record_named_widget(output, "tuning-rational", toggle);
  // Changing the kind starts from a unison, 1/1 or 0 cents, and does not convert the old size: an
  // interval of 700 cents becomes 1/1.
  if (rational != was_rational) {
    working.payload =
        rational ? Interval{Interval::Ratio{1, 1}}.payload : Interval{Interval::Cents{0.0}}.payload;
  }
  // Tests the payload after the checkbox had its turn, so the fields match the new kind within the
  // same frame.
  if (auto* ratio = std::get_if<Interval::Ratio>(&working.payload)) {
    // With the draft gone, the next call of reload_interval_draft fills both texts from the stored
    // interval again.
    if (ui.ctx().key_pressed(input::keys::kEscape)) state.interval_draft.reset();
    tuning_text(ui, view_text(language, "Exact numerator / denominator"));
    bool lost = false;
    tuning_row(ui, [&](ui::Ui& line) {
      // A field counts as left when it had the focus last frame and has it
      // no more, whichever widget took it.
      const auto field = [&](std::string_view name, std::string& text, bool& focused) {
        ui::TextEditOptions options;
        options.id = line.id().with(name);
        options.desired_width = 120.0f;
        options.text_color = kit::kit_theme_for_ui(line).text;
        options.interactive = line.ctx().enabled();
        const ui::Response response = ui::text_edit_singleline(line, text, options);
        record_named_widget(output, name, response);
        lost = lost || response.lost_focus || (focused && !response.has_focus);
        // Must follow the test above, which needs last frame's focus. The flags live in the window
        // state because a local variable would not last until the next frame.
        focused = response.has_focus;
      };
      field("tuning-ratio-numerator", state.numerator_text, state.numerator_focused);
      tuning_text(line, "/");
      field("tuning-ratio-denominator", state.denominator_text, state.denominator_focused);
    });
    // Leaving either field reads both texts, so numerator and denominator change together. If one
    // does not parse, `working` stays as it was, no edit follows, and the typed text remains for
    // correction.
    if (lost) {
      const std::optional<std::uint64_t> numerator = parse_ratio_term(state.numerator_text);
      const std::optional<std::uint64_t> denominator = parse_ratio_term(state.denominator_text);
      if (numerator && denominator) *ratio = Interval::Ratio{*numerator, *denominator};
    }
  } else if (auto* cents = std::get_if<Interval::Cents>(&working.payload)) {
    tuning_row(ui, [&](ui::Ui& line) {
      tuning_hover_label(line, view_text(language, "cent"),
                         view_text(language, "100 cent = one semitone; 1200 cent = one octave."));
      // Edits a copy, so the interval changes on a commit and not while a number is half typed.
      // The range of 96000 cents each way is 80 octaves.
      double value = cents->value;
      if (tuning_cold_field(
              line, inputs,
              workbench::cold_tagged_spec("tuning-interval-cents", {state.selected_interval}, false,
                                          -96000.0, 96000.0),
              value)) {
        cents->value = value;
      }
    });
  }
}

void draw_mapping_key_fields(ui::Ui& ui, const TuningWindowInputs& inputs,
                             KeyboardMapping& mapping) {
  struct KeyField {
    std::string_view caption;
    std::string_view name;
    std::uint8_t* key;
  };
  // The pointers lead into the caller's mapping, so a committed field writes straight to the
  // working copy that tuning_scale_show compares afterwards.
  const std::array<KeyField, 4> fields{{
      {"First key", "tuning-first-key", &mapping.first_key},
      {"Last key", "tuning-last-key", &mapping.last_key},
      {"Middle key", "tuning-middle-key", &mapping.middle_key},
      {"Reference key", "tuning-map-reference-key", &mapping.reference_key},
  }};
  tuning_row(ui, [&](ui::Ui& line) {
    for (const KeyField& field : fields) {
      tuning_text(line, view_text(inputs.language, field.caption));
      double value = *field.key;
      if (tuning_cold_field(line, inputs,
                            workbench::cold_byte_spec(std::string(field.name), {}, 0, 127, false),
                            value)) {
        *field.key = static_cast<std::uint8_t>(std::clamp(value, 0.0, 127.0));
      }
    }
  });
}

bool mapping_entries_equal(const std::vector<std::optional<std::int32_t>>& a,
                           const std::vector<std::optional<std::int32_t>>& b) {
  return a == b;
}

void tuning_scale_show(ui::Ui& ui, TuningWindowState& state, const TuningWindowInputs& inputs,
                       const TuningSpec::Scale& stored, FrameOutput& output) {
  const kit::Language language = inputs.language;
  const std::vector<Interval>& intervals = stored.scale.intervals;
  std::string title = tuning_fill(view_text(language, "{name} \u00b7 {count} scale intervals"),
                                  "name", stored.scale.name);
  title = tuning_fill(title, "count", std::to_string(intervals.size()));
  tuning_text(ui, title);
  // Guards the subtraction as well: size() - 1 wraps round for an empty scale.
  if (!intervals.empty()) {
    // The scale can have become shorter since the last frame, through an import or an undo for
    // instance: index 11 becomes 6 in a scale of seven intervals.
    state.selected_interval = std::min(state.selected_interval, intervals.size() - 1);
    tuning_row(ui, [&](ui::Ui& line) {
      tuning_text(
          line, view_text(language, "Interval index (0 = first degree; last = repeating period)"));
      tuning_index_drag(line, "tuning-interval-index", state.selected_interval, 0.0,
                        static_cast<double>(intervals.size() - 1), output);
    });
    // Read after the drag, so a new index shows its own interval at once. The draft must be
    // reloaded before the editor draws its texts, or they would still belong to the previous
    // index.
    const Interval& interval = intervals[state.selected_interval];
    reload_interval_draft(state, interval);
    Interval working = interval;
    draw_scale_interval_editor(ui, state, inputs, working, output);
    // The edit carries the whole scale with one interval replaced, so the name, the other
    // intervals and the keyboard mapping stay as stored. A frame without a change queues nothing.
    if (!(working == interval)) {
      TuningSpec::Scale edited = stored;
      edited.scale.intervals[state.selected_interval] = working;
      queue_drawn_tuning(inputs, output, "Scale interval", TuningSpec{std::move(edited)});
    }
  }
  tuning_text(ui, view_text(language, "Keyboard mapping"), 15.0f);
  // The controls below all write to this copy, which is compared with the stored mapping once,
  // after the last of them.
  KeyboardMapping working = stored.mapping;
  draw_mapping_key_fields(ui, inputs, working);
  draw_keyboard_map_fields(ui, inputs, working);
  tuning_text(
      ui, tuning_fill(
              view_text(language, "{count} mapping entries (0 = linear degrees from middle key)"),
              "count", std::to_string(working.degrees.size())));
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(language, "Pattern size"));
    tuning_index_drag(line, "tuning-pattern-size", state.pattern_size, 0.0, 4096.0, output);
    const ui::Response resize = tuning_button(line, language, "Resize mapping", true);
    record_named_widget(output, "tuning-resize-mapping", resize);
    // Growing adds unmapped entries at the end and shrinking drops the tail. Size 0 empties the
    // list, which the line above describes as linear degrees from the middle key.
    if (resize.clicked) working.degrees.resize(state.pattern_size);
  });
  // Drawn after the resize so that the pattern index is limited to the new length.
  draw_tuning_map_degree_row(ui, language, state.selected_mapping_entry, working.degrees,
                             inputs.session.revision, output);
  const KeyboardMapping& before = stored.mapping;
  // Compares field by field, so a field added to KeyboardMapping must be added here too, or an
  // edit of that field alone would not be queued.
  const bool changed =
      working.first_key != before.first_key || working.last_key != before.last_key ||
      working.middle_key != before.middle_key || working.reference_key != before.reference_key ||
      working.reference_hz != before.reference_hz ||
      working.formal_octave != before.formal_octave ||
      !mapping_entries_equal(working.degrees, before.degrees);
  if (changed) {
    TuningSpec::Scale edited = stored;
    edited.mapping = std::move(working);
    queue_drawn_tuning(inputs, output, "Keyboard mapping", TuningSpec{std::move(edited)});
  }
}

void tuning_key_table_show(ui::Ui& ui, TuningWindowState& state, const TuningWindowInputs& inputs,
                           const TuningSpec::KeyFrequencies& stored, FrameOutput& output) {
  const kit::Language language = inputs.language;
  tuning_text(ui, stored.name, 15.0f);
  // A local copy, so that a change of the reference key and a change of the selected key's entry
  // can go out in one edit below.
  std::uint8_t reference = stored.reference_key;
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(language, "Reference MIDI key"));
    double value = reference;
    if (tuning_cold_field(
            line, inputs,
            workbench::cold_byte_spec("tuning-table-reference-key", {}, 0, 127, false), value)) {
      reference = static_cast<std::uint8_t>(std::clamp(value, 0.0, 127.0));
    }
  });
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(language, "Edit MIDI key"));
    tuning_key_drag(line, "tuning-edit-key", state.selected_key, output);
  });
  const std::size_t key = state.selected_key;
  // The stored table may be shorter than the keyboard; a key past its end reads as unmapped.
  const std::optional<double> entry =
      key < stored.frequencies_hz.size() ? stored.frequencies_hz[key] : std::nullopt;
  std::optional<double> copy = entry;
  bool mapped = copy.has_value();
  const ui::Response toggle = ui::checkbox(ui, ui.id().with("tuning-key-mapped"), mapped,
                                           view_text(language, "Key mapped"));
  record_named_widget(output, "tuning-key-mapped", toggle);
  // Ticking the box starts the key at 440 Hz, and clearing it removes the frequency. The field
  // below then appears or disappears in the same frame.
  if (mapped != copy.has_value()) copy = mapped ? std::optional<double>(440.0) : std::nullopt;
  if (copy) {
    double hz = *copy;
    // The lower limit of 1e-6 is above zero, because tuning_key_inspection_text shows 0 Hz as an
    // unmapped key; unmapping is the checkbox's job.
    if (tuning_cold_field(ui, inputs,
                          workbench::cold_tagged_spec("tuning-key-hz", {key}, false, 1e-6, 1e6),
                          hz)) {
      copy = hz;
    }
  }
  // The values are compared once both sides are known to hold one; reading an empty optional would
  // be undefined.
  const bool entry_changed = copy.has_value() != entry.has_value() || (copy && *copy != *entry);
  if (entry_changed || reference != stored.reference_key) {
    TuningSpec::KeyFrequencies edited = stored;
    // Fills a short table with unmapped entries first, because the selected key may lie past its
    // end and is written by index just below.
    if (edited.frequencies_hz.size() < synth::kTuningKeyCount) {
      edited.frequencies_hz.resize(synth::kTuningKeyCount);
    }
    // When the reference key alone changed, `copy` still equals the stored entry and this write
    // alters nothing.
    edited.frequencies_hz[key] = copy;
    edited.reference_key = reference;
    queue_drawn_tuning(inputs, output, "Absolute key frequency", TuningSpec{std::move(edited)});
  }
}

void tuning_key_inspector_show(ui::Ui& ui, TuningWindowState& state,
                               const TuningWindowInputs& inputs,
                               const synth::TuningResult<synth::PreparedTuning>& prepared,
                               FrameOutput& output) {
  // Shares selected_key with the "Edit MIDI key" drag of the key table, so moving one moves the
  // other.
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(inputs.language, "Inspect MIDI key"));
    tuning_key_drag(line, "tuning-inspect-key", state.selected_key, output);
  });
  // A tuning that could not be prepared gives 0 Hz, which the text below reports as an unmapped
  // key.
  const double hz = prepared ? synth::prepared_key_hz(*prepared, state.selected_key) : 0.0;
  tuning_text(ui, tuning_key_inspection_text(inputs.language, state.selected_key, hz));
}

}  // namespace

// Accepts decimal digits with at most one leading plus. An empty text, a lone plus, a minus, a
// space or a decimal point gives no value, so the caller keeps the old ratio.
std::optional<std::uint64_t> parse_ratio_term(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. After
    // 1844674407370955161 the digit 5 still fits and gives the largest 64-bit value, while 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string tuning_key_inspection_text(kit::Language language, std::uint8_t key, double hz) {
  const std::string number = std::to_string(unsigned{key});
  // Written as a negated comparison so that a NaN takes this branch along with zero and negative
  // values.
  if (!(hz > 0.0)) return tuning_fill(view_text(language, "Key {key} is unmapped"), "key", number);
  std::array<char, 64> buffer{};
  // Twelve decimals show small differences between tunings; 440 reads 440.000000000000. A number
  // too long for the buffer would be cut off, not written past its end.
  std::snprintf(buffer.data(), buffer.size(), "%.12f", hz);
  std::string text = tuning_fill(
      view_text(language, "Source key {key} = {hz} Hz (before master controls)"), "key", number);
  return tuning_fill(text, "hz", buffer.data());
}

void draw_tuning_import_buttons(ui::Ui& ui, const TuningWindowInputs& inputs, FrameOutput& output) {
  const kit::Language language = inputs.language;
  // "Import KBM" is enabled for a scale tuning alone, as the other kinds have no keyboard mapping
  // to replace.
  const bool scale = std::holds_alternative<TuningSpec::Scale>(inputs.patch.tuning.payload);
  tuning_row(ui, [&](ui::Ui& line) {
    using Tag = SourceImportPayload::Tag;
    // The action is built whenever the button is drawn but moved into the output on a click alone.
    // Testing `enabled` and `busy` here keeps it from being queued whatever the button reports.
    const auto import_button = [&](std::string_view label, std::string_view name, bool enabled,
                                   AppAction action) {
      const ui::Response response = tuning_button(line, language, label, enabled);
      record_named_widget(output, name, response);
      if (response.clicked && enabled && !inputs.busy) output.actions.push_back(std::move(action));
    };
    import_button("Import SCL + KBM", "tuning-scl-kbm-import", true,
                  app_action(AppActionKind::ImportScalaTuning));
    import_button("Import SCL", "tuning-scl-import", true, tuning_import_action(Tag::ScalaScale));
    import_button("Import KBM", "tuning-kbm-import", scale,
                  tuning_import_action(Tag::KeyboardMapping));
    import_button("Import tuning JSON", "tuning-json-import", true,
                  tuning_import_action(Tag::TuningJson));
    const ui::Response factory = tuning_button(line, language, "Factory 12-tone", true);
    record_named_widget(output, "tuning-factory", factory);
    // A default-constructed TuningSpec serves as the factory tuning. It does not depend on the
    // drawn one, hence the unguarded queue.
    if (factory.clicked) queue_tuning(inputs, output, "Factory tuning", TuningSpec{});
  });
}

void draw_equal_division_tuning(ui::Ui& ui, const TuningWindowInputs& inputs,
                                std::size_t& divisions, FrameOutput& output) {
  const kit::Language language = inputs.language;
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(language, "Equal divisions of 2/1"));
    tuning_index_drag(line, "tuning-divisions", divisions, 1.0, 4096.0, output);
    // The drag leaves the index untouched when its shown value is not finite, so the range is
    // enforced again before the scale builder gets it.
    divisions = std::clamp<std::size_t>(divisions, 1, 4096);
    const ui::Response create = tuning_button(line, language, "Create scale", true);
    record_named_widget(output, "tuning-create-scale", create);
    if (create.clicked) {
      // Divides the octave, 2/1, into equal steps and names the scale after their number, such as
      // "19 equal divisions". It comes with the default keyboard mapping, so an edited mapping is
      // not carried over. If building fails, nothing is queued.
      synth::TuningResult<synth::Scale> scale =
          synth::build_equal_division_scale(divisions, Interval{Interval::Ratio{2, 1}});
      if (scale) {
        scale->name.assign(std::to_string(divisions));
        scale->name.append(" equal divisions");
        queue_tuning(
            inputs, output, "Create equal division",
            TuningSpec{TuningSpec::Scale{std::move(*scale), synth::default_keyboard_mapping()}});
      }
    }
    const ui::Response absolute =
        tuning_button(line, language, "Convert source to 128 Hz keys", true);
    record_named_widget(output, "tuning-absolute", absolute);
    // Works out the frequency of each key under the present tuning and stores the results as a
    // plain table. The scale and its mapping are not part of the new tuning. It derives from the
    // drawn tuning, so it is queued with the guard.
    if (absolute.clicked) {
      const synth::TuningResult<synth::PreparedTuning> prepared =
          synth::prepare_tuning_table(inputs.patch.tuning);
      if (prepared) {
        TuningSpec::KeyFrequencies table;
        table.name = "Explicit key frequencies";
        table.reference_key = prepared->reference_key;
        table.frequencies_hz.reserve(synth::kTuningKeyCount);
        for (const double hz : prepared->key_hz) {
          // A prepared frequency that is not above zero stands for an unmapped key and becomes an
          // empty entry.
          table.frequencies_hz.push_back(hz > 0.0 ? std::optional<double>(hz) : std::nullopt);
        }
        queue_drawn_tuning(inputs, output, "Absolute key table", TuningSpec{std::move(table)});
      }
    }
  });
}

void draw_keyboard_map_fields(ui::Ui& ui, const TuningWindowInputs& inputs,
                              synth::KeyboardMapping& mapping) {
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(inputs.language, "Reference Hz"));
    double hz = mapping.reference_hz;
    if (tuning_cold_field(
            line, inputs,
            workbench::cold_tagged_spec("tuning-map-reference-hz", {}, false, 1e-6, 1e6), hz)) {
      mapping.reference_hz = hz;
    }
    tuning_text(line, view_text(inputs.language, "Formal octave degree"));
    // A double holds any 32-bit integer exactly, so the trip through the field and the cast back
    // loses nothing within the limits given.
    double octave = mapping.formal_octave;
    if (tuning_cold_field(line, inputs,
                          workbench::cold_integer_spec("tuning-formal-octave", {},
                                                       std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max()),
                          octave)) {
      mapping.formal_octave = static_cast<std::int32_t>(octave);
    }
  });
}

void draw_tuning_map_degree_row(ui::Ui& ui, kit::Language language, std::size_t& selected,
                                std::vector<std::optional<std::int32_t>>& entries,
                                std::uint64_t salt, FrameOutput& output) {
  // An empty list has no entry to edit, and size() - 1 would wrap below.
  if (entries.empty()) return;
  selected = std::min(selected, entries.size() - 1);
  tuning_row(ui, [&](ui::Ui& line) {
    tuning_text(line, view_text(language, "Pattern index"));
    tuning_index_drag(line, "tuning-pattern-index", selected, 0.0,
                      static_cast<double>(entries.size() - 1), output);
    // Taken after the drag, so the checkbox and degree belong to the newly chosen index. It refers
    // into the caller's list, which therefore changes directly.
    std::optional<std::int32_t>& entry = entries[selected];
    bool mapped = entry.has_value();
    const ui::Response toggle = ui::checkbox(line, line.id().with("tuning-map-mapped"), mapped,
                                             view_text(language, "Mapped"));
    record_named_widget(output, "tuning-map-mapped", toggle);
    // A newly mapped entry starts at degree 0, and clearing the box drops its degree. An empty
    // entry and degree 0 are different things.
    if (mapped != entry.has_value()) entry = mapped ? std::optional<std::int32_t>(0) : std::nullopt;
    if (entry) {
      double degree = *entry;
      if (workbench::cold_number_field_in_memory_show(
              line, ui::Id::make("tuning-window-fields"), salt,
              workbench::cold_integer_spec("tuning-map-degree", {selected},
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()),
              degree)
              .committed) {
        entry = static_cast<std::int32_t>(degree);
      }
    }
  });
}

void draw_tuning_window(ui::Ui& ui, TuningWindowState& state, const TuningWindowInputs& inputs,
                        FrameOutput& output) {
  // The master pitch section collects its edits here, and they are handed to the output right
  // after it is drawn, ahead of whatever the tuning controls queue.
  workbench::WorkbenchFrameEdits edits;
  const workbench::PanelContext panel{inputs.session, &inputs.patch, inputs.busy};
  workbench::show_master_pitch_section(ui, workbench::workbench_catalogue(ui.ctx()), panel,
                                       state.master, edits);
  workbench::apply_workbench_intents(output, std::move(edits), std::nullopt);
  kit::kit_separator_show(ui);
  draw_tuning_import_buttons(ui, inputs, output);
  draw_equal_division_tuning(ui, inputs, state.equal_divisions, output);
  const TuningSpec& tuning = inputs.patch.tuning;
  if (const auto* scale = std::get_if<TuningSpec::Scale>(&tuning.payload)) {
    tuning_scale_show(ui, state, inputs, *scale, output);
  } else if (const auto* table = std::get_if<TuningSpec::KeyFrequencies>(&tuning.payload)) {
    tuning_key_table_show(ui, state, inputs, *table, output);
  } else {
    // Any payload that is neither a scale nor a key table has nothing to edit here, so a
    // description takes the editor's place.
    tuning_text(ui, view_text(inputs.language, kEqualTemperamentText));
  }
  kit::kit_separator_show(ui);
  // Prepares the tuning as stored in the patch, so the readout follows an edit once the
  // application has applied it, not in the frame that queues it.
  tuning_key_inspector_show(ui, state, inputs, synth::prepare_tuning_table(tuning), output);
  tuning_note(ui, view_text(inputs.language, kImportNote));
}

void draw_tuning_window_content(ui::Ui& ui, TuningWindowState& state,
                                const TuningWindowInputs& inputs, FrameOutput& output) {
  ui::Context& context = ui.ctx();
  if (inputs.busy) tuning_text(ui, view_text(inputs.language, "Preparing tuning\u2026"));
  const ui::Rect max = ui.max_rect();
  // Starts below whatever is already drawn, such as the busy line, or at the top of the area when
  // nothing is.
  const float top = ui.min_rect().max.y > max.min.y ? ui.min_rect().max.y : max.min.y;
  // Keeps the viewport between 160 and 500 high: 700 left gives 500, and 90 left gives 160.
  const float height = std::clamp(max.max.y - top, 160.0f, 500.0f);
  const ui::Rect viewport{{max.min.x, top}, {max.max.x, top + height}};
  // The contents scroll as one row of the height they took last frame.
  const ui::Id measured = ui::Id::make("tuning-contents").with("content-height");
  // In the first frame no height is stored and the viewport's own stands in for it. The floor of 1
  // keeps the scrolled row from having no height.
  const float content = std::max(context.memory().get_temp<float>(measured).value_or(height), 1.0f);
  float used = content;
  // Blocks the whole contents while an edit is being prepared; the busy tests in the queue
  // functions hold in addition.
  context.begin_disabled(inputs.busy);
  ui.scope(ui::Id::make("tuning-contents-scope"), viewport, [&](ui::Ui& inner) {
    inner.set_clip_rect(viewport);
    ui::scroll_rows(inner, "tuning-contents", {viewport.width(), viewport.height()}, content, 1,
                    [&](ui::Ui& rows, std::size_t, std::size_t) {
                      const float first = rows.max_rect().min.y;
                      // The body gets far more height than it needs, so its layout is not cut
                      // short and its drawn rectangle gives the true height. It is 12 narrower
                      // than the viewport.
                      rows.scope(
                          ui::Id::make("tuning-contents-body"),
                          {{rows.max_rect().min.x, first},
                           {rows.max_rect().min.x + viewport.width() - 12.0f, first + 100000.0f}},
                          [&](ui::Ui& body) {
                            draw_tuning_window(body, state, inputs, output);
                            used = body.min_rect().height();
                          });
                    });
  });
  context.end_disabled();
  // Claims the viewport and not the scrolled height, so longer contents do not enlarge the window.
  ui.allocate({viewport.width(), viewport.height()});
  // Uses the same floor as the read above; without it, contents of height 0 would differ from the
  // stored 1 in each frame and ask for repaints without end.
  context.memory().insert_temp(measured, std::max(used, 1.0f));
  // A changed height scrolls as it should from the next frame, drawn at once.
  if (std::max(used, 1.0f) != content) context.request_repaint();
  // Records where the viewport lies, without any interaction: the id and the two rectangles are
  // filled in and the rest keeps its defaults.
  ui::Response area;
  area.id = ui::Id::make("tuning-viewport");
  area.rect = viewport;
  area.interact_rect = viewport;
  record_named_widget(output, "tuning-viewport", area);
}

void show_tuning_window(ui::Context& context, bool& open, TuningWindowState& state,
                        const TuningWindowInputs& inputs, FrameOutput& output) {
  // A closed window draws nothing, records no widgets and queues no actions.
  if (!open) return;
  const float screen = context.screen_rect().height();
  // The last size follows the screen, leaving 64 free but not going below 160: a screen 1080 high
  // allows 1016.
  const ViewWindowSizes sizes{
      {680.0f, 470.0f}, {250.0f, 100.0f}, {100000.0f, std::max(screen - 64.0f, 160.0f)}};
  const ui::Response response = view_window_show_sized(
      context, "tuning-window", view_text(inputs.language, "Tuning and keyboard mapping"), sizes,
      open, [&](ui::Ui& body) { draw_tuning_window_content(body, state, inputs, output); });
  record_named_widget(output, "tuning-window", response);
}

}  // namespace veltrane::app
