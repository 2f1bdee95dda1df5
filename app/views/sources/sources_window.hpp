// The "Source banks" window: the samples, wavetables and spectra of the open
// sound in three tabs, with each bank's facts, its import, replace and
// remove actions and the settings new imports take. The window changes
// nothing itself: imports leave as import requests, edits as queued design
// actions. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/actions/source_import_payload.hpp"
#include "app/state/shell/frame_output.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

enum class SourceTab : std::uint8_t { Samples = 0, Wavetables = 1, Spectra = 2 };

// What the window keeps between frames; its open flag is the shell's
// `sources_open`.
struct SourcesWindowState {
  std::size_t frame_size = 2048;
  std::size_t selected_frame = 0;
  std::size_t selected_point = 0;
  std::size_t selected_partial = 0;
  std::uint32_t selected_sample = 0;
  std::uint32_t selected_wavetable = 0;
  std::uint32_t selected_spectrum = 0;
  float import_root_hz = 440.0f;
  synth::SampleEdge import_edge = synth::SampleEdge::Clamp;
  synth::SampleReduction import_reduction = synth::SampleReduction::OrderedF64;
  SourceTab tab = SourceTab::Samples;
  SourceImportPayload::Channel source_channel = SourceImportPayload::Channel::Left;
};

struct SourcesWindowInputs {
  const sound::SoundEditSession& session;
  const synth::Patch& patch;
  // An authoring job runs: the tabs are greyed.
  bool busy = false;
  kit::Language language = kit::Language::English;
};

// The next identity of a bank kind while its counter is below 2^32.
std::optional<std::uint32_t> next_bank_identity(std::uint64_t counter);

// "{frames} frames · {rate} Hz · {channels} channels · {seconds} s ·
// {scalars} source scalars", seconds with six decimals.
std::string sample_facts_text(kit::Language language, const synth::SampleSpec& sample);

// "{frames} frames × {samples} samples · prepared mipmaps {bytes} bytes":
// the bank's frame count and first frame's length, and the payload bytes of
// every wavetable bank of the compiled sound (none without one: 0).
std::string wavetable_facts_text(kit::Language language, const synth::WavetableSpec& table,
                                 const synth::Program* program);

// A button recorded as `name`, enabled only with a request; a click queues
// the import.
void draw_source_import_button(ui::Ui& ui, kit::Language language, FrameOutput& output,
                               std::string_view name, std::string_view label,
                               const std::optional<SourceImportPayload>& request);
// "Samples", "Wavetables" and "Spectra", recorded as "source-tab:" and the
// label.
void draw_source_tab_bar(ui::Ui& ui, kit::Language language, SourceTab& tab, FrameOutput& output);
void draw_sample_sources(ui::Ui& ui, const SourcesWindowInputs& inputs, SourcesWindowState& state,
                         FrameOutput& output);
void draw_wavetable_sources(ui::Ui& ui, const SourcesWindowInputs& inputs,
                            SourcesWindowState& state, FrameOutput& output);
void draw_spectrum_sources(ui::Ui& ui, const SourcesWindowInputs& inputs, SourcesWindowState& state,
                           FrameOutput& output);
void draw_sources_window_body(ui::Ui& ui, const SourcesWindowInputs& inputs,
                              SourcesWindowState& state, FrameOutput& output);
// The window "source-window" while `open`; its close control clears `open`.
void draw_sources_window(ui::Context& context, bool& open, const SourcesWindowInputs& inputs,
                         SourcesWindowState& state, FrameOutput& output);

}  // namespace veltrane::app
