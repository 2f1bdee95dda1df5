// The host state's JSON text: compact, keys in declaration order, optional
// fields left out at their defaults, bit patterns as exact unsigned
// integers; read back with unknown, duplicate and missing keys refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/writer.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::json {
class Reader;
}

namespace veltrane::synth_host {

// 0x4200000 bytes (66 MiB): the longest state text read or written.
inline constexpr std::size_t kMaxHostStateBytes = 69206016;

// Reads and validates a state. A text longer than `limit` is refused before
// it is parsed; the limit is a parameter only so that tests can reach it
// without building 66 MiB texts.
HostResult<State> host_state_decode_json(std::string_view text,
                                         std::size_t limit = kMaxHostStateBytes);
// Reads a state by the shape rules only, without validation.
HostResult<State> host_state_read_json(std::string_view text,
                                       std::size_t limit = kMaxHostStateBytes);

// Writes the compact text without validating.
HostResult<std::string> host_state_encode_json(const State& state,
                                               std::size_t limit = kMaxHostStateBytes);
// Validates, then writes; the first error wins.
HostResult<std::string> host_state_validate_and_encode(const State& state);

// Writes the compact text into `sink` in pieces, stopping at the sink's
// first refusal; a refusal of a nested value's writer is the error.
HostStatus host_state_write_json(const State& state, json::WriterSink& sink);

// The length of the compact text, counted through a sink that stops taking
// text once it passes `limit` (nothing then), so the text is never built.
HostResult<std::optional<std::size_t>> host_state_encoded_size(
    const State& state, std::size_t limit = kMaxHostStateBytes);
// The byte count of the compact text, or "host state is too large".
HostResult<std::size_t> host_state_encoded_size_check(const State& state,
                                                      std::size_t limit = kMaxHostStateBytes);

// The JSON forms of single records of the state, for messages that carry
// them on their own: a binding target, an output-effect parameter key and an
// allocation history, read and written as inside a state.
json::Result<Target> target_read_json(json::Reader& reader);
json::Status target_write_json(json::Writer& writer, const Target& target);
json::Result<fx::EffectParameterKey> effect_parameter_key_read_json(json::Reader& reader);
json::Status effect_parameter_key_write_json(json::Writer& writer,
                                             const fx::EffectParameterKey& key);
json::Result<AllocationHistory> allocation_history_read_json(json::Reader& reader);
json::Status allocation_history_write_json(json::Writer& writer, const AllocationHistory& history);

}  // namespace veltrane::synth_host
