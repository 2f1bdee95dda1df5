/*
 * Draws pick lists whose rows write straight into a variable the caller owns, so a click takes
 * effect while the list is being drawn and no separate apply step follows. Each row or control is
 * given a widget id, drawn, and then recorded in the frame's edits under an English name, while
 * the visible text goes through the catalogue where it is a fixed word. The bank and segment
 * selectors also open their own drop-down and correct a selection that no longer fits the list
 * before they show it. Callers learn of a change from a returned response, an `edited` flag, a
 * returned bool or the variable itself, depending on the function.
 */
#include "app/workbench/panels/inspector/choice_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

// Needs nothing of the element type but an `id` that fits 32 bits, so one body serves the three
// spec types. Order and duplicates are kept, and an empty span gives an empty vector.
template <class Bank>
std::vector<std::uint32_t> identities_of(std::span<const Bank> banks) {
  std::vector<std::uint32_t> ids;
  ids.reserve(banks.size());
  for (const Bank& bank : banks) ids.push_back(bank.id);
  return ids;
}

// A selectable row recorded under `name`; a click stores `value`.
template <class T>
void recorded_value_row(ui::Ui& ui, WorkbenchFrameEdits& edits, std::string name, T& current,
                        const T& value, std::string_view text) {
  // The widget id is made from the name, so names have to differ within one parent. It must be
  // made before the next line moves the name away.
  const ui::Response row = ui::selectable_value(ui, ui.id().with(name), current, value, text);
  record_named_widget_owned(edits, std::move(name), row);
}

// Fills the first occurrence of the slot only. Text without the slot comes back unchanged, so a
// translation that leaves it out is still shown. "Segment {index}" with "{index}" and "3" gives
// "Segment 3".
std::string fill_slot(std::string text, std::string_view slot, std::string_view value) {
  if (const std::size_t at = text.find(slot); at != std::string::npos) {
    text.replace(at, slot.size(), value);
  }
  return text;
}

// The position in the array is the value that gets stored, and the word is both the catalogue key
// and part of the recorded name. Reordering would change what stored curves mean; rewording would
// change lookups and recorded names.
constexpr std::array<std::string_view, 3> kCurveNames{"Step", "Linear", "Exponential"};
// Stored by position as well: picking "Hard" writes 2.
constexpr std::array<std::string_view, 4> kClipModeNames{"Cubic", "Tanh", "Hard", "Asymmetric"};

}  // namespace

std::string module_label_text(const kit::Catalogue& catalogue, const synth::NodeSpec& node) {
  std::string text = fmt::format("#{} ", node.id);
  text.append(module_display_label(catalogue, node.kind));
  return text;
}

// The overloads reduce the spec types to plain identities, so draw_bank_choice needs no knowledge
// of the kind of bank. It takes a span, so the returned vector has to stay alive during that call.
std::vector<std::uint32_t> bank_identities(std::span<const synth::WavetableSpec> banks) {
  return identities_of(banks);
}
std::vector<std::uint32_t> bank_identities(std::span<const synth::SampleSpec> banks) {
  return identities_of(banks);
}
std::vector<std::uint32_t> bank_identities(std::span<const synth::SpectrumSpec> banks) {
  return identities_of(banks);
}

ui::Response draw_bank_choice(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                              std::uint32_t& selected, std::span<const std::uint32_t> banks,
                              WorkbenchFrameEdits& edits) {
  // Runs before the face is built, so the closed drop-down shows the corrected identity. With
  // banks 3 and 5, a selection of 9 becomes 3. This correction is not reported through `changed`,
  // which stands for picked rows only.
  if (std::find(banks.begin(), banks.end(), selected) == banks.end()) {
    selected = banks.empty() ? 0 : banks.front();
  }
  // The label is part of the id, which keeps two bank choices in the same parent apart. Rows
  // derive theirs from this id and the bank's identity, not from their position, so a row keeps
  // its id when the list is reordered.
  const ui::Id id = ui.id().with("bank-choice").with(label);
  std::string face(workbench_text(catalogue, label));
  face.append(fmt::format(" #{}", selected));
  std::string name("bank-menu:");
  name.append(label);
  bool picked = false;
  // The callback writes `selected` and `picked` by reference. The face was composed earlier, so a
  // new pick appears on it at the next draw.
  ui::Response response = ui::combo_box(ui, id, face, 0.0f, [&](ui::Ui& list) {
    for (const std::uint32_t bank : banks) {
      const ui::Response row = ui::selectable_value(list, id.with(static_cast<std::uint64_t>(bank)),
                                                    selected, bank, fmt::format("#{}", bank));
      if (row.changed) picked = true;
      record_named_widget_owned(edits, fmt::format("bank-choice:{}:{}", label, bank), row);
    }
  });
  // Replaces whatever the combo box reported with the result of the rows. It has to precede the
  // recording, so that the recorded response and the returned one agree.
  response.changed = picked;
  record_named_widget_owned(edits, std::move(name), response);
  return response;
}

void signals_node_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const synth::Patch& patch, synth::NodeId& node,
                               WorkbenchFrameEdits& edits) {
  for (const synth::NodeSpec& spec : patch.nodes) {
    recorded_value_row(ui, edits, fmt::format("signals-node:{}", spec.id), node, spec.id,
                       module_label_text(catalogue, spec));
  }
}

