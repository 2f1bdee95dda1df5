/*
 * Draws the sources window: a tab bar over one scrolling page for samples, wavetables or spectra,
 * each with import controls, a bank choice and editors for the chosen bank. The pages read the
 * patch and session from SourcesWindowInputs, and edits and imports become actions in FrameOutput
 * instead of changing the sound while it is drawn. SourcesWindowState keeps what lasts between
 * frames, such as the tab, the import options and the selected indices. Edits that repeat values
 * copied from the drawn sound are queued with its revision; the others go by bank identity alone.
 */
#include "app/views/sources/sources_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "app/views/sources/wavetable_preview.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/inspector/choice_lists.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/asset_edit.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::app {
namespace {

using Asset = sound::SourceAssetEdit;
using Channel = SourceImportPayload::Channel;

// `text` with "{name}" replaced by `value`.
std::string source_fill(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  std::string field("{");
  field.append(name);
  field.append("}");
  // Replaces the first occurrence only, and text without the field comes back unchanged. With the
  // name rate and the value 48000, "{rate} Hz" becomes "48000 Hz".
  if (const std::size_t at = out.find(field); at != std::string::npos) {
    out.replace(at, field.size(), value);
  }
  return out;
}

void source_text(ui::Ui& ui, std::string_view text) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text);
}

void source_note(ui::Ui& ui, std::string_view text) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text_muted, 11.0f);
}

// The horizontal layout is set on a child scope, so whatever is drawn after the row keeps the
// layout of the outer ui.
void source_row(ui::Ui& ui, const std::function<void(ui::Ui&)>& body) {
  ui.scope([&](ui::Ui& line) {
    line.set_horizontal(true);
    body(line);
  });
}

ui::Response source_button(ui::Ui& ui, kit::Language language, std::string_view label,
                           bool enabled) {
  kit::KitButton shown;
  shown.label = std::string(view_text(language, label));
  // The disabled state belongs to the context and not to this button, so it must be ended right
  // after it or the widgets that follow would be disabled too.
  ui.ctx().begin_disabled(!enabled);
  const ui::Response response = kit::kit_button_show(ui, shown);
  ui.ctx().end_disabled();
  return response;
}

// One design edit as a background job under its label.
void queue_labelled_design_action(FrameOutput& output, std::string_view label, Asset edit) {
  // Carries no revision, so it suits edits that name a bank and a new value. An edit that also
  // repeats old values would put them back over a sound that changed in the meantime;
  // queue_drawn_design_action is for those.
  std::vector<sound::DesignEdit> edits;
  edits.push_back(sound::DesignEdit{sound::DesignEdit::SourceAsset{std::move(edit)}});
  output.actions.push_back(design_edit_batch_action(std::string(label), std::move(edits)));
}

// The same, applied only while the sound is still the one drawn: the edit
// carries values copied from it.
void queue_drawn_design_action(const SourcesWindowInputs& inputs, FrameOutput& output,
                               std::string_view label, Asset edit) {
  std::vector<sound::DesignEdit> edits;
  edits.push_back(sound::DesignEdit{sound::DesignEdit::SourceAsset{std::move(edit)}});
  // The revision and the transaction both come from the session that was drawn, so the guard and
  // the edits speak of the same sound.
  output.actions.push_back(guarded_edit_batch_action(
      AppActionKind::EditDesignInBackgroundGuarded, inputs.session.revision, std::string(label),
      std::move(edits),
      sound::begin_sound_edit_transaction(inputs.session, workbench::kAuthoringBaselineLabel)));
}

// A drop-down "{label}: {value}" over fixed values, recorded as `name`.
template <class T, std::size_t N>
bool value_choice(ui::Ui& ui, kit::Language language, std::string_view name, std::string_view label,
                  T& value, const std::array<std::pair<T, std::string_view>, N>& options,
                  FrameOutput& output, bool with_label = true) {
  // Stays empty when the value matches none of the options; the drop-down then shows just the
  // label, or nothing without one.
  std::string closed;
  for (const auto& [option, shown] : options) {
    if (option == value) closed.assign(view_text(language, shown));
  }
  if (with_label) {
    std::string prefix(view_text(language, label));
    prefix.append(": ");
    closed.insert(0, prefix);
  }
  // Picking a row writes the value while the popup is being drawn, so the old one is kept for the
  // comparison at the end. The closed text is already built by then and shows the new choice from
  // the next frame.
  const T before = value;
  const ui::Response response =
      ui::combo_box(ui, ui.id().with(name), closed, 0.0f, [&](ui::Ui& list) {
        for (std::size_t i = 0; i < N; ++i) {
          std::string entry(name);
          entry.append(":");
          entry.append(std::to_string(i));
          const ui::Response row =
              ui::selectable_value(list, list.id().with(i), value, options[i].first,
                                   view_text(language, options[i].second));
          record_named_widget_owned(output, std::move(entry), row);
        }
      });
  record_named_widget(output, name, response);
  return !(value == before);
}

