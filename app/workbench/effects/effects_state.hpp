// What the output-effects pane and the effect pages keep between frames for
// one open sound editor, and what the editor hands them each frame. Light on
// purpose: the application state holds the record. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/workbench/edits/gesture_target.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::workbench {

// The page families that keep a tab of their own: acoustic room, harmonic
// drive, stereo phaser, rotary speaker, pattern delay, expander, dynamic
// EQ, multiband compressor, resonance suppressor.
inline constexpr std::size_t kEffectPageFamilies = 9;

struct EffectsEditorState {
  // The exact fields' drafts of the shown effect.
  ColdNumberDrafts parameter_drafts;
  // The pages read and write against this transaction.
  bool baseline_present = false;
  std::uint64_t baseline_revision = 0;
  std::optional<sound::SoundEditTransaction> authoring_baseline;
  // A slot drag is in progress exactly while the transaction is present.
  std::optional<sound::SoundEditTransaction> drag_transaction;
  std::uint64_t drag_revision = 0;
  float grab_offset_x = 0.0f;
  float grab_offset_y = 0.0f;
  std::uint32_t dragged_effect = 0;
  bool selection_present = false;
  std::uint32_t selected_effect = 0;
  bool details_present = false;
  std::uint32_t details_effect = 0;
  bool reveal_pending = false;
  std::uint32_t reveal_effect = 0;
  // 0 bell filter, 1 dynamics, 2 detector.
  std::uint8_t dynamic_eq_section = 0;
  std::array<std::uint8_t, kEffectPageFamilies> page_tabs{};
  // The pattern delay's selected tap, 0 (A) to 7 (H).
  std::uint8_t pattern_tap = 0;
  std::string palette_search;
  bool chain_frame_present = false;
  std::array<float, 4> chain_frame{};
  // Only output-effect parameter targets are set here.
  GestureTarget live_gesture = GestureTarget::none();
  bool selection_changed = false;
  // A secondary press during a drag holds it cancelled until every button is up.
  bool cancel_latch = false;
  // Advances whenever the baseline is rebuilt or edits lock.
  std::uint64_t draft_generation = 0;
  // Whether the last frame saw edits locked (the generation advances once
  // per locked period).
  bool locked_seen = false;
};

// What the sound editor hands the pane and the pages each frame.
struct EffectPageContext {
  const sound::SoundEditSession& session;
  // Overrides the document's effect nodes while a page holds an
  // uncommitted multi-value edit.
  std::optional<std::span<const fx::EffectNodeSpec>> draft_nodes;
  // The authoring rate in Hz.
  std::uint32_t sample_rate = 0;
  bool edits_locked = false;

  bool editable() const noexcept { return !edits_locked; }
};

// Empties the parameter drafts and advances the draft generation.
void clear_effect_drafts(EffectsEditorState& state);

}  // namespace veltrane::workbench
