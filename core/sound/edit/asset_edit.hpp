// Edits of the source assets a patch carries (sample, wavetable and spectral
// banks) and the import of decoded audio as a wavetable bank. Every check of
// an edit comes before its first change, so a refused edit leaves the patch
// as it was.
#pragma once

#include <cstdint>
#include <variant>

#include "core/sound/edit/edit_result.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::sound {

struct SourceAssetEdit {
  struct ReshapeSpectrum {
    synth::SpectrumId bank = 0;
    std::uint32_t frames = 0;
    std::uint32_t partials = 0;
  };
  struct SetSampleTuning {
    synth::SampleId bank = 0;
    float root_frequency = 0.0f;
    synth::SampleEdge edge = synth::SampleEdge::Clamp;
  };
  struct SetSampleReduction {
    synth::SampleId bank = 0;
    synth::SampleReduction reduction = synth::SampleReduction::OrderedF64;
  };
  struct SetWavetablePoint {
    synth::WavetableId bank = 0;
    std::uint64_t frame = 0;
    std::uint64_t sample = 0;
    float value = 0.0f;
  };
  struct SetSpectralPartial {
    synth::SpectrumId bank = 0;
    std::uint64_t frame = 0;
    std::uint64_t partial = 0;
    synth::SpectralPartial value;
  };
  struct AddSampleBank {
    synth::SampleSpec spec;
  };
  struct ReplaceSampleBank {
    synth::SampleSpec spec;
  };
  struct RemoveSampleBank {
    synth::SampleId bank = 0;
  };
  struct AddWavetableBank {
    synth::WavetableSpec spec;
  };
  struct ReplaceWavetableBank {
    synth::WavetableSpec spec;
  };
  struct RemoveWavetableBank {
    synth::WavetableId bank = 0;
  };
  struct AddSpectralBank {
    synth::SpectrumSpec spec;
  };
  struct ReplaceSpectralBank {
    synth::SpectrumSpec spec;
  };
  struct RemoveSpectralBank {
    synth::SpectrumId bank = 0;
  };

  std::variant<ReshapeSpectrum, SetSampleTuning, SetSampleReduction, SetWavetablePoint,
               SetSpectralPartial, AddSampleBank, ReplaceSampleBank, RemoveSampleBank,
               AddWavetableBank, ReplaceWavetableBank, RemoveWavetableBank, AddSpectralBank,
               ReplaceSpectralBank, RemoveSpectralBank>
      kind;
};

EditResult apply_source_asset_edit(const SourceAssetEdit& edit, synth::Patch& patch);

enum class WavetableChannel : std::uint8_t { Left, Right, Mix };

// One frame per `frame_size` samples of the chosen channel (or the mean of
// all channels).
tl::expected<synth::WavetableSpec, AuthoringError> wavetable_from_audio(
    const synth::DecodedAudio& audio, synth::WavetableId id, std::uint64_t frame_size,
    WavetableChannel channel);

}  // namespace veltrane::sound
