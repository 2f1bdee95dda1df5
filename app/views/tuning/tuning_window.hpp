// The "Tuning and keyboard mapping" window: the master pitch controls, the
// imports and generators that replace the whole tuning, the editor of the
// current tuning (equal temperament, a scale with its keyboard mapping, or a
// table of key frequencies) and a key inspector. The window changes nothing
// itself: each change leaves as a queued app action, a tuning built from the
// drawn document guarded by the revision it was drawn at. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/workbench/panels/global_controls.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/tuning/tuning.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// The scale interval the ratio texts were last loaded from.
struct TuningIntervalDraft {
  std::size_t index = 0;
  synth::Interval interval;
};

// What the window keeps between frames; its open flag is the shell's
// `tuning_open`.
struct TuningWindowState {
  std::optional<TuningIntervalDraft> interval_draft;
  std::size_t selected_interval = 0;
  std::string numerator_text;
  std::string denominator_text;
  // Which ratio field had the focus in the last frame drawn.
  bool numerator_focused = false;
  bool denominator_focused = false;
  std::size_t equal_divisions = 12;
  // Twelve: the size of the usual keyboard pattern.
  std::size_t pattern_size = 12;
  std::size_t selected_mapping_entry = 0;
  std::uint8_t selected_key = 69;
  // The master pitch section's drafts and baseline.
  workbench::GlobalControlsPanelState master;
};

// What the window reads of the frame.
struct TuningWindowInputs {
  const sound::SoundEditSession& session;
  // The patch shown (the session's, or the editor's preview of it).
  const synth::Patch& patch;
  // An authoring job runs: the window is greyed and queues nothing.
  bool busy = false;
  kit::Language language = kit::Language::English;
};

// An unsigned decimal integer of 64 bits: an optional leading "+", at
// least one digit, digits only, no overflow.
std::optional<std::uint64_t> parse_ratio_term(std::string_view text);

// "Source key {key} = {hz} Hz (before master controls)" with twelve
// decimals when the key's frequency is positive, else "Key {key} is
// unmapped".
std::string tuning_key_inspection_text(kit::Language language, std::uint8_t key, double hz);

// The master pitch controls (transpose, fine tune, the reference override)
// live in the workbench's master pitch section, which the window draws
// first.

// "Import SCL + KBM", "Import SCL", "Import KBM" (only on a scale), "Import
// tuning JSON" and "Factory 12-tone".
void draw_tuning_import_buttons(ui::Ui& ui, const TuningWindowInputs& inputs, FrameOutput& output);
// "Equal divisions of 2/1" with its dragger, "Create scale" and "Convert
// source to 128 Hz keys".
void draw_equal_division_tuning(ui::Ui& ui, const TuningWindowInputs& inputs,
                                std::size_t& divisions, FrameOutput& output);
// "Reference Hz" and "Formal octave degree" on the mapping draft.
void draw_keyboard_map_fields(ui::Ui& ui, const TuningWindowInputs& inputs,
                              synth::KeyboardMapping& mapping);
// "Pattern index", "Mapped" and the degree of the selected entry; nothing
// without entries.
void draw_tuning_map_degree_row(ui::Ui& ui, kit::Language language, std::size_t& selected,
                                std::vector<std::optional<std::int32_t>>& entries,
                                std::uint64_t salt, FrameOutput& output);
// The scrolled contents, top to bottom.
void draw_tuning_window(ui::Ui& ui, TuningWindowState& state, const TuningWindowInputs& inputs,
                        FrameOutput& output);
// "Preparing tuning…" while busy, then the contents, greyed while busy.
void draw_tuning_window_content(ui::Ui& ui, TuningWindowState& state,
                                const TuningWindowInputs& inputs, FrameOutput& output);
// The window "tuning-window" while `open`; its close control clears `open`.
void show_tuning_window(ui::Context& context, bool& open, TuningWindowState& state,
                        const TuningWindowInputs& inputs, FrameOutput& output);

}  // namespace veltrane::app
