// Output engine builds: the order in which a whole output configuration is
// checked (the first failure's text is the one reported), the admission of
// a track's prepared assets to the budget's pool, and the builds.
#include "core/synth/engine/output/output_builds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/sources/sample_asset.hpp"
#include "tests/support/engine/fake_instrument_source.hpp"

namespace veltrane::synth {
namespace {

// Checks that an output configuration is refused with the text of its earliest failing rule, that
// a track's program or samples must be held on the budget the engine is checked against, and that
// a failed check stops a build. The table cases each edit a default configuration and a one-track
// spec, then compare the message from check_output_configuration in full. The pool tests prepare
// like assets on two budgets and put them to output_build_check_message against the first. The
// last test goes through the build calls themselves.
constexpr const char* kSourceLimits = "invalid source-program callback limits";
constexpr const char* kNeedsReplacement = "source programs require track replacements";
constexpr const char* kObservation =
    "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds";
constexpr const char* kRenderAhead =
    "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks";
constexpr const char* kWorkers = "offline worker count must be 0 (automatic) or 1..=16";
constexpr const char* kSnapshot = "replacement snapshot capacity or byte budget is exhausted";
constexpr const char* kStructural =
    "structural recording requires command recording and track replacements";
constexpr const char* kRecorderCapacity = "recording capacity exceeds16384 commands";
constexpr const char* kClockBounds = "frame clock bounds must be positive and at most 60 seconds";
constexpr const char* kTempo = "invalid musical time: tempo must be finite and in (0, 1000000] BPM";

// Makes a new spec on each call, so a case can edit its copy without affecting another case.
EngineSpec one_track_spec() {
  EngineSpec spec;
  TrackSpec track;
  track.instrument.instrument = veltrane::test::make_fake_source().source;
  spec.tracks.push_back(std::move(track));
  return spec;
}

using Edit = std::function<void(OutputConfiguration&, EngineSpec&)>;

// One row of the table: edit changes a configuration and spec that pass as they are, and text is
// the exact error expected. The name becomes part of the gtest name, so it must be unique and hold
// only letters, digits and underscores.
struct CheckCase {
  const char* name;
  Edit edit;
  // Empty: the configuration passes.
  std::string text;
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The third value is at its upper bound: 1024 passes here, while third_source_limit_1025 goes one
// above and is refused.
const OutputConfiguration::SourceProgramLimits kLimits{256, 1048576, 1024};
// The second and third values are at their upper bounds; byte_budget_over and stream_capacity_over
// each go one above them.
const OutputConfiguration::ReplacementRecording kRecording{1000000, 268435456, 16384};
const ReplacementSetup kReplacement{1, 0.0f};

// Sets the first bound and holds the second at one second, so a refusal over the clock bounds
// comes from the first. 60 s and 0 ns passes; 60 s and 1 ns does not.
audio_device::FrameClockPolicy clock_policy(std::uint64_t seconds, std::uint32_t nanos) {
  return {{seconds, nanos}, {1, 0}};
}

class OutputCheckOrder : public testing::TestWithParam<CheckCase> {};

// Runs the check alone, without building an engine. Since the whole text is compared, a row that
// breaks two rules also proves which of them is tested first.
TEST_P(OutputCheckOrder, ReportsTheFirstFailure) {
  OutputConfiguration configuration;
  EngineSpec spec = one_track_spec();
  GetParam().edit(configuration, spec);
  const auto checked = check_output_configuration(configuration, spec);
  if (GetParam().text.empty()) {
    // The streamed part is evaluated only on failure, so error() is not read while the result
    // holds a value.
    EXPECT_TRUE(checked.has_value()) << checked.error();
  } else {
    // Has to be an ASSERT: error() may not be read from a result that holds a value, and this
    // leaves the test before that happens.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), GetParam().text);
  }
}

// Rows with two faults pin the order: source limits, missing replacement, observation,
// render-ahead sizes, worker count, recording sizes; and further on recorder capacity, frame
// clock, then the engine spec. When adding a rule, add a row that also breaks its neighbour, or
// its place in the order is not tested.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCheckOrder,
    testing::Values(
        CheckCase{"plain", [](auto&, auto&) {}, ""},
        CheckCase{"everything_at_its_limits",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // Required by both source_program and replacement_recording below, and the
                    // latter needs command_recording too. Dropping either makes this row fail for
                    // a missing requirement rather than a limit.
                    c.replacement = kReplacement;
                    c.source_program = kLimits;
                    c.command_recording = 16384;
                    c.replacement_recording = kRecording;
                    c.observation = {{64, 1000000}};
                    c.render_ahead = {{4096, 16, 16}};
                    c.frame_clock = clock_policy(60, 0);
                  },
                  ""},
        CheckCase{"source_limits_before_missing_replacement",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // Two faults: a limit of zero and no replacement. The limits must be the one
                    // reported.
                    c.source_program = {{0, 1, 1}};
                  },
                  kSourceLimits},
        CheckCase{"third_source_limit_1025",
                  [](OutputConfiguration& c, EngineSpec&) {
                    c.replacement = kReplacement;
                    c.source_program = {{1, 1, 1025}};
                  },
                  kSourceLimits},
        CheckCase{"valid_source_limits_need_replacement",
                  [](OutputConfiguration& c, EngineSpec&) {
                    c.source_program = kLimits;
                    // Zero packets breaks the observation rule as well, but the missing
                    // replacement is found first.
                    c.observation = {{0, 1}};
                  },
                  kNeedsReplacement},
        CheckCase{"observation_before_render_ahead",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // One microsecond over the longest interval. The zero block frames on the next
                    // line is the second fault, which must stay unreported.
                    c.observation = {{1, 1000001}};
                    c.render_ahead = {{0, 2, {}}};
                  },
                  kObservation},
        CheckCase{"one_ahead_block",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // 256 block frames is in range, so the single ahead block, below the minimum
                    // of 2, is the sole cause.
                    c.render_ahead = {{256, 1, {}}};
                  },
                  kRenderAhead},
        CheckCase{"block_of_4097",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // 17 workers is out of range too, which shows that the block size is judged
                    // before the worker count.
                    c.render_ahead = {{4097, 2, 17}};
                  },
                  kRenderAhead},
        CheckCase{"seventeen_workers_before_recording",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // 4096 and 16 are the largest sizes allowed, so the check gets as far as the
                    // 17 workers. It stops there, before the zero snapshot capacity below.
                    c.render_ahead = {{4096, 16, 17}};
                    c.replacement_recording = {{0, 1, 1}};
                  },
                  kWorkers},
        CheckCase{"snapshot_capacity_0",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // No replacement is set either, so this also shows that recording sizes are
                    // checked before the structural requirements.
                    c.replacement_recording = {{0, 1, 0}};
                  },
                  kSnapshot},
        CheckCase{"byte_budget_over",
                  [](OutputConfiguration& c, EngineSpec&) {
                    c.replacement_recording = {{1, 268435457, 0}};
                  },
                  kSnapshot},
        CheckCase{"stream_capacity_over",
                  [](OutputConfiguration& c, EngineSpec&) {
                    c.replacement_recording = {{1, 1, 16385}};
                  },
                  kSnapshot},
        CheckCase{"recording_without_command_recording",
                  [](OutputConfiguration& c, EngineSpec&) {
                    c.replacement = kReplacement;
                    c.replacement_recording = kRecording;
                    // Cleared explicitly so the row does not depend on the default. The sizes are
                    // valid and a replacement is set, which leaves command recording as the one
                    // thing missing.
                    c.command_recording = std::nullopt;
                  },
                  kStructural},
        CheckCase{"recorder_capacity_before_frame_clock",
                  [](OutputConfiguration& c, EngineSpec&) {
                    // One command over the 16384 that passes in everything_at_its_limits; the zero
                    // clock bound is the later fault.
                    c.command_recording = 16385;
                    c.frame_clock = clock_policy(0, 0);
                  },
                  kRecorderCapacity},
        CheckCase{"frame_clock_of_zero",
                  [](OutputConfiguration& c, EngineSpec&) { c.frame_clock = clock_policy(0, 0); },
                  kClockBounds},
        CheckCase{"frame_clock_just_over_60_s",
                  [](OutputConfiguration& c, EngineSpec&) { c.frame_clock = clock_policy(60, 1); },
                  kClockBounds},
        CheckCase{"frame_clock_before_the_engine",
                  [](OutputConfiguration& c, EngineSpec& spec) {
                    // One second over the bound, paired with a tempo of zero that would be refused
                    // if the engine spec were checked first.
                    c.frame_clock = clock_policy(61, 0);
                    spec.musical_time = MusicalTimeSpec{std::nullopt, 0.0};
                  },
                  kClockBounds},
        CheckCase{"tempo_of_zero",
                  [](OutputConfiguration&, EngineSpec& spec) {
                    // The tempo range excludes 0. The output configuration stays at its defaults,
                    // so the refusal must come from the engine spec.
                    spec.musical_time = MusicalTimeSpec{std::nullopt, 0.0};
                  },
                  kTempo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputBuildCheck, ModularTrackNeedsItsAssetsFromTheBudgetsPool) {
  const Patch patch = build_preset_modular_warm_poly();
  // Both budgets have the same limits, 512 MiB each, so the two programs differ in which pool
  // holds them and not in the room available.
  auto budget = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  auto other = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  auto admitted = compile_patch(patch, nullptr, budget);
  auto foreign = compile_patch(patch, nullptr, other);
  ASSERT_TRUE(admitted.has_value() && foreign.has_value());

  // Checks against budget whichever pool the program was compiled on; that mismatch is what the
  // second call tests.
  const auto check = [&](SharedProgram program) {
    EngineSpec spec;
    TrackSpec track;
    track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(program)}, 4};
    spec.tracks.push_back(std::move(track));
    return output_build_check_message(OutputConfiguration{}, spec, *budget);
  };
  EXPECT_TRUE(check(admitted->clone()).has_value());
  const auto refused = check(foreign->clone());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "compiled patch and document have not been admitted to this resource pool");
}

