/*
 * Applies edits to the sample, wavetable and spectral banks of a patch, and turns decoded audio
 * into a new wavetable bank. apply_source_asset_edit dispatches on the kind of edit; each handler
 * finds its bank by id or appends one, and returns either an empty success or an invalid-edit
 * error. Two kinds of edit reach beyond their bank: a sample reduction can raise the patch's
 * schema version, and reshaping a spectrum also updates the morph nodes that read it.
 * wavetable_from_audio touches no patch: it checks the audio, then returns a bank that the caller
 * can put into an add or replace edit.
 */
#include "core/sound/edit/asset_edit.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/overloaded.hpp"
#include "core/sound/edit/precision_rules.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::sound {
namespace {

// Bounds both the frames and the partials of a reshaped bank. It also keeps the partial count
// small enough for the 8-bit field of the morph nodes, so a larger limit has to be checked against
// that cast.
constexpr std::uint32_t kMaxSpectralShape = 64;
constexpr std::uint64_t kMinWavetableFrame = 256;
constexpr std::uint64_t kMaxWavetableFrame = 4096;
constexpr std::uint64_t kMaxWavetableFrames = 32;
// A limit of its own, tighter than the two above combined: 32 frames of 4096 would be 131072
// samples. Frames of 4096 therefore stop at 16, while frames of 2048 can still reach all 32.
constexpr std::uint64_t kMaxWavetableSamples = 65536;
constexpr float kMaxSourceAmplitude = 4.0f;

// Linear search; the first bank with the id wins and null means there is none. The pointer goes
// into the vector, so it must not be kept across an insertion or removal.
template <class Spec, class Id>
Spec* find_bank(std::vector<Spec>& banks, Id id) noexcept {
  for (Spec& bank : banks) {
    if (bank.id == id) return &bank;
  }
  return nullptr;
}

// Erases the first bank with the id and keeps the order of the others. Nodes that refer to the
// bank are not touched here.
template <class Spec, class Id>
EditResult remove_bank(std::vector<Spec>& banks, Id id) {
  const auto found =
      std::find_if(banks.begin(), banks.end(), [id](const Spec& bank) { return bank.id == id; });
  if (found == banks.end()) return invalid_edit("unknown source bank");
  banks.erase(found);
  return {};
}

// OrderedF64 needs no newer schema, so it leaves the version alone. Going back to OrderedF64 does
// not lower a version raised earlier.
void raise_for_reduction(synth::Patch& patch, synth::SampleReduction reduction) noexcept {
  if (reduction != synth::SampleReduction::OrderedF64) {
    raise_schema_version(patch, kSchemaBalancedSampleReduction);
  }
}

// Keeps only the parameters that the node's kind, with its current partial
// count, still has.
void prune_to_catalogue(synth::NodeSpec& node) {
  // Survivors go into a second set, so the indices of the set being read do not shift during the
  // loop. It is created in the same domain, so the values keep their numeric format.
  synth::ParameterValues kept(node.parameters.domain());
  for (std::size_t i = 0; i < node.parameters.size(); ++i) {
    const synth::ParameterId key = node.parameters.key_at(i);
    if (synth::parameter_descriptor_for(node.kind, key) != nullptr) {
      synth::parameter_values_set(kept, key, node.parameters.value_at(i));
    }
  }
  node.parameters = std::move(kept);
}

// Resizes a bank to exactly `frames` by `partials`, then brings the nodes that morph over it into
// line. The checks for range, bank and emptiness come first, because the steps after them change
// the patch in place.
EditResult reshape_spectrum(const SourceAssetEdit::ReshapeSpectrum& edit, synth::Patch& patch) {
  if (edit.frames < 1 || edit.frames > kMaxSpectralShape || edit.partials < 1 ||
      edit.partials > kMaxSpectralShape) {
    return invalid_edit("spectral shape requires 1..=64 frames and partials");
  }
  synth::SpectrumSpec* bank = find_bank(patch.spectra, edit.bank);
  if (bank == nullptr) return invalid_edit("unknown spectral bank");
  // There must be a last frame to copy from; back() on an empty vector is undefined.
  if (bank->frames.empty()) return invalid_edit("empty spectral bank");

  // Growth repeats the last frame: going from 2 frames to 4 makes frames 2 and 3 copies of frame
  // 1. When shrinking, the copy is not used and the trailing frames are dropped.
  const std::vector<synth::SpectralPartial> last = bank->frames.back();
  bank->frames.resize(edit.frames, last);
  for (auto& frame : bank->frames) {
    const std::size_t existing = frame.size();
    frame.resize(std::min<std::size_t>(existing, edit.partials));
    // New partials take their 1-based position as first value and zero for the rest. A frame of 3
    // grown to 5 gains entries starting with 4 and 5; a frame of 5 cut to 3 starts this loop at 6
    // and adds nothing. Frames may start with different lengths, so each is measured separately.
    for (std::size_t k = existing + 1; k <= edit.partials; ++k) {
      frame.push_back(synth::SpectralPartial{static_cast<float>(k), 0.0f, 0.0f});
    }
  }
  for (synth::NodeSpec& node : patch.nodes) {
    auto* morph = std::get_if<synth::NodeKind::SpectralMorph>(&node.kind.payload);
    if (morph == nullptr || morph->bank != edit.bank) continue;
    // The count must be stored before pruning, since the catalogue lookup reads it from the node's
    // kind to decide which parameters still exist.
    morph->partials = static_cast<std::uint8_t>(edit.partials);
    prune_to_catalogue(node);
  }
  return {};
}

// The count comes from the layout alone, not from the PCM data. An explicit layout can declare any
// number, zero included, so the caller has to check the result.
std::uint64_t declared_channel_count(const synth::DecodedChannelLayout& layout) noexcept {
  return std::visit(base::Overloaded{
                        [](const synth::MonoChannels&) -> std::uint64_t { return 1; },
                        [](const synth::StereoChannels&) -> std::uint64_t { return 2; },
                        [](const synth::ExplicitChannels& explicit_channels) -> std::uint64_t {
                          return explicit_channels.count;
                        },
                    },
                    layout);
}

}  // namespace

