/*
 * Tests the path of a PCM sample from import or patch data to playable form: validation, order and
 * limits over a set of samples, the build of the two channels, and the pyramid of half-rate levels
 * above them. The sizes in a storage plan are worked out again here from the halving rule and
 * compared with what the code plans and allocates. The reservation tests share a fixture whose
 * budget shows what is still held, so that success, refusal and release can be read from
 * retained(). Some cases break several rules at once to fix the order of the checks.
 */
#include "core/synth/sources/sample_asset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/storage/storage_error.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The fields other than id and pcm are valid by default, so a test changes only what it wants
// refused. The PCM is not checked here.
SampleSpec mono_spec(SampleId id, std::vector<float> pcm) {
  SampleSpec spec;
  spec.id = id;
  spec.sample_rate = 48000;
  spec.root_frequency = 261.625f;
  spec.channels = 1;
  spec.pcm = std::move(pcm);
  return spec;
}

SampleSpec stereo_spec(SampleId id, std::vector<float> pcm) {
  SampleSpec spec = mono_spec(id, std::move(pcm));
  spec.channels = 2;
  return spec;
}

// Runs from -0.5 to 0.49 with the default step and starts over every 100 values, so any length
// stays within +/-4.
std::vector<float> ramp(std::size_t count, float step = 0.01f) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(i % 100) * step - 0.5f;
  return values;
}

// n_k = ceil(N / 2^k), which equals halving with rounding up k times.
std::uint64_t level_frames(std::uint64_t n, unsigned k) {
  // Adding 2^k - 1 before the shift rounds up. For n = 5 the levels have (5 + 1) >> 1 = 3, (5 + 3)
  // >> 2 = 2 and (5 + 7) >> 3 = 1 frames.
  return (n + (std::uint64_t{1} << k) - 1) >> k;
}

