/*
 * Draws the floating Live signals window and turns what is picked in it into the selection the
 * audio side should observe. draw_live_signals_window owns a frame: it follows the canvas module,
 * lays out the panel, runs live_signals_main_view_show in a scrolling body and returns the
 * resulting probe. The main view lets the selectors edit a SignalSelection first, then checks
 * whether the incoming snapshot answers that selection before showing readings and plots.
 * LiveSignalsPanelState carries the live and replay selections, the frozen snapshot and the notice
 * between frames. The small text, button and cell helpers are shared by the parts.
 */
#include "app/workbench/signals/live_signals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "app/workbench/graph/jacks.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/placement.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace {

using ui::Rect;
using ui::Vec2;

// This wording is also the key handed to workbench_text. The limit itself is enforced in
// output_selection through app::kMaxWatchedSignals, so the sentence does not follow a change of
// that constant.
constexpr std::string_view kWatchOutputsHeading = "select up to eight outputs";
// Preferred width; draw_live_signals_window narrows it when the available area is smaller.
constexpr float kWindowWidth = 500.0f;
// Shared by the heading, the close button's hit area and the top of the scrolling body, so that
// these stay aligned.
constexpr float kTitleHeight = 24.0f;
constexpr ui::Color32 kDotColour{0x54, 0xD5, 0xAF, 0xFF};

// Linear search that yields the first node with this id, or null. The pointer refers into
// patch.nodes, so it must not be kept across a change of that container.
const synth::NodeSpec* find_node(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// Two distinct sealed documents still count as the same when they share one patch object and their
// effects compare equal. The patch is compared by address, so an equal copy of it is a different
// document. Two nulls match each other, one null matches nothing else.
bool same_document(const sound::SealedSoundDocument* a, const sound::SealedSoundDocument* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->patch().get() == b->patch().get() && a->effects() == b->effects();
}

// Stands in when the caller supplies no snapshot. Being static, it can be bound to a reference
// that outlives the call.
const LiveSignalsSnapshot& idle_snapshot() {
  static const LiveSignalsSnapshot snapshot;
  return snapshot;
}

// Lays out one wrapped paragraph, reserves its size and returns a hover response so that
// hover_text can attach a tooltip. Strong takes effect on the size always, but on the colour only
// when muted is not set.
ui::Response text(ui::Ui& ui, std::string_view line, bool muted = false, bool strong = false) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // The floor of 40 keeps the wrap width usable when the parent has almost no room.
  const float width = std::max(ui.max_rect().width(), 40.0f);
  ui::TextLayout layout;
  layout.wrap_width = width;
  const auto galley =
      ui::layout_text(ui.ctx().fonts(), line, ui::FontId{strong ? 12.5f : 12.0f, "proportional"},
                      muted ? theme.text_muted : (strong ? theme.accent_text : theme.text), layout);
  const Rect rect = ui.allocate(galley->size);
  // Space is reserved in a sizing pass as well, so the measured layout agrees with the painted
  // one; only painting and the label record are held back.
  if (!ui.is_sizing_pass()) {
    ui.painter().galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
  return ui.ctx().interact(rect, ui.next_auto_id(), ui::Sense::hover());
}

// Builds the tooltip only while the response is hovered, and an empty line gives no tooltip at
// all.
void hover_text(ui::Ui& ui, const ui::Response& response, std::string_view line) {
  if (!response.hovered || line.empty()) return;
  ui::tooltip(ui.ctx(), [&](ui::Ui& tip) { text(tip, line); });
}

// The label is a catalogue key that is translated here, so callers pass the untranslated text.
ui::Response button(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                    bool small = false) {
  kit::KitButton kit_button;
  kit_button.label = std::string(workbench_text(catalogue, label));
  if (small) kit_button.size = kit::ButtonSize::Small;
  return kit::kit_button_show(ui, kit_button);
}

// A line of `count` equal cells below what `ui` placed so far.
void cells(ui::Ui& ui, std::string_view salt, std::size_t count, float height,
           const std::function<void(ui::Ui&, std::size_t)>& body) {
  // The line is divided evenly and each cell gives up 4 units at its right edge as a gap. With a
  // width of 400 and two cells, the cells start at 0 and 200 and are 196 wide.
  const float width = std::max(ui.max_rect().width(), 40.0f);
  const Rect line = ui.allocate({width, height});
  const float cell = width / static_cast<float>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Rect rect{{line.min.x + cell * static_cast<float>(i), line.min.y},
                    {line.min.x + cell * static_cast<float>(i + 1) - 4.0f, line.max.y}};
    // Salt and index together form the cell's identity, so widgets inside it can use short ids
    // such as "choice" without clashing with those of the neighbouring cell.
    ui.scope(ui::Id::make(salt).with(i), rect, [&](ui::Ui& inner) { body(inner, i); });
  }
}

float line_height(const ui::Ui& ui) { return ui.style()->spacing.interact_size.y; }

// This text appears in the rows and is also part of widget ids and recorded widget names, so
// changing its form changes those too.
std::string parameter_key_text(const synth::ParameterKey& key) {
  std::string name;
  synth::write_parameter_name(key.parameter, name);
  return name;
}

// ---- the selectors' parts ---------------------------------------------------------

void mode_row(ui::Ui& ui, const kit::Catalogue& catalogue, SignalSelection& selection,
              WorkbenchFrameEdits& edits) {
  // Cell 0 stands for outputs and cell 1 for parameters. Switching writes only the
  // watching_parameters flag, so the ticked outputs and the watched list both survive a change of
  // mode and back.
  cells(ui, "signals-mode", 2, line_height(ui), [&](ui::Ui& cell, std::size_t i) {
    const bool parameters = i == 1;
    const ui::Response response = ui::selectable_value(
        cell, cell.id().with("choice"), selection.watching_parameters, parameters,
        workbench_text(catalogue, parameters ? "Watched parameters" : "Module outputs"));
    record_named_widget(edits, parameters ? "signals-parameters" : "signals-outputs", response);
    if (response.changed) selection.changed = true;
  });
}