// The position of an entry in these tables ends up in the recorded widget names, so moving one
// renames its row: with the name "sample-edge", Periodic is "sample-edge:1".
constexpr std::array<std::pair<synth::SampleEdge, std::string_view>, 2> kEdges{{
    {synth::SampleEdge::Clamp, "Clamp"},
    {synth::SampleEdge::Periodic, "Periodic"},
}};
constexpr std::array<std::pair<synth::SampleReduction, std::string_view>, 2> kReductions{{
    {synth::SampleReduction::OrderedF64, "Ordered f64 (original arithmetic)"},
    {synth::SampleReduction::BalancedF64, "Balanced f64 (balanced tap reduction)"},
}};
constexpr std::array<std::pair<Channel, std::string_view>, 3> kChannels{{
    {Channel::Left, "Left"},
    {Channel::Right, "Right"},
    {Channel::Mean, "Mean"},
}};

// Edits the caller's variable in place and queues nothing itself. The import controls pass window
// state, the bank editor passes a copy and compares it afterwards.
void draw_sample_arithmetic_choice(ui::Ui& ui, kit::Language language, std::string_view name,
                                   synth::SampleReduction& reduction, FrameOutput& output) {
  source_row(ui, [&](ui::Ui& line) {
    source_text(line, view_text(language, "Sample arithmetic"));
    // The label is already drawn as text in this row, so the drop-down leaves it out.
    value_choice(line, language, name, "Sample arithmetic", reduction, kReductions, output, false);
  });
  source_note(ui, view_text(language,
                            "Saved for this source's players and grain clouds. Balanced tap "
                            "reduction can change floating-point rounding and rendered PCM; "
                            "choose it explicitly."));
}

// The shared bank choice, its records moved into the frame's list.
void bank_choice(ui::Ui& ui, std::string_view label, std::uint32_t& selected,
                 const std::vector<std::uint32_t>& banks, FrameOutput& output) {
  // The choice writes into a list of its own, which is then moved into the output. It gets the
  // selected identity by reference, so the pages look up their bank after this call.
  workbench::WorkbenchFrameEdits edits;
  workbench::draw_bank_choice(ui, workbench::workbench_catalogue(ui.ctx()), label, selected, banks,
                              edits);
  workbench::apply_workbench_intents(output, std::move(edits), std::nullopt);
}

// Builds the request for both uses of the file import: for a new bank the identity is the next
// free one, for a replacement it is that of the existing bank.
SourceImportPayload sample_request(bool replace, std::uint32_t bank, float root,
                                   synth::SampleEdge edge, synth::SampleReduction reduction) {
  SourceImportPayload payload;
  payload.tag = SourceImportPayload::Tag::Sample;
  payload.replace = replace;
  payload.bank = bank;
  payload.root_frequency = root;
  payload.edge = static_cast<std::uint8_t>(edge);
  payload.reduction = static_cast<std::uint8_t>(reduction);
  return payload;
}

// Takes frame size and channel from the window state for a new bank and for a replacement alike,
// so a replacement follows the current import controls and not the old bank.
SourceImportPayload wavetable_request(bool replace, std::uint32_t bank,
                                      const SourcesWindowState& state) {
  SourceImportPayload payload;
  payload.tag = SourceImportPayload::Tag::Wavetable;
  payload.replace = replace;
  payload.bank = bank;
  payload.frame_size = state.frame_size;
  payload.channel = state.source_channel;
  return payload;
}

// Needs no import options, as the other two kinds do; bank and replace flag are enough.
SourceImportPayload spectrum_request(bool replace, std::uint32_t bank) {
  SourceImportPayload payload;
  payload.tag = SourceImportPayload::Tag::Spectrum;
  payload.replace = replace;
  payload.bank = bank;
  return payload;
}

// A whole-number dragger on an index within [0, last], recorded as `name`.
void source_index_drag(ui::Ui& ui, std::string_view name, std::size_t& value, std::size_t last,
                       FrameOutput& output) {
  // An index beyond the end is shown as the last one. Callers compute the last index as a size
  // minus one and must therefore rule out an empty list first.
  double shown = static_cast<double>(std::min(value, last));
  ui::DragValueOptions options;
  options.id = ui.id().with(name);
  options.min = 0.0;
  options.max = static_cast<double>(last);
  options.speed = 0.25;
  options.decimals = 0;
  const ui::Response response = ui::drag_value(ui, shown, options);
  // A value that is not finite leaves the index as it was. Otherwise it is rounded and held in
  // range: with 7 as the last index, 3.6 is stored as 4 and 9 as 7.
  if (std::isfinite(shown)) {
    value = static_cast<std::size_t>(std::clamp(std::round(shown), 0.0, options.max));
  }
  record_named_widget(output, name, response);
}

// A binary32 cold-number field within [min, max]; the committed value, if any.
std::optional<float> source_float_field(ui::Ui& ui, const SourcesWindowInputs& inputs,
                                        std::string name, std::vector<std::uint64_t> salt,
                                        float value, double min, double max) {
  // Widened to double for the field and narrowed again on commit, so a stored value that was not
  // edited survives the round trip exactly.
  double shown = value;
  const workbench::ColdNumberSpec spec =
      workbench::cold_tagged_spec(std::move(name), std::move(salt), true, min, max);
  if (workbench::cold_number_field_in_memory_show(ui, ui::Id::make("source-window-fields"),
                                                  inputs.session.revision, spec, shown)
          .committed) {
    return static_cast<float>(shown);
  }
  // Without a commit in this frame there is no value, which lets callers tell an untouched field
  // from one committed with the same number.
  return std::nullopt;
}

}  // namespace