// Gives the number of halvings, rounding up, until one frame is left: 0 for 1 frame, 3 for 5, 10
// for 1000 and 11 for 1025.
unsigned ceil_log2(std::uint64_t n) {
  unsigned bits = 0;
  while ((std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

// ---------------------------------------------------------------- checks

TEST(SampleAssetValidation, MessagesInCheckOrder) {
  struct Case {
    const char* name;
    SampleSpec spec;
    const char* error;  // null: accepted
  };
  auto with = [](SampleSpec spec, auto change) {
    change(spec);
    return spec;
  };
  std::vector<float> nan_at_5 = ramp(8);
  nan_at_5[5] = kNaN;
  std::vector<float> big_at_3 = ramp(8);
  big_at_3[3] = -4.0001f;
  big_at_3[6] = kInf;
  const SampleSpec good = mono_spec(7, ramp(8));
  // Cases such as "rate before shape" break two rules so that the message shows which check runs
  // first. Others are built to break one only: the three-channel case has 9 values, which are
  // whole frames, so only the channel count is wrong. The last case uses the largest 32-bit id,
  // which must print unsigned, and has a second fault at index 6 that must stay unreported.
  const Case cases[] = {
      {"mono", good, nullptr},
      {"stereo", stereo_spec(7, ramp(8)), nullptr},
      {"limits inclusive",
       with(mono_spec(7, {4.0f, -4.0f}),
            [](SampleSpec& s) {
              s.sample_rate = 384000;
              s.root_frequency = 1.0f;
            }),
       nullptr},
      {"rate low", with(good, [](SampleSpec& s) { s.sample_rate = 7999; }),
       "invalid sample 7 source rate/root frequency"},
      {"rate high", with(good, [](SampleSpec& s) { s.sample_rate = 384001; }),
       "invalid sample 7 source rate/root frequency"},
      {"root NaN", with(good, [](SampleSpec& s) { s.root_frequency = kNaN; }),
       "invalid sample 7 source rate/root frequency"},
      {"root low", with(good, [](SampleSpec& s) { s.root_frequency = 0.999f; }),
       "invalid sample 7 source rate/root frequency"},
      {"root high", with(good, [](SampleSpec& s) { s.root_frequency = 384001.0f; }),
       "invalid sample 7 source rate/root frequency"},
      {"rate before shape",
       with(good,
            [](SampleSpec& s) {
              s.sample_rate = 0;
              s.channels = 0;
            }),
       "invalid sample 7 source rate/root frequency"},
      {"no channels", with(good, [](SampleSpec& s) { s.channels = 0; }),
       "invalid sample 7 mono/stereo frame shape or point budget"},
      {"three channels", with(mono_spec(7, ramp(9)), [](SampleSpec& s) { s.channels = 3; }),
       "invalid sample 7 mono/stereo frame shape or point budget"},
      {"empty", mono_spec(7, {}), "invalid sample 7 mono/stereo frame shape or point budget"},
      {"odd stereo", stereo_spec(7, ramp(7)),
       "invalid sample 7 mono/stereo frame shape or point budget"},
      {"too many points", mono_spec(7, std::vector<float>(2097153)),
       "invalid sample 7 mono/stereo frame shape or point budget"},
      {"shape before values", stereo_spec(7, {kNaN}),
       "invalid sample 7 mono/stereo frame shape or point budget"},
      {"NaN at 5", mono_spec(7, nan_at_5), "invalid sample 7 PCM value 5; expected finite +/-4"},
      {"first of two", mono_spec(4294967295u, big_at_3),
       "invalid sample 4294967295 PCM value 3; expected finite +/-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = validate_sample_spec(c.spec);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(SampleAssetValidation, PointBudgetAtItsLimitIsAccepted) {
  // The limit of 2^21 counts values and not frames, so the stereo sample at the limit has 1048576
  // frames.
  EXPECT_TRUE(validate_sample_spec(mono_spec(1, std::vector<float>(2097152))).has_value());
  EXPECT_TRUE(validate_sample_spec(stereo_spec(1, std::vector<float>(2097152))).has_value());
}

// ---------------------------------------------------------------- import

TEST(SampleAssetImport, InterleavesPlanarAndKeepsInterleaved) {
  // Planar: the left block, then the right block.
  const DecodedAudio planar{StereoChannels{}, {0.1f, 0.2f, 0.3f, 1, 2, 3}, 44100, true};
  // With 3 frames per channel, output value 2i comes from planar value i and output value 2i + 1
  // from planar value i + 3, which gives 0.1, 1, 0.2, 2, 0.3, 3.
  const auto from_planar = sample_spec_from_import(9, 440.0f, planar);
  ASSERT_TRUE(from_planar.has_value()) << from_planar.error();
  EXPECT_EQ(from_planar->pcm, (std::vector<float>{0.1f, 1.0f, 0.2f, 2.0f, 0.3f, 3.0f}));
  EXPECT_EQ(from_planar->id, 9u);
  EXPECT_EQ(from_planar->channels, 2);
  EXPECT_EQ(from_planar->sample_rate, 44100u);
  EXPECT_EQ(from_planar->root_frequency, 440.0f);
  EXPECT_EQ(from_planar->edge, SampleEdge::Clamp);
  EXPECT_EQ(from_planar->reduction, SampleReduction::OrderedF64);

  // An explicit count of 2 is accepted like StereoChannels, and values already interleaved must
  // pass through unchanged.
  const DecodedAudio interleaved{ExplicitChannels{2}, {0.1f, 1, 0.2f, 2}, 8000, false};
  const auto kept = sample_spec_from_import(1, 1.0f, interleaved);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->pcm, interleaved.pcm);

  const DecodedAudio mono_planar{MonoChannels{}, {0.5f, -0.5f, 0.25f}, 384000, true};
  const auto mono = sample_spec_from_import(2, 384000.0f, mono_planar);
  ASSERT_TRUE(mono.has_value()) << mono.error();
  EXPECT_EQ(mono->pcm, mono_planar.pcm);
  EXPECT_EQ(mono->channels, 1);
}

TEST(SampleAssetImport, RefusesWithItsMessages) {
  // Two messages cover the refusals tested here: the channel count is judged first, then
  // everything else under the second text. The case with six channels also has no data, a zero
  // rate and a NaN root, so it can only get the first text if the layout check comes first.
  constexpr const char* kLayout = "sample assets require complete mono or stereo frames";
  constexpr const char* kData = "sample import requires valid rate/root and finite +/-4 PCM";
  struct Case {
    const char* name;
    DecodedAudio audio;
    float root;
    const char* error;
  };
  const Case cases[] = {
      {"no channels", {ExplicitChannels{0}, {0.1f}, 48000, false}, 440.0f, kLayout},
      {"three channels", {ExplicitChannels{3}, {0, 0, 0}, 48000, false}, 440.0f, kLayout},
      {"layout before data", {ExplicitChannels{6}, {}, 0, false}, kNaN, kLayout},
      {"empty", {MonoChannels{}, {}, 48000, false}, 440.0f, kData},
      {"partial frame", {StereoChannels{}, {0, 0, 0}, 48000, true}, 440.0f, kData},
      {"rate low", {MonoChannels{}, {0}, 7999, false}, 440.0f, kData},
      {"rate high", {MonoChannels{}, {0}, 384001, false}, 440.0f, kData},
      {"root infinite", {MonoChannels{}, {0}, 48000, false}, kInf, kData},
      {"root low", {MonoChannels{}, {0}, 48000, false}, 0.5f, kData},
      {"value NaN", {MonoChannels{}, {0, kNaN}, 48000, false}, 440.0f, kData},
      {"value too large", {StereoChannels{}, {0, 4.5f}, 48000, false}, 440.0f, kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = sample_spec_from_import(1, c.root, c.audio);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// ---------------------------------------------------------------- banks

TEST(SampleAssetBanks, SetChecksComeInOrder) {
  struct Case {
    const char* name;
    std::vector<SampleSpec> samples;
    const char* error;
  };
  std::vector<SampleSpec> seventeen;
  // Each of these is empty and so invalid by itself; the count must be checked before any of them
  // is validated.
  for (SampleId id = 0; id < 17; ++id) seventeen.push_back(mono_spec(id, {}));  // all invalid
  std::vector<float> nan_first = ramp(4);
  nan_first[2] = kNaN;
  // The samples are taken in ascending id order. In the point-budget case sample 1 adds 2 points
  // and sample 2 adds 2097151, one over the limit of 2097152. In the last case sample 1 comes
  // first, and its NaN is reported before sample 2 can push the total over.
  const Case cases[] = {
      {"seventeen before any other check", seventeen, "at most 16 sample banks"},
      {"duplicate before validation",
       {mono_spec(3, {}), mono_spec(1, ramp(2)), mono_spec(3, ramp(2))},
       "duplicate sample identity"},
      {"point budget",
       {mono_spec(2, ramp(2097151)), stereo_spec(1, ramp(2))},
       "at most 2097152 sample PCM points"},
      {"earlier invalid asset before later overflow",
       {mono_spec(2, ramp(2097151)), mono_spec(1, nan_first)},
       "invalid sample 1 PCM value 2; expected finite +/-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = prepare_sample_banks(c.samples);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(SampleAssetBanks, ReturnsAssetsByAscendingId) {
  std::vector<SampleSpec> samples;
  for (SampleId id : {9u, 2u, 15u, 0u}) samples.push_back(mono_spec(id, ramp(3)));
  samples.push_back(mono_spec(4, ramp(2097152 - 12)));  // exactly the point budget
  const auto banks = prepare_sample_banks(samples);
  ASSERT_TRUE(banks.has_value()) << banks.error();
  ASSERT_EQ(banks->size(), 5u);
  // Positions in samples by ascending id: 0, 2, 4, 9, 15. The result holds pointers into the
  // caller's vector, so samples must neither grow nor go away while banks is in use.
  const std::size_t order[] = {3, 1, 4, 0, 2};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*banks)[i], &samples[order[i]]);
  EXPECT_TRUE(prepare_sample_banks({}).has_value());
}

TEST(SampleAssetBanks, BuildPreparesEachInIdOrderOrFailsWithTheFirstError) {
  std::vector<SampleSpec> samples = {mono_spec(5, ramp(10)), stereo_spec(1, ramp(6))};
  samples[1].root_frequency = 110.0f;
  const auto built = build_prepared_samples(samples);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(built->size(), 2u);
  EXPECT_EQ((*built)[0].id, 1u);
  EXPECT_EQ((*built)[0].root_frequency, 110.0f);
  EXPECT_EQ((*built)[0].sample->source->left.size(), 3u);
  EXPECT_EQ((*built)[1].id, 5u);
  EXPECT_EQ((*built)[1].sample->source->left.size(), 10u);

  // Id 3 falls between the two valid samples. One bad sample refuses the whole set, so no partial
  // result comes back.
  samples.push_back(mono_spec(3, {0.0f, 9.0f}));
  const auto refused = build_prepared_samples(samples);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid sample 3 PCM value 1; expected finite +/-4");
}

// ---------------------------------------------------------------- PCM

TEST(SampleAssetPcm, UnaccountedBuildChecksShapeAndZeroesNonFiniteValues) {
  struct Case {
    const char* name;
    std::vector<float> left, right;
    std::uint32_t rate;
    const char* error;
  };
  // The first case also has no left frames and unequal lengths, so it shows that the rate is
  // checked before either.
  const Case cases[] = {
      {"zero rate first", {}, {1}, 0, "sample data has zero sample rate"},
      {"zero frames", {}, {}, 48000, "sample data has zero frames"},
      {"lengths differ",
       {1, 2, 3},
       {1, 2},
       48000,
       "stereo sample channel lengths differ: left=3, right=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = build_stereo_sample_pcm(c.left, c.right, c.rate);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  // NaN and both infinities become 0, while -7 is kept although it is beyond +/-4: this builder
  // only makes values finite. The amplitude limit is applied by prepare_sample_levels.
  const auto pcm = build_stereo_sample_pcm({kNaN, 1.5f, -kInf}, {kInf, -7.0f, 0.25f}, 22050);
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  EXPECT_EQ((*pcm)->left, (std::vector<float>{0.0f, 1.5f, 0.0f}));
  EXPECT_EQ((*pcm)->right, (std::vector<float>{0.0f, -7.0f, 0.25f}));
  EXPECT_EQ((*pcm)->sample_rate, 22050u);
  EXPECT_FALSE((*pcm)->reservation.has_value());
}

TEST(SampleAssetPcm, LevelPreparationRefusesOversizedOrLoudSources) {
  struct Case {
    const char* name;
    std::size_t frames;
    float bad_left, bad_right;  // written at index 1
    const char* error;
  };
  // The oversized source also has a value of 9, so the frame count must be checked before the
  // amplitudes.
  const Case cases[] = {
      {"2097153 frames", 2097153, 9.0f, 0.0f, "sample exceeds 2097152 source frames"},
      {"too loud", 4, 4.5f, 0.0f, "sample amplitudes must be finite and within +/-4"},
      {"NaN right", 4, 0.0f, kNaN, "sample amplitudes must be finite and within +/-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The PCM is filled in directly because build_stereo_sample_pcm would turn the NaN into 0 and
    // the check under test would never see it.
    StereoSamplePcm pcm;
    pcm.left.assign(c.frames, 0.0f);
    pcm.right.assign(c.frames, 0.0f);
    pcm.left[1] = c.bad_left;
    pcm.right[1] = c.bad_right;
    pcm.sample_rate = 48000;
    const auto result =
        prepare_sample_levels(std::make_shared<const StereoSamplePcm>(std::move(pcm)),
                              SampleEdge::Clamp, SampleReduction::OrderedF64);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// ---------------------------------------------------------------- pyramid

TEST(SampleAssetPyramid, GeometryAndPlanFollowRepeatedHalving) {
  // Powers of two, their neighbours and odd counts make the halving round up at different levels;
  // 1 frame gives no level at all.
  for (std::uint64_t n : {1u, 2u, 3u, 5u, 7u, 64u, 1000u, 1025u}) {
    SCOPED_TRACE(n);
    const auto asset = prepare_sample_from_spec(mono_spec(1, ramp(n)));
    ASSERT_TRUE(asset.has_value()) << asset.error();
    const PreparedSample& sample = *asset->sample;
    const unsigned count = ceil_log2(n);
    ASSERT_EQ(sample.levels.size(), count);
    double previous_ratio = 1.0;
    for (unsigned k = 1; k <= count; ++k) {
      const SampleLevel& level = sample.levels[k - 1];
      const std::uint64_t frames = level_frames(n, k);
      EXPECT_EQ(level.left.size(), frames);
      EXPECT_EQ(level.right.size(), frames);
      // The ratio comes from the real frame counts, not from 2^k. For 5 frames the levels have 3,
      // 2 and 1, with ratios of about 1.67, 2.5 and 5; assuming 2, 4 and 8 would misplace
      // positions in the source.
      EXPECT_EQ(level.ratio, static_cast<double>(n) / static_cast<double>(frames));
      EXPECT_GT(level.ratio, previous_ratio);
      previous_ratio = level.ratio;
    }
    if (count > 0) {
      EXPECT_EQ(sample.levels.back().left.size(), 1u);
    }

    const auto plan = plan_sample_levels(n);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->source_frames, n);
    EXPECT_EQ(plan->level_count, count);
    std::uint64_t bytes = 0;
    for (unsigned k = 1; k <= 21; ++k) {
      const std::uint64_t frames = k <= count ? level_frames(n, k) : 0;
      EXPECT_EQ(plan->frame_counts[k - 1], frames);
      EXPECT_EQ(plan->bytes_per_channel[k - 1], 4 * frames);
      bytes += 8 * frames;
    }
    bytes += count * sizeof(SampleLevel);
    // Each level allocates two channel buffers, and the level array is one more. For 5 frames that
    // is 8 * (3 + 2 + 1) = 48 bytes plus three SampleLevel records, in 7 allocations; with no
    // levels the array is not allocated either.
    EXPECT_EQ(plan->size, (StorageSize{bytes, count == 0 ? 0 : 2 * count + 1}));
  }
}

TEST(SampleAssetPyramid, PlanLimits) {
  const auto full = plan_sample_levels(2097152);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->level_count, 21u);
  // 2^21 halves evenly down to 1 at level 21. One frame more would need a 22nd level and is
  // refused.
  for (unsigned k = 1; k <= 21; ++k) EXPECT_EQ(full->frame_counts[k - 1], 2097152u >> k);
  EXPECT_EQ(plan_sample_levels(2097153), tl::unexpected(StorageLayoutError::InvalidShape));
  EXPECT_EQ(plan_sample_levels(0), tl::unexpected(StorageLayoutError::InvalidShape));
  const auto one = plan_sample_levels(1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->level_count, 0u);
  EXPECT_EQ(one->size, (StorageSize{0, 0}));
}

TEST(SampleAssetPyramid, StoragePlanAddsPcmToLevels) {
  const SampleSpec stereo = stereo_spec(1, ramp(2 * 1000));
  const auto plan = plan_sample_storage(stereo);
  ASSERT_TRUE(plan.has_value());
  const auto levels = plan_sample_levels(1000);
  EXPECT_EQ(plan->spec, &stereo);
  EXPECT_EQ(plan->frames, 1000u);
  EXPECT_EQ(plan->bytes_per_channel, 4000u);
  EXPECT_EQ(plan->levels, *levels);
  // Each side has 1000 floats of 4 bytes. Both sides are stored for mono too, so a mono sample
  // costs as much as a stereo one of the same frame count.
  EXPECT_EQ(plan->pcm, (StorageSize{8000, 2}));
  EXPECT_EQ(plan->size, (StorageSize{8000 + levels->size.bytes, 2 + levels->size.allocations}));

  auto shaped = [](std::uint8_t channels, std::size_t points) {
    SampleSpec spec = mono_spec(1, std::vector<float>(points));
    spec.channels = channels;
    return spec;
  };
  // Planning checks the shape but not the values. The three-channel case has 6 values, whole
  // frames, so the channel count alone makes it fail.
  const SampleSpec invalid[] = {shaped(0, 4), shaped(3, 6), shaped(1, 0), shaped(2, 3),
                                shaped(1, 2097153)};
  for (const SampleSpec& spec : invalid) {
    EXPECT_EQ(plan_sample_storage(spec), tl::unexpected(StorageLayoutError::InvalidShape));
  }
}

TEST(SampleAssetPyramid, MonoPlaysTheSameOnBothSidesAndStereoKeepsItsSides) {
  const auto mono = prepare_sample_from_spec(mono_spec(1, ramp(37)));
  ASSERT_TRUE(mono.has_value()) << mono.error();
  const PreparedSample& m = *mono->sample;
  EXPECT_EQ(m.source->left, ramp(37));
  EXPECT_EQ(m.source->right, m.source->left);
  for (const SampleLevel& level : m.levels) EXPECT_EQ(level.left, level.right);

  // The same ramp goes to the left and silence to the right. If the sides were mixed or swapped
  // while filtering, the right levels would not be exactly zero or the left ones would differ from
  // the mono result.
  std::vector<float> pcm(2 * 37, 0.0f);
  for (std::size_t i = 0; i < 37; ++i) pcm[2 * i] = ramp(37)[i];
  const auto stereo = prepare_sample_from_spec(stereo_spec(1, pcm));
  ASSERT_TRUE(stereo.has_value()) << stereo.error();
  EXPECT_EQ(stereo->sample->source->left, ramp(37));
  ASSERT_EQ(stereo->sample->levels.size(), m.levels.size());
  for (std::size_t k = 0; k < m.levels.size(); ++k) {
    const SampleLevel& level = stereo->sample->levels[k];
    EXPECT_EQ(level.left, m.levels[k].left);
    EXPECT_EQ(level.right, std::vector<float>(level.right.size(), 0.0f));
  }
}

TEST(SampleAssetPyramid, ReductionChoosesThePlaybackKernelButNotThePyramid) {
  SampleSpec spec = mono_spec(1, ramp(300));
  spec.edge = SampleEdge::Periodic;
  const auto ordered = prepare_sample_from_spec(spec);
  spec.reduction = SampleReduction::BalancedF64;
  const auto balanced = prepare_sample_from_spec(spec);
  ASSERT_TRUE(ordered.has_value() && balanced.has_value());
  EXPECT_EQ(ordered->sample->kernel, &dsp::ordered_sinc_reader());
  EXPECT_EQ(balanced->sample->kernel, &dsp::balanced_sinc_reader());
  EXPECT_EQ(balanced->sample->reduction, SampleReduction::BalancedF64);
  EXPECT_EQ(balanced->sample->edge, SampleEdge::Periodic);
  ASSERT_EQ(ordered->sample->levels.size(), balanced->sample->levels.size());
  for (std::size_t k = 0; k < ordered->sample->levels.size(); ++k) {
    const auto& a = ordered->sample->levels[k].left;
    const auto& b = balanced->sample->levels[k].left;
    ASSERT_EQ(a.size(), b.size());
    // memcmp demands equal bits, stricter than ==, which treats 0.0 and -0.0 as equal. The
    // reduction may change how levels are read, not what they contain.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "level " << k + 1;
  }
}

// The pyramid's filters pass DC with unit gain, so a constant survives every
// level; with "clamp" this also shows the ends are extended by their own value.
TEST(SampleAssetPyramid, ConstantSurvivesEveryLevelForBothEdges) {
  for (SampleEdge edge : {SampleEdge::Clamp, SampleEdge::Periodic}) {
    // 100 frames give levels of 50, 25, 13, 7, 4, 2 and 1 frames. On the short ones the extension
    // beyond the ends weighs heavily, and padding with zeros would pull the values below 0.75.
    SampleSpec spec = mono_spec(1, std::vector<float>(100, 0.75f));
    spec.edge = edge;
    const auto asset = prepare_sample_from_spec(spec);
    ASSERT_TRUE(asset.has_value());
    for (const SampleLevel& level : asset->sample->levels) {
      for (float value : level.left) EXPECT_NEAR(value, 0.75, 1e-5);
    }
  }
}

// A periodic sine well inside the passband keeps its amplitude and phase at
// levels 1 and 2; a sine near the source's Nyquist frequency lies above the
// level-1 band and is removed.
TEST(SampleAssetPyramid, LevelsAreBandLimited) {
  constexpr std::size_t kFrames = 4096;
  constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;
  // 41 and 1843 are whole numbers of cycles over 4096 frames, so the periodic wrap has no jump
  // that would add other frequencies.
  const long double low = 41.0L / kFrames;     // ~0.01 cycles per source frame
  const long double high = 1843.0L / kFrames;  // ~0.45 cycles per source frame
  auto sine = [&](long double frequency, long double at) {
    return 0.5L * std::sin(kTwoPi * frequency * at);
  };
  std::vector<float> pcm(2 * kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) {
    pcm[2 * i] = static_cast<float>(sine(low, i));
    pcm[2 * i + 1] = static_cast<float>(sine(high, i));
  }
  SampleSpec spec = stereo_spec(1, pcm);
  spec.edge = SampleEdge::Periodic;
  const auto asset = prepare_sample_from_spec(spec);
  ASSERT_TRUE(asset.has_value()) << asset.error();
  const auto& levels = asset->sample->levels;
  ASSERT_EQ(levels.size(), 12u);

  for (unsigned k : {1u, 2u}) {
    const SampleLevel& level = levels[k - 1];
    ASSERT_EQ(level.left.size(), kFrames >> k);
    double worst = 0.0;
    for (std::size_t j = 0; j < level.left.size(); ++j) {
      // Frame j of a level stands at source position j * ratio with no offset, for example frame 3
      // of level 2 at position 12. An offset would show up here as a phase error.
      const long double expected = sine(low, static_cast<long double>(j) * level.ratio);
      worst = std::max(worst, static_cast<double>(std::fabs(level.left[j] - expected)));
    }
    EXPECT_LT(worst, 5e-5) << "level " << k;
  }
  double residue = 0.0;
  // Level 1 has half the rate and can hold at most 0.25 cycles per source frame. Left in, the 0.45
  // sine would fold to 0.1 cycles per level frame, so what remains here measures how well the
  // filter removes it.
  for (float value : levels[0].right) residue = std::max(residue, std::fabs(double{value}));
  EXPECT_LT(residue, 5e-5);
}

// ---------------------------------------------------------------- reservations

class SampleAssetReserved : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so every test starts with nothing
  // retained.
  std::shared_ptr<storage::SynthesisBudget> budget_ =
      storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);

  storage::SynthesisReservation reserve(StorageSize size) {
    auto reservation = storage::try_reserve_synthesis_resources(budget_, size);
    EXPECT_TRUE(reservation.has_value());
    return std::move(*reservation);
  }
  StorageSize retained() const { return budget_->retained(); }
};

TEST_F(SampleAssetReserved, ExactPlanIsAcceptedAndHeldUntilTheLastHolderDrops) {
  SampleSpec spec = stereo_spec(6, ramp(2 * 300));
  spec.root_frequency = 220.0f;
  const auto plan = plan_sample_storage(spec);
  ASSERT_TRUE(plan.has_value());
  dsp::ordered_sinc_reader();  // built once per process; not part of the count
  // The counter starts after the plan and the reader exist, so that it sees only the build. The
  // count is read before the checks that follow can allocate.
  veltrane::test::AllocationCounter counter;
  auto asset = prepare_sample_in_reservation(*plan, reserve(plan->size));
  const std::size_t allocations = counter.allocations();
  ASSERT_TRUE(asset.has_value()) << error_text(asset.error());
  EXPECT_EQ(asset->id, 6u);
  EXPECT_EQ(asset->root_frequency, 220.0f);
  EXPECT_EQ(retained(), plan->size);

  const PreparedSample& sample = *asset->sample;
  ASSERT_TRUE(sample.reservation.has_value() && sample.source->reservation.has_value());
  // The single reservation is split: the PCM record keeps its part and the prepared sample the
  // part for the levels, so each is released with its own owner.
  EXPECT_EQ(sample.source->reservation->size(), plan->pcm);
  EXPECT_EQ(sample.reservation->size(), plan->levels.size);
  EXPECT_TRUE(sample.reservation->same_budget(*sample.source->reservation));
  // What the reservation pays for is exactly what was allocated.
  StorageSize held{sample.levels.capacity() * sizeof(SampleLevel), 1};
  // Capacity is counted and not size, because spare capacity would be memory that no reservation
  // covers.
  for (const SampleLevel& level : sample.levels) {
    held.bytes += (level.left.capacity() + level.right.capacity()) * sizeof(float);
    held.allocations += 2;
  }
  EXPECT_EQ(held, plan->levels.size);
  EXPECT_EQ(sample.source->left.capacity() + sample.source->right.capacity(), 2 * plan->frames);
  // Plus the two shared records themselves: PCM and prepared sample.
  EXPECT_EQ(allocations, plan->size.allocations + 2);

  std::vector<float> left(300);
  for (std::size_t i = 0; i < 300; ++i) left[i] = spec.pcm[2 * i];
  EXPECT_EQ(sample.source->left, left);

  std::shared_ptr<const StereoSamplePcm> source = sample.source;
  // Overwriting asset destroys the prepared sample, its levels and their reservation. source still
  // holds the PCM, 2400 bytes in 2 allocations for 300 frames, until it is reset too.
  asset = tl::unexpected(SamplePreparationError{std::string("dropped")});
  EXPECT_EQ(retained(), plan->pcm);  // the PCM still has a holder
  source.reset();
  EXPECT_EQ(retained(), (StorageSize{0, 0}));
}

TEST_F(SampleAssetReserved, OneFrameSampleHasNoLevelsAndAnEmptyLevelPart) {
  const SampleSpec spec = mono_spec(1, {0.5f});
  const auto plan = plan_sample_storage(spec);
  ASSERT_TRUE(plan.has_value());
  // Mono is stored on both sides: two buffers of one 4-byte float. The level part is empty.
  EXPECT_EQ(plan->size, (StorageSize{8, 2}));
  auto asset = prepare_sample_in_reservation(*plan, reserve(plan->size));
  ASSERT_TRUE(asset.has_value()) << error_text(asset.error());
  EXPECT_TRUE(asset->sample->levels.empty());
  EXPECT_EQ(asset->sample->source->right, (std::vector<float>{0.5f}));
  asset = tl::unexpected(SamplePreparationError{std::string("dropped")});
  EXPECT_EQ(retained(), (StorageSize{0, 0}));
}

TEST_F(SampleAssetReserved, MismatchedReservationsAreRefusedAndReleased) {
  std::vector<float> nan_at_5 = ramp(2 * 20);
  nan_at_5[5] = kNaN;
  const SampleSpec good = stereo_spec(2, ramp(2 * 20));
  // bad has the same shape as good, so its plan succeeds and the exact reservation fits; the NaN
  // is found only when the sample is prepared.
  const SampleSpec bad = stereo_spec(2, nan_at_5);
  const SampleSpec other = stereo_spec(2, ramp(2 * 21));
  const StorageSize exact = plan_sample_storage(good)->size;
  struct Case {
    const char* name;
    const SampleSpec* spec;   // the asset the plan is made from
    const SampleSpec* asset;  // the asset the plan points at when preparing
    StorageSize held;
    const char* error;
  };
  // The reservation must match exactly; one byte too many is refused as well, or the budget would
  // count memory that was never allocated. In the last case the held size matches the plan, but
  // the plan was made for 20 frames and the asset has 21.
  const Case cases[] = {
      {"one byte more",
       &good,
       &good,
       {exact.bytes + 1, exact.allocations},
       "synthesis storage does not match a valid construction shape"},
      {"one byte less",
       &good,
       &good,
       {exact.bytes - 1, exact.allocations},
       "synthesis storage does not match a valid construction shape"},
      {"one item fewer",
       &good,
       &good,
       {exact.bytes, exact.allocations - 1},
       "synthesis storage does not match a valid construction shape"},
      {"invalid asset", &bad, &bad, exact, "invalid sample 2 PCM value 5; expected finite +/-4"},
      {"plan of another asset", &good, &other, exact,
       "synthesis storage does not match a valid construction shape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_sample_storage(*c.spec);
    ASSERT_TRUE(plan.has_value());
    plan->spec = c.asset;
    // The reservation is moved in, so a refusal must release it; the last check would otherwise
    // see it still retained.
    const auto result = prepare_sample_in_reservation(*plan, reserve(c.held));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error_text(result.error()), c.error);
    EXPECT_EQ(retained(), (StorageSize{0, 0}));
  }
}

TEST_F(SampleAssetReserved, ReservedPcmNeedsExactlyItsShape) {
  struct Case {
    const char* name;
    std::size_t left, right;
    std::uint32_t rate;
    StorageSize held;
  };
  // Four frames need 4 * 4 * 2 = 32 bytes in 2 allocations. The rate case holds exactly that, so
  // only the zero rate can be the cause.
  const Case cases[] = {
      {"no frames", 0, 0, 48000, {0, 2}}, {"lengths differ", 4, 3, 48000, {32, 2}},
      {"zero rate", 4, 4, 0, {32, 2}},    {"bytes", 4, 4, 48000, {33, 2}},
      {"items", 4, 4, 48000, {32, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pcm = build_reserved_stereo_sample_pcm(
        std::vector<float>(c.left), std::vector<float>(c.right), c.rate, reserve(c.held));
    EXPECT_EQ(pcm, tl::unexpected(StorageLayoutError::InvalidShape));
    EXPECT_EQ(retained(), (StorageSize{0, 0}));
  }
  // Values are kept as given: the caller has checked them.
  const auto pcm = build_reserved_stereo_sample_pcm({kNaN, 1}, {2, 3}, 8000, reserve({16, 2}));
  ASSERT_TRUE(pcm.has_value());
  // Unlike build_stereo_sample_pcm, this builder does not turn NaN into 0.
  EXPECT_TRUE(std::isnan((*pcm)->left[0]));
  EXPECT_EQ((*pcm)->reservation->size(), (StorageSize{16, 2}));
}

TEST_F(SampleAssetReserved, LevelsMustShareThePcmBudget) {
  const auto plan = plan_sample_levels(10);
  ASSERT_TRUE(plan.has_value());
  auto make_pcm = [&](storage::SynthesisReservation reservation) {
    return *build_reserved_stereo_sample_pcm(ramp(10), ramp(10), 48000, std::move(reservation));
  };
  auto elsewhere = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  std::shared_ptr<const StereoSamplePcm> unreserved =
      *build_stereo_sample_pcm(ramp(10), ramp(10), 48000);
  std::shared_ptr<const StereoSamplePcm> foreign =
      make_pcm(*storage::try_reserve_synthesis_resources(elsewhere, {80, 2}));
  std::shared_ptr<const StereoSamplePcm> wrong_length =
      *build_reserved_stereo_sample_pcm(ramp(11), ramp(11), 48000, reserve({88, 2}));
  SampleLevelPlan forged = *plan;
  // The first count goes from 5 to 6 while the total size stays the same, so the reservation still
  // matches. Only a check of the counts themselves can tell the difference.
  forged.frame_counts[0] += 1;
  struct Case {
    const char* name;
    std::shared_ptr<const StereoSamplePcm> pcm;
    SampleLevelPlan plan;
    StorageSize held;
  };
  const Case cases[] = {
      {"PCM without a reservation", unreserved, *plan, plan->size},
      {"PCM of another budget", foreign, *plan, plan->size},
      {"PCM of another length", wrong_length, *plan, plan->size},
      {"plan not of its frame count", make_pcm(reserve({80, 2})), forged, plan->size},
      {"one byte more",
       make_pcm(reserve({80, 2})),
       *plan,
       {plan->size.bytes + 1, plan->size.allocations}},
  };
  // This is not zero: the PCM in the cases keeps its reservations through the loop, 88 + 80 + 80
  // bytes in 6 allocations. The PCM reserved from elsewhere counts against its own budget.
  const StorageSize before = retained();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = prepare_sample_levels_in_reservation(
        c.plan, c.pcm, SampleEdge::Clamp, SampleReduction::OrderedF64, reserve(c.held));
    EXPECT_EQ(result, tl::unexpected(StorageLayoutError::InvalidShape));
    EXPECT_EQ(retained(), before);
  }
}

TEST(SampleAssetErrorText, ShowsTextsAndStorageErrors) {
  // The error holds either a ready text or a storage error code; error_text must return the first
  // as it is and translate the second.
  EXPECT_EQ(error_text(SamplePreparationError{std::string("at most 16 sample banks")}),
            "at most 16 sample banks");
  EXPECT_EQ(error_text(SamplePreparationError{StorageLayoutError::InvalidShape}),
            "synthesis storage does not match a valid construction shape");
  EXPECT_EQ(error_text(SamplePreparationError{StorageLayoutError::CapacityOverflow}),
            "synthesis storage exceeds an addressable allocation layout");
}

}  // namespace
}  // namespace veltrane::synth