void voice_row(ui::Ui& ui, const kit::Catalogue& catalogue, SignalSelection& selection,
               std::uint32_t voices, WorkbenchFrameEdits& edits) {
  // Null means the probe is not set to a fixed slot. It is read before the cells run and
  // afterwards used only as a null test, because a click in the first two cells may replace the
  // variant's content; the third cell therefore fetches the slot again.
  const auto* slot = std::get_if<synth::VoiceProbe::Slot>(&selection.voice.probe);
  // Highest slot index that can be chosen. Capping at 256 before subtracting keeps it within eight
  // bits: 16 voices give 15, 300 give 255, and 0 is handled apart because subtracting 1 from it
  // would wrap.
  const std::uint8_t top = voices == 0 ? 0 : static_cast<std::uint8_t>(std::min(voices, 256u) - 1);
  cells(ui, "signals-voice", 3, line_height(ui), [&](ui::Ui& cell, std::size_t i) {
    if (i == 0) {
      const ui::Response response =
          ui::selectable_label(cell, cell.id().with("newest"), slot == nullptr,
                               workbench_text(catalogue, "Newest voice"));
      record_named_widget(edits, "signals-newest", response);
      // A click on the choice that is already active is ignored, so it does not mark the selection
      // as changed.
      if (response.clicked && slot != nullptr) {
        selection.voice = synth::VoiceProbe{};
        selection.changed = true;
      }
    } else if (i == 1) {
      const ui::Response response = ui::selectable_label(
          cell, cell.id().with("slot"), slot != nullptr, workbench_text(catalogue, "Voice slot"));
      record_named_widget(edits, "signals-slot", response);
      if (response.clicked && slot == nullptr) {
        // Switching to a fixed slot starts at slot 0, which is within range whatever the voice
        // count is.
        selection.voice = synth::VoiceProbe{synth::VoiceProbe::Slot{0}};
        selection.changed = true;
      }
    } else if (auto* chosen = std::get_if<synth::VoiceProbe::Slot>(&selection.voice.probe)) {
      // The slot stays within the session's voices (0 without any).
      chosen->index = std::min(chosen->index, top);
      double value = chosen->index;
      ui::DragValueOptions options;
      options.id = cell.id().with("signals-slot-number");
      options.min = 0.0;
      options.max = top;
      options.speed = 0.25;
      options.decimals = 0;
      const ui::Response response = ui::drag_value(cell, value, options);
      record_named_widget(edits, "signals-slot-number", response);
      // The drag works on a double, so the value is rounded and clamped before it is narrowed.
      // With top 15, 3.6 becomes 4 and 20 becomes 15.
      const auto next =
          static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, static_cast<double>(top)));
      // A drag that stays within the same whole slot does not count as a change; this keeps
      // changed from being raised on small movements.
      if (next != chosen->index) {
        chosen->index = next;
        selection.changed = true;
      }
    }
  });
}

void saved_track_selector(ui::Ui& ui, const kit::Catalogue& catalogue,
                          const LiveSignalsWindowInputs& inputs, SignalSelection& selection,
                          WorkbenchFrameEdits& edits) {
  // Tracks are stored from 0 and shown from 1, so track 0 reads as 1. The widening to unsigned
  // makes the number print as digits rather than as a character.
  const std::string closed = fmt::format("{} {}", workbench_text(catalogue, "Saved track"),
                                         static_cast<unsigned>(selection.track) + 1);
  const ui::Response response =
      ui::combo_box(ui, ui::Id::make("signals-track"), closed, 160.0f, [&](ui::Ui& list) {
        // The track is stored in eight bits, so the list stops at 256 entries; a later index would
        // wrap onto an earlier track.
        for (std::size_t i = 0; i < inputs.saved_tracks.size() && i < 256; ++i) {
          const auto track = static_cast<std::uint8_t>(i);
          // The option writes selection.track itself when picked, which is why only the changed
          // flag is left to set here.
          const ui::Response option = ui::selectable_value(
              list, list.id().with(i), selection.track, track,
              fmt::format("{} {}", workbench_text(catalogue, "Saved track"), i + 1));
          record_named_widget_owned(edits, fmt::format("signals-track:{}", i), option);
          if (option.changed) selection.changed = true;
        }
      });
  record_named_widget(edits, "signals-track", response);
}

void saved_module_selector(ui::Ui& ui, const kit::Catalogue& catalogue, const synth::Patch& source,
                           SignalSelection& selection, WorkbenchFrameEdits& edits) {
  // A saved module that no longer exists falls back to the first one.
  std::optional<synth::NodeId> shown;
  // What is shown may differ from what is stored: a missing or unset module displays the first
  // node, and nothing is shown when the patch has no nodes.
  if (selection.module && find_node(source, *selection.module) != nullptr) {
    shown = selection.module;
  } else if (!source.nodes.empty()) {
    shown = source.nodes.front().id;
  }
  const std::string closed =
      shown ? fmt::format("{} #{}", workbench_text(catalogue, "Module"), *shown)
            : std::string(workbench_text(catalogue, "Saved module"));
  const ui::Style& style = *ui.style();
  const float width = 11.0f * style.spacing.interact_size.y + 12.0f * style.spacing.item_spacing.x;
  // Starts from the module shown, so closing the list without a click keeps it.
  std::optional<synth::NodeId> chosen = shown;
  const ui::Response response =
      ui::combo_box(ui, ui::Id::make("signals-module"), closed, width, [&](ui::Ui& list) {
        // The list scrolls when the saved instrument has more modules than
        // fit; its visible part is recorded for the driver.
        ui::Response viewport;
        // This response is filled in by hand from the clip rectangle. It describes an area to be
        // recorded and takes no input of its own.
        viewport.id = list.id().with("signals-node-viewport");
        viewport.rect = list.clip_rect();
        viewport.interact_rect = list.clip_rect();
        viewport.enabled = true;
        record_named_widget(edits, "signals-node-viewport", viewport);
        for (const synth::NodeSpec& node : source.nodes) {
          const ui::Response option = ui::selectable_label(
              list, list.id().with(node.id), chosen == node.id,
              fmt::format("#{} {}", node.id, module_display_label(catalogue, node.kind)));
          record_named_widget_owned(edits, fmt::format("signals-node:{}", node.id), option);
          if (option.clicked) chosen = node.id;
        }
      });
  record_named_widget(edits, "signals-module", response);
  // The comparison is with the stored module, not the shown one, so the fallback is stored as
  // well, without any click. If module 7 is gone and the first node is 2, chosen is 2 and differs
  // from 7, so module 2 and its default outputs are selected in this frame.
  if (chosen != selection.module) {
    set_selection_module(selection, &source, chosen);
    selection.changed = true;
  }
}

void output_selection(ui::Ui& ui, const kit::Catalogue& catalogue, const synth::Patch& source,
                      SignalSelection& selection, WorkbenchFrameEdits& edits) {
  // Without a module, or with one the patch does not contain, there are no ports to offer and
  // nothing is drawn.
  if (!selection.module) return;
  const synth::NodeSpec* node = find_node(source, *selection.module);
  if (node == nullptr) return;
  text(ui, fmt::format("#{} {} \u00B7 {}", node->id, module_display_label(catalogue, node->kind),
                       workbench_text(catalogue, kWatchOutputsHeading)));
  const auto ports = synth::node_output_ports(node->kind);
  // Port indices are kept in eight bits, hence the bound of 256.
  for (std::size_t i = 0; i < ports.size() && i < 256; ++i) {
    const auto port = static_cast<std::uint8_t>(i);
    const auto found = std::find(selection.outputs.begin(), selection.outputs.end(), port);
    bool checked = found != selection.outputs.end();
    // The checkbox edits checked in place; keeping the earlier state is how a toggle is recognised
    // below.
    const bool was = checked;
    const ui::Response response = ui::checkbox(ui, ui.id().with("signals-port").with(i), checked,
                                               localize_port_name(catalogue, ports[i].name));
    record_named_widget_owned(edits, fmt::format("signals-port:{}", i), response);
    if (checked == was) continue;
    if (!checked) {
      // The iterator is still valid here because outputs has not been modified since the search.
      selection.outputs.erase(found);
    } else if (selection.outputs.size() < app::kMaxWatchedSignals) {
      selection.outputs.push_back(port);
    }
    selection.changed = true;
  }
}

