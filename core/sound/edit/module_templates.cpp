#include <fmt/core.h>

#include "core/sound/edit/design_edit.hpp"

namespace veltrane::sound {
namespace {

using synth::NodeKind;
using synth::NodeKindTag;

constexpr std::uint8_t kTemplateGrains = 16;

// Whether a spectrum's first frame has a partial count a morph node takes.
std::optional<std::uint8_t> morph_partials(const synth::SpectrumSpec& spectrum) noexcept {
  if (spectrum.frames.empty()) return std::nullopt;
  const std::size_t count = spectrum.frames.front().size();
  if (count < 1 || count > synth::kMaxPartials) return std::nullopt;
  return static_cast<std::uint8_t>(count);
}

NodeKind spectral_morph_on(synth::SpectrumId bank, std::uint8_t partials) {
  return NodeKind{NodeKind::SpectralMorph{partials, bank, synth::SpectralInterpolation::Polar}};
}

}  // namespace

synth::NodeSpec default_node(synth::NodeId id, const synth::NodeKind& kind,
                             const synth::Patch& patch) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = kind;
  node.parameters = synth::ParameterValues(synth::ParameterDomain::Binary32);
  const bool wide = patch.signal_precision == synth::NumericPrecision::Binary64 &&
                    patch.parameter_precision == synth::NumericPrecision::Binary64;
  switch (kind.tag()) {
    case NodeKindTag::Oscillator:
      node.oscillator_phase_law = synth::RecurrenceLaw::Accurate;
      node.oscillator_tuning_law = synth::NumericPrecision::Binary64;
      if (wide) node.oscillator_precision = synth::NodeNumerics::Binary64;
      break;
    case NodeKindTag::Lfo:
      node.lfo_phase_law = synth::RecurrenceLaw::Accurate;
      break;
    case NodeKindTag::Envelope:
      node.envelope_law = synth::RecurrenceLaw::Accurate;
      break;
    case NodeKindTag::SyncOscillator:
    case NodeKindTag::MultiWaveOscillator:
      node.sync_filter = synth::SyncFilter::Cubic;
      break;
    case NodeKindTag::FmOperator:
      if (wide) node.fm_numerics = synth::NodeNumerics::Binary64;
      break;
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::LadderFilter:
      if (wide) node.filter_numerics = synth::NodeNumerics::Binary64;
      break;
    case NodeKindTag::FunctionGenerator:
      if (wide) node.function_numerics = synth::NodeNumerics::Binary64;
      break;
    default:
      break;
  }
  return node;
}

std::vector<ModuleTemplateEntry> module_templates(const synth::Patch& patch) {
  using synth::CombMode;
  using synth::Waveform;
  ModuleTemplate spectral;
  if (!patch.spectra.empty()) {
    if (const auto partials = morph_partials(patch.spectra.front())) {
      spectral = spectral_morph_on(patch.spectra.front().id, *partials);
    }
  }
  ModuleTemplate wavetable;
  if (!patch.wavetables.empty()) {
    wavetable = NodeKind{NodeKind::Wavetable{patch.wavetables.front().id}};
  }
  ModuleTemplate sample_player;
  ModuleTemplate granular;
  if (!patch.samples.empty()) {
    sample_player = NodeKind{NodeKind::SamplePlayer{patch.samples.front().id}};
    granular = NodeKind{NodeKind::Granular{patch.samples.front().id, kTemplateGrains}};
  }

  std::vector<ModuleTemplateEntry> entries{
      {"Performance", NodeKind{NodeKind::Performance{}}},
      {"Oscillator", NodeKind{NodeKind::Oscillator{Waveform::Saw}}},
      {"Sync oscillator", NodeKind{NodeKind::SyncOscillator{Waveform::Saw}}},
      {"Multi-wave oscillator", NodeKind{NodeKind::MultiWaveOscillator{}}},
      {"Unison stack", NodeKind{NodeKind::Unison{Waveform::Saw, 4}}},
      {"FM operator", NodeKind{NodeKind::FmOperator{}}},
      {"Additive", NodeKind{NodeKind::Additive{8}}},
      {"Spectral morph", spectral},
      {"Wavetable", wavetable},
      {"LFO", NodeKind{NodeKind::Lfo{}}},
      {"ADSR envelope", NodeKind{NodeKind::Envelope{}}},
      {"DAHDSR contour", NodeKind{NodeKind::ContourEnvelope{}}},
      {"Multi-segment function",
       NodeKind{NodeKind::FunctionGenerator{6, synth::FunctionGeneratorMode::Gated}}},
      {"SVF filter", NodeKind{NodeKind::Filter{}}},
      {"State-variable filter", NodeKind{NodeKind::StateVariableFilter{}}},
      {"Ladder filter", NodeKind{NodeKind::LadderFilter{}}},
      {"Filter bank", NodeKind{NodeKind::FilterBank{}}},
      {"Comb resonator", NodeKind{NodeKind::CombResonator{20, CombMode::Feedback}}},
      {"Wavefolder", NodeKind{NodeKind::Wavefolder{}}},
      {"Mixer", NodeKind{NodeKind::Mixer{}}},
      {"VCA", NodeKind{NodeKind::Vca{}}},
      {"Math", NodeKind{NodeKind::Math{}}},
      {"White noise", NodeKind{NodeKind::Noise{}}},
      {"Colored noise", NodeKind{NodeKind::ColoredNoise{8}}},
      {"Physical noise", NodeKind{NodeKind::PhysicalNoise{8}}},
      {"Sample and hold", NodeKind{NodeKind::SampleHold{}}},
      {"Trigger delay", NodeKind{NodeKind::TriggerDelay{2}}},
      {"Sample/track bank", NodeKind{NodeKind::SampleHoldBank{2}}},
      {"Slew", NodeKind{NodeKind::Slew{synth::SlewMode::Exponential}}},
      {"Step sequencer", NodeKind{NodeKind::StepSequencer{}}},
      {"Musical clock", NodeKind{NodeKind::MusicalClock{}}},
      {"Sequential switch", NodeKind{NodeKind::SequentialSwitch{3}}},
      {"Three-row control sequencer", NodeKind{NodeKind::ControlSequencer{8}}},
      {"Unit delay", NodeKind{NodeKind::UnitDelay{}}},
      {"Constant", NodeKind{NodeKind::Constant{}}},
      {"Stereo output", std::nullopt},
      {"Sample player", sample_player},
      {"Granular", granular},
  };

  for (std::size_t i = 1; i < patch.samples.size(); ++i) {
    const synth::SampleId id = patch.samples[i].id;
    entries.push_back(
        {fmt::format("Sample player \u00b7 bank #{}", id), NodeKind{NodeKind::SamplePlayer{id}}});
    entries.push_back({fmt::format("Granular \u00b7 bank #{}", id),
                       NodeKind{NodeKind::Granular{id, kTemplateGrains}}});
  }
  for (std::size_t i = 1; i < patch.wavetables.size(); ++i) {
    const synth::WavetableId id = patch.wavetables[i].id;
    entries.push_back(
        {fmt::format("Wavetable \u00b7 bank #{}", id), NodeKind{NodeKind::Wavetable{id}}});
  }
  for (std::size_t i = 1; i < patch.spectra.size(); ++i) {
    const auto partials = morph_partials(patch.spectra[i]);
    if (!partials) continue;
    const synth::SpectrumId id = patch.spectra[i].id;
    entries.push_back(
        {fmt::format("Spectral morph \u00b7 bank #{}", id), spectral_morph_on(id, *partials)});
  }
  return entries;
}

}  // namespace veltrane::sound
