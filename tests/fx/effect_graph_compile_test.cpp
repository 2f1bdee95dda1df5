/*
 * Compiles small effect documents at chosen sample rates and compares the result with sizes,
 * latencies and parameter values worked out by hand. The first two tests share one chain holding
 * each effect kind, in which a node's id, its position and its kind number are the same, so
 * compiled nodes can be looked up by kind number. The next three build their own documents for the
 * frequency cap, the history limit and latency compensation. The last two skip the graph and call
 * the unit planners directly, so a wrong size can be traced to a planner or to the compile step.
 * Results are checked for success before they are read.
 */
#include "core/fx/graph/effect_graph_compile.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/fx/plans/unit_plans.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using Layout = EffectProcessorLayoutKind;

EffectNodeSpec plain_node(std::uint32_t id, EffectKind kind,
                          std::vector<EffectConnection> inputs = {}) {
  return EffectNodeSpec{id, std::move(kind), {}, std::move(inputs)};
}

// Every kind once, in a chain from the input, at the highest version.
EffectDocument every_kind() {
  EffectDocument document{18, {plain_node(0, effect_kind(EffectKindId::Input))}, 0};
  for (std::size_t i = 1; i < kEffectKindCount; ++i) {
    EffectKind kind = effect_kind(static_cast<EffectKindId>(i));
    // Echo, phaser and expander carry their own settings. They are fixed here because later checks
    // depend on them: 750 ms gives 36004 frames, 6 stages give 6 x 32 bytes, and the long
    // lookahead gives 480 x 16 bytes.
    if (kind.id() == EffectKindId::Echo) kind = EffectKind{EchoKind{750}};
    if (kind.id() == EffectKindId::Phaser) kind = EffectKind{PhaserKind{6}};
    if (kind.id() == EffectKindId::Expander)
      kind = EffectKind{ExpanderKind{ExpanderLookahead::Long}};
    const auto id = static_cast<std::uint32_t>(i);
    // One connection per node, at gain 1, from the node before. With a single path there is
    // nothing to align, so no compensation storage mixes into the totals.
    document.nodes.push_back(plain_node(id, kind, {{id - 1, 1}}));
  }
  // The output must be the last node for the reported latency to cover the whole chain.
  document.output = static_cast<std::uint32_t>(kEffectKindCount - 1);
  return document;
}

TEST(EffectGraphCompile, EveryKindAtTheRateLimits) {
  const EffectDocument document = every_kind();
  // 8000 and 384000 are the accepted ends of the range; 7999 further down is refused. The latency
  // is the same at all three rates because it is counted in frames.
  for (const float rate : {8000.0f, 44100.0f, 384000.0f}) {
    const auto compiled = compile_effect_graph(document, rate);
    ASSERT_TRUE(compiled.has_value()) << rate << ": " << fmt_effect_graph_error(compiled.error());
    ASSERT_EQ(compiled->nodes.size(), kEffectKindCount);
    EXPECT_EQ(compiled->node_count, kEffectKindCount);
    EXPECT_EQ(compiled->sample_rate, rate);
    EXPECT_FALSE(compiled->footprint_counts_runtime_records);
    // Chained: 42 + 384 + 480 + 42 frames of own latency.
    EXPECT_EQ(compiled->latency.output_latency, 948u);
    std::uint64_t histories = 0;
    for (std::size_t i = 0; i < kEffectKindCount; ++i) {
      const auto& node = compiled->nodes[i];
      EXPECT_EQ(node.parameters.size(),
                effect_kind_parameter_descriptors(document.nodes[i].kind).size());
      // The bounds come from the compiled descriptor, which the sample rate may have narrowed, and
      // not from the static table used for the count above.
      for (const auto& parameter : node.parameters) {
        EXPECT_GE(parameter.value, parameter.descriptor.minimum);
        EXPECT_LE(parameter.value, parameter.descriptor.maximum);
      }
      histories += node.processor_histories.bytes;
    }
    // Both totals equal the plain sum of the node histories only because this chain needs no
    // compensation. FootprintCountsCompensation shows where the two differ.
    EXPECT_EQ(compiled->footprint.bytes, histories);
    EXPECT_EQ(effect_document_storage_bytes(document, rate).value(), histories);
  }
  const auto refused = compile_effect_graph(document, 7999.0f);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_effect_graph_error(refused.error()),
            "effect graph sample rate must be finite8..=384kHz");
}