void watched_parameters(ui::Ui& ui, const kit::Catalogue& catalogue,
                        const LiveSignalsWindowInputs& inputs, const synth::Patch& source,
                        SignalSelection& selection, LiveSignalsPanelState& state,
                        WorkbenchFrameEdits& edits) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // A saved source or a host has its parameters listed here with a filter and Watch buttons.
  // Otherwise a hint points to the Watch controls beside the parameters themselves. The list of
  // watched parameters below is drawn in both cases.
  if (inputs.saved_source || inputs.hosted) {
    ui::TextEditOptions options;
    options.id = ui::Id::make("signals-parameter-filter");
    options.hint = workbench_text(catalogue, "Find a parameter or index");
    options.text_color = theme.text;
    options.hint_color = theme.text_muted;
    options.desired_width = std::max(ui.max_rect().width(), 40.0f);
    options.font = ui::FontId{12.0f, "proportional"};
    record_named_widget(edits, "signals-parameter-filter",
                        ui::text_edit_singleline(ui, selection.filter, options));
    const synth::NodeSpec* node = selection.module ? find_node(source, *selection.module) : nullptr;
    if (node != nullptr) {
      // The query is lowered once, before the loop, instead of once per descriptor.
      const std::string query = lower_case_text(selection.filter);
      std::vector<const synth::ParameterDescriptor*> rows;
      for (const synth::ParameterDescriptor& descriptor :
           synth::parameter_catalog_for_node(node->kind)) {
        if (matches_parameter_query(query, catalogue,
                                    ParameterEntry{descriptor.label, descriptor})) {
          rows.push_back(&descriptor);
        }
      }
      // Each row is a control line plus 2 units. The list grows with its rows up to 160: with a
      // line height of 18, five rows take 100 and anything from eight rows on scrolls within 160.
      const float row = line_height(ui) + 2.0f;
      const float height = std::min(160.0f, row * static_cast<float>(rows.size()));
      const Rect area = ui.allocate({std::max(ui.max_rect().width(), 40.0f), height});
      record_named_widget(
          edits, "signals-saved-parameters",
          ui.ctx().interact(area, ui.id().with("signals-saved-parameters"), ui::Sense::hover()));
      if (!rows.empty()) {
        ui.scope(ui::Id::make("signals-saved-parameters"), area, [&](ui::Ui& inner) {
          // Only the rows from first up to end are built, so a long catalogue costs no more per
          // frame than its visible part. The rows passed on are indices into the filtered list,
          // not into the catalogue.
          ui::scroll_rows(inner, "signals-saved-parameters", {area.width(), area.height()}, row,
                          rows.size(), [&](ui::Ui& list, std::size_t first, std::size_t end) {
                            for (std::size_t i = first; i < end; ++i) {
                              const synth::ParameterKey key{node->id, rows[i]->key};
                              signal_watch_row_show(list, catalogue, selection, key,
                                                    rows[i]->label.text(), state.notice, edits);
                            }
                          });
        });
      }
    }
  } else {
    text(ui,
         workbench_text(catalogue,
                        "Use Watch beside any parameter; watching does not edit the design."),
         true);
  }
  // Removal waits until the loop is over. Erasing inside it would shift the later entries and
  // invalidate the key reference the row is still using. One entry at most goes per frame.
  std::optional<std::size_t> removed;
  for (std::size_t i = 0; i < selection.watched.size(); ++i) {
    const synth::ParameterKey& key = selection.watched[i];
    const float width = std::max(ui.max_rect().width(), 40.0f);
    const Rect line = ui.allocate({width, line_height(ui)});
    ui.scope(ui::Id::make("signals-watched").with(i), line, [&](ui::Ui& row) {
      row.set_horizontal(true);
      // The label is looked up in the current source, so a parameter whose module is not in that
      // patch reads "Unavailable parameter" but can still be removed.
      text(row, signal_tap_label(source, synth::ProbeTarget{synth::ProbeTarget::Parameter{key}}));
      const ui::Response remove = button(row, catalogue, "Remove", true);
      record_named_widget_owned(
          edits, fmt::format("signals-remove:{}:{}", key.node, parameter_key_text(key)), remove);
      if (remove.clicked) removed = i;
    });
  }
  if (removed) {
    selection.watched.erase(selection.watched.begin() + static_cast<std::ptrdiff_t>(*removed));
    selection.changed = true;
  }
}

// The sentence for a status when no observation view is drawn.
std::string_view status_sentence(const LiveSignalsSnapshot& snapshot, bool hosted,
                                 const kit::Catalogue& catalogue) {
  // Picks the text by status. The result may point into the snapshot's own strings, so it must not
  // be kept longer than the snapshot.
  switch (snapshot.status) {
    case app::kSignalsAudioStopped:
      return workbench_text(catalogue, hosted ? "Host audio has not completed a block. Play a note "
                                                "in the host to observe it."
                                              : "Audio is stopped. Start audio and play a note to "
                                                "observe it.");
    case app::kSignalsObservationOff:
      return workbench_text(catalogue, "Observation is off.");
    case app::kSignalsWaitingForDesign:
      return workbench_text(catalogue,
                            "Waiting for the design to be accepted by the audio engine.");
    case app::kSignalsWaitingForBlock:
      return workbench_text(catalogue, "Waiting for a completed source block.");
    case app::kSignalsHostUnavailable:
      // A text supplied by the host takes precedence over the general sentence.
      if (!snapshot.host_text.empty()) return snapshot.host_text;
      return workbench_text(catalogue, "Live signals are unavailable from this host.");
    case app::kSignalsHostStopping:
      return workbench_text(catalogue, "Waiting for the host to stop observations.");
    default:
      // Error statuses show the snapshot's own error text; a status not listed above falls back to
      // the waiting sentence.
      if (app::signals_status_is_error(snapshot.status)) return snapshot.error_text;
      return workbench_text(catalogue, "Waiting for a completed source block.");
  }
}

// False as well when there is no replay progress, as in live observation.
bool source_complete(const LiveSignalsSnapshot& snapshot) {
  return snapshot.replay_progress && snapshot.replay_progress->source_complete;
}

}  // namespace

// ---- texts ------------------------------------------------------------------------

std::string signal_tap_label(const synth::Patch& patch, const synth::ProbeTarget& tap) {
  // Stays empty when the target is neither a parameter nor a node output. The other results have
  // the form "#3 name · unit", with the node id first.
  std::string out;
  if (const auto* parameter = std::get_if<synth::ProbeTarget::Parameter>(&tap.target)) {
    const synth::NodeSpec* node = find_node(patch, parameter->key.node);
    // The descriptor depends on the node's kind, so a missing node must be caught before the
    // lookup. A missing node and a parameter unknown to the kind end in the same "Unavailable
    // parameter" text.
    const synth::ParameterDescriptor* descriptor =
        node == nullptr ? nullptr
                        : synth::parameter_descriptor_for(node->kind, parameter->key.parameter);
    if (descriptor == nullptr) {
      out.assign("Unavailable parameter");
      return out;
    }
    out.assign("#");
    out.append(std::to_string(node->id));
    out.append(" ");
    out.append(descriptor->label.text());
    out.append(" \u00B7 ");
    out.append(parameter_unit_name(descriptor->unit));
    return out;
  }
  if (const auto* output = std::get_if<synth::ProbeTarget::NodeOutput>(&tap.target)) {
    const synth::NodeSpec* node = find_node(patch, output->node);
    // The port is checked against the ports of the node's present kind before it is used as an
    // index below.
    if (node == nullptr || output->port >= synth::node_output_ports(node->kind).size()) {
      out.assign("Unavailable output");
      return out;
    }
    const synth::PortDescriptor& port = synth::node_output_ports(node->kind)[output->port];
    out.assign("#");
    out.append(std::to_string(node->id));
    out.append(" ");
    out.append(port.name);
    out.append(" \u00B7 ");
    out.append(signal_unit_name(port.signal));
  }
  return out;
}

