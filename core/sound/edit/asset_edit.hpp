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

// One edit as a plain value: each nested struct carries the data of one kind, and `kind` holds
// exactly one of them. Banks are named by id, while points inside a bank are named by zero-based
// index.
struct SourceAssetEdit {
  friend bool operator==(const SourceAssetEdit&, const SourceAssetEdit&) = default;
  // The target size, not a change in size; both counts must be 1..=64. The zero defaults are
  // therefore refused until they are filled in.
  struct ReshapeSpectrum {
    friend bool operator==(const ReshapeSpectrum&, const ReshapeSpectrum&) = default;
    synth::SpectrumId bank = 0;
    std::uint32_t frames = 0;
    std::uint32_t partials = 0;
  };
  // Sets both fields together, so a caller changing only one must pass the present value of the
  // other.
  struct SetSampleTuning {
    friend bool operator==(const SetSampleTuning&, const SetSampleTuning&) = default;
    synth::SampleId bank = 0;
    float root_frequency = 0.0f;
    synth::SampleEdge edge = synth::SampleEdge::Clamp;
  };
  // Any reduction other than OrderedF64 also raises the schema version of the patch.
  struct SetSampleReduction {
    friend bool operator==(const SetSampleReduction&, const SetSampleReduction&) = default;
    synth::SampleId bank = 0;
    synth::SampleReduction reduction = synth::SampleReduction::OrderedF64;
  };
  // Overwrites one existing sample; it cannot lengthen a frame or add one. Comparison follows
  // float rules, so an edit holding a NaN is not equal to itself.
  struct SetWavetablePoint {
    friend bool operator==(const SetWavetablePoint&, const SetWavetablePoint&) = default;
    synth::WavetableId bank = 0;
    std::uint64_t frame = 0;
    std::uint64_t sample = 0;
    float value = 0.0f;
  };
  // Replaces the whole partial at the index; growing a frame takes ReshapeSpectrum.
  struct SetSpectralPartial {
    friend bool operator==(const SetSpectralPartial&, const SetSpectralPartial&) = default;
    synth::SpectrumId bank = 0;
    std::uint64_t frame = 0;
    std::uint64_t partial = 0;
    synth::SpectralPartial value;
  };
  struct AddSampleBank {
    friend bool operator==(const AddSampleBank&, const AddSampleBank&) = default;
    synth::SampleSpec spec;
  };
  // The bank to overwrite is found by `spec.id`, and it is an error if there is none.
  struct ReplaceSampleBank {
    friend bool operator==(const ReplaceSampleBank&, const ReplaceSampleBank&) = default;
    synth::SampleSpec spec;
  };
  struct RemoveSampleBank {
    friend bool operator==(const RemoveSampleBank&, const RemoveSampleBank&) = default;
    synth::SampleId bank = 0;
  };
  struct AddWavetableBank {
    friend bool operator==(const AddWavetableBank&, const AddWavetableBank&) = default;
    synth::WavetableSpec spec;
  };
  struct ReplaceWavetableBank {
    friend bool operator==(const ReplaceWavetableBank&, const ReplaceWavetableBank&) = default;
    synth::WavetableSpec spec;
  };
  struct RemoveWavetableBank {
    friend bool operator==(const RemoveWavetableBank&, const RemoveWavetableBank&) = default;
    synth::WavetableId bank = 0;
  };
  struct AddSpectralBank {
    friend bool operator==(const AddSpectralBank&, const AddSpectralBank&) = default;
    synth::SpectrumSpec spec;
  };
  struct ReplaceSpectralBank {
    friend bool operator==(const ReplaceSpectralBank&, const ReplaceSpectralBank&) = default;
    synth::SpectrumSpec spec;
  };
  struct RemoveSpectralBank {
    friend bool operator==(const RemoveSpectralBank&, const RemoveSpectralBank&) = default;
    synth::SpectrumId bank = 0;
  };

  // A default-constructed edit holds the first alternative, ReshapeSpectrum. A new alternative
  // also needs a handler in apply_source_asset_edit, or the visit there does not compile.
  std::variant<ReshapeSpectrum, SetSampleTuning, SetSampleReduction, SetWavetablePoint,
               SetSpectralPartial, AddSampleBank, ReplaceSampleBank, RemoveSampleBank,
               AddWavetableBank, ReplaceWavetableBank, RemoveWavetableBank, AddSpectralBank,
               ReplaceSpectralBank, RemoveSpectralBank>
      kind;
};

// Changes `patch` in place and returns an error for an unknown bank, an index out of range or a
// bad spectral shape.
EditResult apply_source_asset_edit(const SourceAssetEdit& edit, synth::Patch& patch);

// For mono input, Left and Mix both give the single channel, and Right is refused.
enum class WavetableChannel : std::uint8_t { Left, Right, Mix };

// One frame per `frame_size` samples of the chosen channel (or the mean of
// all channels).
tl::expected<synth::WavetableSpec, AuthoringError> wavetable_from_audio(
    const synth::DecodedAudio& audio, synth::WavetableId id, std::uint64_t frame_size,
    WavetableChannel channel);

}  // namespace veltrane::sound