// At the identity limit there is none. Callers then build no request, and a button without a
// request is disabled, so running out of identities needs no message of its own.
std::optional<std::uint32_t> next_bank_identity(std::uint64_t counter) {
  if (counter >= sound::kIdentityLimit) return std::nullopt;
  return static_cast<std::uint32_t>(counter);
}

// Frames and samples describe the given table, with the first frame's length standing for all of
// them, while the byte count covers the whole program. Without a program the byte count is 0.
std::string wavetable_facts_text(kit::Language language, const synth::WavetableSpec& table,
                                 const synth::Program* program) {
  // The bytes every wavetable bank of the compiled sound prepares.
  const std::uint64_t prepared = program != nullptr ? synth::wavetable_payload_bytes(*program) : 0;
  const std::size_t samples = table.frames.empty() ? 0 : table.frames.front().size();
  std::string key;
  // The counts go in together with the words they belong to, and the fields are still filled by
  // name afterwards.
  std::string facts = source_fill(
      view_counted_text(
          language,
          "{frames} frames \u00d7 {samples} samples \u00b7 prepared mipmaps {bytes} bytes",
          {{"{frames} frames", table.frames.size()}, {"{samples} samples", samples}}, key),
      "frames", std::to_string(table.frames.size()));
  facts = source_fill(facts, "samples", std::to_string(samples));
  return source_fill(facts, "bytes", std::to_string(prepared));
}

std::string sample_facts_text(kit::Language language, const synth::SampleSpec& sample) {
  const std::size_t scalars = sample.pcm.size();
  // PCM is counted in scalars over all channels, so frames are scalars divided by channels. With
  // 88200 scalars, 2 channels and 44100 Hz that is 44100 frames and 1.000000 s. Zero channels or a
  // zero rate give 0 instead of a division by zero.
  const std::size_t frames = sample.channels == 0 ? 0 : scalars / sample.channels;
  const double seconds =
      sample.sample_rate == 0 ? 0.0 : static_cast<double>(frames) / sample.sample_rate;
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.6f", seconds);
  std::string key;
  std::string text =
      source_fill(view_counted_text(
                      language,
                      "{frames} frames \u00b7 {rate} Hz \u00b7 {channels} channels \u00b7 "
                      "{seconds} s \u00b7 {scalars} source scalars",
                      {{"{frames} frames", frames}, {"{channels} channels", sample.channels}}, key),
                  "frames", std::to_string(frames));
  text = source_fill(text, "rate", std::to_string(sample.sample_rate));
  // Widened first so that the channel count goes to to_string as a plain unsigned number.
  text = source_fill(text, "channels", std::to_string(unsigned{sample.channels}));
  text = source_fill(text, "seconds", buffer.data());
  return source_fill(text, "scalars", std::to_string(scalars));
}

// The request decides whether the button is enabled, so a caller shows an unavailable import by
// passing none. The button is recorded either way.
void draw_source_import_button(ui::Ui& ui, kit::Language language, FrameOutput& output,
                               std::string_view name, std::string_view label,
                               const std::optional<SourceImportPayload>& request) {
  const ui::Response response = source_button(ui, language, label, request.has_value());
  record_named_widget(output, name, response);
  // The request is tested again because it is dereferenced below; the click alone does not prove
  // that it exists.
  if (response.clicked && request) {
    output.actions.push_back(make_app_action<AppActionKind::ImportSourceFile>(*request));
  }
}

void draw_source_tab_bar(ui::Ui& ui, kit::Language language, SourceTab& tab, FrameOutput& output) {
  constexpr std::array<std::pair<SourceTab, std::string_view>, 3> tabs{{
      {SourceTab::Samples, "Samples"},
      {SourceTab::Wavetables, "Wavetables"},
      {SourceTab::Spectra, "Spectra"},
  }};
  source_row(ui, [&](ui::Ui& line) {
    for (const auto& [value, label] : tabs) {
      kit::KitButton shown;
      shown.label = std::string(view_text(language, label));
      shown.variant = kit::ButtonVariant::Ghost;
      shown.selected = tab == value;
      const ui::Response response = kit::kit_button_show(line, shown);
      // Uses the untranslated label, so the recorded name, such as "source-tab:Spectra", does not
      // depend on the interface language.
      std::string name("source-tab:");
      name.append(label);
      record_named_widget_owned(output, std::move(name), response);
      // Takes effect at once: the bar is drawn before the page, so the page of the new tab already
      // appears in this frame. Buttons drawn before the clicked one keep their old look until the
      // next.
      if (response.clicked) tab = value;
    }
  });
}