// Appends to out instead of replacing it, which lets the header line be built in one string. The
// input is a code, not a factor: 0 gives X1, 1 gives X2 and any other value X4.
void fmt_rate_multiplier(std::uint8_t multiplier, std::string& out) {
  out.append(multiplier == 0 ? "X1" : multiplier == 1 ? "X2" : "X4");
}

// Keeps the bit pattern instead of the number, so -0 and 0 stay apart and a NaN keeps its payload.
// The integer width held by the variant also records which precision the value had.
ParameterBits ParameterBits::binary32(float value) noexcept {
  return ParameterBits{std::bit_cast<std::uint32_t>(value)};
}

ParameterBits ParameterBits::binary64(double value) noexcept {
  return ParameterBits{std::bit_cast<std::uint64_t>(value)};
}

// Writes an object with a single member whose name tells the width and whose value is the raw bits
// as an unsigned integer. A 32-bit 1.0 becomes {"binary32": 1065353216}.
json::Value serialize_parameter_bits(const ParameterBits& bits) {
  std::array<json::Member, 1> member;
  if (const auto* narrow = std::get_if<std::uint32_t>(&bits.bits)) {
    member[0] =
        json::Member{json::Value::string("binary32"), json::Value::unsigned_integer(*narrow)};
  } else {
    member[0] = json::Member{json::Value::string("binary64"),
                             json::Value::unsigned_integer(std::get<std::uint64_t>(bits.bits))};
  }
  return json::Value::object(member);
}

// ---- the selection ----------------------------------------------------------------

void update_watched_node(SignalSelection& selection, const synth::Patch& patch, bool present,
                         synth::NodeId node) {
  // Watched parameters are pruned against the patch on every call, whether or not the module
  // changes, because they may belong to other modules than the selected one.
  if (!selection.watched.empty()) {
    std::vector<WatchedParameter> watched;
    watched.reserve(selection.watched.size());
    for (const synth::ParameterKey& key : selection.watched) {
      watched.push_back(WatchedParameter{key.node, key.parameter});
    }
    prune_watched_parameters(watched, patch);
    // The list is rewritten only when pruning has changed its length.
    if (watched.size() != selection.watched.size()) {
      selection.watched.clear();
      for (const WatchedParameter& kept : watched) {
        selection.watched.push_back(synth::ParameterKey{kept.node, kept.key});
      }
    }
  }
  // Null both when no module is wanted and when the wanted one is not in the patch. In the second
  // case the id is still stored below, but with no outputs.
  const synth::NodeSpec* found = present ? find_node(patch, node) : nullptr;
  // True when a module appears or disappears, or when the id differs. The contained id is read
  // only after has_value has been checked.
  const bool changed = selection.module.has_value() != present ||
                       (present && selection.module.has_value() && *selection.module != node);
  if (changed) {
    selection.module = present ? std::optional<synth::NodeId>(node) : std::nullopt;
    selection.outputs.clear();
    if (found != nullptr) {
      // A newly selected module starts with its first outputs ticked, up to the watch limit. With
      // a limit of 8, a module with 3 ports gets 0, 1 and 2, and one with 12 ports gets 0 to 7.
      const std::size_t count =
          std::min(synth::node_output_ports(found->kind).size(), app::kMaxWatchedSignals);
      for (std::size_t port = 0; port < count; ++port) {
        selection.outputs.push_back(static_cast<std::uint8_t>(port));
      }
    }
  } else if (found != nullptr) {
    // With the same module the user's ticks are kept, and only the list is checked against the
    // node as it is now.
    prune_watched_ports(selection.outputs, *found);
  }
}

// Selects a module without raising selection.changed; callers acting on a user's choice set that
// flag themselves. This is what keeps following the canvas apart from a pick made in the window.
void set_selection_module(SignalSelection& selection, const synth::Patch* source,
                          std::optional<synth::NodeId> module) {
  // Without a patch no ports can be looked up, so a new module starts with no outputs, and watched
  // parameters are left untouched because there is nothing to check them against.
  if (source == nullptr) {
    if (selection.module != module) {
      selection.module = module;
      selection.outputs.clear();
    }
    return;
  }
  // The 0 passed for an empty module is a filler: present is false then, and the id is not used.
  update_watched_node(selection, *source, module.has_value(), module.value_or(0));
}

bool observation_selections_equal(const std::optional<ObservationSelection>& a,
                                  const std::optional<ObservationSelection>& b) noexcept {
  return a == b;
}

// Flattens a selection into the record that is compared with a snapshot's. No selection gives no
// record.
std::optional<app::ObservationRecord> observation_record(
    const std::optional<ObservationSelection>& selection,
    std::shared_ptr<const sound::SealedSoundDocument> document, std::uint64_t key) {
  if (!selection) return std::nullopt;
  app::ObservationRecord record;
  record.taps = selection->probe.targets;
  record.track = selection->track;
  // A fixed slot is stored as kind 1 with its index and an identified note as kind 2 with its id.
  // For any other probe, kind and data keep the record's initial values.
  if (const auto* slot = std::get_if<synth::VoiceProbe::Slot>(&selection->probe.voice.probe)) {
    record.kind = 1;
    record.data = slot->index;
  } else if (const auto* id =
                 std::get_if<synth::VoiceProbe::Identified>(&selection->probe.voice.probe)) {
    record.kind = 2;
    record.data = id->id;
  }
  // The record shares ownership of the document, so the document stays alive for as long as the
  // record does.
  record.document = std::move(document);
  record.key = key;
  return record;
}

bool snapshot_matches_selection(const LiveSignalsSnapshot& snapshot,
                                const std::optional<ObservationSelection>& selection,
                                const sound::SealedSoundDocument* document) {
  // Both must have a selection or both must lack one. This also makes the dereference of
  // snapshot.selection below valid.
  if (snapshot.selection.has_value() != selection.has_value()) return false;
  if (selection) {
    // Built without a document or key because neither is compared here; the document is judged
    // separately at the end by same_document.
    const std::optional<app::ObservationRecord> wanted = observation_record(selection, nullptr);
    // Voice kind, voice data, track and taps must all agree. The taps are compared as a whole, so
    // where their order is part of that comparison, the same taps in another order do not match.
    const app::ObservationRecord& taken = *snapshot.selection;
    if (taken.kind != wanted->kind || taken.data != wanted->data || taken.track != wanted->track ||
        taken.taps != wanted->taps) {
      return false;
    }
  }
  return same_document(snapshot.source.get(), document);
}

