// The lines of the audio status card and of the signal boundaries card, and
// the about section's version text.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/views/about/about_dialog.hpp"
#include "app/views/audio_status/audio_status_card.hpp"
#include "app/views/module_inspector/signal_boundaries_card.hpp"
#include "core/sound/edit/precision_rules.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::app {
namespace {

using Lines = std::vector<std::string>;

// The flag decides how much is shown. With false, only the status text comes back, even though the
// rate, voices and block times are filled in.
TEST(ViewBodies, AudioStatusCard) {
  PlaybackStatusView status;
  status.status = "Audio running";
  status.sample_rate = 48000;
  status.voices = 3;
  status.block_us = {120, 2000};
  EXPECT_EQ(audio_status_lines(status, false, kit::Language::English), Lines{"Audio running"});

  const std::string help =
      "Keep audio running while editing modules, connections and output effects. Changes apply "
      "automatically.";
  // No buffer record and no device figures are set yet, so the card ends at the render block line.
  // The 3 voices and the 120 / 2000 pair come from the status above.
  const Lines without_buffer = audio_status_lines(status, true, kit::Language::English);
  EXPECT_EQ(without_buffer, (Lines{"Audio running", help, "48000 Hz · 3 / 8 voices",
                                   "Render block 120 / 2000 µs"}));

  // The time is the frames written but not yet played, divided by the sample rate: (5280 - 4800) /
  // 48000 s is 10.0 ms, and 48 frames are 1.0 ms. In the first row more was played than written.
  // Both counts are unsigned, so a plain subtraction would wrap to a huge number; the line has to
  // read 0.0 ms.
  const struct {
    std::uint64_t written;
    std::uint64_t played;
    std::string line;
  } buffers[] = {
      {4800, 5000, "Output buffer 0.0 ms · missed 7 frames"},
      {5280, 4800, "Output buffer 10.0 ms · missed 7 frames"},
      {4848, 4800, "Output buffer 1.0 ms · missed 7 frames"},
  };
  // The same status is reused, and the record of the last row stays in it. That is why the device
  // line further down is the sixth line and not the fifth.
  for (const auto& b : buffers) {
    status.buffer = OutputBufferRecord{b.written, b.played, 7};
    const Lines lines = audio_status_lines(status, true, kit::Language::English);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), b.line);
  }

  // The device's figures follow when it gave them; latency in ms at the rate.
  const struct {
    std::uint32_t rate;
    std::uint32_t buffer_frames;
    std::uint32_t latency_frames;
    std::string line;
  } devices[] = {
      {48000, 512, 3072, "Device buffer 512 frames · latency 64.0 ms"},
      {44100, 256, 1536, "Device buffer 256 frames · latency 34.8 ms"},
      {48000, 1024, 0, "Device buffer 1024 frames · latency 0.0 ms"},
  };
  // 3072 frames at 48000 Hz are 64.0 ms, and 1536 at 44100 Hz are 34.83 ms, shown as 34.8. A
  // latency of zero still gets its line.
  for (const auto& d : devices) {
    status.sample_rate = d.rate;
    status.device_buffer_frames = d.buffer_frames;
    status.output_latency_frames = d.latency_frames;
    const Lines lines = audio_status_lines(status, true, kit::Language::English);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), d.line);
  }
  // The buffer size alone decides whether the device line is there: the last row had zero latency
  // and kept it, while zero buffer frames takes it away and leaves the five lines from before.
  status.device_buffer_frames = 0;
  EXPECT_EQ(audio_status_lines(status, true, kit::Language::English).size(), 5u);
}

