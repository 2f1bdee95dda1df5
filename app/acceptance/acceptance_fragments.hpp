// Conversions the acceptance harness makes while it drives the interface
// without a window and records what happened: the input events of one key
// tap, the engine's recorded commands as JSON fixture rows, and interleaved
// samples folded to one channel. Pure functions of their arguments.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "core/json/value.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::acceptance {

// One press, then one release.
inline constexpr std::array<bool, 2> kPressAndRelease{true, false};

// One key event per state, in order: the key as both logical and physical
// key, that pressed state, no repeat, the given modifiers.
std::vector<input::InputEvent> key_tap_events(input::Key key, const input::Modifiers& modifiers,
                                              std::span<const bool> pressed_states);

// Appends one object per command, in recording order, with the members
// "frame", "order" (both unsigned) and "command" (its one-line text form),
// in that order.
void command_record_rows(std::span<const synth::RecordedCommand> commands,
                         std::vector<json::Value>& rows);

// (first + second) × 0.5 of every complete frame of `channels` samples;
// further channels and a trailing partial frame are ignored. Empty for
// fewer than two channels.
std::vector<float> fold_to_mono(std::span<const float> samples, std::size_t channels);

}  // namespace veltrane::acceptance
