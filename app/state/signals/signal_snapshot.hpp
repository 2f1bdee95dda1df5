// What the live signals window reads of an observation each frame: the
// status, the newest packet with its eight taps, the history its plots
// draw, a replay's progress, and the selection and document the snapshot
// was taken for. The history is shared with its source, not copied. Plain
// values; UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/actions/observation_payloads.hpp"
#include "core/synth/instruments/source/probe.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::app {

// The window's statuses; 0 to 11 are observation errors.
inline constexpr std::uint8_t kSignalsAudioStopped = 12;
inline constexpr std::uint8_t kSignalsObservationOff = 13;
inline constexpr std::uint8_t kSignalsWaitingForDesign = 14;
inline constexpr std::uint8_t kSignalsWaitingForBlock = 15;
inline constexpr std::uint8_t kSignalsPacket = 16;
inline constexpr std::uint8_t kSignalsHostUnavailable = 18;
inline constexpr std::uint8_t kSignalsHostStopping = 19;

inline constexpr bool signals_status_is_error(std::uint8_t status) noexcept {
  return status < kSignalsAudioStopped;
}

// One of the packet's eight tap entries.
struct SignalTapEntry {
  synth::ProbeTarget tap;
  // An effective parameter value rather than a module output.
  bool parameter = false;
  // The sample of this packet, and whether it was taken in binary64.
  std::optional<double> value;
  bool binary64 = true;
  // A parameter's base and target where the source reports them.
  std::optional<double> base;
  std::optional<double> target;
  // Where the source reports it, the value as the module's processor took
  // it in (binary32) and the number of that processor input, from 1.
  struct ProcessorInput {
    std::uint32_t number = 1;
    float value = 0.0f;
  };
  std::optional<ProcessorInput> processor_input;
};

struct SignalsPacket {
  double rate = 0.0;
  // 0, 1 or 2: "X1", "X2", "X4".
  std::uint8_t rate_multiplier = 0;
  std::uint64_t source_frame = 0;
  std::uint64_t generation = 0;
  std::uint8_t slot = 0;
  std::uint8_t note = 0;
  std::optional<std::uint64_t> identity;
  std::uint64_t activation = 0;
  bool releasing = false;
  std::array<std::optional<SignalTapEntry>, synth::kProbeTargets> taps{};
};

// One packet of the history: its frame and a sample per tap.
struct SignalHistoryEntry {
  std::uint64_t frame = 0;
  std::array<std::optional<double>, synth::kProbeTargets> samples{};
  bool binary64 = true;
};

// The packets kept for the plots, oldest first, read in place from wherever
// the source keeps them.
class SignalHistory {
 public:
  virtual ~SignalHistory() = default;
  virtual std::size_t size() const noexcept = 0;
  virtual SignalHistoryEntry at(std::size_t index) const noexcept = 0;
};

// A history held as its own list (the plug-in's wire, tests).
class ListedSignalHistory final : public SignalHistory {
 public:
  explicit ListedSignalHistory(std::vector<SignalHistoryEntry> entries)
      : entries_(std::move(entries)) {}
  std::size_t size() const noexcept override { return entries_.size(); }
  SignalHistoryEntry at(std::size_t index) const noexcept override { return entries_[index]; }

 private:
  std::vector<SignalHistoryEntry> entries_;
};

struct SignalsReplayProgress {
  std::uint64_t source_frames = 0;
  std::uint64_t output_frames = 0;
  std::uint64_t total_frames = 0;
  std::uint64_t missing_output_frames = 0;
  bool source_complete = false;
  friend bool operator==(const SignalsReplayProgress&, const SignalsReplayProgress&) = default;
};

struct LiveSignalsSnapshot {
  std::uint8_t status = kSignalsAudioStopped;
  // The text of an error status.
  std::string error_text;
  std::optional<SignalsPacket> packet;
  std::uint64_t dropped = 0;
  std::shared_ptr<const SignalHistory> history;
  std::optional<SignalsReplayProgress> replay_progress;
  // What the snapshot was taken for: the taps, voice and track, and the
  // observed document.
  std::optional<ObservationRecord> selection;
  std::shared_ptr<const sound::SealedSoundDocument> source;
  // Which audio session it belongs to.
  std::uint64_t session = 0;
  std::string host_text;
};

}  // namespace veltrane::app
