// The output scope as the render-diagnostic snapshot carries it: whether the
// scope's writer is alive, how many captures it dropped, and its newest
// capture of 256 stereo frames as binary32 bit patterns in 8 rows of 32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/audio_device/scope/output_scope.hpp"
#include "core/json/error.hpp"

namespace veltrane::json {
class Reader;
class Writer;
}  // namespace veltrane::json

namespace veltrane::plugin::bridge {

inline constexpr std::size_t kScopeWireRows = 8;
inline constexpr std::size_t kScopeWireRowSamples = 32;

using ScopeChannelBits =
    std::array<std::array<std::uint32_t, kScopeWireRowSamples>, kScopeWireRows>;

struct ScopeFrameWire {
  std::uint64_t generation = 1;
  std::uint64_t sequence = 1;
  std::uint32_t sample_rate_hz = 48000;
  std::uint32_t stride = 1;
  std::uint64_t first_frame = 0;
  ScopeChannelBits left{};
  ScopeChannelBits right{};
  friend bool operator==(const ScopeFrameWire&, const ScopeFrameWire&) = default;
};

struct ScopeWire {
  bool connected = true;
  std::uint64_t dropped = 0;
  std::optional<ScopeFrameWire> frame;
  friend bool operator==(const ScopeWire&, const ScopeWire&) = default;
};

// What one reading of the output scope shows.
ScopeWire scope_wire_from_reading(const audio_device::ScopeReading& reading);

// Compact JSON of `Scope`, keys in their fixed order.
void scope_wire_write(json::Writer& writer, const ScopeWire& scope);
// The rules a `Scope` record obeys at both ends: a frame only while
// connected, with generation and sequence not 0, a rate of 8000..384000 Hz
// and stride 1.
bool scope_wire_valid(const ScopeWire& scope);
// Reads a `Scope` record and applies `scope_wire_valid`; an error on any breach.
json::Status scope_wire_read(json::Reader& reader, ScopeWire& out);

}  // namespace veltrane::plugin::bridge
