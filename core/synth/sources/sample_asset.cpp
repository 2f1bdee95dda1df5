/*
 * Turns sample assets into immutable records that playback can read at different rates. There are
 * two routes: one without accounting, and one that builds inside a storage reservation sized
 * beforehand by the planning functions. Both split the interleaved values into two channel arrays,
 * wrap these in a shared PCM record, then build a chain of ever shorter copies from it. The
 * reserved route needs its plan first, and charges the PCM and the levels to two parts of the same
 * reservation. Refusals come back as values; only broken internal preconditions go through
 * `base::ensure`.
 */
#include "core/synth/sources/sample_asset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/sources/asset_order.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;
using storage::SynthesisReservation;

constexpr std::uint32_t kMinimumSampleRate = 8000;
constexpr std::uint32_t kMaximumSampleRate = 384000;
constexpr float kMinimumRootFrequency = 1.0f;
constexpr float kMaximumRootFrequency = 384000.0f;
constexpr float kMaximumAmplitude = 4.0f;
// The largest channel length whose byte count (4 per value, two channels)
// still has room in a 64-bit address.
constexpr std::uint64_t kMaximumAddressableFrames = (std::uint64_t{1} << 61) - 1;

// The limit is inclusive, so exactly 4.0 or -4.0 passes; NaN and infinities fail.
bool is_playable_value(float value) {
  return std::isfinite(value) && std::fabs(value) <= kMaximumAmplitude;
}

bool rate_and_root_valid(std::uint32_t sample_rate, float root_frequency) {
  return sample_rate >= kMinimumSampleRate && sample_rate <= kMaximumSampleRate &&
         std::isfinite(root_frequency) && root_frequency >= kMinimumRootFrequency &&
         root_frequency <= kMaximumRootFrequency;
}

// `points` counts values over all channels, so a stereo asset of 7 values fails and a full-size
// stereo asset has half the frames of a mono one. The channel test comes first, which keeps the
// remainder from dividing by zero.
bool frame_shape_valid(std::uint64_t channels, std::uint64_t points) {
  return (channels == 1 || channels == 2) && points >= 1 && points <= kMaximumSamplePoints &&
         points % channels == 0;
}

// Every buffer is allocated at exactly its length, so that what a plan
// charges is what the build holds.
std::vector<float> exact_copy(std::vector<float> values) {
  // Returning the by-value parameter moves it, so a vector that already fits keeps its buffer and
  // costs no second allocation.
  if (values.capacity() == values.size()) return values;
  return std::vector<float>(values.begin(), values.end());
}

// Channel `channel` of interleaved `pcm` with `channels` values per frame.
std::vector<float> deinterleave(const std::vector<float>& pcm, std::size_t channels,
                                std::size_t channel) {
  // Rounds up, so a ragged tail still counts for the channels it reaches: 5 values in 2 channels
  // give 3 for channel 0 and 2 for channel 1. The guard keeps the unsigned subtraction from
  // wrapping when `pcm` is too short to hold the channel.
  const std::size_t frames =
      channel < pcm.size() ? (pcm.size() - channel + channels - 1) / channels : 0;
  std::vector<float> values(frames);
  for (std::size_t i = 0; i < frames; ++i) values[i] = pcm[channel + channels * i];
  return values;
}

void release(SynthesisReservation& reservation) {
  storage::release_synthesis_reservation(std::move(reservation));
}

const dsp::SincReader& read_kernel(SampleReduction reduction) {
  switch (reduction) {
    case SampleReduction::OrderedF64:
      return dsp::ordered_sinc_reader();
    case SampleReduction::BalancedF64:
      return dsp::balanced_sinc_reader();
  }
  // Reached only by a value that matches no enumerator; it then gets the ordered kernel.
  return dsp::ordered_sinc_reader();
}