// Import options come first and stay in the window state; the bank choice follows, and the rest of
// the page works on the chosen bank. Without one the page ends early.
void draw_sample_sources(ui::Ui& ui, const SourcesWindowInputs& inputs, SourcesWindowState& state,
                         FrameOutput& output) {
  const kit::Language language = inputs.language;
  source_text(ui, view_text(language,
                            "Mono/stereo PCM retains its gain, sample rate and channels. Root Hz "
                            "is the recorded pitch, not a playback offset."));
  source_row(ui, [&](ui::Ui& line) {
    source_text(line, view_text(language, "Import root Hz"));
    double root = state.import_root_hz;
    ui::DragValueOptions options;
    options.id = line.id().with("sample-import-root");
    options.min = 1.0;
    options.max = 384000.0;
    options.decimals = 6;
    options.speed = 0.25;
    const ui::Response response = ui::drag_value(line, root, options);
    record_named_widget(output, "sample-import-root", response);
    // Clamped again after the drag so that the stored root stays within 1 to 384000 Hz; a value
    // that is not finite is dropped and the previous root stays.
    if (std::isfinite(root))
      state.import_root_hz = static_cast<float>(std::clamp(root, 1.0, 384000.0));
    value_choice(line, language, "sample-import-edge", "Import edge", state.import_edge, kEdges,
                 output);
  });
  draw_sample_arithmetic_choice(ui, language, "sample-import-reduction", state.import_reduction,
                                output);
  std::optional<SourceImportPayload> add;
  // The request is rebuilt in each frame, after the controls above, so a click imports with the
  // options as they stand now.
  if (const auto id = next_bank_identity(inputs.session.reservations.maximum_sample)) {
    add =
        sample_request(false, *id, state.import_root_hz, state.import_edge, state.import_reduction);
  }
  draw_source_import_button(ui, language, output, "sample-import", "Import new sample", add);
  bank_choice(ui, "Sample source", state.selected_sample,
              workbench::bank_identities(inputs.patch.samples), output);
  // Points into the drawn patch. It stays usable down to the end of the page because edits are
  // queued and not applied here.
  const synth::SampleSpec* sample = nullptr;
  for (const synth::SampleSpec& bank : inputs.patch.samples) {
    if (bank.id == state.selected_sample) sample = &bank;
  }
  if (sample == nullptr) {
    source_text(ui, view_text(language, "No sample banks in this design."));
    return;
  }
  source_text(ui, sample_facts_text(language, *sample));
  // Root and edge are edited as copies, so the stored values remain for the comparison below.
  float root = sample->root_frequency;
  synth::SampleEdge edge = sample->edge;
  source_row(ui, [&](ui::Ui& line) {
    source_text(line, view_text(language, "Recorded root Hz"));
    double value = root;
    // The salt is the bank's identity, so the field of another bank is a different field. The
    // revision of the drawn session is handed over with it.
    workbench::ColdNumberSpec spec =
        workbench::cold_tagged_spec("sample-root-hz", {sample->id}, true, 1.0, 384000.0);
    if (workbench::cold_number_field_in_memory_show(line, ui::Id::make("source-window-fields"),
                                                    inputs.session.revision, spec, value)
            .committed) {
      root = static_cast<float>(value);
    }
    value_choice(line, language, "sample-edge", "Edge", edge, kEdges, output);
  });
  // One edit carries both values, so changing the edge alone also sends the old root. That copied
  // value is why the edit is queued against the drawn revision. The negated comparison also counts
  // a NaN root as a change.
  if (!(root == sample->root_frequency) || edge != sample->edge) {
    queue_drawn_design_action(inputs, output, "Sample metadata",
                              Asset{Asset::SetSampleTuning{sample->id, root, edge}});
  }
  synth::SampleReduction reduction = sample->reduction;
  draw_sample_arithmetic_choice(ui, language, "sample-reduction", reduction, output);
  // Unlike the tuning above, this edit holds the new choice and the bank's identity and copies no
  // old value, so it goes without a revision.
  if (reduction != sample->reduction) {
    queue_labelled_design_action(output, "Sample reduction",
                                 Asset{Asset::SetSampleReduction{sample->id, reduction}});
  }
  source_row(ui, [&](ui::Ui& line) {
    // Replacing keeps the bank's own root, edge and arithmetic: the stored values are passed, not
    // the import options at the top, nor a change made in the fields just above in this frame.
    draw_source_import_button(
        line, language, output, "sample-replace", "Replace PCM",
        sample_request(true, sample->id, sample->root_frequency, sample->edge, sample->reduction));
    const ui::Response remove = source_button(line, language, "Remove bank", true);
    record_named_widget(output, "sample-remove", remove);
    if (remove.clicked) {
      queue_labelled_design_action(output, "Remove sample",
                                   Asset{Asset::RemoveSampleBank{sample->id}});
    }
  });
  source_note(ui, view_text(language,
                            "A referenced bank cannot be removed. Reassign its modules first. "
                            "Global limit: 16 banks / 2097152 PCM scalars."));
}