// Drops the frozen snapshot as soon as it no longer describes what is selected. It must run after
// the selectors have edited the selection and before the frozen copy is drawn, as the main view
// does.
void keep_frozen_snapshot(LiveSignalsPanelState& state, const LiveSignalsSnapshot& live,
                          const std::optional<ObservationSelection>& selection,
                          const sound::SealedSoundDocument* document) {
  if (!state.frozen) return;
  const LiveSignalsSnapshot& frozen = *state.frozen;
  // A frozen snapshot is worth keeping only while it has something to show: a packet or an error.
  const bool holds = (frozen.status == app::kSignalsPacket && frozen.packet.has_value()) ||
                     app::signals_status_is_error(frozen.status);
  // A graph replacement moves the observation to the new graph: what was
  // frozen of the old one no longer stands for it.
  const bool replaced =
      frozen.packet && live.packet && frozen.packet->generation != live.packet->generation;
  // A new session, another selection or another document ends the freeze too. The generation test
  // above needs a packet on both sides, so a live snapshot that briefly has none does not end it
  // by itself.
  if (!holds || replaced || frozen.session != live.session ||
      !snapshot_matches_selection(frozen, selection, document)) {
    state.frozen.reset();
  }
}

// ---- the plot ---------------------------------------------------------------------

std::optional<SignalPlot> live_signal_plot(const LiveSignalsSnapshot& snapshot, std::size_t index,
                                           ui::Rect rect) {
  // The index addresses a fixed set of sample columns in each history entry, so it is bounded
  // before any entry is read.
  if (!snapshot.history || index >= synth::kProbeTargets) return std::nullopt;
  const app::SignalHistory& history = *snapshot.history;
  // First pass: finds the value range and the first and last frame among the finite samples.
  // Missing, infinite and NaN samples are left out, as a single one would spoil the range for all
  // dots.
  bool any = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  SignalPlot plot;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const app::SignalHistoryEntry entry = history.at(i);
    const std::optional<double>& sample = entry.samples[index];
    if (!sample || !std::isfinite(*sample)) continue;
    if (!any) {
      first = entry.frame;
      plot.minimum = *sample;
      plot.maximum = *sample;
      // The precision for the caption is taken from the first usable sample.
      plot.binary64 = entry.binary64;
      any = true;
    }
    last = entry.frame;
    plot.minimum = std::min(plot.minimum, *sample);
    plot.maximum = std::max(plot.maximum, *sample);
  }
  if (!any) return std::nullopt;
  // At least one frame, so that a single sample does not divide by zero below. The comparison also
  // keeps the unsigned subtraction from wrapping.
  const double frames = last > first ? static_cast<double>(last - first) : 1.0;
  const double rate = snapshot.packet && snapshot.packet->rate > 0.0 ? snapshot.packet->rate : 1.0;
  // Frames to milliseconds: 4800 frames at 48000 Hz give 100 ms. Without a positive rate in the
  // packet, 1 is used as the divisor.
  plot.duration_ms = frames * 1000.0 / rate;
  const bool flat = plot.minimum == plot.maximum;
  double scale = 1.0;
  // The factor 1.16 is the span plus a margin of 0.08 on both sides. If that overflows a double,
  // as with values near plus and minus the largest double, everything is divided by 4 first; the
  // ratio that places a dot is unaffected.
  if (!flat && !std::isfinite((plot.maximum - plot.minimum) * 1.16)) scale = 4.0;
  const double low = plot.minimum / scale;
  const double span = plot.maximum / scale - low;
  const double margin = 0.08 * span;
  const double width = rect.width();
  const double height = rect.height();
  plot.dots.reserve(history.size());
  // Second pass, with the same filter as the first, so a dot is made for exactly the samples that
  // shaped the range.
  for (std::size_t i = 0; i < history.size(); ++i) {
    const app::SignalHistoryEntry entry = history.at(i);
    const std::optional<double>& sample = entry.samples[index];
    if (!sample || !std::isfinite(*sample)) continue;
    // An entry with a frame before the first one is put at the left edge, as the unsigned
    // difference would otherwise become huge.
    const double offset = entry.frame >= first ? static_cast<double>(entry.frame - first) : 0.0;
    // Dots are placed by frame number and not by their position in the history, so gaps in time
    // remain visible as gaps.
    const double x = rect.min.x + offset / frames * width;
    // The y axis points down, so the height is subtracted from the bottom. For a range of -1 to 1,
    // span is 2 and margin 0.16: -1 lies at 0.16 / 2.32, about 7 percent above the bottom, and 1
    // equally far below the top. A flat signal has no span to divide by and is drawn at mid
    // height.
    const double y =
        flat ? rect.min.y + height / 2.0
             : rect.max.y - ((*sample / scale - low + margin) / (span + 2.0 * margin)) * height;
    plot.dots.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  return plot;
}

// Joins minimum, maximum and covered time. The time has one decimal, as in "100.0 ms".
std::string live_signal_caption(const SignalPlot& plot) {
  std::string caption = format_value_adaptive_precision(plot.minimum, plot.binary64);
  caption.append(" \u2026 ");
  caption.append(format_value_adaptive_precision(plot.maximum, plot.binary64));
  caption.append(" \u00B7 ");
  caption.append(fmt::format("{:.1f}", plot.duration_ms));
  caption.append(" ms");
  return caption;
}

// Draws the history of one tap. The index must be the tap's position in the packet, since the
// history samples are addressed by it.
void plot_live_signal(ui::Ui& ui, const LiveSignalsSnapshot& snapshot, std::size_t index) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const Rect rect = ui.allocate({std::max(ui.max_rect().width(), 40.0f), kSignalPlotHeight});
  ui.ctx().interact(rect, ui.id().with("signal-plot").with(index), ui::Sense::hover());
  const bool paint = !ui.is_sizing_pass();
  if (paint) ui.painter().rect_filled(rect, ui::CornerRadius::same(2.0f), theme.background);
  const std::optional<SignalPlot> plot = live_signal_plot(snapshot, index, rect);
  // Without usable samples the empty background remains, and neither the base line nor the caption
  // is drawn.
  if (!plot) return;
  if (paint) {
    ui::Painter painter = ui.painter();
    for (const Vec2 dot : plot->dots) {
      painter.circle(dot, kSignalDotRadius, kDotColour,
                     ui::Stroke{0.0f, ui::Color32::transparent()});
    }
    // Half a unit above the bottom edge, so that the one-unit stroke lies wholly inside the plot.
    painter.line_segment({rect.min.x, rect.max.y - 0.5f}, {rect.max.x, rect.max.y - 0.5f},
                         ui::Stroke{1.0f, theme.text_muted});
  }
  text(ui, live_signal_caption(*plot), true);
}

// ---- the window's parts -----------------------------------------------------------

