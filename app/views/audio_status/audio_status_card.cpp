/*
 * Turns the captured playback figures into text lines and draws each line as a label. The lines
 * are built anew at every call from the arguments alone, so the card shows the state its caller
 * captured.
 */
#include "app/views/audio_status/audio_status_card.hpp"

#include <cstdio>

#include "app/views/common/view_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {

std::vector<std::string> audio_status_lines(const PlaybackStatusView& status, bool running,
                                            kit::Language language) {
  std::vector<std::string> lines{status.status};
  // A stopped session shows its status text and nothing else.
  if (!running) return lines;
  lines.emplace_back(view_text(language, "audio.running_help"));
  lines.push_back(std::to_string(status.sample_rate) + " Hz · " + std::to_string(status.voices) +
                  " / 8 voices");
  lines.push_back("Render block " + std::to_string(status.block_us[0]) + " / " +
                  std::to_string(status.block_us[1]) + " µs");
  if (status.buffer) {
    // The counters are unsigned, so a played count ahead of the written one is taken as an empty
    // buffer instead of wrapping. With 1440 written and 960 played, 480 frames are buffered, at
    // 48000 Hz "10.0" ms.
    const std::uint64_t buffered = status.buffer->written >= status.buffer->played
                                       ? status.buffer->written - status.buffer->played
                                       : 0;
    const double ms =
        status.sample_rate == 0 ? 0.0 : static_cast<double>(buffered) * 1000.0 / status.sample_rate;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", ms);
    lines.push_back("Output buffer " + std::string(text) + " ms · missed " +
                    std::to_string(status.buffer->missed) + " frames");
  }
  // The line needs both figures, the rate being the divisor. A latency of 0 frames is still
  // printed, as "0.0" ms.
  if (status.device_buffer_frames != 0 && status.sample_rate != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<double>(status.output_latency_frames) * 1000.0 / status.sample_rate);
    lines.push_back("Device buffer " + std::to_string(status.device_buffer_frames) +
                    " frames · latency " + std::string(text) + " ms");
  }
  return lines;
}

void audio_status_details_show(ui::Ui& ui, const PlaybackStatusView& status, bool running,
                               kit::Language language) {
  const ui::Color32 color = kit::kit_theme_for_ui(ui).text;
  for (const std::string& line : audio_status_lines(status, running, language)) {
    view_label_show(ui, line, color);
  }
}

}  // namespace veltrane::app
