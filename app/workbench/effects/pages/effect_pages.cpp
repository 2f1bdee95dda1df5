// The dedicated effect pages by kind.
#include "app/workbench/effects/pages/effect_pages.hpp"

#include <cstddef>

#include "app/workbench/effects/pages/dynamic_eq_page.hpp"
#include "app/workbench/effects/pages/expander_page.hpp"
#include "app/workbench/effects/pages/harmonic_drive_page.hpp"
#include "app/workbench/effects/pages/multiband_page.hpp"
#include "app/workbench/effects/pages/pattern_delay_page.hpp"
#include "app/workbench/effects/pages/phaser_page.hpp"
#include "app/workbench/effects/pages/resonance_page.hpp"
#include "app/workbench/effects/pages/room_page.hpp"
#include "app/workbench/effects/pages/rotary_page.hpp"

namespace veltrane::workbench {
namespace {

// Fills the dispatcher's table with one adapter lambda per effect kind that has its own page. The
// page draw functions do not share one signature, so each is wrapped to take the table's argument
// list. The template receives the draw function as a template argument, which lets its lambda call
// it without capturing anything, and it drops the trailing flag. A page whose parameters differ in
// order, or that needs the flag, gets a lambda written out at its entry.
template <auto kDraw>
EffectKindPage page_of() {
  return [](ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
            const fx::EffectNodeSpec& node, WorkbenchFrameEdits& intents, std::uint32_t sample_rate,
            bool) { kDraw(ui, context, state, node, intents, sample_rate); };
}

}  // namespace

// Entries for kinds not named here are left as the caller set them, so the order matters if other
// code fills the same table.
void install_effect_detail_pages(std::array<EffectKindPage, fx::kEffectKindCount>& pages) {
  // Returns a reference into the caller's table, so each assignment below writes the entry itself.
  // The index is the enumerator's value and is not range-checked, so it must stay below the
  // table's size.
  const auto at = [&pages](fx::EffectKindId kind) -> EffectKindPage& {
    return pages[static_cast<std::size_t>(kind)];
  };
  at(fx::EffectKindId::AcousticRoom) = page_of<&draw_room_effect_page>();
  at(fx::EffectKindId::HarmonicDrive) = page_of<&draw_harmonic_drive_page>();
  at(fx::EffectKindId::MultibandCompressor) = page_of<&draw_multiband_compressor_page>();
  // Written out because this page takes the node before the state, the reverse of the order the
  // template passes.
  at(fx::EffectKindId::DynamicEqualizer) =
      [](ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
         const fx::EffectNodeSpec& node, WorkbenchFrameEdits& intents, std::uint32_t sample_rate,
         bool) { draw_dynamic_eq_page(ui, context, node, state, intents, sample_rate); };
  // Written out because this page needs the trailing flag, which tells it whether its lookahead
  // select may be changed.
  at(fx::EffectKindId::Expander) = [](ui::Ui& ui, const EffectPageContext& context,
                                      EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                      WorkbenchFrameEdits& intents, std::uint32_t sample_rate,
                                      bool editable) {
    draw_expander_effect_page(ui, context, state, node, editable, intents, sample_rate);
  };
  at(fx::EffectKindId::RotarySpeaker) = page_of<&draw_rotary_effect_page>();
  at(fx::EffectKindId::PatternDelay) = page_of<&draw_pattern_delay_page>();
  at(fx::EffectKindId::StereoPhaser) = page_of<&draw_phaser_effect_page>();
  at(fx::EffectKindId::ResonanceSuppressor) = page_of<&draw_resonance_suppressor_page>();
}

}  // namespace veltrane::workbench
