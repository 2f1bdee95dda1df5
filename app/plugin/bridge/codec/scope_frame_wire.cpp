/*
 * Turns a reading of the audio scope into a wire record and carries that record to and from JSON
 * through one set of field tables, so writer and reader cannot drift apart. Samples travel as
 * integer bit patterns, which keep each float exact. Reading ends with the validity rules;
 * building and writing do not apply them, so a sender has to call the check itself.
 */
#include "app/plugin/bridge/codec/scope_frame_wire.hpp"

#include <bit>
#include <string_view>

#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/json/binding.hpp"

namespace veltrane::plugin::bridge {
namespace {

// The scope's records are objects of their fields, keys in their fixed
// order when written; a missing frame reads as none.
using ScopeRow = wire::FixedArray<std::uint32_t, kScopeWireRowSamples>;
using ScopeChannel =
    wire::FixedArray<std::array<std::uint32_t, kScopeWireRowSamples>, kScopeWireRows, ScopeRow>;
constexpr auto kScopeFrameFields =
    json::fields(json::field("generation", &ScopeFrameWire::generation),
                 json::field("sequence", &ScopeFrameWire::sequence),
                 json::field("sample_rate_hz", &ScopeFrameWire::sample_rate_hz),
                 json::field("stride", &ScopeFrameWire::stride),
                 json::field("first_frame", &ScopeFrameWire::first_frame),
                 json::field_as<ScopeChannel>("left", &ScopeFrameWire::left),
                 json::field_as<ScopeChannel>("right", &ScopeFrameWire::right));
using ScopeFrameForm = wire::ObjectOf<ScopeFrameWire, kScopeFrameFields>;
constexpr auto kScopeFields = json::fields(
    json::field("connected", &ScopeWire::connected), json::field("dropped", &ScopeWire::dropped),
    json::field_as<wire::NullOr<ScopeFrameWire, ScopeFrameForm>>("frame", &ScopeWire::frame,
                                                                 json::Presence::Optional));
using ScopeForm = wire::ObjectOf<ScopeWire, kScopeFields>;

ScopeChannelBits channel_bits(const std::array<float, audio_device::kScopeFrames>& samples) {
  ScopeChannelBits bits{};
  for (std::size_t i = 0; i < audio_device::kScopeFrames; ++i) {
    // Row-major split: with rows of 32, sample 37 lands in row 1, column 5, and sample 255 in row
    // 7, column 31.
    bits[i / kScopeWireRowSamples][i % kScopeWireRowSamples] =
        std::bit_cast<std::uint32_t>(samples[i]);
  }
  return bits;
}

}  // namespace

bool scope_wire_valid(const ScopeWire& scope) {
  // Without a frame there is nothing to check, so a disconnected scope may still report a dropped
  // count.
  if (!scope.frame) return true;
  const ScopeFrameWire& frame = *scope.frame;
  return scope.connected && frame.generation != 0 && frame.sequence != 0 &&
         frame.sample_rate_hz >= audio_device::kScopeMinSampleRate &&
         frame.sample_rate_hz <= audio_device::kScopeMaxSampleRate && frame.stride == 1;
}

ScopeWire scope_wire_from_reading(const audio_device::ScopeReading& reading) {
  ScopeWire scope;
  scope.connected = reading.active;
  scope.dropped = reading.dropped_snapshots;
  // Both flags are needed: a frame on an inactive scope would break the rule that only a connected
  // scope carries one.
  if (reading.active && reading.has_snapshot) {
    const audio_device::ScopeSnapshot& latest = reading.latest;
    scope.frame =
        ScopeFrameWire{latest.generation,  latest.sequence,           latest.sample_rate,        1,
                       latest.start_frame, channel_bits(latest.left), channel_bits(latest.right)};
  }
  return scope;
}

void scope_wire_write(json::Writer& writer, const ScopeWire& scope) {
  (void)ScopeForm::write(writer, scope);
}

// The record is stored in `out` before the rules are applied, so a refused record has already
// replaced the old value; use `out` only on success.
json::Status scope_wire_read(json::Reader& reader, ScopeWire& out) {
  auto scope = ScopeForm::read(reader);
  if (!scope) return tl::unexpected(std::move(scope.error()));
  out = *scope;
  if (!scope_wire_valid(out)) return tl::unexpected(json::custom_error("invalid scope"));
  return {};
}

}  // namespace veltrane::plugin::bridge
