/*
 * Builds engines from small specs of fake sources and checks either the resulting state or the
 * exact refusal. The cases cover normalised settings, transport and musical-time starts, the order
 * in which problems are reported, storage budgets and latency alignment. Specs come from a shared
 * helper that makes one track per source configuration, so a test picks track properties by
 * position. Refusals run as a parameterised suite in which each row alters the same three-track
 * spec before the build. Most checks read the engine straight after the build, without rendering a
 * block.
 */
#include "core/synth/engine/engine/build/build_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::uniform_work;

// Supplies what a default fake configuration lacks: a work model, independent notes and global
// expression. Tests put a modelled track beside a default one to show which track a check picks
// out.
veltrane::test::FakeSourceConfig modelled(float latency = 0.0f) {
  veltrane::test::FakeSourceConfig config;
  config.work_model = uniform_work(1);
  config.latency = latency;
  config.independent_notes = true;
  config.global_expression = true;
  return config;
}

// Track order follows the order of the configurations, so track numbers in expected messages are
// indices into this list. An empty list gives a spec with no tracks, which still builds.
EngineSpec spec_of(const std::vector<veltrane::test::FakeSourceConfig>& configs) {
  EngineSpec spec;
  for (const auto& config : configs) {
    TrackSpec track;
    track.instrument.instrument = veltrane::test::make_fake_source(config).source;
    spec.tracks.push_back(std::move(track));
  }
  return spec;
}

TEST(BuildEngine, NormalisesRateCapAndGains) {
  struct RateCase {
    float rate;
    float built;
  };
  // NaN falls back to 48000, rates outside 8000..384000 are clamped to the nearer end, and a
  // fractional rate becomes a whole one: 44100.4 is built as 44100.
  for (const RateCase c : {RateCase{NAN, 48000.0f}, RateCase{7000.0f, 8000.0f},
                           RateCase{500000.0f, 384000.0f}, RateCase{44100.4f, 44100.0f}}) {
    auto engine = build_engine(spec_of({}), {}, c.rate);
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(engine->sample_rate, c.built) << c.rate;
    // The clock must use the normalised rate, not the requested one, or musical time would drift
    // against the rendered frames.
    EXPECT_EQ(engine->musical_clock.sample_rate, static_cast<double>(c.built));
  }
  // Zero selects the default of 128 instead of being clamped like other small values: 3 is raised
  // to 8, while 5000 is lowered to 1024 and 64 passes unchanged.
  const std::pair<std::uint64_t, std::uint64_t> caps[] = {{0, 128}, {3, 8}, {5000, 1024}, {64, 64}};
  for (auto [cap, built] : caps) {
    EngineSpec spec = spec_of({});
    spec.voice_cap = cap;
    EXPECT_EQ(build_engine(std::move(spec), {}, 48000.0f)->voice_cap, built) << cap;
  }
  // NaN becomes unity gain, and other values are clamped to 0..4, so 9 becomes 4 and -1 becomes 0.
  // Master and track gains follow the same rule.
  const std::pair<float, float> gains[] = {{NAN, 1.0f}, {9.0f, 4.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}};
  for (auto [gain, built] : gains) {
    EngineSpec spec = spec_of({{}});
    spec.master_gain = gain;
    spec.tracks[0].gain = gain;
    auto engine = build_engine(std::move(spec), {}, 48000.0f);
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(engine->master_target, built) << gain;
    // The current master gain already equals its target, so a new engine does not begin with a
    // fade towards the requested level.
    EXPECT_EQ(engine->master_gain.current, static_cast<double>(built));
    EXPECT_EQ(engine->tracks[0].gain.target, static_cast<double>(built));
  }
}

TEST(BuildEngine, TransportStarts) {
  struct Case {
    TransportStart start;
    Transport expected;
  };
  // A loop is armed only when its flag is set and its end lies after its start. The region 20..20
  // and the disabled 10..20 both leave the bounds at zero, so a rejected region is not kept.
  // Arming a loop does not start the transport.
  const Case cases[] = {
      {{TransportStart::Play{}}, {true, 0, false, 0, 0}},
      {{TransportStart::Stop{}}, {false, 0, false, 0, 0}},
      {{TransportStart::StoppedAt{77}}, {false, 77, false, 0, 0}},
      {{TransportStart::Loop{true, 10, 20}}, {false, 0, true, 10, 20}},
      {{TransportStart::Loop{true, 20, 20}}, {false, 0, false, 0, 0}},
      {{TransportStart::Loop{false, 10, 20}}, {false, 0, false, 0, 0}},
  };
  for (const Case& c : cases) {
    EngineSpec spec = spec_of({});
    spec.transport = c.start;
    const Transport t = build_engine(std::move(spec), {}, 48000.0f)->transport;
    EXPECT_EQ(t.running, c.expected.running);
    EXPECT_EQ(t.position, c.expected.position);
    EXPECT_EQ(t.loop_armed, c.expected.loop_armed);
    EXPECT_EQ(t.loop_start, c.expected.loop_start);
    EXPECT_EQ(t.loop_end, c.expected.loop_end);
  }
}

