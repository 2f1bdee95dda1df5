// The effect page dispatcher and the generic page.
#include "app/workbench/effects/effect_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/workbench/effects/effect_kinds.hpp"
#include "app/workbench/effects/pages/effect_pages.hpp"
#include "app/workbench/effects/parameter_rows.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/inspector/detail_controls.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "kit/ui/controls/control_support.hpp"

namespace veltrane::workbench {
namespace {

using fx::EffectKindId;
using P = fx::EffectParameterId;

// Sets the vertical spacing between the page's items.
void set_item_gap(ui::Ui& ui, float gap) {
  // The current style is copied, changed and installed as a new shared object, since the shared
  // one is held as const. The horizontal spacing keeps its value.
  ui::Style style = *ui.style();
  style.spacing.item_spacing.y = gap;
  ui.set_style(std::make_shared<const ui::Style>(style));
}

// Names the heading that goes above the row of `key`. Only the parameter that opens a group has
// one, so the grouping depends on the order of the limiter's descriptors. An empty result means no
// heading.
std::string_view limiter_heading(P key) {
  switch (key) {
    case P::ReleaseMs:
      return "Gain envelope";
    case P::InputTrimDb:
      return "Input and ceiling";
    case P::StereoLink:
      return "Stereo linking";
    default:
      return {};
  }
}

// Draws one row per descriptor in descriptor order. The dynamic equalizer shows only the rows of
// the open section, and the limiter gets headings between its groups. Both kinds use a 2 point gap
// after a row instead of 8.
void generic_rows_show(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                       const fx::EffectNodeSpec& node, WorkbenchFrameEdits& intents,
                       std::uint32_t sample_rate) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const EffectKindId kind = node.kind.id();
  const bool tight =
      kind == EffectKindId::DynamicEqualizer || kind == EffectKindId::TruePeakLimiter;
  for (const fx::EffectParameterDescriptor& descriptor :
       fx::effect_kind_parameter_descriptors(node.kind)) {
    // With section 1 open, for instance, ThresholdDb passes and DetectorMs is skipped. The section
    // is read from the editor state, which the equalizer's own page may have changed just before
    // in the same frame.
    if (kind == EffectKindId::DynamicEqualizer &&
        dynamic_eq_section(descriptor.key) != state.dynamic_eq_section) {
      continue;
    }
    if (kind == EffectKindId::TruePeakLimiter) {
      const std::string_view heading = limiter_heading(descriptor.key);
      if (!heading.empty()) {
        ui.allocate({0.0f, 4.0f});
        effect_text_line(ui, workbench_text(catalogue, heading), 11.0f, true);
      }
    }
    draw_effect_parameter_row(ui, context, state, node, descriptor, intents, sample_rate);
    ui.allocate({0.0f, tight ? 2.0f : 8.0f});
  }
}

}  // namespace

std::array<EffectKindPage, fx::kEffectKindCount>& effect_kind_pages() {
  // The table is filled once, on the first call. Kinds that install_effect_detail_pages leaves
  // alone keep an empty function, which effect_page_show tests to choose the generic rows.
  static std::array<EffectKindPage, fx::kEffectKindCount> pages = [] {
    std::array<EffectKindPage, fx::kEffectKindCount> table;
    install_effect_detail_pages(table);
    return table;
  }();
  return pages;
}

// Assigns a parameter to one of the equalizer's tabs, with the numbering of
// EffectsEditorState::dynamic_eq_section. A key not listed here, such as Frequency or GainDb,
// lands in section 0, so a new dynamics or detector parameter must be added to its case.
std::uint8_t dynamic_eq_section(fx::EffectParameterId key) noexcept {
  switch (key) {
    case P::ThresholdDb:
    case P::Ratio:
    case P::AttackMs:
    case P::ReleaseMs:
    case P::KneeDb:
      return 1;
    case P::DetectorMs:
    case P::StereoLink:
    case P::ListenKey:
    case P::RmsBlend:
      return 2;
    default:
      return 0;
  }
}

void draw_effect_latency_note(ui::Ui& ui, std::uint64_t frames, std::uint32_t sample_rate) {
  if (frames == 0) return;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const std::string text =
      fmt::format("{} · {} {}", workbench_text(catalogue, "Processing latency"), frames,
                  workbench_text(catalogue, "samples"));
  const ui::Response response = effect_text_line(ui, text, 11.0f, true);
  kit::detail::hover_text_show(ui.ctx(), response,
                               processing_latency_help(catalogue, frames, sample_rate));
  ui.ctx().record_named_widget("effect-latency-note", response);
}

