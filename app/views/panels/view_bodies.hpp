// Small bodies the shell draws inside cards and windows: the audio button's
// details card, the settings card's body, the about section's body and the
// module numerics row's "Compiled signal boundaries" card. None queues an
// action; they present what their callers captured.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr std::string_view kProgramVersion = "0.1.7";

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

// Each boundary "64-bit" (true) or "32-bit" (false), or absent.
struct SignalBoundaries {
  std::optional<bool> graph_connections;
  std::optional<bool> effective_controls;
  std::optional<bool> processor_input;
  std::optional<bool> processor_output;
  std::optional<bool> oscillator_waveform;
};

// The labels of each card, top to bottom.
std::vector<std::string> audio_status_lines(const PlaybackStatusView& status, bool running,
                                            kit::Language language);
std::vector<std::string> signal_boundaries_lines(const SignalBoundaries& boundaries,
                                                 kit::Language language);

// A label in `color` wrapped to the available width.
void view_label(ui::Ui& ui, std::string_view text, ui::Color32 color, float size = 13.0f);

void draw_audio_status_details(ui::Ui& ui, const PlaybackStatusView& status, bool running,
                               kit::Language language);
// The language comes from GUI memory, whatever the rest of the frame used.
void draw_signal_boundaries_card(ui::Ui& ui, const SignalBoundaries& boundaries,
                                 std::uint8_t memory_language);

using RowControl = std::function<void(ui::Ui&)>;
struct SettingsBodyCaptures {
  kit::Language language = kit::Language::English;
  RowControl appearance;
  RowControl language_choice;
};
void draw_settings_body(ui::Ui& ui, const SettingsBodyCaptures& captures);
// "Version {version}" with the program version.
std::string about_version_text(kit::Language language);
void draw_about_body(ui::Ui& ui, kit::Language language, const RowControl& control);

}  // namespace veltrane::app
