// The view of one host block that the runtime renders: transport, parameter
// queues and note events. The plug-in shell implements it over the host's
// process data; every read may fail with a static text, which the runtime
// passes on unchanged, so a read never allocates on the audio thread.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::synth_host {

template <class T>
using BlockReadResult = tl::expected<T, std::string_view>;  // static text on failure

struct HostTransport {
  std::optional<double> position;  // quarter notes
  std::optional<double> tempo;     // beats per minute
  bool playing = false;
};

struct HostParameterPoint {
  std::uint64_t offset = 0;  // frames from the block start
  double value = 0.0;        // normalized
  friend bool operator==(const HostParameterPoint&, const HostParameterPoint&) = default;
};

enum class HostNoteKind : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  Pressure = 2,
  NoteExpression = 3,
  Ignored = 4,
};

enum class NoteExpressionKind : std::uint32_t {
  Tuning = 0,  // semitones, -120..120
  Pressure = 1,
  Modulation = 2,
  Timbre = 3,
};

// `a` and `b` depend on the kind: a note on carries its tuning in cents and
// its velocity; pressure its value in `a`; a note expression its kind as the
// bits of `a` and its value in `b`.
struct HostNoteEvent {
  std::uint64_t offset = 0;
  HostNoteKind kind = HostNoteKind::Ignored;
  std::uint8_t channel = 0;
  std::uint8_t pitch = 0;
  std::int32_t note_id = -1;  // -1 when the host gave none
  float a = 0.0f;
  float b = 0.0f;
  friend bool operator==(const HostNoteEvent&, const HostNoteEvent&) = default;
};

inline std::uint32_t note_expression_bits(const HostNoteEvent& event) noexcept {
  return std::bit_cast<std::uint32_t>(event.a);
}

inline HostNoteEvent make_note_expression(std::uint64_t offset, std::uint8_t channel,
                                          std::uint8_t pitch, std::int32_t note_id,
                                          NoteExpressionKind kind, float value) noexcept {
  return HostNoteEvent{offset,  HostNoteKind::NoteExpression,
                       channel, pitch,
                       note_id, std::bit_cast<float>(static_cast<std::uint32_t>(kind)),
                       value};
}

class HostBlockInput {
 public:
  virtual ~HostBlockInput() = default;

  virtual std::optional<HostTransport> transport() const noexcept = 0;

  virtual BlockReadResult<std::uint64_t> queue_count() const noexcept = 0;
  virtual BlockReadResult<std::uint32_t> queue_parameter_id(std::uint64_t queue) const noexcept = 0;
  virtual BlockReadResult<std::uint64_t> queue_point_count(std::uint64_t queue) const noexcept = 0;
  virtual BlockReadResult<HostParameterPoint> queue_point(std::uint64_t queue,
                                                          std::uint64_t point) const noexcept = 0;

  virtual BlockReadResult<std::uint64_t> event_count() const noexcept = 0;
  virtual BlockReadResult<HostNoteEvent> event(std::uint64_t index) const noexcept = 0;
};

// Control slots of a session, by host parameter id: the exposed slots, then
// five controls for each of the 16 channels, then the 16 sustain switches.
inline constexpr std::uint32_t kExposedSlots = 1024;
inline constexpr std::uint32_t kChannelControlsPerChannel = 5;
inline constexpr std::uint32_t kHostChannels = 16;
inline constexpr std::uint32_t kChannelControlSlots = kChannelControlsPerChannel * kHostChannels;
inline constexpr std::uint32_t kFirstChannelControlSlot = kExposedSlots;
inline constexpr std::uint32_t kFirstSustainSlot = kFirstChannelControlSlot + kChannelControlSlots;
inline constexpr std::uint32_t kControlSlots = kFirstSustainSlot + kHostChannels;  // 1120
inline constexpr std::uint32_t kChannelControlIdBase = 0x10000;
inline constexpr std::uint32_t kSustainIdBase = 0x11000;

// The slot a host parameter id addresses, or none.
constexpr std::optional<std::uint32_t> host_parameter_slot(std::uint32_t id) noexcept {
  if (id < kExposedSlots) return id;
  if (id >= kChannelControlIdBase && id - kChannelControlIdBase < kChannelControlSlots) {
    return kFirstChannelControlSlot + (id - kChannelControlIdBase);
  }
  if (id >= kSustainIdBase && id - kSustainIdBase < kHostChannels) {
    return kFirstSustainSlot + (id - kSustainIdBase);
  }
  return std::nullopt;
}

}  // namespace veltrane::synth_host