// std::visit needs the same result type from every handler. The lambdas that return both `{}` and
// an error therefore spell out EditResult, while the others get it from the helper they call.
EditResult apply_source_asset_edit(const SourceAssetEdit& edit, synth::Patch& patch) {
  using Edit = SourceAssetEdit;
  return std::visit(
      base::Overloaded{
          [&](const Edit::ReshapeSpectrum& reshape) { return reshape_spectrum(reshape, patch); },
          [&](const Edit::SetSampleTuning& set) -> EditResult {
            synth::SampleSpec* bank = find_bank(patch.samples, set.bank);
            if (bank == nullptr) return invalid_edit("unknown sample bank");
            bank->root_frequency = set.root_frequency;
            bank->edge = set.edge;
            return {};
          },
          [&](const Edit::SetSampleReduction& set) -> EditResult {
            synth::SampleSpec* bank = find_bank(patch.samples, set.bank);
            if (bank == nullptr) return invalid_edit("unknown sample bank");
            bank->reduction = set.reduction;
            raise_for_reduction(patch, set.reduction);
            return {};
          },
          [&](const Edit::SetWavetablePoint& set) -> EditResult {
            synth::WavetableSpec* bank = find_bank(patch.wavetables, set.bank);
            // The order matters: the bank must exist before its frames are counted, and the frame
            // must exist before its samples are.
            if (bank == nullptr || set.frame >= bank->frames.size() ||
                set.sample >= bank->frames[set.frame].size()) {
              return invalid_edit("unknown wavetable point");
            }
            bank->frames[set.frame][set.sample] = set.value;
            return {};
          },
          [&](const Edit::SetSpectralPartial& set) -> EditResult {
            synth::SpectrumSpec* bank = find_bank(patch.spectra, set.bank);
            if (bank == nullptr || set.frame >= bank->frames.size() ||
                set.partial >= bank->frames[set.frame].size()) {
              return invalid_edit("unknown spectral partial");
            }
            bank->frames[set.frame][set.partial] = set.value;
            return {};
          },
          [&](const Edit::AddSampleBank& add) -> EditResult {
            patch.samples.push_back(add.spec);
            raise_for_reduction(patch, add.spec.reduction);
            return {};
          },
          [&](const Edit::ReplaceSampleBank& replace) -> EditResult {
            // The replacement's own id selects the bank, so a replace keeps the id and the place
            // in the list; it cannot rename a bank.
            synth::SampleSpec* bank = find_bank(patch.samples, replace.spec.id);
            if (bank == nullptr) return invalid_edit("unknown sample bank");
            *bank = replace.spec;
            raise_for_reduction(patch, replace.spec.reduction);
            return {};
          },
          [&](const Edit::RemoveSampleBank& remove) {
            return remove_bank(patch.samples, remove.bank);
          },
          [&](const Edit::AddWavetableBank& add) -> EditResult {
            patch.wavetables.push_back(add.spec);
            return {};
          },
          [&](const Edit::ReplaceWavetableBank& replace) -> EditResult {
            synth::WavetableSpec* bank = find_bank(patch.wavetables, replace.spec.id);
            if (bank == nullptr) return invalid_edit("unknown wavetable bank");
            *bank = replace.spec;
            return {};
          },
          [&](const Edit::RemoveWavetableBank& remove) {
            return remove_bank(patch.wavetables, remove.bank);
          },
          [&](const Edit::AddSpectralBank& add) -> EditResult {
            patch.spectra.push_back(add.spec);
            return {};
          },
          [&](const Edit::ReplaceSpectralBank& replace) -> EditResult {
            synth::SpectrumSpec* bank = find_bank(patch.spectra, replace.spec.id);
            if (bank == nullptr) return invalid_edit("unknown spectral bank");
            *bank = replace.spec;
            return {};
          },
          [&](const Edit::RemoveSpectralBank& remove) {
            return remove_bank(patch.spectra, remove.bank);
          },
      },
      edit.kind);
}