std::uint8_t draw_signal_track_selector(ui::Ui& ui, const kit::Catalogue& catalogue,
                                        std::uint8_t track, bool split_keyboard,
                                        WorkbenchFrameEdits& edits) {
  static constexpr std::array<std::string_view, 3> kTracks{"Keyboard", "MIDI lower", "MIDI upper"};
  // Without a split keyboard only the first track is offered. The cell index is the track number,
  // so the order of the names above matters.
  const std::size_t shown = split_keyboard ? 3 : 1;
  std::uint8_t chosen = track;
  cells(ui, "signals-track", shown, line_height(ui), [&](ui::Ui& cell, std::size_t i) {
    const ui::Response response = ui::selectable_label(cell, cell.id().with("track"), track == i,
                                                       workbench_text(catalogue, kTracks[i]));
    record_named_widget_owned(edits, fmt::format("signals-track:{}", i), response);
    if (response.clicked) chosen = static_cast<std::uint8_t>(i);
  });
  // The choice is returned and not stored; the caller compares it with the old track and marks the
  // selection as changed.
  return chosen;
}

// Draws a rounded reading with the detailed value in its tooltip, and a second line when the tap
// has a processor input. The response returned is that of the first line.
ui::Response draw_signal_label(
    ui::Ui& ui, std::string_view name, double value, bool binary64, bool effective_parameter,
    const std::optional<app::SignalTapEntry::ProcessorInput>& processor_input) {
  std::string line(name);
  line.append(" ");
  line.append(format_value_adaptive_precision(value, binary64));
  const ui::Response response = text(ui, line);
  hover_text(ui, response, format_signal_sample_details(value, binary64, effective_parameter));
  if (processor_input) {
    const std::string_view prefix =
        workbench_text(workbench_catalogue(ui.ctx()), "Processor input");
    std::string input(prefix);
    input.append(" ");
    input.append(std::to_string(processor_input->number));
    const ui::Response shown = text(ui, input);
    // The processor input's value appears only in this tooltip; the line itself carries just its
    // number.
    hover_text(ui, shown,
               format_labelled_bit_exact_value(
                   prefix, synth::ParameterValue::binary32(processor_input->value)));
  }
  return response;
}

void signal_watch_row_show(ui::Ui& ui, const kit::Catalogue& catalogue, SignalSelection& selection,
                           const synth::ParameterKey& key, std::string_view label,
                           std::string& message, WorkbenchFrameEdits& edits) {
  const std::string key_text = parameter_key_text(key);
  const float width = std::max(ui.max_rect().width(), 40.0f);
  const Rect line = ui.allocate({width, line_height(ui)});
  // The row's identity comes from the node and the parameter, not from its position, so it stays
  // the same when the filter moves the row.
  ui.scope(ui::Id::make("signals-watch").with(key.node).with(key_text), line, [&](ui::Ui& row) {
    row.set_horizontal(true);
    std::string name(workbench_text(catalogue, label));
    name.append(" \u00B7 ");
    name.append(key_text);
    text(row, name);
    const bool watched = app::is_parameter_watched(selection, key);
    const ui::Response response = button(row, catalogue, watched ? "Unwatch" : "Watch", true);
    std::string widget("signals-watch:");
    widget.append(std::to_string(key.node));
    widget.append(":");
    widget.append(key_text);
    record_named_widget_owned(edits, std::move(widget), response);
    // One call serves both Watch and Unwatch. A text it returns becomes the notice, and a click
    // that returns none clears the previous notice.
    if (response.clicked) message.assign(app::watch_signal_parameter(selection, key).value_or(""));
  });
}

void draw_signal_selectors(ui::Ui& ui, const LiveSignalsWindowInputs& inputs,
                           SignalSelection& selection, LiveSignalsPanelState& state,
                           WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  mode_row(ui, catalogue, selection, edits);
  // A saved source lists its own tracks and the plain window offers the keyboard tracks. A hosted
  // window gets no track selector and leaves the track as it is.
  if (inputs.saved_source) {
    saved_track_selector(ui, catalogue, inputs, selection, edits);
  } else if (!inputs.hosted) {
    const std::uint8_t track =
        draw_signal_track_selector(ui, catalogue, selection.track, inputs.split_keyboard, edits);
    if (track != selection.track) {
      selection.track = track;
      selection.changed = true;
    }
  }
  // Drawn before the source is checked, so the voice can be chosen even when there are no modules
  // to list.
  voice_row(ui, catalogue, selection, inputs.voices, edits);
  const synth::Patch* source = inputs.patch;
  if (inputs.saved_source) {
    // The stored track may lie past the end of the saved tracks; it then counts as having no
    // source instead of being used as an index.
    source = selection.track < inputs.saved_tracks.size()
                 ? inputs.saved_tracks[selection.track].patch
                 : nullptr;
  }
  // An empty patch ends the selectors only for a saved source. A live patch without modules goes
  // on to the parts below, which handle a missing module themselves.
  if (source == nullptr || (inputs.saved_source && source->nodes.empty())) {
    text(ui, workbench_text(catalogue, "This saved instrument has no modular signal catalog."),
         true);
    return;
  }
  // In the plain window the module follows the canvas, so no module list is drawn there.
  if (inputs.saved_source || inputs.hosted) {
    saved_module_selector(ui, catalogue, *source, selection, edits);
  }
  if (selection.watching_parameters) {
    watched_parameters(ui, catalogue, inputs, *source, selection, state, edits);
  } else {
    output_selection(ui, catalogue, *source, selection, edits);
  }
}

void draw_live_signals_state(ui::Ui& ui, const synth::Patch* patch,
                             const LiveSignalsSnapshot& snapshot, bool hosted,
                             WorkbenchFrameEdits& edits) {
  (void)edits;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  (void)hosted;
  // Readings need both the packet status and a packet; anything else is reduced to one sentence.
  if (snapshot.status != app::kSignalsPacket || !snapshot.packet) {
    text(ui, status_sentence(snapshot, false, catalogue), true);
    return;
  }
  const app::SignalsPacket& packet = *snapshot.packet;
  std::string header = format_value_adaptive_precision(packet.rate, true);
  header.append(" Hz \u00B7 ");
  fmt_rate_multiplier(packet.rate_multiplier, header);
  header.append(fmt::format(" \u00B7 {} {} \u00B7 {} {}", workbench_text(catalogue, "source frame"),
                            packet.source_frame, workbench_text(catalogue, "generation"),
                            packet.generation));
  text(ui, header);
  std::string voice = fmt::format(
      "{} {} \u00B7 {} {} \u00B7 {} ", workbench_text(catalogue, "Slot"), packet.slot,
      workbench_text(catalogue, "note"), packet.note, workbench_text(catalogue, "identity"));
  // The identity is optional and written in a fixed, untranslated form: an identity of 7 reads
  // Some(NoteId(7)).
  if (packet.identity) {
    voice.append(fmt::format("Some(NoteId({}))", *packet.identity));
  } else {
    voice.append("None");
  }
  voice.append(
      fmt::format(" \u00B7 {} {}", workbench_text(catalogue, "activation"), packet.activation));
  if (packet.releasing) {
    voice.append(" \u00B7 ");
    voice.append(workbench_text(catalogue, "releasing"));
  }
  voice.append(
      fmt::format(" \u00B7 {} {}", workbench_text(catalogue, "dropped"), snapshot.dropped));
  text(ui, voice, false, true);
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  for (std::size_t i = 0; i < packet.taps.size(); ++i) {
    const std::optional<app::SignalTapEntry>& entry = packet.taps[i];
    // Taps without an entry or a value are skipped, but i keeps counting them, because
    // plot_live_signal needs the original position to find the matching samples.
    if (!entry || !entry->value) continue;
    const Rect separator = ui.allocate({std::max(ui.max_rect().width(), 40.0f), 1.0f});
    if (!ui.is_sizing_pass()) ui.painter().rect_filled(separator, {}, theme.border);
    // Without a patch the names cannot be looked up, so a general text is used and the value is
    // still shown.
    const std::string label =
        patch == nullptr
            ? std::string(workbench_text(
                  catalogue, entry->parameter ? "Unavailable parameter" : "Unavailable output"))
            : signal_tap_label(*patch, entry->tap);
    if (entry->parameter) {
      // The effective value is one text with its word, so it reads whole.
      text(ui, label);
      draw_signal_label(ui, workbench_text(catalogue, "Effective"), *entry->value, entry->binary64,
                        true, entry->processor_input);
    } else {
      draw_signal_label(ui, label, *entry->value, entry->binary64, false, entry->processor_input);
      text(ui, workbench_text(catalogue, "Output"), true);
    }
    // Base and target are shown as a pair, only when both are present. The value drawn above is
    // the effective one.
    if (entry->parameter && entry->base && entry->target) {
      std::string values = fmt::format("{} {}  {} {}", workbench_text(catalogue, "Base"),
                                       format_value_adaptive_precision(*entry->base, true),
                                       workbench_text(catalogue, "Target"),
                                       format_value_adaptive_precision(*entry->target, true));
      const ui::Response response = text(ui, values, true);
      hover_text(ui, response,
                 format_base_and_target_values(synth::ParameterValue::binary64(*entry->base),
                                               synth::ParameterValue::binary64(*entry->target)));
    }
    plot_live_signal(ui, snapshot, i);
  }
}

