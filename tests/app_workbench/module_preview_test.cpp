// The module response previews: the builders' shapes against their
// formulas, the captions with their authored and host-rate notes, the
// function generator's texts, the cache, and the canvas that shows them at
// full detail only.
#include "app/workbench/preview/module_preview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/graph/canvas.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/tuning/tuning.hpp"
#include "tests/app_workbench/connections_fixture.hpp"

namespace veltrane::workbench::module_preview_tests {
namespace {

using synth::NodeKind;
using synth::ParameterId;
using K = synth::ParameterKind;

// Id of the module that make() appends. The tests reach that module by position, as the last node,
// so nothing may be added after it.
constexpr synth::NodeId kNode = 40;

// The warm poly with one more, unwired module.
struct OneNode {
  // Members are initialised in this order, and both `session` and `node` are built from `patch`,
  // so it has to stay first.
  synth::Patch patch;
  sound::SoundEditSession session;
  synth::NodeSpec node;

  // `node` is a copy. Changing it later reaches neither the patch nor the session, so a test that
  // does so must write it back and admit the patch again.
  OneNode(NodeKind kind, std::vector<std::pair<K, float>> values)
      : patch(make(kind, values)), session(admit(patch)), node(patch.nodes.back()) {}

  static synth::Patch make(NodeKind kind, const std::vector<std::pair<K, float>>& values) {
    synth::Patch patch = synth::build_preset_modular_warm_poly();
    synth::NodeSpec node;
    node.id = kNode;
    node.kind = kind;
    // Parameters that are not listed stay unset, so an empty list previews the kind with its
    // defaults.
    for (const auto& [key, value] : values) {
      synth::parameter_values_set(node.parameters, ParameterId::fixed(key),
                                  synth::ParameterValue::binary32(value));
    }
    patch.nodes.push_back(node);
    return patch;
  }
  static sound::SoundEditSession admit(const synth::Patch& patch) {
    // Throws on a refused patch, because a gtest ASSERT cannot be used in a function that returns
    // a value. The exception ends the test with the authoring error as its message.
    auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
    return std::move(*session);
  }
  // Hands over the compiled program together with the authored node and patch. Captions can
  // therefore show a value in effect beside the authored one.
  std::optional<ModuleResponsePreview> preview(std::uint32_t rate = 48000) const {
    return module_response_preview(*session.current.patch(), node, patch, rate);
  }
};

// Downward crossings of the middle line: a sine's starts of a cycle.
int cycle_starts(const PlotSeries& series) {
  int count = 0;
  for (std::size_t i = 1; i < series.points.size(); ++i) {
    // Plot y grows downwards, so passing from 0.5 or more to less means that the wave is rising.
    // The step from point 0 is skipped, because a cycle that begins at the left edge is not a
    // restart: one full cycle counts 0.
    if (series.points[i - 1].y >= 0.5f && series.points[i].y < 0.5f && i > 1) ++count;
  }
  return count;
}

TEST(ModulePreview, OscillatorCyclesFollowTheRatio) {
  const OneNode unit(NodeKind{NodeKind::Oscillator{}}, {{K::Ratio, 1.0f}});
  const auto one = unit.preview();
  ASSERT_TRUE(one);
  ASSERT_EQ(one->series.size(), 1u);
  // 65 points make 64 equal steps, which puts the quarter of the cycle on point 16 and its end on
  // point 64.
  ASSERT_EQ(one->series[0].points.size(), 65u);
  // One cycle at amplitude 0.36·sqrt(0.25) = 0.18: its top a quarter in.
  EXPECT_NEAR(one->series[0].points[16].y, 0.5f - 0.18f, 1e-6f);
  EXPECT_NEAR(one->series[0].points[64].y, 0.5f, 1e-5f);
  EXPECT_EQ(cycle_starts(one->series[0]), 0);
  EXPECT_EQ(one->caption.rfind("Sine source · Current settings\nFrequency ratio: 1\n", 0), 0u)
      << one->caption;

  const OneNode fast(NodeKind{NodeKind::Oscillator{}}, {{K::Ratio, 64.0f}});
  const auto many = fast.preview();
  ASSERT_TRUE(many);
  // The cycle counts in these tests fit 4r/(r + 3): 1 for ratio 1, 2 for ratio 3, and 256/67,
  // about 3.82, for ratio 64. That last wave restarts three times after the left edge.
  EXPECT_EQ(cycle_starts(many->series[0]), 3) << "4·64/67 cycles";
}

TEST(ModulePreview, SawEdgesAreAddedOnlyStrictlyInside) {
  const OneNode whole(NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}}, {{K::Ratio, 1.0f}});
  ASSERT_EQ(whole.preview()->series[0].points.size(), 65u) << "the edges at 0 and 1 are left out";
  // Ratio 3 gives two cycles: one edge pair at 0.5.
  const OneNode two(NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}}, {{K::Ratio, 3.0f}});
  const auto preview = two.preview();
  // The 65 grid points plus the two of the one edge pair.
  ASSERT_EQ(preview->series[0].points.size(), 67u);
  int at_edge = 0;
  for (const ui::Vec2& p : preview->series[0].points) {
    // The tolerance is wider than the 0.00001 offset of the edge and far narrower than the grid
    // step of 1/64, so neighbouring grid points do not count.
    if (std::fabs(p.x - 0.5f) < 2e-5f) ++at_edge;
  }
  EXPECT_EQ(at_edge, 3) << "0.5 − 0.00001, the grid's 0.5 and the edge's 0.5";
}

