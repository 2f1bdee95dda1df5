// The lines of the audio status card and of the signal boundaries card, and
// the about section's version text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/about/about_dialog.hpp"
#include "app/views/audio_status/audio_status_card.hpp"
#include "app/views/module_inspector/signal_boundaries_card.hpp"

namespace veltrane::app {
namespace {

using Lines = std::vector<std::string>;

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
  const Lines without_buffer = audio_status_lines(status, true, kit::Language::English);
  EXPECT_EQ(without_buffer, (Lines{"Audio running", help, "48000 Hz · 3 / 8 voices",
                                   "Render block 120 / 2000 µs"}));

  const struct {
    std::uint64_t written;
    std::uint64_t played;
    std::string line;
  } buffers[] = {
      {4800, 5000, "Output buffer 0.0 ms · missed 7 frames"},
      {5280, 4800, "Output buffer 10.0 ms · missed 7 frames"},
      {4848, 4800, "Output buffer 1.0 ms · missed 7 frames"},
  };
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
  for (const auto& d : devices) {
    status.sample_rate = d.rate;
    status.device_buffer_frames = d.buffer_frames;
    status.output_latency_frames = d.latency_frames;
    const Lines lines = audio_status_lines(status, true, kit::Language::English);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), d.line);
  }
  status.device_buffer_frames = 0;
  EXPECT_EQ(audio_status_lines(status, true, kit::Language::English).size(), 5u);
}

TEST(ViewBodies, BoundariesStopAtTheFirstAbsentInterfaceRow) {
  const std::string caption = "Compiled signal boundaries";
  const std::string note =
      "These are interface boundaries, not the precision of every internal calculation. Live "
      "signals shows runtime values.";
  SignalBoundaries all{true, false, true, false, true};
  EXPECT_EQ(signal_boundaries_lines(all, kit::Language::English),
            (Lines{caption, "Graph connections: 64-bit", "Effective controls: 32-bit",
                   "Processor input: 64-bit", "Processor output: 32-bit",
                   "Oscillator waveform before level: 64-bit", note}));

  SignalBoundaries gap{true, std::nullopt, true, true, std::nullopt};
  EXPECT_EQ(signal_boundaries_lines(gap, kit::Language::English),
            (Lines{caption, "Graph connections: 64-bit", note}));

  SignalBoundaries oscillator_only{std::nullopt, true, true, true, false};
  EXPECT_EQ(signal_boundaries_lines(oscillator_only, kit::Language::English),
            (Lines{caption, "Oscillator waveform before level: 32-bit", note}));

  const Lines chinese = signal_boundaries_lines(gap, kit::Language::SimplifiedChinese);
  ASSERT_EQ(chinese.size(), 3u);
  EXPECT_EQ(chinese[0], "编译后的信号边界");
  EXPECT_EQ(chinese[1], "图连接: 64 位");
}

TEST(ViewBodies, AboutVersionText) {
  EXPECT_EQ(about_version_text(kit::Language::English), "Version 0.1.7");
  EXPECT_EQ(about_version_text(kit::Language::SimplifiedChinese), "版本 0.1.7");
}

}  // namespace
}  // namespace veltrane::app