tl::expected<synth::WavetableSpec, AuthoringError> wavetable_from_audio(
    const synth::DecodedAudio& audio, synth::WavetableId id, std::uint64_t frame_size,
    WavetableChannel channel) {
  const std::uint64_t channels = declared_channel_count(audio.channels);
  const std::uint64_t total = audio.pcm.size();
  // The channel count is tested first, so the remainder is never taken by zero. Stereo data with
  // an odd number of samples is refused as incomplete.
  if ((channels != 1 && channels != 2) || total % channels != 0) {
    return invalid_edit("wavetable input requires complete mono/stereo frames");
  }
  const std::uint64_t length = total / channels;
  // A power of two shares no bit with its predecessor: 512 & 511 is 0, but 768 & 767 is 512, so
  // 768 is refused.
  const bool frame_size_valid = frame_size >= kMinWavetableFrame &&
                                frame_size <= kMaxWavetableFrame &&
                                (frame_size & (frame_size - 1)) == 0;
  // An invalid frame size ends the test before the divisions, which keeps a zero size from
  // reaching them.
  if (!frame_size_valid || length == 0 || length % frame_size != 0 ||
      length / frame_size > kMaxWavetableFrames || length > kMaxWavetableSamples) {
    return invalid_edit(
        "wavetable input must contain 1..=32 complete periodic frames of 256..=4096 "
        "power-of-two samples, at most 65536 samples");
  }
  if (channel == WavetableChannel::Right && channels != 2) {
    return invalid_edit("right channel requires stereo input");
  }
  // All channels are checked, also the one that is not selected, so a bad right channel refuses a
  // left import too.
  for (const float sample : audio.pcm) {
    if (!std::isfinite(sample) || std::fabs(sample) > kMaxSourceAmplitude) {
      return invalid_edit("source amplitudes must be finite and within +/-4");
    }
  }

  // Planar data stores one whole channel after the other; otherwise the channels alternate. With
  // stereo data of length 4, position 1 of lane 1 is index 5 when planar and index 3 when
  // interleaved.
  const auto sample_at = [&](std::uint64_t position, std::uint64_t lane) {
    return audio.planar ? audio.pcm[lane * length + position]
                        : audio.pcm[position * channels + lane];
  };
  synth::WavetableSpec spec;
  spec.id = id;
  spec.frames.assign(length / frame_size, std::vector<float>(frame_size));
  for (std::uint64_t j = 0; j < length; ++j) {
    float value = 0.0f;
    switch (channel) {
      case WavetableChannel::Left:
        value = sample_at(j, 0);
        break;
      case WavetableChannel::Right:
        value = sample_at(j, 1);
        break;
      // The mean rather than the sum, so a mix stays within the amplitude limit checked above. For
      // mono input it is the sample itself.
      case WavetableChannel::Mix: {
        float sum = 0.0f;
        for (std::uint64_t lane = 0; lane < channels; ++lane) sum += sample_at(j, lane);
        value = sum / static_cast<float>(channels);
        break;
      }
    }
    // With a frame size of 256, position 600 lands in frame 2 at sample 88. The length is a whole
    // number of frames, so every slot gets filled.
    spec.frames[j / frame_size][j % frame_size] = value;
  }
  return spec;
}

}  // namespace veltrane::sound