TEST(ModulePreview, WavefolderAtDriveZeroIsTheStraightMix) {
  const OneNode folder(NodeKind{NodeKind::Wavefolder{}},
                       {{K::Drive, 0.0f}, {K::Mix, 0.0f}, {K::Offset, 0.5f}});
  const auto preview = folder.preview();
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->series[0].points.size(), 257u);
  for (const ui::Vec2& p : preview->series[0].points) {
    // The plot's x from 0 to 1 stands for an input from -1 to 1, shifted by the offset. At x = 0,
    // m is -0.5 and y is 0.5 + 0.4 · 0.5/1.5, about 0.633; at x = 1, m is 1.5 and y is 0.26.
    // Dividing by |m| + 1 keeps the curve within 0.4 of the middle.
    const double m = 0.5 + (2.0 * p.x - 1.0);
    EXPECT_NEAR(p.y, 0.5 - 0.4 * m / (std::fabs(m) + 1.0), 1e-6);
  }
  // With drive every fold point joins the grid.
  const std::vector<ui::Vec2> folded = wavefolder_transfer_points({2.0, 0.0, 1.0, 1.0, 1.0, 0.0});
  EXPECT_EQ(folded.size(), 257u + 0u) << "the fold points ±0.25 and ±0.75... are grid points";
  // The grid steps the input by 1/128, so 0.25 and 0.75 fall on steps 32 and 96 and add nothing.
  // With drive 3 the folds move to odd multiples of 1/6, and 1/6 is 21.33 steps, so new points
  // appear.
  const std::vector<ui::Vec2> odd = wavefolder_transfer_points({3.0, 0.0, 1.0, 1.0, 1.0, 0.0});
  EXPECT_GT(odd.size(), 257u);
}

