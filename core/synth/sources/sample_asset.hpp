// Sample assets of a patch made playable: their checks, the conversion of
// decoded audio, the shared stereo PCM and the level pyramid that band-limited
// reads at any playback rate take their samples from.
//
// Threads: everything declared here is control-side work (it allocates and
// may take the synthesis budget's lock). The prepared records are immutable
// once built; the audio thread only reads `PreparedSample::levels`,
// `source`, `kernel` and `edge` through shared references.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/dsp/sample_sinc.hpp"
#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

// Limits of the sample assets of one sound.
inline constexpr std::size_t kMaximumSampleBanks = 16;
inline constexpr std::uint64_t kMaximumSamplePoints = 2097152;
inline constexpr std::uint64_t kMaximumSampleFrames = 2097152;
inline constexpr std::size_t kMaximumSampleLevels = 21;

// Both channels of a sample; a mono sample holds the same data twice.
struct StereoSamplePcm {
  std::vector<float> left, right;
  // Accounts for the two channel arrays when built inside a budget.
  std::optional<storage::SynthesisReservation> reservation;
  std::uint32_t sample_rate = 0;  // Hz, never 0
};

// One halved copy of the source: `ratio` source frames per level frame.
struct SampleLevel {
  std::vector<float> left, right;
  double ratio = 1.0;
};

struct PreparedSample {
  // Levels 1..L; level 0 is `source` itself.
  std::vector<SampleLevel> levels;
  std::shared_ptr<const StereoSamplePcm> source;
  // The playback read kernel chosen by `reduction`; process-wide, never freed.
  const dsp::SincReader* kernel = nullptr;
  // Accounts for the levels when built inside a budget.
  std::optional<storage::SynthesisReservation> reservation;
  SampleEdge edge = SampleEdge::Clamp;
  SampleReduction reduction = SampleReduction::OrderedF64;
};

struct PreparedSampleAsset {
  std::shared_ptr<const PreparedSample> sample;
  float root_frequency = 0.0f;
  SampleId id = 0;
};

// The pyramid of a source of `source_frames` frames. Entry i of the arrays
// describes level i + 1; entries past `level_count` are 0.
struct SampleLevelPlan {
  std::uint64_t level_count = 0;
  std::array<std::uint64_t, kMaximumSampleLevels> frame_counts{};
  std::array<std::uint64_t, kMaximumSampleLevels> bytes_per_channel{};
  storage::StorageSize size;
  std::uint64_t source_frames = 0;
  friend bool operator==(const SampleLevelPlan&, const SampleLevelPlan&) = default;
};

// What one asset costs: its PCM and its pyramid. `spec` points at the asset
// the plan was made from; the caller keeps it alive.
struct SampleStoragePlan {
  const SampleSpec* spec = nullptr;
  std::uint64_t frames = 0;
  std::uint64_t bytes_per_channel = 0;
  SampleLevelPlan levels;
  storage::StorageSize pcm;
  storage::StorageSize size;  // PCM plus levels
};

// How a decoder reports its channels.
struct MonoChannels {
  friend bool operator==(MonoChannels, MonoChannels) = default;
};
struct StereoChannels {
  friend bool operator==(StereoChannels, StereoChannels) = default;
};
struct ExplicitChannels {
  std::uint32_t count = 0;
  friend bool operator==(ExplicitChannels, ExplicitChannels) = default;
};
using DecodedChannelLayout = std::variant<MonoChannels, StereoChannels, ExplicitChannels>;

// Audio as a decoder hands it over.
struct DecodedAudio {
  DecodedChannelLayout channels = MonoChannels{};
  std::vector<float> pcm;
  std::uint32_t sample_rate = 0;
  // Each channel's samples in one block rather than frame by frame.
  bool planar = false;
};

// A failure to prepare inside a reservation: an asset check's text or a
// storage shape error. A struct of its own, so that its display cannot
// collide with another module's error of the same alternatives.
struct SamplePreparationError {
  std::variant<std::string, storage::StorageLayoutError> kind;
  friend bool operator==(const SamplePreparationError&, const SamplePreparationError&) = default;
};
std::string error_text(const SamplePreparationError& error);

// Checks decoded audio and turns it into a clamp-edged, ordered-reduction
// asset with interleaved PCM.
tl::expected<SampleSpec, std::string> sample_spec_from_import(SampleId id, float root_frequency,
                                                              const DecodedAudio& audio);

tl::expected<void, std::string> validate_sample_spec(const SampleSpec& spec);

// Checks a sound's assets as a set and each one; returns them in ascending id
// order, pointing into `samples`.
tl::expected<std::vector<const SampleSpec*>, std::string> prepare_sample_banks(
    std::span<const SampleSpec> samples);

// `prepare_sample_banks`, then each asset prepared without accounting, in id
// order.
tl::expected<std::vector<PreparedSampleAsset>, std::string> build_prepared_samples(
    std::span<const SampleSpec> samples);

// Prepares one asset without accounting for its storage.
tl::expected<PreparedSampleAsset, std::string> prepare_sample_from_spec(const SampleSpec& spec);

tl::expected<SampleStoragePlan, storage::StorageLayoutError> plan_sample_storage(
    const SampleSpec& spec);
tl::expected<SampleLevelPlan, storage::StorageLayoutError> plan_sample_levels(std::uint64_t frames);

// Prepares `*plan.spec` inside `reservation`, which must hold exactly
// `plan.size`. The reservation is consumed whatever happens: it ends up in
// the prepared sample or is released.
tl::expected<PreparedSampleAsset, SamplePreparationError> prepare_sample_in_reservation(
    const SampleStoragePlan& plan, storage::SynthesisReservation reservation);

// Equal-length channels without accounting; values that are not finite
// become 0.
tl::expected<std::shared_ptr<const StereoSamplePcm>, std::string> build_stereo_sample_pcm(
    std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate);

// Equal-length channels paid by `reservation`, which must hold exactly 8 N
// bytes in 2 allocations; released at once on refusal. Values are kept as
// given (the caller has checked them).
tl::expected<std::shared_ptr<const StereoSamplePcm>, storage::StorageLayoutError>
build_reserved_stereo_sample_pcm(std::vector<float> left, std::vector<float> right,
                                 std::uint32_t sample_rate,
                                 storage::SynthesisReservation reservation);

// Builds the pyramid of `pcm` without accounting.
tl::expected<std::shared_ptr<const PreparedSample>, std::string> prepare_sample_levels(
    std::shared_ptr<const StereoSamplePcm> pcm, SampleEdge edge, SampleReduction reduction);

// Builds the pyramid of `pcm` inside `reservation`, which must hold exactly
// `plan.size` on the budget that pays for `pcm`; released at once on refusal.
tl::expected<std::shared_ptr<const PreparedSample>, storage::StorageLayoutError>
prepare_sample_levels_in_reservation(const SampleLevelPlan& plan,
                                     std::shared_ptr<const StereoSamplePcm> pcm, SampleEdge edge,
                                     SampleReduction reduction,
                                     storage::SynthesisReservation reservation);

}  // namespace veltrane::synth