// The frame size and channel chosen at the top serve both the import and the replacement at the
// bottom. Between them the page shows one point of one frame for editing and a plot of that frame.
void draw_wavetable_sources(ui::Ui& ui, const SourcesWindowInputs& inputs,
                            SourcesWindowState& state, FrameOutput& output) {
  const kit::Language language = inputs.language;
  source_text(ui, view_text(language,
                            "Import an audio file containing complete periodic frames, without "
                            "repeated endpoints. Choose the exact frame size and source channel."));
  source_text(ui, view_text(language,
                            "The complete stream is retained: no cycle detection, trimming, "
                            "resampling or gain normalization. Source sample rate does not set "
                            "oscillator pitch."));
  source_row(ui, [&](ui::Ui& line) {
    std::string closed = source_fill(view_text(language, "{size} samples/frame"), "size",
                                     std::to_string(state.frame_size));
    const ui::Response sizes = ui::combo_box(
        line, line.id().with("wavetable-frame-size"), closed, 0.0f, [&](ui::Ui& list) {
          // These are the sizes offered, each a power of two. The size itself is used as the row's
          // id and in its recorded name, as in "wavetable-frame-size:2048".
          for (const std::size_t size : {256u, 512u, 1024u, 2048u, 4096u}) {
            const std::string shown = std::to_string(size);
            const ui::Response row =
                ui::selectable_value(list, list.id().with(size), state.frame_size, size, shown);
            std::string name("wavetable-frame-size:");
            name.append(shown);
            record_named_widget_owned(output, std::move(name), row);
          }
        });
    record_named_widget(output, "wavetable-frame-size", sizes);
    value_choice(line, language, "wavetable-channel", "Source channel", state.source_channel,
                 kChannels, output);
  });
  std::optional<SourceImportPayload> add;
  if (const auto id = next_bank_identity(inputs.session.reservations.maximum_wavetable)) {
    // Built after the two drop-downs, so a size or channel picked in this frame is already in the
    // request.
    add = wavetable_request(false, *id, state);
  }
  draw_source_import_button(ui, language, output, "wavetable-import", "Import new wavetable", add);
  bank_choice(ui, "Wavetable source", state.selected_wavetable,
              workbench::bank_identities(inputs.patch.wavetables), output);
  const synth::WavetableSpec* table = nullptr;
  for (const synth::WavetableSpec& bank : inputs.patch.wavetables) {
    if (bank.id == state.selected_wavetable) table = &bank;
  }
  // A table without frames ends the page as well; the code below reads the first frame and
  // subtracts one from the frame count.
  if (table == nullptr || table->frames.empty()) {
    source_text(ui, view_text(language, "No wavetable banks in this design."));
    return;
  }
  source_text(ui, wavetable_facts_text(language, *table, inputs.session.current.patch().get()));
  const std::size_t points = table->frames.front().size();
  // Another bank may have fewer frames than the one the index was chosen in, so the index is
  // brought into range before it is used.
  state.selected_frame = std::min(state.selected_frame, table->frames.size() - 1);
  // Sizes are unsigned: 0 minus 1 would wrap to a huge index, hence the separate case for a frame
  // without points.
  state.selected_point = std::min(state.selected_point, points == 0 ? 0 : points - 1);
  source_row(ui, [&](ui::Ui& line) {
    source_text(line, view_text(language, "Frame index (0 based)"));
    source_index_drag(line, "wavetable-frame", state.selected_frame, table->frames.size() - 1,
                      output);
    source_text(line, view_text(language, "Point"));
    source_index_drag(line, "wavetable-point-index", state.selected_point,
                      points == 0 ? 0 : points - 1, output);
  });
  // Read after the index draggers, so the field and the plot follow a drag in the same frame.
  const std::vector<float>& frame = table->frames[state.selected_frame];
  // The index was limited by the length of the first frame; the chosen frame is checked itself,
  // and a shorter one simply shows no field.
  if (state.selected_point < frame.size()) {
    const float stored = frame[state.selected_point];
    // Frame, bank and point together form the salt, so moving to another point gives a different
    // field.
    const std::optional<float> value = source_float_field(
        ui, inputs, "wavetable-point", {state.selected_frame, table->id, state.selected_point},
        stored, -4.0, 4.0);
    // Committing the number that is already stored queues nothing: 0.5 over 0.5 is no edit, and 0
    // over -0 is none either because they compare equal. A NaN counts as a change.
    if (value && (std::isnan(*value) || *value != stored)) {
      queue_drawn_design_action(inputs, output, "Wavetable point",
                                Asset{Asset::SetWavetablePoint{table->id, state.selected_frame,
                                                               state.selected_point, *value}});
    }
  }
  if (!frame.empty()) {
    const float width = std::max(ui.max_rect().width(), 1.0f);
    // The space is claimed before the check for a sizing pass, so that pass measures the same
    // height as the real one and only skips the painting. The width is kept at 1 or more.
    const ui::Rect plot = ui.allocate({width, 100.0f});
    if (!ui.is_sizing_pass()) {
      ui::Painter painter = ui.painter();
      // The zero line runs through the middle of the plot and is painted first, so the curve lies
      // over it.
      painter.line_segment({plot.min.x, plot.center().y}, {plot.max.x, plot.center().y},
                           ui::Stroke{1.0f, ui::Color32::opaque(96, 96, 96)});
      painter.line(wavetable_frame_preview_points(frame, plot, 0, 512),
                   ui::Stroke{1.0f, ui::Color32::opaque(173, 216, 230)});
    }
    source_note(ui, view_text(language, "Vertical scale: \u22124 \u2026 +4 source amplitude"));
  }
  source_row(ui, [&](ui::Ui& line) {
    draw_source_import_button(line, language, output, "wavetable-replace", "Replace frames",
                              wavetable_request(true, table->id, state));
    const ui::Response remove = source_button(line, language, "Remove bank", true);
    record_named_widget(output, "wavetable-remove", remove);
    if (remove.clicked) {
      queue_labelled_design_action(output, "Remove wavetable",
                                   Asset{Asset::RemoveWavetableBank{table->id}});
    }
  });
  source_note(ui, view_text(language,
                            "Global limit: 16 banks / 65536 samples. 1\u201332 frames per bank, "
                            "256\u20134096 power-of-two points. Shared preparation removes DC and "
                            "input Nyquist."));
}