// Each level is read from the one before it, low-passed to its own band by
// the read step; ratios always count source frames. The plan has been checked
// against the source's frame count.
std::vector<SampleLevel> build_sample_levels(const StereoSamplePcm& pcm, SampleEdge edge,
                                             const SampleLevelPlan& plan) {
  // Levels are filtered with the ordered reader whatever reduction the asset asks for; the
  // reduction only picks the kernel used at playback.
  const dsp::SincReader& reader = dsp::ordered_sinc_reader();
  const bool periodic = edge == SampleEdge::Periodic;
  const double source_frames = static_cast<double>(pcm.left.size());
  std::vector<SampleLevel> levels;
  // Reserving the full count up front keeps the record array at the one allocation the plan
  // charges, with no regrowth while levels are added.
  levels.reserve(plan.level_count);
  std::span<const float> previous_left(pcm.left);
  std::span<const float> previous_right(pcm.right);
  for (std::uint64_t k = 0; k < plan.level_count; ++k) {
    const std::size_t frames = plan.frame_counts[k];
    // Step is relative to the previous level, ratio to the source. For 5 source frames the levels
    // have 3, 2 and 1 frames: the steps are 5/3, 3/2 and 2, while the ratios are 5/3, 5/2 and 5.
    const double step = static_cast<double>(previous_left.size()) / static_cast<double>(frames);
    SampleLevel level;
    level.left = std::vector<float>(frames);
    level.right = std::vector<float>(frames);
    level.ratio = source_frames / static_cast<double>(frames);
    for (std::size_t j = 0; j < frames; ++j) {
      const dsp::SincPair pair = dsp::sinc_window_read(
          reader,
          dsp::SincReadRequest{previous_left, previous_right, static_cast<double>(j) * step, step},
          periodic);
      level.left[j] = pair.left;
      level.right[j] = pair.right;
    }
    // The push must come before the spans are reset, because they have to view the stored level
    // and not the local one, which ends with this iteration.
    levels.push_back(std::move(level));
    // The channel buffers stay where they are when the level record moves.
    previous_left = levels.back().left;
    previous_right = levels.back().right;
  }
  return levels;
}

std::shared_ptr<const PreparedSample> make_prepared_sample(
    std::shared_ptr<const StereoSamplePcm> pcm, const SampleLevelPlan& plan, SampleEdge edge,
    SampleReduction reduction, std::optional<SynthesisReservation> reservation) {
  PreparedSample prepared;
  // Levels are built before `pcm` is moved into the record; after the move the pointer would be
  // null here.
  prepared.levels = build_sample_levels(*pcm, edge, plan);
  prepared.source = std::move(pcm);
  prepared.kernel = &read_kernel(reduction);
  prepared.reservation = std::move(reservation);
  prepared.edge = edge;
  prepared.reduction = reduction;
  return std::make_shared<const PreparedSample>(std::move(prepared));
}

std::shared_ptr<const StereoSamplePcm> make_pcm(std::vector<float> left, std::vector<float> right,
                                                std::uint32_t sample_rate,
                                                std::optional<SynthesisReservation> reservation) {
  StereoSamplePcm pcm;
  pcm.left = exact_copy(std::move(left));
  pcm.right = exact_copy(std::move(right));
  pcm.reservation = std::move(reservation);
  pcm.sample_rate = sample_rate;
  return std::make_shared<const StereoSamplePcm>(std::move(pcm));
}

}  // namespace

std::string error_text(const SamplePreparationError& error) {
  // The variant has just two alternatives, so once the string is ruled out the `std::get` below
  // finds the layout error.
  if (const auto* text = std::get_if<std::string>(&error.kind)) return *text;
  return std::string(storage::error_text(std::get<StorageLayoutError>(error.kind)));
}