// One row of the refusal suite. An empty message marks a build that must succeed, in which case
// kind is not examined.
struct RefusalCase {
  const char* name;
  std::function<void(EngineSpec&, EngineBuildConfig&)> setup;
  EngineBuildError::Kind kind;
  std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct, so it must stay in the same namespace as RefusalCase.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class BuildEngineRefusal : public testing::TestWithParam<RefusalCase> {};

// The base spec has modelled tracks 0 and 2 around a default track 1, and track 2 reports a
// latency of 24.5. The rows rely on these positions, so changing this spec changes which problem
// each row provokes.
TEST_P(BuildEngineRefusal, NamesTheFirstProblem) {
  const RefusalCase& c = GetParam();
  EngineSpec spec = spec_of({modelled(), {}, modelled(24.5f)});
  EngineBuildConfig config;
  c.setup(spec, config);
  auto engine = build_engine(std::move(spec), config, 48000.0f);
  if (c.message.empty()) {
    // The streamed error is evaluated only when the expectation fails, so a successful build never
    // has its error read.
    EXPECT_TRUE(engine.has_value()) << engine.error().message;
    return;
  }
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind, c.kind);
  EXPECT_EQ(engine.error().message, c.message);
}

using Kind = EngineBuildError::Kind;
// Messages are compared in full, so any change to the builder's wording or number formatting must
// be repeated here.
constexpr const char* kTempo = "invalid musical time: tempo must be finite and in (0, 1000000] BPM";
constexpr const char* kPosition =
    "invalid musical time: quarter-note position outside the supported finite range";
constexpr const char* kReplacement = "invalid replacement latency reservation or tail capacity";