TEST(ModulePreview, CombHarmonicsStopAtTheTopFrequency) {
  const OneNode low(NodeKind{NodeKind::CombResonator{20, synth::CombMode::Feedback}}, {});
  const auto preview = low.preview();
  ASSERT_TRUE(preview);
  // 440 Hz under 8000 Hz: N = ceil(8000 / 440) = 19 clusters of five.
  EXPECT_GT(preview->series[0].points.size(), 513u + 80u);
  EXPECT_NE(preview->caption.find("assumed key 69 at 440.000 Hz · 0…8000 Hz"), std::string::npos)
      << preview->caption;
  // At 96 kHz a target above 8000 Hz adds only n = 1, clamped onto the top.
  const OneNode high(NodeKind{NodeKind::CombResonator{20, synth::CombMode::Feedback}},
                     {{K::Coarse, 96.0f}});
  const auto top = high.preview(96000);
  ASSERT_TRUE(top);
  // Exactly the plain grid: the clamped cluster falls on the last grid point and adds none of its
  // own.
  EXPECT_EQ(top->series[0].points.size(), 513u);
}

TEST(ModulePreview, CombWithoutKey69AssumesTheLowestTunedKey) {
  // Keys below 70 are unmapped (0 Hz); key 70 sounds at 500 Hz.
  synth::TuningSpec::KeyFrequencies keys;
  keys.name = "upper keys";
  keys.reference_key = 70;
  // resize fills the table with 0.0, which is what leaves the keys below 70 unmapped.
  keys.frequencies_hz.resize(synth::kTuningKeyCount);
  for (std::size_t key = 70; key < synth::kTuningKeyCount; ++key) {
    // Twelve equal steps to the octave from key 70: key 70 gives 500 Hz and key 82 gives 1000 Hz.
    keys.frequencies_hz[key] = 500.0 * std::exp2(static_cast<double>(key - 70) / 12.0);
  }
  synth::Patch patch =
      OneNode::make(NodeKind{NodeKind::CombResonator{20, synth::CombMode::Feedback}}, {});
  // The tuning has to be in the patch before it is admitted, because the key frequencies are read
  // from the compiled program. OneNode admits in its constructor, so the parts are put together by
  // hand here.
  patch.tuning.payload = keys;
  const sound::SoundEditSession session = OneNode::admit(patch);
  // Confirms the premise: if key 69 sounded, the caption below would not test the fallback.
  ASSERT_EQ(session.current.patch()->key_frequency(69), 0.0);
  const auto preview =
      module_response_preview(*session.current.patch(), patch.nodes.back(), patch, 48000);
  ASSERT_TRUE(preview);
  EXPECT_NE(preview->caption.find("assumed key 70 at 500.000 Hz · 0…8000 Hz"), std::string::npos)
      << preview->caption;
}

TEST(ModulePreview, CaptionsNoteAuthoredValuesAndTheHostRateOnce) {
  const OneNode filter(NodeKind{NodeKind::Filter{}}, {{K::Cutoff, 19000.0f}, {K::Resonance, 0.5f}});
  // The limit of 7200 Hz is 0.45 of this rate. The same share of 48000 Hz is 21600 Hz, above the
  // authored 19000, so the second preview carries neither note.
  const auto limited = filter.preview(16000);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->caption.rfind("Lowpass filter · Current settings\nCutoff: 7200 Hz (authored "
                                   "19000)\n",
                                   0),
            0u)
      << limited->caption;
  EXPECT_NE(limited->caption.find("\nResonance"), std::string::npos);
  std::size_t lines = 0;
  // Counts the matches by searching again from one past the last, so a repeated host-rate note
  // would show up as 2.
  for (std::size_t at = limited->caption.find("Host rate"); at != std::string::npos;
       at = limited->caption.find("Host rate", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u);
  EXPECT_NE(limited->caption.find("\nHost rate: 16000 Hz"), std::string::npos);
  const auto free = filter.preview(48000);
  EXPECT_EQ(free->caption.find("authored"), std::string::npos) << free->caption;
  EXPECT_EQ(free->caption.find("Host rate"), std::string::npos);
}

TEST(ModulePreview, AnUnwiredStateVariableFilterPlotsTheMixedOutput) {
  const OneNode svf(NodeKind{NodeKind::StateVariableFilter{}}, {});
  const auto preview = svf.preview();
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->series.size(), 1u);
  EXPECT_EQ(preview->series[0].points.size(), 49u);
  EXPECT_EQ(preview->caption.rfind("SVF unwired mixed output: mixed · Current settings", 0), 0u)
      << preview->caption;
}