tl::expected<SampleSpec, std::string> sample_spec_from_import(SampleId id, float root_frequency,
                                                              const DecodedAudio& audio) {
  // Reduces the three layout forms to one number. An explicit count can be anything, 0 included,
  // and is refused next, before it is used as a divisor or narrowed to 8 bits.
  const std::uint64_t channels = std::visit(
      [](const auto& layout) -> std::uint64_t {
        using Layout = std::decay_t<decltype(layout)>;
        if constexpr (std::is_same_v<Layout, MonoChannels>) {
          return 1;
        } else if constexpr (std::is_same_v<Layout, StereoChannels>) {
          return 2;
        } else {
          return layout.count;
        }
      },
      audio.channels);
  if (channels != 1 && channels != 2) {
    return tl::unexpected(std::string("sample assets require complete mono or stereo frames"));
  }
  const bool values_valid = std::all_of(audio.pcm.begin(), audio.pcm.end(), is_playable_value);
  if (!frame_shape_valid(channels, audio.pcm.size()) ||
      !rate_and_root_valid(audio.sample_rate, root_frequency) || !values_valid) {
    return tl::unexpected(
        std::string("sample import requires valid rate/root and finite +/-4 PCM"));
  }

  SampleSpec spec;
  spec.id = id;
  spec.sample_rate = audio.sample_rate;
  spec.root_frequency = root_frequency;
  spec.channels = static_cast<std::uint8_t>(channels);
  // Planar input holds one whole channel after the other. With 2 channels and 2 frames, L0 L1 R0
  // R1 becomes L0 R0 L1 R1: frame 0 of channel 1 is read from index 1 * 2 + 0 = 2 and written to
  // index 0 * 2 + 1 = 1.
  if (audio.planar) {
    const std::size_t frames = audio.pcm.size() / channels;
    spec.pcm.resize(audio.pcm.size());
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        spec.pcm[f * channels + c] = audio.pcm[c * frames + f];
      }
    }
  } else {
    spec.pcm = audio.pcm;
  }
  spec.edge = SampleEdge::Clamp;
  spec.reduction = SampleReduction::OrderedF64;
  // The finished asset goes through the same check as assets from elsewhere, so a rule added there
  // also binds imports.
  if (auto valid = validate_sample_spec(spec); !valid) return tl::unexpected(valid.error());
  return spec;
}

// Reports the first failure in the order rate and root, shape, values. The cheap tests run before
// the scan over the PCM.
tl::expected<void, std::string> validate_sample_spec(const SampleSpec& spec) {
  if (!rate_and_root_valid(spec.sample_rate, spec.root_frequency)) {
    return tl::unexpected(fmt::format("invalid sample {} source rate/root frequency", spec.id));
  }
  if (!frame_shape_valid(spec.channels, spec.pcm.size())) {
    return tl::unexpected(
        fmt::format("invalid sample {} mono/stereo frame shape or point budget", spec.id));
  }
  // The reported index counts interleaved values, not frames: index 5 of a stereo asset is the
  // right channel of frame 2.
  const auto bad = std::find_if_not(spec.pcm.begin(), spec.pcm.end(), is_playable_value);
  if (bad != spec.pcm.end()) {
    return tl::unexpected(fmt::format("invalid sample {} PCM value {}; expected finite +/-4",
                                      spec.id, bad - spec.pcm.begin()));
  }
  return {};
}

tl::expected<std::vector<const SampleSpec*>, std::string> prepare_sample_banks(
    std::span<const SampleSpec> samples) {
  if (samples.size() > kMaximumSampleBanks) {
    return tl::unexpected(std::string("at most 16 sample banks"));
  }
  // Sorting by identity comes before the per-asset checks, so which asset's error is reported does
  // not depend on the order of the input.
  auto unique = ordered_unique_identities(samples);
  if (!unique) return tl::unexpected(std::string("duplicate sample identity"));
  std::vector<const SampleSpec*> sorted = std::move(*unique);
  std::uint64_t points = 0;
  for (const SampleSpec* sample : sorted) {
    // The budget is shared by the whole set. Two mono assets of 1500000 points each pass alone,
    // but together reach 3000000 and are refused. Testing after each addition also means an
    // oversized asset fails here before its values are scanned.
    points += sample->pcm.size();
    if (points > kMaximumSamplePoints) {
      return tl::unexpected(std::string("at most 2097152 sample PCM points"));
    }
    if (auto valid = validate_sample_spec(*sample); !valid) return tl::unexpected(valid.error());
  }
  return sorted;
}

