// The details card of the audio start/stop button: the playback status and,
// while audio runs, the rate, voices, render block, output buffer and device
// figures. It presents what its caller captured and queues no action.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

struct OutputBufferRecord {
  std::uint64_t written = 0;
  std::uint64_t played = 0;
  std::uint64_t missed = 0;
};

struct PlaybackStatusView {
  std::string status;
  std::uint32_t sample_rate = 0;
  std::uint32_t voices = 0;
  std::array<std::uint32_t, 2> block_us{};
  std::optional<OutputBufferRecord> buffer;
  // The device's frames per callback and the output latency in frames; 0
  // when the device gave none.
  std::uint32_t device_buffer_frames = 0;
  std::uint32_t output_latency_frames = 0;
};

// The card's labels, top to bottom.
std::vector<std::string> audio_status_lines(const PlaybackStatusView& status, bool running,
                                            kit::Language language);

void audio_status_details_show(ui::Ui& ui, const PlaybackStatusView& status, bool running,
                               kit::Language language);

}  // namespace veltrane::app