void tempo(EngineSpec& spec, double bpm) { spec.musical_time = MusicalTimeSpec{std::nullopt, bpm}; }
// The limit applies to the magnitude, so a negative position can be refused too. Doubles of this
// size are two apart, which makes 9007199254740994 the first one beyond 2^53.
void position(EngineSpec& spec, double qn) {
  spec.musical_time = MusicalTimeSpec{qn, std::nullopt};
}
void mpe(EngineBuildConfig& config, std::vector<MpeInputConfig> inputs) {
  config.mpe_inputs = std::move(inputs);
}
// The tail count and the ceiling share one message when either is out of range, as with 0 or 65
// tails or a NaN ceiling. A ceiling that is valid in itself is then compared with the instrument
// latencies: 24 is too low for the 24.5 of track 2, which has its own message.
void replacement(EngineBuildConfig& config, std::uint64_t tails, float ceiling) {
  config.replacement = ReplacementSetup{tails, ceiling};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildEngineRefusal,
    testing::Values(
        RefusalCase{"tempo_max", [](auto& s, auto&) { tempo(s, 1000000.0); },
                    Kind::InvalidMusicalTime, ""},
        RefusalCase{"tempo_zero", [](auto& s, auto&) { tempo(s, 0.0); }, Kind::InvalidMusicalTime,
                    kTempo},
        RefusalCase{"tempo_negative", [](auto& s, auto&) { tempo(s, -5.0); },
                    Kind::InvalidMusicalTime, kTempo},
        RefusalCase{"tempo_inf", [](auto& s, auto&) { tempo(s, INFINITY); },
                    Kind::InvalidMusicalTime, kTempo},
        RefusalCase{"tempo_nan", [](auto& s, auto&) { tempo(s, NAN); }, Kind::InvalidMusicalTime,
                    kTempo},
        RefusalCase{"position_2_53", [](auto& s, auto&) { position(s, 9007199254740992.0); },
                    Kind::InvalidMusicalTime, ""},
        RefusalCase{"position_above", [](auto& s, auto&) { position(s, -9007199254740994.0); },
                    Kind::InvalidMusicalTime, kPosition},
        RefusalCase{"work_unmodelled", [](auto&, auto& c) { c.work_limits = GraphWorkLimits{}; },
                    Kind::Work, "track 1 has no immutable graph work model"},
        RefusalCase{"mpe_outside",
                    [](auto&, auto& c) {
                      // The third value is the input number and the last two are track indices.
                      // Input 16 is refused, so the upper bound in the message is exclusive.
                      mpe(c, {{1, 1, 16, 0, 2}});
                    },
                    Kind::MpeInput, "MPE input 16 is outside 0..16"},
        RefusalCase{"mpe_twice",
                    [](auto&, auto& c) {
                      // Two problems are present: the first entry uses track 0 twice, and the
                      // second entry repeats input 3. The track clash is reported because it
                      // already arises within the first entry.
                      mpe(c, {{1, 1, 3, 0, 0}, {1, 1, 3, 2, 2}});
                    },
                    Kind::MpeInput, "MPE track 0 is shared by multiple zones or inputs"},
        RefusalCase{"mpe_repeated_input",
                    [](auto&, auto& c) {
                      // The second entry repeats both the input and its tracks. The repeated input
                      // is reported, so that check comes before the one for shared tracks.
                      mpe(c, {{1, 1, 3, 0, 2}, {1, 1, 3, 0, 2}});
                    },
                    Kind::MpeInput, "MPE input 3 is configured more than once"},
        RefusalCase{"mpe_unmodelled",
                    [](auto&, auto& c) {
                      // Track 2 supports what MPE needs, so the refusal falls on the second index,
                      // the default track 1.
                      mpe(c, {{1, 1, 7, 2, 1}});
                    },
                    Kind::MpeInput,
                    "MPE input 7 track 1 does not support independent notes and global expression"},
        RefusalCase{"mpe_missing_track",
                    [](auto&, auto& c) {
                      // The spec has three tracks, so index 9 does not exist. It gets the same
                      // message as a track without the needed support, not a separate one.
                      mpe(c, {{1, 1, 7, 9, 1}});
                    },
                    Kind::MpeInput,
                    "MPE input 7 track 9 does not support independent notes and global expression"},
        RefusalCase{"mpe_valid",
                    [](auto&, auto& c) {
                      // Tracks 0 and 2 are distinct and both modelled, and the input is in range
                      // and used once.
                      mpe(c, {{1, 1, 3, 0, 2}});
                    },
                    Kind::MpeInput, ""},
        RefusalCase{"replacement_tails_0", [](auto&, auto& c) { replacement(c, 0, 100.0f); },
                    Kind::TrackReplacement, kReplacement},
        RefusalCase{"replacement_tails_65", [](auto&, auto& c) { replacement(c, 65, 100.0f); },
                    Kind::TrackReplacement, kReplacement},
        RefusalCase{"replacement_ceiling_70000",
                    [](auto&, auto& c) { replacement(c, 4, 70000.0f); }, Kind::TrackReplacement,
                    kReplacement},
        RefusalCase{"replacement_ceiling_nan", [](auto&, auto& c) { replacement(c, 4, NAN); },
                    Kind::TrackReplacement, kReplacement},
        RefusalCase{"replacement_ceiling_24", [](auto&, auto& c) { replacement(c, 4, 24.0f); },
                    Kind::TrackReplacement,
                    "instrument latency 24.5 exceeds reserved native ceiling 24"},
        RefusalCase{"replacement_ceiling_24_5", [](auto&, auto& c) { replacement(c, 64, 24.5f); },
                    Kind::TrackReplacement, ""},
        RefusalCase{"effect_bus",
                    [](auto&, auto& c) {
                      // Track 7 does not exist in the three-track spec, so a well-formed
                      // passthrough document is still refused because of its bus.
                      c.effects.buses.push_back(
                          {fx::EffectBus::track_bus(7), fx::effect_document_passthrough()});
                    },
                    Kind::EffectGraph, "invalid effect graph: unknown effect track"},
        RefusalCase{"musical_time_first",
                    [](auto& s, auto& c) {
                      // Either setting alone is refused: the zero tempo, and work limits over the
                      // unmodelled track 1. Together they fix the order, with musical time checked
                      // before work.
                      tempo(s, 0.0);
                      c.work_limits = GraphWorkLimits{};
                    },
                    Kind::InvalidMusicalTime, kTempo}));

TEST(BuildEngine, WorkLimitsInstallOverModelledTracks) {
  EngineBuildConfig config;
  // Unlike the three-track refusal spec, each track here has a work model, so enabling limits is
  // accepted and the total work is known from the start.
  config.work_limits = GraphWorkLimits{};
  config.work_limits->limits[1] = 100;
  auto engine = build_engine(spec_of({modelled(), modelled()}), config, 48000.0f);
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  EXPECT_EQ(engine->work_limits, config.work_limits);
  EXPECT_TRUE(telemetry_current_work(*engine->telemetry).known);
  EXPECT_TRUE(engine->telemetry->track_work_models[0].known);
}

// A default source builds when no budget is given, as the gain test shows. A budget needs a
// storage layout from each source, which the second track cannot offer.
TEST(BuildEngine, UnderABudgetAnUnmodelledSourceIsRefused) {
  auto budget = storage::new_synthesis_budget({1 << 20, 100});
  auto engine = build_engine(spec_of({modelled(), {}}), {}, 48000.0f, budget);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind, Kind::SynthesisStorage);
  EXPECT_EQ(engine.error().message, "this instrument has no admitted synthesis storage layout");
  // The modelled first track can be admitted by itself, so a zero balance shows that a failed
  // build leaves nothing charged to the budget.
  EXPECT_EQ(budget->retained(), (storage::StorageSize{0, 0}));
}