tl::expected<std::vector<PreparedSampleAsset>, std::string> build_prepared_samples(
    std::span<const SampleSpec> samples) {
  auto banks = prepare_sample_banks(samples);
  if (!banks) return tl::unexpected(banks.error());
  std::vector<PreparedSampleAsset> prepared;
  prepared.reserve(banks->size());
  // All or nothing: the first asset that fails discards those already prepared. The pointers lead
  // into `samples`, which must stay alive and unmoved through the loop.
  for (const SampleSpec* sample : *banks) {
    auto asset = prepare_sample_from_spec(*sample);
    if (!asset) return tl::unexpected(asset.error());
    prepared.push_back(std::move(*asset));
  }
  return prepared;
}

tl::expected<PreparedSampleAsset, std::string> prepare_sample_from_spec(const SampleSpec& spec) {
  // Reading the channels with any other stride would not terminate (0) or
  // would mix channels; an unchecked asset of that shape is refused with the
  // check's own text.
  if (spec.channels != 1 && spec.channels != 2) {
    return tl::unexpected(
        fmt::format("invalid sample {} mono/stereo frame shape or point budget", spec.id));
  }
  std::vector<float> left = deinterleave(spec.pcm, spec.channels, 0);
  // Mono gets a second, separate copy of the data, so later code can treat each sample as stereo.
  std::vector<float> right = spec.channels == 1 ? left : deinterleave(spec.pcm, 2, 1);
  // This function does not run the full asset check itself. Ragged stereo data yields unequal
  // channels and is refused here, and a value that is not finite becomes 0 here, while a finite
  // value beyond the amplitude limit is refused by `prepare_sample_levels`. Assets coming through
  // `build_prepared_samples` were checked in full before.
  auto pcm = build_stereo_sample_pcm(std::move(left), std::move(right), spec.sample_rate);
  if (!pcm) return tl::unexpected(pcm.error());
  auto sample = prepare_sample_levels(std::move(*pcm), spec.edge, spec.reduction);
  if (!sample) return tl::unexpected(sample.error());
  return PreparedSampleAsset{std::move(*sample), spec.root_frequency, spec.id};
}