TEST(OutputBuildCheck, SamplerTrackNeedsItsSampleFromTheBudgetsPool) {
  auto budget = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  auto other = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  const auto reserved_on = [](const std::shared_ptr<storage::SynthesisBudget>& pool) {
    // 8 bytes a frame is one 4-byte float for each of two channels, so 64 frames reserve 512
    // bytes, the size of the two vectors below.
    auto reservation = storage::try_reserve_synthesis_resources(pool, {8 * 64, 2});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return a sample.
    EXPECT_TRUE(reservation.has_value());
    // The reservation moves into the builder along with the audio, which is what ties the sample
    // to the given pool.
    auto sample = build_reserved_stereo_sample_pcm(
        std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f), 48000, std::move(*reservation));
    EXPECT_TRUE(sample.has_value());
    return *sample;
  };
  const auto check = [&](std::shared_ptr<const StereoSamplePcm> sample) {
    EngineSpec spec;
    TrackSpec track;
    track.instrument.instrument =
        InstrumentSpec{SamplerInstrumentSpec{SamplerConfig{}, std::move(sample)}, 4};
    spec.tracks.push_back(std::move(track));
    return output_build_check_message(OutputConfiguration{}, spec, *budget);
  };
  EXPECT_TRUE(check(reserved_on(budget)).has_value());
  const auto unbudgeted =
      build_stereo_sample_pcm(std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f), 48000);
  ASSERT_TRUE(unbudgeted.has_value());
  // Three ways to be outside the pool: reserved on another budget, never reserved, and no sample
  // at all. A null sample gets the same refusal as the others.
  for (auto sample : {reserved_on(other), *unbudgeted, std::shared_ptr<const StereoSamplePcm>{}}) {
    const auto refused = check(sample);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "prepared source payloads have not been admitted to this resource pool");
  }
}