void live_signals_main_view_show(ui::Ui& ui, const LiveSignalsWindowInputs& inputs,
                                 LiveSignalsPanelState& state, bool& open,
                                 WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const LiveSignalsSnapshot& live = inputs.snapshot != nullptr ? *inputs.snapshot : idle_snapshot();
  // Replay and live selections are separate, so choices made for a saved performance do not
  // disturb those for the live design.
  SignalSelection& selection = inputs.saved_source ? state.replay : state.live;
  const ui::Response intro =
      text(ui, workbench_text(catalogue, "Sampled module outputs and effective parameters."));
  hover_text(ui, intro,
             workbench_text(catalogue,
                            "Source block end, before voice gain and output effects. Audio-rate "
                            "signals are sampled; these dots are not an audio waveform."));
  if (live.replay_progress) {
    const app::SignalsReplayProgress& progress = *live.replay_progress;
    text(ui, fmt::format("{}{} / {} \u00B7 {} {} / {} {}",
                         workbench_text(catalogue, "Saved performance \u00B7 source "),
                         progress.source_frames, progress.total_frames,
                         workbench_text(catalogue, "output"), progress.output_frames,
                         progress.total_frames, workbench_text(catalogue, "frames")));
    std::string missing = fmt::format("{}{}", workbench_text(catalogue, "Missing output frames: "),
                                      progress.missing_output_frames);
    if (progress.source_complete) {
      missing.append(" \u00B7 ");
      missing.append(workbench_text(catalogue, "source complete"));
    }
    text(ui, missing, false, true);
  } else if (inputs.saved_source) {
    text(ui, workbench_text(catalogue, "Opening saved source observations."), true);
  }
  // Must come before the probe is built: the matching below then uses what was picked in this very
  // frame, and readings of the previous selection are not shown under the new one.
  draw_signal_selectors(ui, inputs, selection, state, edits);
  const std::optional<ObservationSelection> probe =
      app::probe_from_signal_selection(selection, true);
  const sound::SealedSoundDocument* document = inputs.document.get();
  keep_frozen_snapshot(state, live, probe, document);
  const bool matches = snapshot_matches_selection(live, probe, document);
  // The control row.
  cells(ui, "signals-controls", 2, line_height(ui), [&](ui::Ui& cell, std::size_t i) {
    if (i == 0) {
      // Freezing needs a packet that belongs to the current selection.
      const bool enabled = matches && live.packet.has_value();
      bool frozen = state.frozen.has_value();
      // The box stays usable while something is frozen, even if live data has stopped matching, so
      // that the freeze can be released.
      cell.ctx().begin_disabled(!enabled && !frozen);
      const ui::Response response = ui::checkbox(cell, cell.id().with("signals-freeze"), frozen,
                                                 workbench_text(catalogue, "Freeze display"));
      cell.ctx().end_disabled();
      record_named_widget(edits, "signals-freeze", response);
      // The copy is taken only at the moment of ticking. While the box stays ticked, the frozen
      // snapshot is not overwritten by newer data.
      if (frozen && !state.frozen && enabled) {
        state.frozen = live;
      } else if (!frozen) {
        state.frozen.reset();
      }
    } else {
      const ui::Response close = button(cell, catalogue, "Close");
      record_named_widget(edits, "signals-close", close);
      if (close.clicked) {
        // The panel was drawn open in this frame: the next one shows it gone.
        open = false;
        cell.ctx().request_repaint();
      }
    }
  });
  if (!state.notice.empty()) text(ui, state.notice, false, true);
  if (!probe) {
    text(ui, workbench_text(catalogue, "Select a module output or watch a parameter."), true);
    return;
  }
  const synth::Patch* patch = inputs.patch;
  // The patch is fetched after the selectors have run, because the saved track may just have been
  // changed.
  if (inputs.saved_source) {
    patch = selection.track < inputs.saved_tracks.size()
                ? inputs.saved_tracks[selection.track].patch
                : nullptr;
  }
  // Checked first and drawn from the live snapshot, so an unavailable host is reported even while
  // an older snapshot is frozen.
  if (live.status == app::kSignalsHostUnavailable) {
    draw_live_signals_state(ui, patch, live, inputs.hosted, edits);
  } else if (live.status == app::kSignalsAudioStopped || matches) {
    // The decision to show readings rests on the live snapshot; the frozen copy replaces it only
    // for drawing.
    const LiveSignalsSnapshot& shown = state.frozen ? *state.frozen : live;
    // With neither a document nor a saved source there are no readings to draw, and only a
    // sentence about the state is given.
    if (document != nullptr || inputs.saved_source) {
      draw_live_signals_state(ui, patch, shown, inputs.hosted, edits);
    } else if (shown.status == app::kSignalsAudioStopped) {
      text(ui, status_sentence(shown, inputs.hosted, catalogue), true);
    } else if (app::signals_status_is_error(shown.status)) {
      text(ui, shown.error_text, true);
    } else {
      text(ui,
           workbench_text(catalogue, source_complete(shown)
                                         ? "Source is complete; restart replay to sample this "
                                           "selection."
                                         : "Waiting for a completed source block."),
           true);
    }
  } else {
    // The snapshot still answers an earlier selection or design, so its values are withheld. Once
    // the replay source is complete, the text asks for a restart instead of a wait.
    text(ui,
         workbench_text(catalogue, source_complete(live)
                                       ? "Source is complete; restart replay to sample this "
                                         "selection."
                                       : "Waiting for this selection and design."),
         true);
  }
}