// Computes the chain of halved lengths and its exact storage cost without building anything. A
// single frame needs no levels and costs nothing.
tl::expected<SampleLevelPlan, StorageLayoutError> plan_sample_levels(std::uint64_t frames) {
  if (frames < 1 || frames > kMaximumSampleFrames) {
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  SampleLevelPlan plan;
  plan.source_frames = frames;
  StorageSize total;
  std::uint64_t previous = frames;
  while (previous > 1) {
    // Half, rounded up, so an odd length keeps its last frame and the chain ends at exactly 1: 5
    // gives 3, 2, 1.
    const std::uint64_t level_frames = previous / 2 + previous % 2;
    const std::size_t k = plan.level_count;
    // Guards the fixed arrays before they are written. The largest accepted source, 2097152 = 2^21
    // frames, takes 21 halvings to reach 1 and just fills them.
    if (k >= kMaximumSampleLevels) return tl::unexpected(StorageLayoutError::InvalidShape);
    plan.frame_counts[k] = level_frames;
    plan.bytes_per_channel[k] = 4 * level_frames;
    auto channels = storage::array_storage_size(level_frames, 8);
    if (!channels) return tl::unexpected(channels.error());
    // Only bytes are added per level; allocations are counted once after the loop. For 5 source
    // frames the channel bytes are 8 * (3 + 2 + 1) = 48.
    auto sum = storage::checked_add(total, StorageSize{channels->bytes, 0});
    if (!sum) return tl::unexpected(sum.error());
    total = *sum;
    ++plan.level_count;
    previous = level_frames;
  }
  // Adds the array of level records, plus two channel allocations per level. With no levels there
  // is no record array to pay for.
  if (plan.level_count > 0) {
    auto records = storage::array_storage_size<SampleLevel>(plan.level_count);
    if (!records) return tl::unexpected(records.error());
    auto sum = storage::checked_add(
        total, StorageSize{records->bytes, 2 * plan.level_count + records->allocations});
    if (!sum) return tl::unexpected(sum.error());
    total = *sum;
  }
  plan.size = total;
  return plan;
}

tl::expected<SampleStoragePlan, StorageLayoutError> plan_sample_storage(const SampleSpec& spec) {
  // The shape check must precede the division below, which would otherwise meet a channel count of
  // 0.
  if (!frame_shape_valid(spec.channels, spec.pcm.size())) {
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  SampleStoragePlan plan;
  plan.spec = &spec;
  plan.frames = spec.pcm.size() / spec.channels;
  plan.bytes_per_channel = 4 * plan.frames;
  auto levels = plan_sample_levels(plan.frames);
  if (!levels) return tl::unexpected(levels.error());
  plan.levels = *levels;
  // Two float arrays are charged even for mono, since the data is stored twice: 10 mono points are
  // 10 frames and 80 bytes, 10 stereo points are 5 frames and 40 bytes.
  plan.pcm = StorageSize{8 * plan.frames, 2};
  auto total = storage::checked_add(plan.pcm, plan.levels.size);
  if (!total) return tl::unexpected(total.error());
  plan.size = *total;
  return plan;
}

// Until the reservation is handed on, each early return has to release it by hand. The PCM is paid
// from a part split off first, and what remains must then equal the cost of the levels.
tl::expected<PreparedSampleAsset, SamplePreparationError> prepare_sample_in_reservation(
    const SampleStoragePlan& plan, SynthesisReservation reservation) {
  using Failure = tl::unexpected<SamplePreparationError>;
  if (plan.spec == nullptr) {
    release(reservation);
    return Failure(SamplePreparationError{StorageLayoutError::InvalidShape});
  }
  const SampleSpec& spec = *plan.spec;
  // The plan holds only a pointer, so the asset is checked again as it is now, not as it was when
  // planned.
  if (auto valid = validate_sample_spec(spec); !valid) {
    release(reservation);
    return Failure(SamplePreparationError{valid.error()});
  }
  if (reservation.size() != plan.size) {
    release(reservation);
    return Failure(SamplePreparationError{StorageLayoutError::InvalidShape});
  }
  // Taken from the asset, not from `plan.frames`. If the length changed since planning, the level
  // step finds that the PCM no longer matches `plan.levels.source_frames` and refuses.
  const std::size_t frames = spec.pcm.size() / spec.channels;
  auto pcm_part = storage::split_synthesis_reservation(reservation, StorageSize{8 * frames, 2});
  if (!pcm_part) {
    release(reservation);
    return Failure(SamplePreparationError{pcm_part.error()});
  }
  std::vector<float> left = deinterleave(spec.pcm, spec.channels, 0);
  std::vector<float> right =
      spec.channels == 1 ? deinterleave(spec.pcm, 1, 0) : deinterleave(spec.pcm, 2, 1);
  auto pcm = build_reserved_stereo_sample_pcm(std::move(left), std::move(right), spec.sample_rate,
                                              std::move(*pcm_part));
  // The split-off part went into the call and was released there on refusal, so only the remainder
  // is left to give back.
  if (!pcm) {
    release(reservation);
    return Failure(SamplePreparationError{pcm.error()});
  }
  auto sample = prepare_sample_levels_in_reservation(plan.levels, std::move(*pcm), spec.edge,
                                                     spec.reduction, std::move(reservation));
  // No release here: the callee took the remainder and gives it back itself when it refuses.
  if (!sample) return Failure(SamplePreparationError{sample.error()});
  return PreparedSampleAsset{std::move(*sample), spec.root_frequency, spec.id};
}

tl::expected<std::shared_ptr<const StereoSamplePcm>, std::string> build_stereo_sample_pcm(
    std::vector<float> left, std::vector<float> right, std::uint32_t sample_rate) {
  if (sample_rate == 0) return tl::unexpected(std::string("sample data has zero sample rate"));
  if (left.empty()) return tl::unexpected(std::string("sample data has zero frames"));
  if (left.size() != right.size()) {
    return tl::unexpected(fmt::format("stereo sample channel lengths differ: left={}, right={}",
                                      left.size(), right.size()));
  }
  // Runs after the length checks and works in place on the by-value vectors, so the caller's data
  // changes only if it was moved in.
  for (std::vector<float>* channel : {&left, &right}) {
    for (float& value : *channel) {
      if (!std::isfinite(value)) value = 0.0f;
    }
  }
  return make_pcm(std::move(left), std::move(right), sample_rate, std::nullopt);
}

tl::expected<std::shared_ptr<const StereoSamplePcm>, StorageLayoutError>
build_reserved_stereo_sample_pcm(std::vector<float> left, std::vector<float> right,
                                 std::uint32_t sample_rate, SynthesisReservation reservation) {
  const std::uint64_t frames = left.size();
  StorageLayoutError refusal = StorageLayoutError::InvalidShape;
  bool accepted = false;
  // Comes first because the byte count below would wrap: 8 * 2^61 is 2^64, which is 0 in 64 bits,
  // while 8 * (2^61 - 1) still fits. Such lengths get their own error, apart from a plain
  // mismatch.
  if (frames > kMaximumAddressableFrames || right.size() > kMaximumAddressableFrames) {
    refusal = StorageLayoutError::CapacityOverflow;
  } else {
    accepted = frames >= 1 && right.size() == frames && sample_rate != 0 &&
               reservation.size() == StorageSize{8 * frames, 2};
  }
  if (!accepted) {
    release(reservation);
    return tl::unexpected(refusal);
  }
  return make_pcm(std::move(left), std::move(right), sample_rate, std::move(reservation));
}

tl::expected<std::shared_ptr<const PreparedSample>, std::string> prepare_sample_levels(
    std::shared_ptr<const StereoSamplePcm> pcm, SampleEdge edge, SampleReduction reduction) {
  base::ensure(pcm != nullptr, "sample levels need their source");
  const std::size_t frames = pcm->left.size();
  if (frames > kMaximumSampleFrames) {
    return tl::unexpected(std::string("sample exceeds 2097152 source frames"));
  }
  // A record made by hand, not by the PCM builders, could hold neither.
  if (frames == 0) return tl::unexpected(std::string("sample data has zero frames"));
  if (pcm->right.size() != frames) {
    return tl::unexpected(fmt::format("stereo sample channel lengths differ: left={}, right={}",
                                      frames, pcm->right.size()));
  }
  // PCM from `build_stereo_sample_pcm` is finite but not limited in amplitude, so the range is
  // tested here before any filtering.
  if (!std::all_of(pcm->left.begin(), pcm->left.end(), is_playable_value) ||
      !std::all_of(pcm->right.begin(), pcm->right.end(), is_playable_value)) {
    return tl::unexpected(std::string("sample amplitudes must be finite and within +/-4"));
  }
  auto plan = plan_sample_levels(frames);
  // The tests above leave 1 to 2097152 frames, which is the range the planner accepts, so a
  // failure here is an internal error and not bad input.
  base::ensure(plan.has_value(), "sample level plan of a checked frame count");
  return make_prepared_sample(std::move(pcm), *plan, edge, reduction, std::nullopt);
}

tl::expected<std::shared_ptr<const PreparedSample>, StorageLayoutError>
prepare_sample_levels_in_reservation(const SampleLevelPlan& plan,
                                     std::shared_ptr<const StereoSamplePcm> pcm, SampleEdge edge,
                                     SampleReduction reduction, SynthesisReservation reservation) {
  // The null test leads both conditions, so a missing source falls through to the common refusal
  // instead of being dereferenced.
  const bool source_matches = pcm != nullptr && pcm->left.size() == plan.source_frames &&
                              pcm->right.size() == plan.source_frames;
  const bool same_pool =
      pcm != nullptr && pcm->reservation.has_value() && pcm->reservation->same_budget(reservation);
  // Only a plan made for this frame count builds exactly what it charges.
  auto expected_plan = plan_sample_levels(plan.source_frames);
  const bool plan_sound = expected_plan.has_value() && *expected_plan == plan;
  if (!source_matches || !same_pool || !plan_sound || reservation.size() != plan.size) {
    release(reservation);
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  return make_prepared_sample(std::move(pcm), plan, edge, reduction, std::move(reservation));
}

}  // namespace veltrane::synth