TEST(EffectGraphCompile, LayoutsCarryWhatTheirUnitsNeed) {
  const auto compiled = compile_effect_graph(every_kind(), 48000.0f);
  ASSERT_TRUE(compiled.has_value());
  // Indexed by kind number, so the order of the rows matters. A new kind needs its row at the
  // matching index.
  const Layout expected[kEffectKindCount] = {
      Layout::None,           Layout::None,
      Layout::None,           Layout::Equalizer,
      Layout::Echo,           Layout::Reverb,
      Layout::StereoWidth,    Layout::LinkedBusDynamics,
      Layout::Compressor,     Layout::SoftClipper,
      Layout::Chorus,         Layout::Phaser,
      Layout::StereoDelay,    Layout::Room,
      Layout::DeEsser,        Layout::TransientShaper,
      Layout::StereoMotion,   Layout::StereoMotion,
      Layout::Flanger,        Layout::Saturation,
      Layout::StereoChorus,   Layout::Limiter,
      Layout::DynamicEq,      Layout::Multiband,
      Layout::Expander,       Layout::RotarySpeaker,
      Layout::StereoPhaser,   Layout::AcousticRoom,
      Layout::PatternDelay,   Layout::HarmonicDrive,
      Layout::Resonance,      Layout::Octave,
      Layout::StereoDetune,   Layout::HarmonicTremolo,
      Layout::EnvelopeFilter,
  };
  const auto& nodes = compiled->nodes;
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    EXPECT_EQ(nodes[i].layout.kind, expected[i]) << effect_kind_name(static_cast<EffectKindId>(i));
  }
  // Kinds 16 and 17 share the StereoMotion layout, and only this flag tells them apart.
  EXPECT_FALSE(nodes[16].layout.auto_pan);
  EXPECT_TRUE(nodes[17].layout.auto_pan);
  // Echo of 750 ms: 36000 + 4 stereo frames.
  EXPECT_EQ(nodes[4].layout.history_frames, 36004u);
  // A stereo frame takes 8 bytes, two channels of 4 bytes each.
  EXPECT_EQ(nodes[4].processor_histories.bytes, 36004u * 8u);
  // Plate at 48 kHz: 28347 frames in 17 lines.
  EXPECT_EQ(nodes[5].processor_histories, (storage::StorageSize{113388, 17}));
  // Chorus: 60 ms plus 8 frames.
  EXPECT_EQ(nodes[10].layout.history_frames, 2888u);
  EXPECT_EQ(nodes[11].layout.phaser_stages, 6u);
  EXPECT_EQ(nodes[11].processor_histories.bytes, 6u * 32u);
  // Two lines of 96291 frames at 4 bytes, 385164 bytes each. The second number of a StorageSize
  // counts allocations, here one per line.
  EXPECT_EQ(nodes[12].processor_histories, (storage::StorageSize{2 * 385164, 2}));
  EXPECT_EQ(nodes[21].processor_histories.bytes, 10272u);
  EXPECT_EQ(nodes[24].layout.lookahead, ExpanderLookahead::Long);
  EXPECT_EQ(nodes[24].processor_histories.bytes, 480u * 16u);
  // Rotary: four lines of 363 frames, planned twice.
  EXPECT_EQ(nodes[25].processor_histories, (storage::StorageSize{2 * 4 * 363 * 4, 8}));
  // The resonance plan is optional, so it has to be present before the next line reads through it.
  ASSERT_TRUE(nodes[30].layout.resonance);
  EXPECT_EQ(nodes[30].layout.resonance->frame_size, 2048u);
  EXPECT_EQ(nodes[30].processor_histories.bytes, 2048u * 16u);
  // These kinds report no history bytes. Kind 26, the stereo phaser, is among them although the
  // phaser at 11 does report some.
  for (const std::size_t i : {0, 1, 2, 3, 6, 7, 8, 9, 14, 15, 16, 19, 22, 23, 26, 29, 31, 33, 34}) {
    EXPECT_EQ(nodes[i].processor_histories.bytes, 0u) << i;
  }
}