std::optional<ObservationSelection> draw_live_signals_window(ui::Context& context,
                                                             const LiveSignalsWindowInputs& inputs,
                                                             LiveSignalsPanelState& state,
                                                             bool& open,
                                                             WorkbenchFrameEdits& edits) {
  // Taken before anything below can alter the selection, so the comparison at the end also notices
  // a change that comes from the canvas or the keyboard split.
  const std::optional<ObservationSelection> before =
      app::probe_from_signal_selection(inputs.saved_source ? state.replay : state.live, open);
  if (!inputs.saved_source) {
    // Without a split only track 0 can be chosen, so a track left over from split mode is put
    // back.
    if (!inputs.split_keyboard) state.live.track = 0;
    set_selection_module(state.live, inputs.patch, inputs.canvas_module);
  }
  // Switching between a saved and a live source starts with a fresh replay selection and no frozen
  // data, since both refer to the previous source.
  if (inputs.saved_source != state.saved_source) {
    state.replay = SignalSelection{};
    state.saved_source = inputs.saved_source;
    state.frozen.reset();
  }
  if (open) {
    const kit::Catalogue catalogue = workbench_catalogue(context);
    const Rect screen = context.screen_rect();
    Rect area = inputs.area.intersect(screen);
    // If the given area does not overlap the screen, the whole screen is used.
    if (!area.is_valid()) area = screen;
    const float height = std::max(area.height() - 16.0f, 180.0f);
    // The inner maximum keeps the upper bound from falling below 220, which std::clamp requires.
    // An area 400 wide gives 384, one 200 wide gives 220, and a wide one gives the preferred 500.
    const float width = std::clamp(kWindowWidth, 220.0f, std::max(area.width() - 16.0f, 220.0f));
    ui::AreaOptions options;
    options.order = ui::Order::Foreground;
    options.below_popups = true;
    options.default_pos = {area.min.x + 28.0f, area.min.y + 24.0f};
    options.fixed_size = Vec2{width, height};
    // Moved back in when the main window was made smaller than where it was left.
    if (const std::optional<ui::Rect> last = ui::area_rect(context, "live-signals")) {
      const ui::Rect placed = ui::rect_fit_within(*last, area);
      // A position is imposed only when fitting actually moved the window; otherwise it is left
      // where the user dragged it.
      if (placed.min.x != last->min.x || placed.min.y != last->min.y)
        options.fixed_pos = placed.min;
    }
    options.movable = true;
    // Set inside the area callback and applied after it, so the panel is still drawn whole in the
    // frame of the click.
    bool close = false;
    ui::area(context, "live-signals", options, [&](ui::Ui& ui) {
      const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
      const Rect frame = ui::Rect::from_min_size(ui.max_rect().min, {width, height});
      record_named_widget(edits, "signals-panel",
                          context.interact(frame, ui.id().with("frame"), ui::Sense::hover()));
      if (!ui.is_sizing_pass()) {
        ui.painter().rect(frame, ui::CornerRadius::same(6.0f), theme.surface,
                          ui::Stroke{1.0f, theme.border});
        const auto heading =
            ui::layout_text(context.fonts(), workbench_text(catalogue, "Live signals"),
                            ui::FontId{13.0f, "proportional"}, theme.text);
        ui.painter().galley({frame.min.x + 10.0f, frame.min.y + 4.0f}, heading);
        ui::record_drawn_text(ui, heading->text, heading->size.x, false,
                              Rect{{frame.min.x + 10.0f, frame.min.y},
                                   {frame.max.x - 24.0f, frame.min.y + kTitleHeight}});
      }
      const Rect close_rect{{frame.max.x - 24.0f, frame.min.y},
                            {frame.max.x, frame.min.y + kTitleHeight}};
      const ui::Response closer =
          context.interact(close_rect, ui.id().with("live-signals-close"), ui::Sense::click_only());
      if (!ui.is_sizing_pass()) {
        ui.painter().galley({close_rect.min.x + 7.0f, close_rect.min.y + 4.0f},
                            ui::layout_text(context.fonts(), "\u00D7",
                                            ui::FontId{13.0f, "proportional"}, theme.text_muted));
      }
      record_named_widget(edits, "live-signals-close", closer);
      close = closer.clicked;
      const Rect body{{frame.min.x + 10.0f, frame.min.y + kTitleHeight + 4.0f},
                      {frame.max.x - 10.0f, frame.max.y - 8.0f}};
      // The content scrolls as one row of the height it took last frame.
      const ui::Id measured = ui::Id::make("live-signals").with("content-height");
      // The first frame has no measurement and assumes the body's height. The minimum of 1 keeps
      // the row height positive.
      const float content =
          std::max(context.memory().get_temp<float>(measured).value_or(body.height()), 1.0f);
      // Keeps the old measurement if the scroll callback does not run in this frame.
      float used = content;
      ui.scope(ui::Id::make("live-signals-body"), body, [&](ui::Ui& inner) {
        inner.set_clip_rect(body);
        ui::scroll_rows(inner, "live-signals-scroll", {body.width(), body.height()}, content, 1,
                        [&](ui::Ui& rows, std::size_t, std::size_t) {
                          const float top = rows.max_rect().min.y;
                          // The content gets a far taller rectangle than it needs, so its layout
                          // is not limited by the body, and its true height is read back
                          // afterwards. The 10 units taken from the width leave room at the right
                          // edge.
                          rows.scope(
                              ui::Id::make("live-signals-content"),
                              {{rows.max_rect().min.x, top},
                               {rows.max_rect().min.x + body.width() - 10.0f, top + 100000.0f}},
                              [&](ui::Ui& view) {
                                live_signals_main_view_show(view, inputs, state, open, edits);
                                used = view.min_rect().height();
                              });
                        });
      });
      ui.allocate({width, height});
      // Stored with the same minimum as on reading, so the comparison that follows does not see a
      // difference for empty content and ask for repaints without end.
      context.memory().insert_temp(measured, std::max(used, 1.0f));
      // A changed height scrolls as it should from the next frame, drawn at once.
      if (std::max(used, 1.0f) != content) context.request_repaint();
    });
    if (close) open = false;
  }
  // Also reached when the window was already closed on entry, so a frozen snapshot, and the
  // document it holds, is not kept behind a closed window.
  if (!open) state.frozen.reset();
  SignalSelection& active = inputs.saved_source ? state.replay : state.live;
  // In a host, any change made in the window detaches it, and closing it ends that. Following the
  // canvas does not raise changed and so does not detach.
  if (inputs.hosted) {
    if (!open) {
      state.detached = false;
    } else if (active.changed) {
      state.detached = true;
    }
  }
  // The flag covers a single frame. It must be cleared after the detach test above has read it.
  active.changed = false;
  std::optional<ObservationSelection> result = app::probe_from_signal_selection(active, open);
  if (!open) {
    // Once set, probe_changed stays set here until the window is closed; a frame without a change
    // does not clear it.
    state.probe_changed = false;
  } else if (!(result == before)) {
    state.probe_changed = true;
  }
  return result;
}

}  // namespace veltrane::workbench