TEST(ViewBodies, BoundariesStopAtTheFirstAbsentInterfaceRow) {
  const std::string caption = "Compiled signal boundaries";
  const std::string note =
      "These are interface boundaries, not the precision of every internal calculation. Live "
      "signals shows runtime values.";
  // The values are positional: graph connections, effective controls, processor input, processor
  // output, oscillator waveform. True reads as 64-bit and false as 32-bit; neighbours differ here,
  // so two swapped rows would show.
  SignalBoundaries all{true, false, true, false, true};
  EXPECT_EQ(signal_boundaries_lines(all, kit::Language::English),
            (Lines{caption, "Graph connections: 64-bit", "Effective controls: 32-bit",
                   "Processor input: 64-bit", "Processor output: 32-bit",
                   "Oscillator waveform before level: 64-bit", note}));

  // The missing effective controls end the interface rows. Processor input and output are set but
  // not listed, because they come after the gap.
  SignalBoundaries gap{true, std::nullopt, true, true, std::nullopt};
  EXPECT_EQ(signal_boundaries_lines(gap, kit::Language::English),
            (Lines{caption, "Graph connections: 64-bit", note}));

  // With the graph row missing, none of the four interface rows appears, though three have values.
  // The oscillator line does not depend on them and is still listed.
  SignalBoundaries oscillator_only{std::nullopt, true, true, true, false};
  EXPECT_EQ(signal_boundaries_lines(oscillator_only, kit::Language::English),
            (Lines{caption, "Oscillator waveform before level: 32-bit", note}));

  // Same gap as above, so caption, one row and the note. The text of the note is not compared
  // here, only counted.
  const Lines chinese = signal_boundaries_lines(gap, kit::Language::SimplifiedChinese);
  ASSERT_EQ(chinese.size(), 3u);
  EXPECT_EQ(chinese[0], "编译后的信号边界");
  EXPECT_EQ(chinese[1], "图连接: 64 位");
}

// What the card reads off a compiled program: the warm poly as it is, with
// binary64 signals and controls, and with its oscillator (node 1) made the
// binary64 oscillator; its filter (node 4) has no oscillator row.
TEST(ViewBodies, BoundariesOfACompiledModule) {
  using sound::apply_precision_selection;
  const auto narrow = [] { return synth::build_preset_modular_warm_poly(); };
  // Widens signals, parameters and targets, but leaves the oscillator's own numerics as the preset
  // has them.
  const auto wide = [] {
    synth::Patch patch = synth::build_preset_modular_warm_poly();
    apply_precision_selection(patch, sound::SignalPrecisionSelection{true});
    apply_precision_selection(patch, sound::ParameterPrecisionSelection{true});
    apply_precision_selection(patch, sound::TargetPrecisionSelection{true});
    return patch;
  };
  // A selection for one node can be refused, so its result is checked. EXPECT is used because
  // ASSERT returns without a value and cannot stand in a lambda that returns a patch.
  const auto native = [&] {
    synth::Patch patch = wide();
    EXPECT_TRUE(sound::apply_numeric_law_selection(
        patch, sound::OscillatorPrecisionSelection{1, synth::NodeNumerics::Binary64}));
    return patch;
  };
  // An empty value means the row does not apply, which is different from false, a 32-bit row.
  const std::optional<bool> none;
  // The wide oscillator still expects false in the last column: wide signals and controls do not
  // widen the waveform, only the node's own numerics do. An id that is not in the program gives
  // five empty values and no failure.
  const struct {
    const char* name;
    std::function<synth::Patch()> patch;
    synth::NodeId node;
    SignalBoundaries expected;
  } rows[] = {
      {"narrow oscillator", narrow, 1, {false, false, false, false, false}},
      {"narrow filter", narrow, 4, {false, false, false, false, none}},
      {"wide oscillator", wide, 1, {true, true, true, true, false}},
      {"wide filter", wide, 4, {true, true, true, true, none}},
      {"binary64 oscillator", native, 1, {true, true, true, true, true}},
      {"no such module", narrow, 9999, {none, none, none, none, none}},
  };
  // Each patch is built afresh inside the loop, so no selection carries over from one row to the
  // next.
  for (const auto& row : rows) {
    const auto program = synth::compile_patch(row.patch());
    ASSERT_TRUE(program.has_value()) << row.name;
    // The first star opens the checked result, the second the program it holds; the ASSERT above
    // must come first.
    const SignalBoundaries got = module_boundary_precisions(**program, row.node);
    EXPECT_EQ(got.graph_connections, row.expected.graph_connections) << row.name;
    EXPECT_EQ(got.effective_controls, row.expected.effective_controls) << row.name;
    EXPECT_EQ(got.processor_input, row.expected.processor_input) << row.name;
    EXPECT_EQ(got.processor_output, row.expected.processor_output) << row.name;
    EXPECT_EQ(got.oscillator_waveform, row.expected.oscillator_waveform) << row.name;
  }
}

// The version number is written out in both strings, so both have to be edited whenever the
// reported version changes.
TEST(ViewBodies, AboutVersionText) {
  EXPECT_EQ(about_version_text(kit::Language::English), "Version 0.1.7");
  EXPECT_EQ(about_version_text(kit::Language::SimplifiedChinese), "版本 0.1.7");
}

}  // namespace
}  // namespace veltrane::app