// One frame index and one partial index select the values being edited. Changes of shape and whole
// frames go through separate edits, and each of them starts from the bank as it was drawn.
void draw_spectrum_sources(ui::Ui& ui, const SourcesWindowInputs& inputs, SourcesWindowState& state,
                           FrameOutput& output) {
  const kit::Language language = inputs.language;
  source_text(ui, view_text(language,
                            "Spectral frames contain ratio, signed linear level and phase in "
                            "cycles. JSON import is an array of frames containing {ratio, level, "
                            "phase} objects."));
  // Shared by the new and the import button below, so both offer the same identity and both are
  // disabled when none is left.
  const std::optional<std::uint32_t> next =
      next_bank_identity(inputs.session.reservations.maximum_spectrum);
  source_row(ui, [&](ui::Ui& line) {
    const ui::Response created = source_button(line, language, "New spectrum", next.has_value());
    record_named_widget(output, "spectrum-new", created);
    if (created.clicked && next) {
      synth::SpectrumSpec spec;
      spec.id = *next;
      // The bank starts with a single frame of one partial, at ratio 1, level 1 and phase 0, so
      // the new bank already has something for the editors below to select.
      spec.frames = {{synth::SpectralPartial{1.0f, 1.0f, 0.0f}}};
      queue_labelled_design_action(output, "New spectrum",
                                   Asset{Asset::AddSpectralBank{std::move(spec)}});
    }
    std::optional<SourceImportPayload> add;
    if (next) add = spectrum_request(false, *next);
    draw_source_import_button(line, language, output, "spectrum-import",
                              "Import new spectral frames", add);
  });
  bank_choice(ui, "Spectrum source", state.selected_spectrum,
              workbench::bank_identities(inputs.patch.spectra), output);
  const synth::SpectrumSpec* spectrum = nullptr;
  for (const synth::SpectrumSpec& bank : inputs.patch.spectra) {
    if (bank.id == state.selected_spectrum) spectrum = &bank;
  }
  if (spectrum == nullptr) {
    source_text(ui, view_text(language, "No spectral banks in this design."));
    return;
  }
  const std::vector<std::vector<synth::SpectralPartial>>& frames = spectrum->frames;
  // The first frame's length is taken as the partial count of the bank; with no frames it is 0,
  // and the editors that need a partial are skipped.
  const std::size_t width = frames.empty() ? 0 : frames.front().size();
  source_row(ui, [&](ui::Ui& line) {
    // Shows one count and returns either the committed number or the count it was given. A bank
    // with no frames shows 0 and queues nothing until a number from 1 to 64 is committed.
    const auto count_field = [&](std::string_view caption, std::string_view name,
                                 std::size_t count) {
      source_text(line, view_text(language, caption));
      double value = static_cast<double>(count);
      const workbench::ColdNumberSpec spec =
          workbench::cold_u64_spec(std::string(name), {spectrum->id}, 1, 64);
      if (workbench::cold_number_field_in_memory_show(line, ui::Id::make("source-window-fields"),
                                                      inputs.session.revision, spec, value)
              .committed) {
        return static_cast<std::size_t>(value);
      }
      return count;
    };
    const std::size_t frame_count =
        count_field("Frame count", "spectrum-frame-count", frames.size());
    const std::size_t partial_count =
        count_field("Partials per frame", "spectrum-partial-count", width);
    // Both counts travel in one edit. Going from 4 frames to 6 in a bank of 8 partials sends 6 and
    // 8, and since the 8 is copied from the drawn bank the edit is tied to its revision.
    if (frame_count != frames.size() || partial_count != width) {
      queue_drawn_design_action(
          inputs, output, "Spectral shape",
          Asset{Asset::ReshapeSpectrum{spectrum->id, static_cast<std::uint32_t>(frame_count),
                                       static_cast<std::uint32_t>(partial_count)}});
    }
  });
  if (!frames.empty() && width > 0) {
    // The frame index is shared with the wavetable page. An index of 20 left there becomes 3 in a
    // spectrum of 4 frames, and is still 3 when the user goes back.
    state.selected_frame = std::min(state.selected_frame, frames.size() - 1);
    state.selected_partial = std::min(state.selected_partial, width - 1);
    source_row(ui, [&](ui::Ui& line) {
      source_text(line, view_text(language, "Frame index (0 based)"));
      source_index_drag(line, "spectrum-frame", state.selected_frame, frames.size() - 1, output);
      source_text(line, view_text(language, "Partial index"));
      source_index_drag(line, "spectrum-partial", state.selected_partial, width - 1, output);
    });
    const std::vector<synth::SpectralPartial>& chosen = frames[state.selected_frame];
    // The partial index was limited by the first frame, so the chosen frame's own length is
    // checked before it is read.
    if (state.selected_partial < chosen.size()) {
      const synth::SpectralPartial stored = chosen[state.selected_partial];
      // The three fields write into this copy, and the stored partial stays as it was for the
      // comparison.
      synth::SpectralPartial edited = stored;
      bool committed = false;
      source_row(ui, [&](ui::Ui& line) {
        // The three fields share this salt and differ by name; frame and partial are part of it,
        // so selecting another partial gives different fields.
        const std::vector<std::uint64_t> salt{spectrum->id, state.selected_frame,
                                              state.selected_partial};
        // Writes a committed number into the given member and notes that a commit happened. The
        // ranges differ: ratio 0 to 64, level -4 to 4, phase -1 to 1.
        const auto field = [&](std::string_view caption, std::string_view name, float& value,
                               double min, double max) {
          source_text(line, view_text(language, caption));
          if (auto typed =
                  source_float_field(line, inputs, std::string(name), salt, value, min, max)) {
            value = *typed;
            committed = true;
          }
        };
        field("Ratio", "spectrum-ratio", edited.ratio, 0.0, 64.0);
        field("Linear level", "spectrum-level", edited.level, -4.0, 4.0);
        field("Phase cycles", "spectrum-phase", edited.phase, -1.0, 1.0);
      });
      // NaN is tested by name to make plain that it counts as a difference; a NaN the user did not
      // commit is held back by the flag tested first below.
      const auto differs = [](float a, float b) { return std::isnan(a) || a != b; };
      // A commit that leaves all three numbers as stored queues nothing. Otherwise the whole
      // partial is sent, so changing the ratio from 1 to 2 also sends the drawn level and phase.
      if (committed &&
          (differs(edited.ratio, stored.ratio) || differs(edited.level, stored.level) ||
           differs(edited.phase, stored.phase))) {
        queue_drawn_design_action(
            inputs, output, "Spectral partial",
            Asset{Asset::SetSpectralPartial{spectrum->id, state.selected_frame,
                                            state.selected_partial, edited}});
      }
    }
  }
  source_row(ui, [&](ui::Ui& line) {
    // 64 is also the upper limit of the frame count field above, so a bank of 64 frames cannot
    // grow by duplication either.
    const ui::Response duplicate =
        source_button(line, language, "Duplicate frame", !frames.empty() && frames.size() < 64);
    record_named_widget(output, "spectrum-duplicate-frame", duplicate);
    if (duplicate.clicked && !frames.empty() && frames.size() < 64) {
      synth::SpectrumSpec spec = *spectrum;
      // The copy goes to the end and not beside its original: duplicating frame 0 of 3 adds frame
      // 3, and the selection stays on frame 0.
      spec.frames.push_back(frames[std::min(state.selected_frame, frames.size() - 1)]);
      // The edit replaces the bank as a whole, with all frames copied from the drawn sound. It is
      // therefore tied to the drawn revision, or it could undo an edit made since.
      queue_drawn_design_action(inputs, output, "Duplicate spectral frame",
                                Asset{Asset::ReplaceSpectralBank{std::move(spec)}});
    }
    const ui::Response remove_frame =
        source_button(line, language, "Remove frame", frames.size() > 1);
    record_named_widget(output, "spectrum-remove-frame", remove_frame);
    if (remove_frame.clicked && frames.size() > 1) {
      synth::SpectrumSpec spec = *spectrum;
      // The index is limited again so that the erased position exists. If the last of 4 frames
      // goes, the selection of 3 is brought down to 2 once the page is drawn with the shorter
      // bank.
      spec.frames.erase(spec.frames.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                  state.selected_frame, frames.size() - 1)));
      queue_drawn_design_action(inputs, output, "Remove spectral frame",
                                Asset{Asset::ReplaceSpectralBank{std::move(spec)}});
    }
  });
  source_row(ui, [&](ui::Ui& line) {
    draw_source_import_button(line, language, output, "spectrum-replace", "Replace frames",
                              spectrum_request(true, spectrum->id));
    const ui::Response remove = source_button(line, language, "Remove bank", true);
    record_named_widget(output, "spectrum-remove", remove);
    if (remove.clicked) {
      // Sends just the identity, and the selection is left alone here; the lookup at the top copes
      // with a bank that is gone.
      queue_labelled_design_action(output, "Remove spectrum",
                                   Asset{Asset::RemoveSpectralBank{spectrum->id}});
    }
  });
  const std::size_t partials = spectrum->frames.empty() ? 0 : spectrum->frames.front().size();
  std::string key;
  // The counts are those of the drawn bank, so an edit queued above shows in this note only once
  // it has been applied and drawn.
  std::string note = source_fill(
      view_counted_text(
          language,
          "{frames} frames \u00d7 {partials} partials. Global limit: 16 banks / 4096 "
          "partial points. Shape edits update referencing modules; dangling macro "
          "routes reject a shrink.",
          {{"{frames} frames", spectrum->frames.size()}, {"{partials} partials", partials}}, key),
      "frames", std::to_string(spectrum->frames.size()));
  source_note(ui, source_fill(note, "partials", std::to_string(partials)));
}

