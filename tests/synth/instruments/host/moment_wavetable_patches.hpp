// An integrated wavetable voice for the host tests: a wavetable on the
// "moment20" phase law into a vca and the output, over a bank of frames
// holding one to `harmonics` harmonics.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/synth/patch/patch.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

// Frame f holds harmonics 1 .. min(f + 1, harmonics) with amplitudes
// 0.5 / n and phases n / 7 of a cycle.
inline WavetableSpec moment_test_bank(WavetableId id, std::size_t frames, std::size_t length,
                                      int harmonics) {
  WavetableSpec spec;
  spec.id = id;
  for (std::size_t f = 0; f < frames; ++f) {
    const int count = std::min(static_cast<int>(f) + 1, harmonics);
    std::vector<float> frame(length);
    for (std::size_t i = 0; i < length; ++i) {
      double x = 0.0;
      for (int n = 1; n <= count; ++n) {
        x +=
            0.5 / n * std::sin(6.283185307179586 * (n * static_cast<double>(i) / length + n / 7.0));
      }
      frame[i] = static_cast<float>(x);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

inline Patch moment_wavetable_voice_patch(RenderQuality quality, std::size_t frames = 1,
                                          int harmonics = 1, bool mono = false) {
  Patch patch = minimal_patch(kNewestSchemaVersion);
  patch.name = "Integrated wavetable";
  patch.quality = quality;
  patch.wavetables.push_back(moment_test_bank(3, frames, 256, harmonics));
  NodeSpec wavetable = node_of(1, NodeKindTag::Wavetable);
  wavetable.kind = NodeKind{NodeKind::Wavetable{3}};
  wavetable.phase_source_law = PhaseSourceLaw::Moment20;
  if (frames > 1) wavetable = with_value(std::move(wavetable), ParameterKind::Position, 0.4f);
  patch.nodes.push_back(std::move(wavetable));
  patch.nodes.push_back(node_of(2, NodeKindTag::Vca));
  patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 0, 0)};
  if (mono) patch.play_mode.mode = PlayMode::Monophonic{default_mono_config()};
  return patch;
}

}  // namespace veltrane::synth::test
