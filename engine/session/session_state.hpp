// The published description of the playback session that the user interface
// reads every frame, and the single-entry notice that carries the outcome of
// a finished recording until the interface takes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/audio_device/scope/output_scope.hpp"
#include "engine/session/musical_time.hpp"

namespace veltrane::engine {

// The performance composed from a finished recording; built by the
// recording collection.
struct RecordedPerformance;

struct RecordingStatus {
  // Why recorded material was lost.
  std::optional<std::string> failure;
  std::uint64_t frames = 0;
  // Engine commands offered to the recorder.
  std::uint64_t commands = 0;
  // Structural records collected.
  std::uint64_t sound_changes = 0;
  // The recorder's status bits without the "stopped" bit: any bit left
  // means events are missing.
  std::uint32_t status_bits = 0;
};

struct ScopeView {
  std::optional<audio_device::ScopeSnapshot> snapshot;
  std::uint64_t counter = 0;
  bool active = false;
};

struct ClockPosition {
  std::optional<double> quarter_notes;
  std::optional<double> tempo_bpm;
  bool running = false;
};

struct BufferTelemetry {
  // Frames produced, frames consumed, frames missed, then three more.
  std::array<std::uint64_t, 6> counters{};
  // 0..=3.
  std::uint8_t state = 0;
};

struct ReplayExtra {
  std::optional<std::uint64_t> value;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pair;
};

// A value-initialised record is the initial state: "Audio stopped", 48000 Hz,
// the clock defaults, nothing running.
struct PlaybackSessionState {
  // In a snapshot: the service's clock settings at the moment of the copy.
  SessionMusicalClock clock_settings;
  ReplayExtra replay_extra;
  ScopeView scope;
  // Absent when no session runs.
  std::optional<ClockPosition> clock_position;
  std::string status_text = "Audio stopped";
  std::optional<RecordingStatus> recording;
  std::optional<BufferTelemetry> buffer;
  std::uint64_t document_revision = 0;
  std::uint64_t replay_position = 0;
  std::uint64_t replay_length = 0;
  std::uint32_t sample_rate = 48000;
  std::uint32_t voices = 0;
  std::uint32_t render_block_us = 0;
  std::uint32_t block_budget_us = 0;
  // The output device's figures while a session runs (0 otherwise): the
  // frames of each device callback, and the frames from a key's block being
  // taken to its sound at the device: what the device queues plus what the
  // output renders ahead of it.
  std::uint32_t device_buffer_frames = 0;
  std::uint32_t output_latency_frames = 0;
  bool audio_running = false;
  bool transition_pending = false;
  bool replay_active = false;
  bool replay_flag = false;
};

struct SessionNotice {
  struct Empty {};
  struct Recorded {
    std::shared_ptr<RecordedPerformance> performance;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Empty, Recorded, Failed> notice;

  bool empty() const noexcept { return std::holds_alternative<Empty>(notice); }
};

// "Audio stopped" and nothing running.
PlaybackSessionState default_playback_session_state();

// Whether sound still flows out of a running session or replay: its output
// capture runs and the last block the device played (the output monitor's
// 256 frames) holds a sample above silence, or the session has no capture
// to tell. False once the output has been silent for a whole block, while
// the capture waits for its first block, and when nothing runs.
bool output_sounding(const PlaybackSessionState& state);

}  // namespace veltrane::engine