// Draws the tab bar at its natural height and gives the rest, within limits, to a scrolling view
// of the chosen page. The view needs the page's height before the page is drawn, so it uses the
// height measured in the previous frame and corrects it afterwards.
void draw_sources_window_body(ui::Ui& ui, const SourcesWindowInputs& inputs,
                              SourcesWindowState& state, FrameOutput& output) {
  ui::Context& context = ui.ctx();
  draw_source_tab_bar(ui, inputs.language, state.tab, output);
  if (inputs.busy) source_text(ui, view_text(inputs.language, "Preparing source\u2026"));
  const ui::Rect max = ui.max_rect();
  const float top = std::max(ui.min_rect().max.y, max.min.y);
  // With the bar ending at 40, a window bottom at 430 gives 390, and one at 700 gives 660, cut to
  // 500. With no room left the height is still 1, so the viewport is never empty or turned over.
  const float height = std::clamp(max.max.y - top, 1.0f, 500.0f);
  const ui::Rect viewport{{max.min.x, top}, {max.max.x, top + height}};
  // The tab scrolls as one row of the height it took last frame.
  const ui::Id measured = ui::Id::make("source-contents").with("content-height");
  // The first frame has no measured height and takes that of the viewport. The three pages share
  // one entry, so a change of tab starts with the height of the page before.
  const float content = std::max(context.memory().get_temp<float>(measured).value_or(height), 1.0f);
  // Starts as the assumed height, so if the row is not drawn the stored height does not change and
  // no repaint follows.
  float used = content;
  // While a source is being prepared the whole page is disabled. The tab bar lies outside this
  // pair, so the user can still switch pages.
  context.begin_disabled(inputs.busy);
  ui.scope(ui::Id::make("source-contents-scope"), viewport, [&](ui::Ui& inner) {
    // The page can be taller than the viewport; without the clip it would paint over what lies
    // around it.
    inner.set_clip_rect(viewport);
    ui::scroll_rows(inner, "source-contents", {viewport.width(), viewport.height()}, content, 1,
                    [&](ui::Ui& rows, std::size_t, std::size_t) {
                      const float first = rows.max_rect().min.y;
                      // The body gets 12 less than the viewport's width and far more height than
                      // it needs, so its layout is not cut short by last frame's height and the
                      // true height can be measured.
                      rows.scope(
                          ui::Id::make("source-contents-body"),
                          {{rows.max_rect().min.x, first},
                           {rows.max_rect().min.x + viewport.width() - 12.0f, first + 100000.0f}},
                          [&](ui::Ui& body) {
                            switch (state.tab) {
                              case SourceTab::Samples:
                                draw_sample_sources(body, inputs, state, output);
                                break;
                              case SourceTab::Wavetables:
                                draw_wavetable_sources(body, inputs, state, output);
                                break;
                              case SourceTab::Spectra:
                                draw_spectrum_sources(body, inputs, state, output);
                                break;
                            }
                            // Must come after the page has been drawn, since the rectangle grows
                            // with the widgets placed in it.
                            used = body.min_rect().height();
                          });
                    });
  });
  context.end_disabled();
  // The viewport was placed by its own rectangle, so its space is claimed in the outer ui here.
  ui.allocate({viewport.width(), viewport.height()});
  // Stored for the next frame. If 300 was assumed and the page took 420, 420 is kept and a repaint
  // is asked for; that frame assumes 420, measures the same and asks for no more.
  context.memory().insert_temp(measured, std::max(used, 1.0f));
  // A changed height scrolls as it should from the next frame, drawn at once.
  if (std::max(used, 1.0f) != content) context.request_repaint();
}

void draw_sources_window(ui::Context& context, bool& open, const SourcesWindowInputs& inputs,
                         SourcesWindowState& state, FrameOutput& output) {
  // A closed window draws and records nothing, but the state belongs to the caller, so tab and
  // selections are still there when it opens again.
  if (!open) return;
  const ViewWindowSizes sizes{{650.0f, 430.0f}, {220.0f, 140.0f}, {100000.0f, 100000.0f}};
  // The open flag is handed to the window frame by reference, so closing it there is seen by the
  // check above in the next frame.
  const ui::Response response = view_window_show_sized(
      context, "source-window", view_text(inputs.language, "design.sources"), sizes, open,
      [&](ui::Ui& body) { draw_sources_window_body(body, inputs, state, output); });
  record_named_widget(output, "source-window", response);
}

}  // namespace veltrane::app
