/*
 * Turns normalized control values into plain ones and applies a change of one channel control or
 * sustain value to the session. The value is stored first; only if it is accepted does the
 * held-note table change, and only then is the slot's record rewritten. A reset carries the stored
 * values back into an emptied note table without sending anything.
 */
#include "core/synth_host/runtime/channel_damper.hpp"

#include <bit>
#include <cmath>

#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {

// The pedals hold their values as bit patterns of doubles, so the copy is exact and nothing is
// rounded.
Damper damper_from_pedals(const Pedals& pedals) noexcept {
  Damper damper;
  for (std::size_t ch = 0; ch < damper.values.size(); ++ch) {
    damper.values[ch] = std::bit_cast<double>(pedals.bits[ch]);
  }
  return damper;
}

// The channel is used as an index unchecked; it must be below kHostChannels.
double damper_value(const Damper& damper, std::uint8_t channel) noexcept {
  return damper.values[channel];
}

HostStatus set_damper_value(Damper& damper, std::uint8_t channel, double value) noexcept {
  // The finite test is needed because a NaN is neither below 0 nor above 1 and would pass both
  // comparisons.
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
    return tl::unexpected(HostError::invalid(texts::kInvalidSustainState));
  }
  damper.values[channel] = value;
  return {};
}

SustainSwitch sustain_switch(double normalized) noexcept {
  // The threshold itself counts as down: 0.5 gives plain 1.0, 0.49 gives 0.0.
  const bool down = normalized >= 0.5;
  return SustainSwitch{down, down ? 1.0 : 0.0};
}

std::optional<std::uint8_t> sustain_slot_channel(std::uint32_t slot) noexcept {
  // The subtraction is unsigned, so a slot below the first is refused before the distance is
  // taken.
  if (slot < kSustainFirstSlot || slot - kSustainFirstSlot >= kHostChannels) return std::nullopt;
  return static_cast<std::uint8_t>(slot - kSustainFirstSlot);
}

bool is_sustain_parameter_id(std::uint32_t id) noexcept {
  return id >= kSustainFirstId && id - kSustainFirstId < kHostChannels;
}

double channel_control_default(std::uint32_t index) noexcept {
  // Only the control matters, not the channel: with five controls to a channel, index 7 is control
  // 2 of channel 1.
  switch (static_cast<ChannelControlKind>(index % kChannelControlsPerChannel)) {
    case ChannelControlKind::PitchBend:
      return std::bit_cast<double>(kPitchBendDefaultBits);
    case ChannelControlKind::BendRange:
      return std::bit_cast<double>(kBendRangeDefaultBits);
    default:
      return 0.0;
  }
}

double channel_control_plain(ChannelControlKind kind, double normalized) noexcept {
  // Records carry plain values at binary32 precision, like every other slot.
  const auto binary32 = [](double plain) { return static_cast<double>(static_cast<float>(plain)); };
  switch (kind) {
    case ChannelControlKind::PitchBend:
      // Maps 0..1 onto -1..1 with the centre at 0.5: 0.25 becomes -0.5.
      return binary32(2.0 * normalized - 1.0);
    case ChannelControlKind::BendRange:
      // Full scale is 120, so 0.25 becomes 30.
      return binary32(120.0 * normalized);
    default:
      return binary32(normalized);
  }
}

synth::Expression channel_expression(const ChannelControls& controls,
                                     std::uint8_t channel) noexcept {
  const ChannelPerformanceControls c = channel_performance_controls(controls, channel);
  return synth::Expression{c.bend_semitones, c.pressure, c.modulation_wheel, c.timbre};
}

HostStatus apply_channel_control(ChannelControls& controls, HeldNoteTable& notes,
                                 ControlValueRecord& record, ChannelControlKind kind,
                                 std::uint8_t channel, double normalized,
                                 NoteCommandSink& sink) noexcept {
  if (auto stored = channel_control_set_normalized(controls, kind, channel, normalized); !stored) {
    return stored;
  }
  // The expression is rebuilt from all the channel's stored controls, so the new value must be in
  // the store by now.
  set_channel_expression(notes, channel, channel_expression(controls, channel), sink);
  record = ControlValueRecord{channel_control_plain(kind, normalized), normalized, true};
  return {};
}

HostStatus apply_sustain_value(Damper& damper, HeldNoteTable& notes, ControlValueRecord& record,
                               std::uint8_t channel, double normalized,
                               NoteCommandSink& sink) noexcept {
  if (auto stored = set_damper_value(damper, channel, normalized); !stored) return stored;
  const SustainSwitch pedal = sustain_switch(normalized);
  set_channel_sustain(notes, channel, pedal.down, sink);
  // A value of 0.7 is recorded as plain 1.0 with normalized 0.7; moving on to 0.9 changes the
  // record but sends nothing, as the switch stays down.
  record = ControlValueRecord{pedal.plain, normalized, true};
  return {};
}

void held_notes_reset(HeldNoteTable& notes, const ChannelControls& controls,
                      const Damper& damper) noexcept {
  // Identities go on counting: the engine's voices fade out after a reset
  // still carrying the identities they were started with, and a new note
  // given one of those would be refused as already sounding. A fresh table
  // still starts at 1.
  const std::uint64_t next_identity = notes.next_identity;
  held_notes_clear(notes);
  notes.next_identity = next_identity;
  // Clearing zeroed the expressions and lifted the pedals, so both are put back from the session's
  // values; a key released after the reset then still meets the right pedal.
  for (std::uint8_t ch = 0; ch < kHostChannels; ++ch) {
    set_channel_expression_silent(notes, ch, channel_expression(controls, ch));
    set_channel_sustain_silent(notes, ch, sustain_switch(damper_value(damper, ch)).down);
  }
}

}  // namespace veltrane::synth_host