TEST(ModulePreview, KindsWithoutAPreviewAndRefusedSettings) {
  EXPECT_FALSE(OneNode(NodeKind{NodeKind::Mixer{}}, {}).preview());
  EXPECT_FALSE(OneNode(NodeKind{NodeKind::FunctionGenerator{2, {}}}, {}).preview(0))
      << "a function generator needs a host rate";
  EXPECT_TRUE(OneNode(NodeKind{NodeKind::Envelope{}}, {}).preview());
  const auto dahdsr = OneNode(NodeKind{NodeKind::ContourEnvelope{}}, {}).preview();
  ASSERT_TRUE(dahdsr);
  // The terms follow the stages in order: the starting point, delay, attack, hold, decay, sustain
  // and release, 40 points in all. The level stages take one point and the moving ones twelve.
  EXPECT_EQ(dahdsr->series[0].points.size(), 1u + 1u + 12u + 1u + 12u + 1u + 12u);
}

// `texts` are fragments that must all occur in the caption; their order and what lies between them
// are not checked.
struct GeneratorCase {
  std::string name;
  std::uint8_t segments;
  synth::FunctionGeneratorMode mode;
  std::vector<std::pair<K, float>> values;
  std::vector<std::string> texts;
};

TEST(ModulePreview, FunctionGeneratorTexts) {
  using M = synth::FunctionGeneratorMode;
  // Loop and release parameters count segments from 0 while the caption counts from 1: LoopStart 0
  // and LoopEnd 1 read "segments 1–2", and ReleaseStart 1 enters segment 2. A ReleaseStart equal
  // to the segment count names no segment, so the release completes from the current level.
  // SustainPoint 2 reads "after segment 2" without a shift.
  const std::vector<GeneratorCase> cases = {
      {"all times 0",
       2,
       M::OneShot,
       {},
       {"Ideal configured MSEG · 2 segments · OneShot\n",
        "One nominal pass from Initial 0; 0 ms · segment-order axis; every duration is zero\n",
        "Gate release: One-shot: gate-off does not select a release segment\n"}},
      {"release start is the count",
       3,
       M::Gated,
       {{K::ReleaseStart, 3.0f}, {K::Retrigger, 1.0f}},
       {"Gate release: complete from current level\n", "Retrigger: from configured Initial\n"}},
      {"loop and sustain",
       3,
       M::Gated,
       {{K::LoopMode, 1.0f},
        {K::LoopStart, 0.0f},
        {K::LoopEnd, 1.0f},
        {K::SustainPoint, 2.0f},
        {K::ReleaseStart, 1.0f},
        {K::Retrigger, 0.0f}},
       {"Loop: While gate · segments 1–2\n", "Sustain: after segment 2 while gate is high\n",
        "Gate release: enter segment 2 from current level\n",
        "Retrigger: from current level (history dependent)\n"}},
  };
  for (const GeneratorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<K, float>> values = c.values;
    OneNode one(NodeKind{NodeKind::FunctionGenerator{c.segments, c.mode}}, values);
    // The name picks out this extra step, so renaming the case would drop it. Segment times are
    // member parameters, one per segment, which the case's list of fixed parameters cannot
    // express.
    if (c.name == "all times 0") {
      for (std::uint8_t i = 0; i < c.segments; ++i) {
        synth::parameter_values_set(one.node.parameters, ParameterId::member(K::SegmentTime, i),
                                    synth::ParameterValue::binary32(0.0f));
      }
      // Write back first, then admit, so that the node, the patch and the session agree again
      // before the preview is built.
      one.patch.nodes.back() = one.node;
      one.session = OneNode::admit(one.patch);
    }
    const auto preview = one.preview();
    ASSERT_TRUE(preview);
    for (const std::string& text : c.texts) {
      EXPECT_NE(preview->caption.find(text), std::string::npos) << text << "\n" << preview->caption;
    }
  }
  // The default segments (100 ms each) lie on the time axis.
  const auto timed = OneNode(NodeKind{NodeKind::FunctionGenerator{3, M::OneShot}}, {}).preview();
  ASSERT_TRUE(timed);
  EXPECT_NE(timed->caption.find("300 ms · relative physical-time axis; zero durations are vertical "
                                "jumps"),
            std::string::npos)
      << timed->caption;
  // One starting point and twelve for each of the three segments, 37 in all.
  EXPECT_EQ(timed->series[0].points.size(), 1u + 3u * 12u);
  EXPECT_NEAR(timed->series[0].points.back().x, 0.96f, 1e-6f);
}