TEST(EffectGraphCompile, RateCapResolvesEqualizerFrequency) {
  EffectDocument document{1, {plain_node(0, effect_kind(EffectKindId::Input))}, 1};
  // 20000 Hz is above what this rate allows: 0.45 x 44100 = 19845. The compile succeeds and lowers
  // the value together with the descriptor's maximum, so the two still agree.
  document.nodes.push_back(
      EffectNodeSpec{1, EffectKind{EqualizerKind{}}, {{P::Frequency, 20000}}, {{0, 1}}});
  const auto compiled = compile_effect_graph(document, 44100.0f);
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(compiled->nodes[1].parameters[0].value, 19845);
  EXPECT_EQ(compiled->nodes[1].parameters[0].descriptor.maximum, 19845);
  EXPECT_EQ(compiled->nodes[1].parameters[1].value, 0);  // gain default
  EXPECT_EQ(compiled->nodes[1].parameters[2].value, 0.707);
}

TEST(EffectGraphCompile, HistoryLimitCrossesAt64MiB) {
  // Echoes of 5000 ms at 384 kHz: (1920000 + 4) x 8 bytes each; four fit.
  EffectDocument document{1, {plain_node(0, effect_kind(EffectKindId::Input))}, 0};
  // The echoes hang off the input and the output stays at node 0, so nothing reads them. They
  // count toward the limit all the same.
  for (std::uint32_t id = 1; id <= 4; ++id) {
    document.nodes.push_back(plain_node(id, EffectKind{EchoKind{5000}}, {{0, 1}}));
  }
  const auto fits = compile_effect_graph(document, 384000.0f);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->footprint.bytes, 4u * 1920004u * 8u);
  // Each echo takes 15360032 bytes. Four make 61440128, below the 67108864 of 64 MiB; a fifth
  // brings 76800160 and crosses it.
  document.nodes.push_back(plain_node(5, EffectKind{EchoKind{5000}}, {{0, 1}}));
  const auto refused = compile_effect_graph(document, 384000.0f);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_effect_graph_error(refused.error()),
            "effect graph exceeds its document/node/connection/history limit");
  EXPECT_EQ(check_effect_history_limit(document, 384000.0f, 0).error().kind(),
            EffectGraphError::Kind::TooLarge);
  // The same five echoes fit at 48 kHz, where each needs 240004 x 8 = 1920032 bytes. The limit
  // therefore depends on the rate as well as on the document.
  EXPECT_TRUE(compile_effect_graph(document, 48000.0f).has_value());
  // Compensation counts toward the same limit.
  EXPECT_EQ(check_effect_history_limit(document, 48000.0f, kMaxEffectHistoryBytes).error().kind(),
            EffectGraphError::Kind::TooLarge);
}

TEST(EffectGraphCompile, FootprintCountsCompensation) {
  // input -> limiter -> mixer and input -> mixer.
  const EffectDocument document{
      5,
      {plain_node(0, effect_kind(EffectKindId::Input)),
       plain_node(1, effect_kind(EffectKindId::TruePeakLimiter), {{0, 1}}),
       plain_node(2, effect_kind(EffectKindId::Mixer), {{1, 1}, {0, 1}})},
      2};
  const auto compiled = compile_effect_graph(document, 48000.0f);
  ASSERT_TRUE(compiled.has_value());
  // The direct path must wait for the limiter's 384 frames: 384 x 8 = 3072 bytes in two
  // allocations, plus one record for each. The limiter's own history is the third allocation in
  // the footprint.
  const storage::StorageSize rings{3072 + 2 * kCompensationLineRecordBytes, 2};
  EXPECT_EQ(compiled->nodes[2].compensation_rings, rings);
  EXPECT_EQ(compiled->footprint, (storage::StorageSize{rings.bytes + 10272, 3}));
  EXPECT_EQ(effect_document_output_latency(document).value(), 384u);
  // This total leaves out the line records that the compiled footprint includes, so it is smaller
  // by 2 x kCompensationLineRecordBytes.
  EXPECT_EQ(effect_document_storage_bytes(document, 48000.0f).value(), 3072u + 10272u);
}

