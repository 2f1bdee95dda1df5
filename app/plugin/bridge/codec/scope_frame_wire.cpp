#include "app/plugin/bridge/codec/scope_frame_wire.hpp"

#include <bit>
#include <string_view>

#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/json/binding.hpp"

// The scope's records are objects of their fields, keys in their fixed
// order when written; a missing frame reads as none.
namespace veltrane::json {

template <>
struct Record<plugin::bridge::ScopeFrameWire> : ObjectOnly {
  using F = plugin::bridge::ScopeFrameWire;
  using Row = plugin::bridge::wire::FixedArray<std::uint32_t, plugin::bridge::kScopeWireRowSamples>;
  using Channel = plugin::bridge::wire::FixedArray<
      std::array<std::uint32_t, plugin::bridge::kScopeWireRowSamples>,
      plugin::bridge::kScopeWireRows, Row>;
  static constexpr std::string_view kName = "ScopeFrame";
  static constexpr auto kFields =
      fields(field("generation", &F::generation), field("sequence", &F::sequence),
             field("sample_rate_hz", &F::sample_rate_hz), field("stride", &F::stride),
             field("first_frame", &F::first_frame), field_as<Channel>("left", &F::left),
             field_as<Channel>("right", &F::right));
};

template <>
struct Record<plugin::bridge::ScopeWire> : ObjectOnly {
  using S = plugin::bridge::ScopeWire;
  static constexpr std::string_view kName = "Scope";
  static constexpr auto kFields =
      fields(field("connected", &S::connected), field("dropped", &S::dropped),
             field("frame", &S::frame, Presence::Optional));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

ScopeChannelBits channel_bits(const std::array<float, audio_device::kScopeFrames>& samples) {
  ScopeChannelBits bits{};
  for (std::size_t i = 0; i < audio_device::kScopeFrames; ++i) {
    bits[i / kScopeWireRowSamples][i % kScopeWireRowSamples] =
        std::bit_cast<std::uint32_t>(samples[i]);
  }
  return bits;
}

}  // namespace

bool scope_wire_valid(const ScopeWire& scope) {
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
  if (reading.active && reading.has_snapshot) {
    const audio_device::ScopeSnapshot& latest = reading.latest;
    scope.frame =
        ScopeFrameWire{latest.generation,  latest.sequence,           latest.sample_rate,        1,
                       latest.start_frame, channel_bits(latest.left), channel_bits(latest.right)};
  }
  return scope;
}

void scope_wire_write(json::Writer& writer, const ScopeWire& scope) {
  (void)json::write(writer, scope);
}

json::Status scope_wire_read(json::Reader& reader, ScopeWire& out) {
  auto scope = json::read<ScopeWire>(reader);
  if (!scope) return tl::unexpected(std::move(scope.error()));
  out = *scope;
  if (!scope_wire_valid(out)) return tl::unexpected(json::custom_error("invalid scope"));
  return {};
}

}  // namespace veltrane::plugin::bridge
