#include "app/plugin/bridge/codec/scope_frame_wire.hpp"

#include <bit>
#include <string_view>

#include "app/plugin/bridge/codec/record_reader.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrane::plugin::bridge {
namespace {

constexpr std::uint64_t kScopeU32 = 0xFFFFFFFF;
constexpr std::uint64_t kScopeU64 = ~std::uint64_t{0};

ScopeChannelBits channel_bits(const std::array<float, audio_device::kScopeFrames>& samples) {
  ScopeChannelBits bits{};
  for (std::size_t i = 0; i < audio_device::kScopeFrames; ++i) {
    bits[i / kScopeWireRowSamples][i % kScopeWireRowSamples] =
        std::bit_cast<std::uint32_t>(samples[i]);
  }
  return bits;
}

void write_channel(json::Writer& writer, const ScopeChannelBits& channel) {
  writer.begin_array();
  for (const auto& row : channel) {
    writer.begin_array();
    for (const std::uint32_t sample : row) writer.unsigned_integer(sample);
    writer.end_array();
  }
  writer.end_array();
}

template <class Int>
bool read_scope_int(json::Reader& reader, std::uint64_t max, Int& out) {
  std::uint64_t value = 0;
  if (!wire::read_plain_unsigned(reader, max, value)) return false;
  out = static_cast<Int>(value);
  return true;
}

bool read_channel(json::Reader& reader, ScopeChannelBits& out) {
  return wire::read_fixed_array<kScopeWireRows>(reader, [&](std::size_t row) {
    return wire::read_fixed_array<kScopeWireRowSamples>(
        reader, [&](std::size_t i) { return read_scope_int(reader, kScopeU32, out[row][i]); });
  });
}

bool read_scope_frame(json::Reader& reader, ScopeFrameWire& out) {
  static constexpr std::array<std::string_view, 7> kFields{
      "generation", "sequence", "sample_rate_hz", "stride", "first_frame", "left", "right"};
  const bool read = wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_scope_int(reader, kScopeU64, out.generation);
      case 1:
        return read_scope_int(reader, kScopeU64, out.sequence);
      case 2:
        return read_scope_int(reader, kScopeU32, out.sample_rate_hz);
      case 3:
        return read_scope_int(reader, kScopeU32, out.stride);
      case 4:
        return read_scope_int(reader, kScopeU64, out.first_frame);
      case 5:
        return read_channel(reader, out.left);
      default:
        return read_channel(reader, out.right);
    }
  });
  return read;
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
  writer.begin_object();
  writer.key("connected");
  writer.boolean(scope.connected);
  writer.key("dropped");
  writer.unsigned_integer(scope.dropped);
  writer.key("frame");
  if (scope.frame) {
    const ScopeFrameWire& frame = *scope.frame;
    writer.begin_object();
    writer.key("generation");
    writer.unsigned_integer(frame.generation);
    writer.key("sequence");
    writer.unsigned_integer(frame.sequence);
    writer.key("sample_rate_hz");
    writer.unsigned_integer(frame.sample_rate_hz);
    writer.key("stride");
    writer.unsigned_integer(frame.stride);
    writer.key("first_frame");
    writer.unsigned_integer(frame.first_frame);
    writer.key("left");
    write_channel(writer, frame.left);
    writer.key("right");
    write_channel(writer, frame.right);
    writer.end_object();
  } else {
    writer.null();
  }
  writer.end_object();
}

bool scope_wire_read(json::Reader& reader, ScopeWire& out) {
  static constexpr std::array<std::string_view, 3> kFields{"connected", "dropped", "frame"};
  out = ScopeWire{};
  const bool read = wire::read_keyed_object(
      reader, kFields,
      [&](std::size_t i) {
        if (i == 0) {
          auto connected = reader.read_bool();
          if (!connected) return false;
          out.connected = *connected;
          return true;
        }
        if (i == 1) return read_scope_int(reader, kScopeU64, out.dropped);
        auto next = reader.peek();
        if (!next) return false;
        if (*next == json::Next::Null) return reader.read_null("null").has_value();
        ScopeFrameWire frame;
        if (!read_scope_frame(reader, frame)) return false;
        out.frame = frame;
        return true;
      },
      1u << 2);
  return read && scope_wire_valid(out);
}

}  // namespace veltrane::plugin::bridge