// A sampled piano's layers are admitted like the sampler's sample: each one
// held on the budget the engine is checked against (a modal piano holds none).
TEST(OutputBuildCheck, PianoTrackNeedsEveryLayerSampleFromTheBudgetsPool) {
  auto budget = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  auto other = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  const auto reserved_on = [](const std::shared_ptr<storage::SynthesisBudget>& pool) {
    auto reservation = storage::try_reserve_synthesis_resources(pool, {8 * 64, 2});
    EXPECT_TRUE(reservation.has_value());
    auto sample = build_reserved_stereo_sample_pcm(
        std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f), 48000, std::move(*reservation));
    EXPECT_TRUE(sample.has_value());
    return *sample;
  };
  // Without a second sample the piano keeps its default bank, the modal case. With one, it gets a
  // two-layer bank split by key.
  const auto check = [&](std::optional<std::shared_ptr<const StereoSamplePcm>> second) {
    PianoInstrumentSpec piano;
    if (second) {
      PianoLayer low;
      // This layer is held on the checked budget in each call, so a check that looked at the first
      // layer alone would accept a foreign second one and fail the test.
      low.sample = reserved_on(budget);
      low.key_high = 59;
      PianoLayer high;
      high.sample = *second;
      // Starts one key above the low layer's top key of 59, so the ranges meet without a gap or an
      // overlap.
      high.key_low = 60;
      auto bank = build_piano_sample_bank({low, high});
      EXPECT_TRUE(bank.has_value());
      piano.bank = std::move(*bank);
    }
    EngineSpec spec;
    TrackSpec track;
    track.instrument.instrument = InstrumentSpec{std::move(piano), 4};
    spec.tracks.push_back(std::move(track));
    return output_build_check_message(OutputConfiguration{}, spec, *budget);
  };
  EXPECT_TRUE(check(std::nullopt).has_value()) << "modal";
  EXPECT_TRUE(check(reserved_on(budget)).has_value());
  const auto unbudgeted =
      build_stereo_sample_pcm(std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f), 48000);
  ASSERT_TRUE(unbudgeted.has_value());
  for (auto sample : {reserved_on(other), *unbudgeted}) {
    const auto refused = check(sample);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "prepared source payloads have not been admitted to this resource pool");
  }
}

TEST(OutputBuild, BuildsOnlyWhatPassedTheChecks) {
  auto budget = storage::new_synthesis_budget(storage::ResourceLimits{512ull << 20, 1000000});
  OutputConfiguration bad;
  // One ahead block is below the minimum of 2, the same fault as the one_ahead_block row, now met
  // through the build call.
  bad.render_ahead = {{4096, 1, {}}};
  const auto refused = build_output_engine_with_budget(bad, 48000.0f, EngineSpec{}, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kRenderAhead);
  // A refused build must leave nothing held on the caller's budget.
  EXPECT_EQ(budget->retained().bytes, 0u);

  OutputConfiguration good;
  good.replacement = kReplacement;
  // This entry point takes no budget from the caller.
  auto built = build_output_engine(good, 48000.0f, one_track_spec());
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->tracks.size(), 1u);
  // Present because the configuration asked for a replacement setup.
  EXPECT_NE(built->replacement, nullptr);
}

}  // namespace
}  // namespace veltrane::synth
