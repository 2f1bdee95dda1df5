// The sixteen channels' five performance controls and sustain pedals: their
// bit-exact storage, defaults and meaning, and the numbering of these
// controls as host parameter ids and dense control slots. The classification
// and access functions run on the audio thread: no allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

enum class ChannelControlKind : std::uint8_t {
  PitchBend,
  ChannelPressure,
  ModulationWheel,
  Timbre,
  BendRange,
};

inline constexpr std::uint32_t kChannelControlFirstId = 0x10000;
inline constexpr std::uint32_t kSustainFirstId = 0x11000;
inline constexpr std::uint32_t kChannelControlFirstSlot = 1024;
inline constexpr std::uint32_t kSustainFirstSlot = 1104;
inline constexpr std::uint32_t kControlSlotCount = 1120;

inline constexpr std::uint64_t kPitchBendDefaultBits = 4602678819172646912u;  // 0.5
inline constexpr std::uint64_t kBendRangeDefaultBits = 0x3F91111111111111u;   // nearest 1/60

struct ChannelControlAddress {
  ChannelControlKind kind = ChannelControlKind::PitchBend;
  std::uint8_t channel = 0;
  friend bool operator==(const ChannelControlAddress&, const ChannelControlAddress&) = default;
};

std::uint32_t channel_control_parameter_id(ChannelControlKind kind, std::uint8_t channel) noexcept;
std::uint32_t channel_control_slot(ChannelControlKind kind, std::uint8_t channel) noexcept;
std::optional<ChannelControlAddress> channel_control_from_parameter_id(std::uint32_t id) noexcept;
std::optional<ChannelControlAddress> channel_control_from_control_slot(std::uint32_t slot) noexcept;
std::uint32_t sustain_parameter_id(std::uint8_t channel) noexcept;
std::uint32_t sustain_slot(std::uint8_t channel) noexcept;
std::optional<std::uint8_t> sustain_from_parameter_id(std::uint32_t id) noexcept;
// The control slot of any host parameter id, or nothing for an id that
// names no control.
std::optional<std::uint32_t> control_slot_from_parameter_id(std::uint32_t id) noexcept;

// The title of the kind's host parameter ("Pitch bend") and its unit.
std::string_view channel_control_title(ChannelControlKind kind) noexcept;
std::string_view channel_control_unit(ChannelControlKind kind) noexcept;

bool channel_controls_are_default(const ChannelControls& table) noexcept;
double channel_control_value(const ChannelControls& table, ChannelControlKind kind,
                             std::uint8_t channel) noexcept;
// Stores a finite value in 0..=1 (-0.0 included), else "invalid normalized
// channel control" and the table stays as it was.
HostStatus channel_control_set_normalized(ChannelControls& table, ChannelControlKind kind,
                                          std::uint8_t channel, double value) noexcept;

// What the runtime reads for one channel: the bend in semitones and the
// three pass-through controls, computed in binary64 and then narrowed.
struct ChannelPerformanceControls {
  float bend_semitones = 0.0f;
  float pressure = 0.0f;
  float modulation_wheel = 0.0f;
  float timbre = 0.0f;
};
ChannelPerformanceControls channel_performance_controls(const ChannelControls& table,
                                                        std::uint8_t channel) noexcept;

// Whether a stored bit pattern is a finite binary64 value in 0..=1.
bool normalized_bits_valid(std::uint64_t bits) noexcept;

}  // namespace veltrane::synth_host