void draw_echo_capacity_field(ui::Ui& ui, const sound::SoundEditSession& session,
                              EffectsEditorState& state, const fx::EffectNodeSpec& node,
                              WorkbenchFrameEdits& intents, bool editable) {
  // Other kinds yield null and draw nothing, which lets effect_page_show call this without
  // checking the kind.
  const auto* echo = std::get_if<fx::EchoKind>(&node.kind.payload);
  if (echo == nullptr) return;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  effect_text_line(ui, workbench_text(catalogue, "Maximum delay capacity (ms)"), 12.0f, false);
  ColdNumberSpec spec;
  spec.name = "effect-delay-capacity";
  spec.key = {node.id};
  spec.min = 1.0;
  spec.max = 5000.0;
  spec.single_precision = true;
  spec.display = ColdNumberDisplay::ShortestSingle;
  spec.commit = ColdNumberCommit::Single;
  double capacity = std::clamp(static_cast<double>(echo->maximum_delay_ms), 1.0, 5000.0);
  // std::clamp passes a NaN through because its comparisons are false, so the field needs this
  // separate starting value. A stored 8000 is shown as 5000, but the document changes only on a
  // commit.
  if (std::isnan(echo->maximum_delay_ms)) capacity = 1.0;
  ui.ctx().begin_disabled(!editable);
  const ColdNumberResult result =
      cold_number_field_show(ui, state.parameter_drafts, state.draft_generation, spec, capacity);
  ui.ctx().end_disabled();
  kit::detail::hover_text_show(ui.ctx(), result.response,
                               workbench_text(catalogue, kEchoCapacityLabel));
  if (!result.committed || !editable) return;
  // Narrowed to float before the comparison below, so that the value is compared in the precision
  // in which it is stored. Committing the unchanged number then queues no edit.
  const auto next = static_cast<float>(std::clamp(capacity, 1.0, 5000.0));
  // A NaN stored capacity differs from every value.
  if (next == echo->maximum_delay_ms) return;
  // The whole node is copied and only its payload replaced, so its id and inputs survive the
  // ReplaceNode edit.
  fx::EffectNodeSpec replaced = node;
  replaced.kind.payload = fx::EchoKind{next};
  queue_effect_chain_edit(session, intents, kEchoCapacityLabel,
                          {sound::EffectEdit{sound::EffectEdit::ReplaceNode{std::move(replaced)}}});
}

// Draws the title, the latency note, then the kind's own page or the generic rows, and last the
// mode selects and echo capacity. Several kinds leave early, so anything added at the end is not
// reached by all of them.
void effect_page_show(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                      const fx::EffectNodeSpec& node, bool editable, WorkbenchFrameEdits& intents,
                      std::uint32_t sample_rate) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const EffectKindId kind = node.kind.id();
  const auto index = static_cast<std::size_t>(kind);
  const EffectKindPage& page = effect_kind_pages()[index];
  // Compares numeric ids, so the result depends on where RotarySpeaker stands in the enumeration.
  // The tighter gap also needs a dedicated kind and a width below 340.
  const bool spaced_page =
      static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(EffectKindId::RotarySpeaker);
  if (spaced_page && effect_kind_is_dedicated(kind) && ui.max_rect().width() < 340.0f) {
    set_item_gap(ui, 4.0f);
  }
  // This page replaces everything, including the title and latency note. Without an installed page
  // the kind falls through to the generic layout.
  if (kind == EffectKindId::HarmonicDrive && page) {
    page(ui, context, state, node, intents, sample_rate, editable);
    return;
  }
  effect_text_line(ui, fmt::format("{} · #{}", effect_slot_display_name(catalogue, kind), node.id),
                   13.0f, false);
  if (kind == EffectKindId::Input) {
    effect_text_line(ui, workbench_text(catalogue, kInputPageText), 12.0f, true);
    return;
  }
  draw_effect_latency_note(ui, fx::effect_kind_own_latency(node.kind), sample_rate);
  if (page) {
    page(ui, context, state, node, intents, sample_rate, editable);
    // A dedicated page normally ends the drawing. These two kinds go on to the mode selects, and
    // of them only the equalizer also gets parameter rows, filtered by the tab its page has just
    // handled.
    const bool rows_follow =
        kind == EffectKindId::DynamicEqualizer || kind == EffectKindId::MultibandCompressor;
    if (!rows_follow) return;
    if (kind == EffectKindId::DynamicEqualizer) {
      generic_rows_show(ui, context, state, node, intents, sample_rate);
    }
  } else {
    generic_rows_show(ui, context, state, node, intents, sample_rate);
  }
  draw_effect_mode_selects(ui, editable, node, intents, context.session, state);
  draw_echo_capacity_field(ui, context.session, state, node, intents, editable);
}

}  // namespace veltrane::workbench