TEST(EffectUnitPlans, DelayLines) {
  EXPECT_EQ(stereo_delay_layout(48000)->lines[0], (DelayLine{96291, 385164}));
  EXPECT_EQ(rotary_speaker_layout(48000)->lines[3].frames, 363u);
  EXPECT_EQ(flanger_layout(48000)->lines[0].frames, 963u);
  EXPECT_EQ(pattern_delay_layout(44100)->lines[1].frames, 264603u);
  // The stereo chorus plans at a clamped rate.
  EXPECT_EQ(stereo_chorus_layout(1000)->lines[0].frames, 627u);
  EXPECT_EQ(stereo_chorus_layout(NAN)->lines[0].frames, 3747u);
  const auto room = room_reverb_layout(48000);
  ASSERT_TRUE(room.has_value());
  ASSERT_EQ(room->lines.size(), 18u);
  EXPECT_EQ(room->allocations, 18u);
  EXPECT_EQ(room->lines[0].frames, 12003u);
  // Lengths round up before 3 frames are added: 2620.8 becomes 2621, then 2624. Likewise 2158.08
  // becomes 2159, then 2162.
  EXPECT_EQ(room->lines[2].frames, 2624u);   // 54.6 ms: 2620.8
  EXPECT_EQ(room->lines[10].frames, 2162u);  // tank 21.48: 44.96 ms, 2158.08
  const double negative[] = {-5, NAN};
  // Negative and NaN times count as zero, which leaves the 3 extra frames: 2 lines x 3 frames x 4
  // bytes = 24.
  EXPECT_EQ(delay_layout_from_times(48000, negative)->total_bytes, 24u);
  const double huge[] = {1e300};
  EXPECT_EQ(delay_layout_from_times(48000, huge).error(),
            storage::StorageLayoutError::CapacityOverflow);
}

TEST(EffectUnitPlans, PlateAndAnalysis) {
  const auto plate = plate_reverb_layout(48000);
  ASSERT_TRUE(plate.has_value());
  EXPECT_EQ(plate->predelay, 12672u);
  EXPECT_EQ(plate->modulated, (std::array<std::uint64_t, 4>{147, 112, 384, 282}));
  EXPECT_EQ(plate->tank, (std::array<std::uint64_t, 4>{672, 4453, 1800, 3720}));
  // 12672 predelay + 925 input + 925 modulated + 10645 tank + 2 x 1590 output = 28347 frames, and
  // 4 bytes each make 113388.
  EXPECT_EQ(plate->storage, (storage::StorageSize{113388, 17}));
  // At 96 kHz: predelay 6144 + 19200; input 294, 224, 768, 564; modulated
  // taps 284, 214, 758, 554 plus an excursion of 8 and 1; tank and output
  // lines doubled.
  EXPECT_EQ(plate_reverb_storage_size(96000).bytes,
            4u * (25344u + (294u + 224u + 768u + 564u) + (293u + 223u + 767u + 563u) +
                  (1344u + 8906u + 3600u + 7440u) + 2u * (1354u + 1826u)));

  const struct {
    double rate;
    std::uint64_t decimation;
    std::uint64_t frame;
  } analyses[] = {{8000, 1, 256}, {48000, 1, 2048}, {96000, 2, 2048}, {384000, 10, 1024}};
  // The decimation is not simply the ratio to 48 kHz: 384000 is divided by 10, not 8. That gives
  // an analysis rate of 38400 and a shorter frame of 1024.
  for (const auto& c : analyses) {
    const ResonanceAnalysisPlan plan = resonance_analysis_plan(c.rate);
    EXPECT_EQ(plan.decimation, c.decimation) << c.rate;
    EXPECT_EQ(plan.frame_size, c.frame) << c.rate;
    EXPECT_EQ(plan.analysis_rate, c.rate / static_cast<double>(c.decimation));
  }
  // 0.1 ms at 8 kHz is less than one frame, yet the history still has 16.
  EXPECT_EQ(echo_history_frames(0.1f, 8000), 16u);
  EXPECT_EQ(echo_history_frames(5000, 384000), 1920004u);
  EXPECT_EQ(echo_history_storage_bytes(350, 48000), (16800u + 4u) * 8u);
  // A frame count too large for 64 bits saturates instead of wrapping. The byte count cannot be
  // represented then, so the storage function throws.
  EXPECT_EQ(echo_history_frames(1e30f, 1e300), UINT64_MAX);
  EXPECT_THAT([] { echo_history_storage_bytes(1e30f, 1e300); },
              test::ThrowsInternalError("echo histories must have an addressable storage layout"));
}

}  // namespace
}  // namespace veltrane::fx