TEST(ModulePreview, ValueTexts) {
  // Decimals shrink as values grow: 0.1234 keeps three and 1234.56 rounds to one. Trailing zeros
  // are dropped, so 250.0 reads "250".
  const struct {
    double x;
    const char* text;
  } cases[] = {{1.5, "1.5"},        {250.0, "250"},   {0.1234, "0.123"}, {12.5, "12.5"},
               {1234.56, "1234.6"}, {-0.25, "-0.25"}, {0.0, "0"},        {NAN, "NaN"}};
  for (const auto& c : cases) EXPECT_EQ(preview_value_text(c.x), c.text) << c.x;
}

TEST(ModulePreview, TheCacheRefillsOnlyForANewProgramOrRate) {
  const OneNode unit(NodeKind{NodeKind::Oscillator{}}, {});
  const synth::Program& program = *unit.session.current.patch();
  ModulePreviewCache cache;
  // The identity is passed apart from the program, so the test can pretend that the program was
  // replaced while its contents stay the same.
  const auto ask = [&](const void* identity, std::uint32_t rate) {
    return cached_module_response_preview(cache, program, identity, unit.node, unit.patch, rate);
  };
  ASSERT_TRUE(ask(&program, 48000));
  ask(&program, 48000);
  EXPECT_EQ(cache.builds, 1u);
  ask(&program, 44100);
  EXPECT_EQ(cache.builds, 2u);
  // The address of the cache serves merely as a different pointer. The rebuild shows that the
  // identity decides, since program, node and rate are unchanged.
  ask(&cache, 44100);
  EXPECT_EQ(cache.builds, 3u);
  ask(&cache, 44100);
  EXPECT_EQ(cache.builds, 3u);
}

TEST(ModulePreview, TheCanvasShowsPreviewsAtFullDetailOnly) {
  testing::ConnectionsFixture detailed(synth::build_preset_modular_warm_poly());
  detailed.settle();  // the first frame fits the view
  // Both values are set so that the view has no zoom left to travel while the frames settle.
  detailed.state.zoom = detailed.state.target_zoom = 1.0f;
  detailed.settle();
  // The exact number depends on the preset's modules, so the test keeps it for comparison instead
  // of naming one.
  const std::uint64_t built = detailed.state.previews.builds;
  EXPECT_GT(built, 0u);
  EXPECT_FALSE(detailed.state.previews.previews.empty());
  detailed.settle();
  EXPECT_EQ(detailed.state.previews.builds, built) << "an unchanged sound reads the cache";

  testing::ConnectionsFixture overview(synth::build_preset_modular_warm_poly());
  overview.settle();
  overview.state.zoom = overview.state.target_zoom = 0.5f;
  // The first frames ran at the fitted zoom and may have built previews. Clearing the cache after
  // them makes the count below speak for the frames at 0.5 alone.
  overview.state.previews = ModulePreviewCache{};
  overview.settle();
  EXPECT_EQ(overview.state.previews.builds, 0u);
}

}  // namespace
}  // namespace veltrane::workbench::module_preview_tests
