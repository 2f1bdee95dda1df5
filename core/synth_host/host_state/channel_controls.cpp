/*
 * Stores channel controls as binary64 bit patterns and translates between the ways a control is
 * named: kind and channel, host parameter id, and control slot. Ids and slots use the same layout,
 * a first number plus 5 times the channel plus the kind, so one helper, address_at, decodes both.
 * Values enter through channel_control_set_normalized, which refuses anything outside 0..1, and
 * leave through channel_performance_controls, which turns them into semitones and floats. The
 * table passed in by the caller is the only state involved.
 */
#include "core/synth_host/host_state/channel_controls.hpp"

#include <bit>
#include <cmath>

#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {

ChannelControls channel_controls_default() noexcept {
  ChannelControls table;
  for (auto& row : table.bits) {
    // The order follows ChannelControlKind, because a kind's numeric value indexes the row. The
    // zero patterns read back as 0.0.
    row = {kPitchBendDefaultBits, 0, 0, 0, kBendRangeDefaultBits};
  }
  return table;
}

// Channel 2's Timbre (kind 3) has offset 5 * 2 + 3 = 13, so its id is 0x1000D and its slot 1037.
std::uint32_t channel_control_parameter_id(ChannelControlKind kind, std::uint8_t channel) noexcept {
  return kChannelControlFirstId + 5u * channel + static_cast<std::uint32_t>(kind);
}

std::uint32_t channel_control_slot(ChannelControlKind kind, std::uint8_t channel) noexcept {
  return kChannelControlFirstSlot + 5u * channel + static_cast<std::uint32_t>(kind);
}

namespace {

std::optional<ChannelControlAddress> address_at(std::uint32_t offset) noexcept {
  // The range check comes before the casts, so an offset past the table never becomes a kind or a
  // narrowed channel. Offset 13 gives kind 13 % 5 = 3 and channel 13 / 5 = 2.
  if (offset >= kChannelCount * kChannelControlKinds) return std::nullopt;
  return ChannelControlAddress{static_cast<ChannelControlKind>(offset % 5),
                               static_cast<std::uint8_t>(offset / 5)};
}

}  // namespace

std::optional<ChannelControlAddress> channel_control_from_parameter_id(std::uint32_t id) noexcept {
  if (id < kChannelControlFirstId) return std::nullopt;
  return address_at(id - kChannelControlFirstId);
}

std::optional<ChannelControlAddress> channel_control_from_control_slot(
    std::uint32_t slot) noexcept {
  if (slot < kChannelControlFirstSlot) return std::nullopt;
  return address_at(slot - kChannelControlFirstSlot);
}

std::uint32_t sustain_parameter_id(std::uint8_t channel) noexcept {
  return kSustainFirstId + channel;
}

std::uint32_t sustain_slot(std::uint8_t channel) noexcept { return kSustainFirstSlot + channel; }

std::optional<std::uint8_t> sustain_from_parameter_id(std::uint32_t id) noexcept {
  if (id < kSustainFirstId || id >= kSustainFirstId + kChannelCount) return std::nullopt;
  return static_cast<std::uint8_t>(id - kSustainFirstId);
}

std::optional<std::uint32_t> control_slot_from_parameter_id(std::uint32_t id) noexcept {
  // Ids of the host slots are their own slot numbers; the other two id ranges are packed in behind
  // them. Id 0x11003 is no channel control, so it falls through to sustain channel 3 and slot
  // 1107.
  if (id < kHostSlotCount) return id;
  if (const auto address = channel_control_from_parameter_id(id)) {
    return channel_control_slot(address->kind, address->channel);
  }
  if (const auto channel = sustain_from_parameter_id(id)) return sustain_slot(*channel);
  return std::nullopt;
}

std::string_view channel_control_title(ChannelControlKind kind) noexcept {
  switch (kind) {
    case ChannelControlKind::PitchBend:
      return "Pitch bend";
    case ChannelControlKind::ChannelPressure:
      return "Channel pressure";
    case ChannelControlKind::ModulationWheel:
      return "Modulation wheel";
    case ChannelControlKind::Timbre:
      return "Timbre";
    case ChannelControlKind::BendRange:
      return "Bend range";
  }
  return {};
}

std::string_view channel_control_unit(ChannelControlKind kind) noexcept {
  return kind == ChannelControlKind::BendRange ? "semitones" : "ratio";
}

bool channel_controls_are_default(const ChannelControls& table) noexcept {
  return table == channel_controls_default();
}

double channel_control_value(const ChannelControls& table, ChannelControlKind kind,
                             std::uint8_t channel) noexcept {
  return std::bit_cast<double>(table.bits[channel][static_cast<std::size_t>(kind)]);
}

bool normalized_bits_valid(std::uint64_t bits) noexcept {
  const double value = std::bit_cast<double>(bits);
  // NaN and infinities fail here; -0.0 passes because it compares equal to 0.0, and the setter
  // then stores it with its sign bit.
  return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

HostStatus channel_control_set_normalized(ChannelControls& table, ChannelControlKind kind,
                                          std::uint8_t channel, double value) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (!normalized_bits_valid(bits)) {
    return tl::unexpected(HostError::invalid(texts::kInvalidChannelControl));
  }
  table.bits[channel][static_cast<std::size_t>(kind)] = bits;
  return {};
}

ChannelPerformanceControls channel_performance_controls(const ChannelControls& table,
                                                        std::uint8_t channel) noexcept {
  const auto value = [&](ChannelControlKind kind) {
    return channel_control_value(table, kind, channel);
  };
  // The range is a fraction of 120 semitones, and pitch bend moves from 0..1 to -1..1. With the
  // defaults, 1/60 * 120 = 2 and 2 * 0.5 - 1 = 0, so there is no bend; pitch bend 1.0 gives +2
  // semitones and 0.0 gives -2.
  const double bend = (value(ChannelControlKind::BendRange) * 120.0) *
                      (2.0 * value(ChannelControlKind::PitchBend) - 1.0);
  return ChannelPerformanceControls{static_cast<float>(bend),
                                    static_cast<float>(value(ChannelControlKind::ChannelPressure)),
                                    static_cast<float>(value(ChannelControlKind::ModulationWheel)),
                                    static_cast<float>(value(ChannelControlKind::Timbre))};
}

}  // namespace veltrane::synth_host