void automation_track_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::size_t tracks,
                                   std::uint8_t& track, WorkbenchFrameEdits& edits) {
  // A track is stored in 8 bits, which hold 0 to 255. Without the limit, index 256 would be cast
  // to 0 and select the first track. With 300 tracks, the rows run from "Track 1" to "Track 256".
  const std::size_t shown = std::min<std::size_t>(tracks, 256);
  for (std::size_t i = 0; i < shown; ++i) {
    std::string text(workbench_text(catalogue, "Track {number}"));
    if (const std::size_t at = text.find("{number}"); at != std::string::npos) {
      // 8 is the length of "{number}". The number shown counts from 1, while the stored value and
      // the recorded name count from 0.
      text.replace(at, 8, std::to_string(i + 1));
    }
    recorded_value_row(ui, edits, fmt::format("automation-track:{}", i), track,
                       static_cast<std::uint8_t>(i), text);
  }
}

void automation_curve_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& curve,
                                   bool curve_allowed, bool& edited, WorkbenchFrameEdits& edits) {
  for (std::size_t i = 0; i < kCurveNames.size(); ++i) {
    // Step stays available whatever `curve_allowed` says. The disabled scope is opened for enabled
    // rows too, with false, so that each begin has its matching end.
    const bool enabled = i == 0 || curve_allowed;
    ui.ctx().begin_disabled(!enabled);
    const auto value = static_cast<std::uint8_t>(i);
    const std::string name = fmt::format("automation-curve:{}", kCurveNames[i]);
    const ui::Response row = ui::selectable_value(ui, ui.id().with(name), curve, value,
                                                  workbench_text(catalogue, kCurveNames[i]));
    ui.ctx().end_disabled();
    record_named_widget_text(edits, name, row);
    // The flag is only set here and never cleared, so one flag can gather picks from several
    // lists. The caller clears it.
    if (row.changed) edited = true;
  }
}

void tempo_curve_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& curve,
                              bool& edited, WorkbenchFrameEdits& edits) {
  for (std::size_t i = 0; i < kCurveNames.size(); ++i) {
    const std::string name = fmt::format("tempo-curve:{}", kCurveNames[i]);
    const ui::Response row =
        ui::selectable_value(ui, ui.id().with(name), curve, static_cast<std::uint8_t>(i),
                             workbench_text(catalogue, kCurveNames[i]));
    record_named_widget_text(edits, name, row);
    if (row.changed) edited = true;
  }
}

void midi_port_choices_show(ui::Ui& ui, std::span<const std::string> ports, std::string& port,
                            WorkbenchFrameEdits& edits) {
  // The name itself is stored, not an index, so the choice does not depend on the order of the
  // ports.
  for (const std::string& name : ports) {
    std::string id("midi-port:");
    id.append(name);
    recorded_value_row(ui, edits, std::move(id), port, name, name);
  }
}

void effect_clip_mode_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& mode,
                                   WorkbenchFrameEdits& edits) {
  for (std::size_t i = 0; i < kClipModeNames.size(); ++i) {
    recorded_value_row(ui, edits, fmt::format("effect-clip-mode:{}", kClipModeNames[i]), mode,
                       static_cast<std::uint8_t>(i), workbench_text(catalogue, kClipModeNames[i]));
  }
}

bool function_segment_selectors_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                                     synth::NodeId node, std::size_t segments, bool& all_parameters,
                                     std::size_t& segment, WorkbenchFrameEdits& edits) {
  // Both values are kept from before the widgets run, because the result is found by comparison
  // and not from the widgets' responses.
  const bool was_all = all_parameters;
  const std::size_t was_segment = segment;
  const ui::Response all = ui::checkbox(ui, ui.id().with("all-parameters"), all_parameters,
                                        workbench_text(catalogue, "All parameters"));
  record_named_widget_owned(edits, fmt::format("mseg:{}:all-parameters", node), all);
  // Reads the box after it was drawn, so clearing it shows the drop-down in the same frame. The
  // zero test also protects `segments - 1` from wrapping around. While the box is ticked,
  // `segment` is left as it is.
  if (!all_parameters && segments > 0) {
    // With 4 segments left, a stored index of 6 becomes 3 and the face reads "Segment 4 / 4". The
    // function then returns true although nobody clicked, since the caller's drafts belong to
    // another segment.
    segment = std::min(segment, segments - 1);
    std::string face(workbench_text(catalogue, "Segment {index} / {count}"));
    face = fill_slot(std::move(face), "{index}", std::to_string(segment + 1));
    face = fill_slot(std::move(face), "{count}", std::to_string(segments));
    const ui::Id id = ui.id().with("mseg-segment");
    const ui::Response combo = ui::combo_box(ui, id, face, 0.0f, [&](ui::Ui& list) {
      for (std::size_t i = 0; i < segments; ++i) {
        const std::string text =
            fill_slot(std::string(workbench_text(catalogue, "Segment {index}")), "{index}",
                      std::to_string(i + 1));
        const ui::Response row =
            ui::selectable_value(list, id.with(static_cast<std::uint64_t>(i)), segment, i, text);
        record_named_widget_owned(edits, fmt::format("segment:{}", i), row);
      }
    });
    record_named_widget_owned(edits, fmt::format("mseg:{}:segment", node), combo);
  }
  return all_parameters != was_all || segment != was_segment;
}

}  // namespace veltrane::workbench