TEST(BuildEngine, AnEffectChainBeyondTheBudgetIsAStorageRefusal) {
  using P = fx::EffectParameterId;
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back({1, fx::effect_kind(fx::EffectKindId::Gain), {{P::Level, 0.5}}, {{0, 1.0}}});
  doc.output = 1;
  EngineBuildConfig config;
  config.effects.buses.push_back({fx::EffectBus::track_bus(0), doc});
  // Preparing the chain separately gives its storage size, which is needed to work out the exact
  // limit below. The track count and sample rate match the later builds.
  auto chain = prepare_effect_chain_units(config.effects, 1, 48000.0f);
  ASSERT_TRUE(chain.has_value());
  auto roomy = storage::new_synthesis_budget({1 << 20, 100});
  auto without = build_engine(spec_of({modelled()}), {}, 48000.0f, roomy);
  ASSERT_TRUE(without.has_value());
  // The cost of the sources is measured with an effect-free build, while that engine is still
  // alive. Adding the chain size gives the amount that the full engine should retain.
  const storage::StorageSize sources = roomy->retained();
  const storage::StorageSize fits{sources.bytes + chain->size.bytes,
                                  sources.allocations + chain->size.allocations};

  // A limit equal to the need is enough, and the balance then matches it exactly, so sources and
  // chain are each counted once.
  auto exact = storage::new_synthesis_budget({fits.bytes, fits.allocations});
  auto built = build_engine(spec_of({modelled()}), config, 48000.0f, exact);
  ASSERT_TRUE(built.has_value()) << built.error().message;
  EXPECT_EQ(exact->retained(), fits);

  // One byte less, with the allocation limit unchanged, must tip the build into refusal. The error
  // is a storage one even though the effect chain is what no longer fits.
  auto short_budget = storage::new_synthesis_budget({fits.bytes - 1, fits.allocations});
  auto refused = build_engine(spec_of({modelled()}), config, 48000.0f, short_budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::SynthesisStorage);
  EXPECT_EQ(refused.error().message, "synthesis memory budget exceeded");
  EXPECT_EQ(short_budget->retained(), (storage::StorageSize{0, 0}));
}

TEST(BuildEngine, TracksAreAlignedToTheLargestLatency) {
  auto engine = build_engine(spec_of({modelled(0.0f), modelled(10.5f)}), {}, 48000.0f);
  ASSERT_TRUE(engine.has_value());
  // The largest latency is 10.5 + 32 = 42.5: track 1 gets an alignment of 32 frames on top of its
  // own 10.5. Track 0 has no latency of its own, so it needs a delay with a half-frame part, hence
  // the fractional kind.
  EXPECT_EQ(engine->telemetry->largest_track_latency, 42.5f);
  EXPECT_EQ(engine->tracks[0].alignment.kind, AlignmentKind::Fractional);
  EXPECT_EQ(engine->tracks[1].alignment.length, 32u);
  // An impossible instrument latency is raised as an internal error, not returned as a build error
  // like the refusals above.
  EXPECT_THAT([] { (void)build_engine(spec_of({modelled(70000.0f)}), {}, 48000.0f); },
              veltrane::test::ThrowsInternalError("invalid instrument latency: 70000"));
}

TEST(BuildEngine, MusicalTimeStartsTheClock) {
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "running" : "paused");
    EngineSpec spec = spec_of({});
    spec.musical_time = MusicalTimeSpec{8.0, 90.0, playing};
    auto engine = build_engine(std::move(spec), {}, 48000.0f);
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(engine->musical_clock.tempo_bpm, 90.0);
    EXPECT_EQ(engine->musical_clock.playing, playing);
    // Telemetry is filled during the build, so its readers see position 8 and tempo 90 before the
    // first block. The last check confirms that rendering has not begun.
    EXPECT_EQ(engine->telemetry->musical_position.load(), 8.0);
    EXPECT_EQ(engine->telemetry->tempo.load(), 90.0);
    EXPECT_EQ(engine->telemetry->playing.load(), playing);
    EXPECT_FALSE(engine->rendering_started);
  }
}

TEST(EngineTrackIsSounding, AsksTheTrackSource) {
  auto fake = engine_test::make_fake_engine({{}});
  fake.engine.tracks[0].source->note_on(60, 0.0f, 1.0f);
  EXPECT_TRUE(engine_track_is_sounding(fake.engine, 0, 60));
  EXPECT_FALSE(engine_track_is_sounding(fake.engine, 0, 61));
  // The fake engine has one track, so index 1 is past the end. The query answers false for it.
  EXPECT_FALSE(engine_track_is_sounding(fake.engine, 1, 60));
}

}  // namespace
}  // namespace veltrane::synth
