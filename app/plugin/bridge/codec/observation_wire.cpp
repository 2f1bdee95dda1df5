#include "app/plugin/bridge/codec/observation_wire.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/record_reader.hpp"
#include "core/json/binding.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/synth/kinds/parameter_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth::ProbeTarget;
using synth_host::SessionRevision;
using synth_host::SessionStatus;

constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 384000;
constexpr std::uint64_t kU8 = 0xFF;
constexpr std::uint64_t kU32 = 0xFFFFFFFF;
constexpr std::uint64_t kU64 = ~std::uint64_t{0};

BridgeError observation_invalid(std::string_view text = kInvalidEditorTransportText) {
  return BridgeError{BridgeErrorKind::invalid, std::string(text)};
}

constexpr std::array<std::string_view, 17> kFailureNames{
    "invalid_policy",        "invalid_rate",        "sample_rate_mismatch",
    "request_exhausted",     "disconnected",        "no_selection",
    "track_unavailable",     "graph_changed",       "clock_discontinuity",
    "clock_already_started", "source_unavailable",  "unsupported_instrument",
    "empty_selection",       "unknown_tap",         "voice_unavailable",
    "awaiting_render",       "activation_exhausted"};
constexpr std::array<std::string_view, 3> kQualityNames{"x1", "x2", "x4"};
constexpr std::array<std::string_view, 2> kPrecisionNames{"binary32", "binary64"};

template <std::size_t N>
std::optional<std::size_t> name_index(const std::array<std::string_view, N>& names,
                                      std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

std::uint32_t rate_bits32(std::uint32_t rate) {
  return std::bit_cast<std::uint32_t>(static_cast<float>(rate));
}

bool rate_in_range(std::uint32_t rate) { return rate >= kMinRate && rate <= kMaxRate; }

bool same_owner(const SessionRevision& a, const SessionRevision& b) { return a.owner == b.owner; }

bool observed_status_coherent(const SessionStatus& status) {
  if (!same_owner(status.latest_admitted, status.installed) ||
      status.latest_admitted.number < status.installed.number) {
    return false;
  }
  return !status.last_rendered || (same_owner(*status.last_rendered, status.installed) &&
                                   status.last_rendered->number <= status.installed.number);
}

bool finite64(std::uint64_t bits) { return std::isfinite(std::bit_cast<double>(bits)); }
bool finite32(std::uint64_t bits) {
  return bits <= kU32 && std::isfinite(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
}

bool tap_present(const ProbeTarget& tap) {
  return !std::holds_alternative<ProbeTarget::None>(tap.target);
}

bool value_wide_anywhere(const ObservationSnapshot& snapshot) {
  for (const auto& packet : snapshot.packets) {
    const auto* sample = std::get_if<ObservedSample>(&packet.result);
    if (sample == nullptr) continue;
    for (const auto& value : sample->values) {
      if (value && value->wide) return true;
    }
  }
  return false;
}

// --- writing ---------------------------------------------------------------

void write_session(json::Writer& writer, const SessionRevision& revision) {
  writer.verbatim(
      synth_host::revision_transport_json(synth_host::session_revision_to_transport(revision)));
}

void write_optional_u64(json::Writer& writer, const std::optional<std::uint64_t>& value) {
  if (value) {
    writer.unsigned_integer(*value);
  } else {
    writer.null();
  }
}

// A variant with fields: {"name":{...}}; `fields` writes the inner object's
// members.
template <class Fields>
void write_tagged(json::Writer& writer, std::string_view name, Fields&& fields) {
  writer.begin_object();
  writer.key(name);
  writer.begin_object();
  fields();
  writer.end_object();
  writer.end_object();
}

void write_probe(json::Writer& writer, const ObservationProbe& probe) {
  writer.begin_object();
  writer.key("voice");
  std::visit(
      [&](const auto& voice) {
        using T = std::decay_t<decltype(voice)>;
        if constexpr (std::is_same_v<T, ObservedVoice::Newest>) {
          writer.string("newest");
        } else if constexpr (std::is_same_v<T, ObservedVoice::Slot>) {
          write_tagged(writer, "slot", [&] {
            writer.key("slot");
            writer.unsigned_integer(voice.slot);
          });
        } else {
          write_tagged(writer, "identified", [&] {
            writer.key("note");
            writer.unsigned_integer(voice.note);
          });
        }
      },
      probe.voice.kind);
  writer.key("taps");
  writer.begin_array();
  for (const auto& tap : probe.taps) {
    if (const auto* output = std::get_if<ProbeTarget::NodeOutput>(&tap.target)) {
      write_tagged(writer, "output", [&] {
        writer.key("node");
        writer.unsigned_integer(output->node);
        writer.key("port");
        writer.unsigned_integer(output->port);
      });
    } else if (const auto* parameter = std::get_if<ProbeTarget::Parameter>(&tap.target)) {
      write_tagged(writer, "parameter", [&] {
        writer.key("key");
        (void)json::write(writer, parameter->key);
      });
    } else {
      writer.null();
    }
  }
  writer.end_array();
  writer.end_object();
}

void write_optional_probe(json::Writer& writer, const std::optional<ObservationProbe>& probe) {
  if (probe) {
    write_probe(writer, *probe);
  } else {
    writer.null();
  }
}

void write_value(json::Writer& writer, const ObservedValue& value) {
  writer.begin_object();
  writer.key("current_bits64");
  writer.unsigned_integer(value.current_bits64);
  writer.key(value.wide ? "base_bits64" : "base_bits32");
  write_optional_u64(writer, value.base_bits);
  writer.key(value.wide ? "target_bits64" : "target_bits32");
  write_optional_u64(writer, value.target_bits);
  writer.key("precision");
  writer.string(kPrecisionNames[static_cast<std::size_t>(value.precision)]);
  writer.key("processor_snapshot_bits32");
  if (value.processor_snapshot_bits32) {
    writer.unsigned_integer(*value.processor_snapshot_bits32);
  } else {
    writer.null();
  }
  writer.end_object();
}

void write_result(json::Writer& writer,
                  const std::variant<ObservedSample, ObservedFailure>& result) {
  writer.begin_object();
  if (const auto* sample = std::get_if<ObservedSample>(&result)) {
    writer.key("sample");
    writer.begin_object();
    writer.key("quality");
    writer.string(kQualityNames[static_cast<std::size_t>(sample->quality)]);
    writer.key("slot");
    writer.unsigned_integer(sample->slot);
    writer.key("pitch");
    writer.unsigned_integer(sample->pitch);
    writer.key("note_id");
    write_optional_u64(writer, sample->note_id);
    writer.key("activation");
    writer.unsigned_integer(sample->activation);
    writer.key("releasing");
    writer.boolean(sample->releasing);
    writer.key("values");
    writer.begin_array();
    for (const auto& value : sample->values) {
      if (value) {
        write_value(writer, *value);
      } else {
        writer.null();
      }
    }
    writer.end_array();
    writer.end_object();
  } else {
    const auto& failure = std::get<ObservedFailure>(result);
    writer.key("failure");
    const std::string_view name = kFailureNames[static_cast<std::size_t>(failure.reason)];
    switch (failure.reason) {
      case ObservedFailureReason::sample_rate_mismatch:
        write_tagged(writer, name, [&] {
          writer.key("expected");
          writer.unsigned_integer(failure.expected);
          writer.key("actual");
          writer.unsigned_integer(failure.actual);
        });
        break;
      case ObservedFailureReason::graph_changed:
        write_tagged(writer, name, [&] {
          writer.key("actual");
          writer.unsigned_integer(failure.actual);
        });
        break;
      case ObservedFailureReason::unknown_tap:
        write_tagged(writer, name, [&] {
          writer.key("index");
          writer.unsigned_integer(failure.index);
        });
        break;
      default:
        writer.string(name);
    }
  }
  writer.end_object();
}

void write_packet(json::Writer& writer, const ObservedPacket& packet) {
  writer.begin_object();
  writer.key("session");
  write_session(writer, packet.session);
  writer.key("reset_epoch");
  writer.unsigned_integer(packet.reset_epoch);
  writer.key("token");
  writer.unsigned_integer(packet.token);
  writer.key("frame");
  writer.unsigned_integer(packet.frame);
  writer.key("rate");
  writer.unsigned_integer(packet.rate);
  writer.key("track");
  writer.unsigned_integer(packet.track);
  writer.key("generation");
  writer.unsigned_integer(packet.generation);
  writer.key("probe");
  write_probe(writer, packet.probe);
  writer.key("result");
  write_result(writer, packet.result);
  writer.end_object();
}

void write_snapshot(json::Writer& writer, const ObservationSnapshot& snapshot) {
  writer.begin_object();
  writer.key("stream");
  write_session(writer, snapshot.stream);
  writer.key("latest_admitted");
  write_session(writer, snapshot.latest_admitted);
  writer.key("ticket");
  writer.unsigned_integer(snapshot.ticket);
  writer.key("token");
  writer.unsigned_integer(snapshot.token);
  writer.key("applied_token");
  writer.unsigned_integer(snapshot.applied_token);
  writer.key("source_rate_bits32");
  writer.unsigned_integer(rate_bits32(snapshot.rate));
  writer.key("host_rate_bits64");
  write_optional_u64(writer, snapshot.host_rate_bits64);
  writer.key("selection");
  write_optional_probe(writer, snapshot.selection);
  writer.key("rate");
  writer.unsigned_integer(snapshot.rate);
  writer.key("dropped");
  writer.unsigned_integer(snapshot.dropped);
  writer.key("closed");
  writer.boolean(snapshot.closed);
  writer.key("count");
  writer.unsigned_integer(snapshot.packets.size());
  writer.key("packets");
  writer.begin_array();
  for (std::size_t i = 0; i < kObservationPacketSlots; ++i) {
    if (i < snapshot.packets.size()) {
      write_packet(writer, snapshot.packets[i]);
    } else {
      writer.null();
    }
  }
  writer.end_array();
  writer.key("status");
  writer.verbatim(
      synth_host::status_transport_json(synth_host::session_status_to_transport(snapshot.status)));
  writer.end_object();
}

// --- reading ---------------------------------------------------------------

bool read_null_or(json::Reader& reader, bool& is_null) {
  auto next = reader.peek();
  if (!next) return false;
  is_null = *next == json::Next::Null;
  return !is_null || reader.read_null("null").has_value();
}

template <class Int>
bool read_int(json::Reader& reader, std::uint64_t max, Int& out) {
  std::uint64_t value = 0;
  if (!wire::read_plain_unsigned(reader, max, value)) return false;
  out = static_cast<Int>(value);
  return true;
}

template <class Int>
bool read_optional_int(json::Reader& reader, std::uint64_t max, std::optional<Int>& out) {
  bool is_null = false;
  if (!read_null_or(reader, is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  Int value{};
  if (!read_int(reader, max, value)) return false;
  out = value;
  return true;
}

bool read_observed_bool(json::Reader& reader, bool& out) {
  auto value = reader.read_bool();
  if (!value) return false;
  out = *value;
  return true;
}

template <std::size_t N>
bool read_observed_name(json::Reader& reader, const std::array<std::string_view, N>& names,
                        std::size_t& out) {
  auto text = reader.read_string();
  if (!text) return false;
  auto index = name_index(names, *text);
  if (!index) return false;
  out = *index;
  return true;
}

bool read_observed_session(json::Reader& reader, SessionRevision& out) {
  std::string_view raw;
  if (!wire::read_raw(reader, raw)) return false;
  auto revision = synth_host::session_revision_from_transport(raw);
  if (!revision) return false;
  out = *revision;
  return true;
}

// The status record without its coherence rule, which the snapshot check
// reports with its own message.
bool read_observed_status(json::Reader& reader, SessionStatus& out) {
  static constexpr std::array<std::string_view, 5> kFields{"version", "kind", "latest_admitted",
                                                           "installed", "last_rendered"};
  return wire::read_keyed_object(
      reader, kFields,
      [&](std::size_t i) {
        switch (i) {
          case 0: {
            std::uint32_t version = 0;
            return read_int(reader, kU32, version) && version == 1;
          }
          case 1: {
            auto kind = reader.read_string();
            return kind && *kind == "session_status";
          }
          case 2:
            return read_observed_session(reader, out.latest_admitted);
          case 3:
            return read_observed_session(reader, out.installed);
          default: {
            bool is_null = false;
            if (!read_null_or(reader, is_null)) return false;
            if (is_null) {
              out.last_rendered.reset();
              return true;
            }
            SessionRevision rendered;
            if (!read_observed_session(reader, rendered)) return false;
            out.last_rendered = rendered;
            return true;
          }
        }
      },
      1u << 4);
}

// An externally tagged enumeration: a bare name, or {"name": fields}; a
// fieldless variant may also be {"name": null}. `variant(index, has_fields)`
// reads the fields when there are any.
template <std::size_t N, class Variant>
bool read_enumeration(json::Reader& reader, const std::array<std::string_view, N>& names,
                      const std::array<bool, N>& has_fields, Variant&& variant) {
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::String) {
    std::size_t index = 0;
    return read_observed_name(reader, names, index) && !has_fields[index] && variant(index);
  }
  if (*next != json::Next::Object || !reader.begin_object("enumeration")) return false;
  auto key = reader.next_key();
  if (!key || !*key) return false;
  auto index = name_index(names, **key);
  if (!index) return false;
  if (has_fields[*index]) {
    if (!variant(*index)) return false;
  } else if (!reader.read_null("null")) {
    return false;
  } else if (!variant(*index)) {
    return false;
  }
  auto end = reader.next_key();
  if (!end || *end) return false;
  return reader.end_object({}).has_value();
}

bool read_voice(json::Reader& reader, ObservedVoice& out) {
  static constexpr std::array<std::string_view, 3> kNames{"newest", "slot", "identified"};
  static constexpr std::array<bool, 3> kFields{false, true, true};
  return read_enumeration(reader, kNames, kFields, [&](std::size_t index) {
    if (index == 0) {
      out.kind = ObservedVoice::Newest{};
      return true;
    }
    if (index == 1) {
      static constexpr std::array<std::string_view, 1> kSlot{"slot"};
      ObservedVoice::Slot slot;
      const bool read = wire::read_keyed_object(
          reader, kSlot, [&](std::size_t) { return read_int(reader, kU8, slot.slot); });
      out.kind = slot;
      return read;
    }
    static constexpr std::array<std::string_view, 1> kNote{"note"};
    ObservedVoice::Identified identified;
    const bool read = wire::read_keyed_object(
        reader, kNote, [&](std::size_t) { return read_int(reader, kU64, identified.note); });
    out.kind = identified;
    return read;
  });
}

bool read_tap(json::Reader& reader, ProbeTarget& out) {
  bool is_null = false;
  if (!read_null_or(reader, is_null)) return false;
  if (is_null) {
    out.target = ProbeTarget::None{};
    return true;
  }
  static constexpr std::array<std::string_view, 2> kNames{"output", "parameter"};
  static constexpr std::array<bool, 2> kFields{true, true};
  return read_enumeration(reader, kNames, kFields, [&](std::size_t index) {
    if (index == 0) {
      static constexpr std::array<std::string_view, 2> kOutput{"node", "port"};
      ProbeTarget::NodeOutput output;
      const bool read = wire::read_keyed_object(reader, kOutput, [&](std::size_t i) {
        return i == 0 ? read_int(reader, kU32, output.node) : read_int(reader, kU8, output.port);
      });
      out.target = output;
      return read;
    }
    static constexpr std::array<std::string_view, 1> kKey{"key"};
    return wire::read_keyed_object(reader, kKey, [&](std::size_t) {
      auto key = json::read<synth::ParameterKey>(reader);
      if (!key) return false;
      out.target = ProbeTarget::Parameter{*key};
      return true;
    });
  });
}

bool read_probe(json::Reader& reader, ObservationProbe& out) {
  static constexpr std::array<std::string_view, 2> kFields{"voice", "taps"};
  return wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    if (i == 0) return read_voice(reader, out.voice);
    return wire::read_fixed_array<kObservationTaps>(
        reader, [&](std::size_t tap) { return read_tap(reader, out.taps[tap]); });
  });
}

bool read_optional_probe(json::Reader& reader, std::optional<ObservationProbe>& out) {
  bool is_null = false;
  if (!read_null_or(reader, is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  ObservationProbe probe;
  if (!read_probe(reader, probe)) return false;
  out = probe;
  return true;
}

// Value32 or Value64, told apart by their keys.
bool read_value(json::Reader& reader, ObservedValue& out) {
  static constexpr std::array<std::string_view, 7> kFields{"current_bits64",
                                                           "base_bits32",
                                                           "target_bits32",
                                                           "precision",
                                                           "base_bits64",
                                                           "target_bits64",
                                                           "processor_snapshot_bits32"};
  bool narrow_keys = false;
  bool wide_keys = false;
  std::size_t precision = 0;
  const bool read = wire::read_keyed_object(
      reader, kFields,
      [&](std::size_t i) {
        switch (i) {
          case 0:
            return read_int(reader, kU64, out.current_bits64);
          case 1:
            narrow_keys = true;
            return read_optional_int(reader, kU32, out.base_bits);
          case 2:
            narrow_keys = true;
            return read_optional_int(reader, kU32, out.target_bits);
          case 3:
            return read_observed_name(reader, kPrecisionNames, precision);
          case 4: {
            wide_keys = true;
            std::uint64_t bits = 0;
            if (!read_int(reader, kU64, bits)) return false;
            out.base_bits = bits;
            return true;
          }
          case 5: {
            wide_keys = true;
            std::uint64_t bits = 0;
            if (!read_int(reader, kU64, bits)) return false;
            out.target_bits = bits;
            return true;
          }
          default:
            return read_optional_int(reader, kU32, out.processor_snapshot_bits32);
        }
      },
      // Every optional field may be missing; the shape is decided below.
      (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6));
  if (!read || (narrow_keys && wide_keys)) return false;
  if (wide_keys && (!out.base_bits || !out.target_bits)) return false;
  out.wide = wide_keys;
  out.precision = static_cast<ObservedPrecision>(precision);
  return true;
}

bool read_sample(json::Reader& reader, ObservedSample& out) {
  static constexpr std::array<std::string_view, 7> kFields{
      "quality", "slot", "pitch", "note_id", "activation", "releasing", "values"};
  return wire::read_keyed_object(
      reader, kFields,
      [&](std::size_t i) {
        switch (i) {
          case 0: {
            std::size_t quality = 0;
            if (!read_observed_name(reader, kQualityNames, quality)) return false;
            out.quality = static_cast<synth::RenderQuality>(quality);
            return true;
          }
          case 1:
            return read_int(reader, kU8, out.slot);
          case 2:
            return read_int(reader, kU8, out.pitch);
          case 3:
            return read_optional_int(reader, kU64, out.note_id);
          case 4:
            return read_int(reader, kU64, out.activation);
          case 5:
            return read_observed_bool(reader, out.releasing);
          default:
            return wire::read_fixed_array<kObservationTaps>(reader, [&](std::size_t v) {
              bool is_null = false;
              if (!read_null_or(reader, is_null)) return false;
              if (is_null) {
                out.values[v].reset();
                return true;
              }
              ObservedValue value;
              if (!read_value(reader, value)) return false;
              out.values[v] = value;
              return true;
            });
        }
      },
      1u << 3);
}

bool read_failure(json::Reader& reader, ObservedFailure& out) {
  std::array<bool, 17> fields{};
  fields[static_cast<std::size_t>(ObservedFailureReason::sample_rate_mismatch)] = true;
  fields[static_cast<std::size_t>(ObservedFailureReason::graph_changed)] = true;
  fields[static_cast<std::size_t>(ObservedFailureReason::unknown_tap)] = true;
  return read_enumeration(reader, kFailureNames, fields, [&](std::size_t index) {
    out.reason = static_cast<ObservedFailureReason>(index);
    switch (out.reason) {
      case ObservedFailureReason::sample_rate_mismatch: {
        static constexpr std::array<std::string_view, 2> kMismatch{"expected", "actual"};
        return wire::read_keyed_object(reader, kMismatch, [&](std::size_t i) {
          return i == 0 ? read_int(reader, kU32, out.expected) : read_int(reader, kU32, out.actual);
        });
      }
      case ObservedFailureReason::graph_changed: {
        static constexpr std::array<std::string_view, 1> kActual{"actual"};
        return wire::read_keyed_object(
            reader, kActual, [&](std::size_t) { return read_int(reader, kU64, out.actual); });
      }
      case ObservedFailureReason::unknown_tap: {
        static constexpr std::array<std::string_view, 1> kIndex{"index"};
        return wire::read_keyed_object(
            reader, kIndex, [&](std::size_t) { return read_int(reader, kU8, out.index); });
      }
      default:
        return true;
    }
  });
}

bool read_result(json::Reader& reader, std::variant<ObservedSample, ObservedFailure>& out) {
  static constexpr std::array<std::string_view, 2> kNames{"sample", "failure"};
  static constexpr std::array<bool, 2> kFields{true, true};
  return read_enumeration(reader, kNames, kFields, [&](std::size_t index) {
    if (index == 0) {
      ObservedSample sample;
      if (!read_sample(reader, sample)) return false;
      out = sample;
      return true;
    }
    ObservedFailure failure;
    if (!read_failure(reader, failure)) return false;
    out = failure;
    return true;
  });
}

bool read_packet(json::Reader& reader, ObservedPacket& out) {
  static constexpr std::array<std::string_view, 9> kFields{
      "session", "reset_epoch", "token", "frame", "rate", "track", "generation", "probe", "result"};
  return wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_observed_session(reader, out.session);
      case 1:
        return read_int(reader, kU64, out.reset_epoch);
      case 2:
        return read_int(reader, kU64, out.token);
      case 3:
        return read_int(reader, kU64, out.frame);
      case 4:
        return read_int(reader, kU32, out.rate);
      case 5:
        return read_int(reader, kU8, out.track);
      case 6:
        return read_int(reader, kU64, out.generation);
      case 7:
        return read_probe(reader, out.probe);
      default:
        return read_result(reader, out.result);
    }
  });
}

struct SnapshotWire {
  ObservationSnapshot snapshot;
  std::uint32_t source_rate_bits32 = 0;
  std::uint8_t count = 0;
  std::array<std::optional<ObservedPacket>, kObservationPacketSlots> slots;
};

bool read_observed_snapshot(json::Reader& reader, SnapshotWire& out) {
  static constexpr std::array<std::string_view, 14> kFields{"stream",
                                                            "latest_admitted",
                                                            "ticket",
                                                            "token",
                                                            "applied_token",
                                                            "source_rate_bits32",
                                                            "host_rate_bits64",
                                                            "selection",
                                                            "rate",
                                                            "dropped",
                                                            "closed",
                                                            "count",
                                                            "packets",
                                                            "status"};
  ObservationSnapshot& s = out.snapshot;
  return wire::read_keyed_object(
      reader, kFields,
      [&](std::size_t i) {
        switch (i) {
          case 0:
            return read_observed_session(reader, s.stream);
          case 1:
            return read_observed_session(reader, s.latest_admitted);
          case 2:
            return read_int(reader, kU64, s.ticket);
          case 3:
            return read_int(reader, kU64, s.token);
          case 4:
            return read_int(reader, kU64, s.applied_token);
          case 5:
            return read_int(reader, kU32, out.source_rate_bits32);
          case 6:
            return read_optional_int(reader, kU64, s.host_rate_bits64);
          case 7:
            return read_optional_probe(reader, s.selection);
          case 8:
            return read_int(reader, kU32, s.rate);
          case 9:
            return read_int(reader, kU64, s.dropped);
          case 10:
            return read_observed_bool(reader, s.closed);
          case 11:
            return read_int(reader, kU8, out.count);
          case 12:
            return wire::read_fixed_array<kObservationPacketSlots>(reader, [&](std::size_t slot) {
              bool is_null = false;
              if (!read_null_or(reader, is_null)) return false;
              if (is_null) return true;
              ObservedPacket packet;
              if (!read_packet(reader, packet)) return false;
              out.slots[slot] = std::move(packet);
              return true;
            });
          default:
            return read_observed_status(reader, s.status);
        }
      },
      (1u << 6) | (1u << 7));
}

// {"extension":"live_signals","version":v,<member>:...}; `body` reads the
// member's value.
template <class Body>
bool read_envelope(std::string_view payload, std::string_view member, std::uint8_t& version,
                   Body&& body) {
  if (payload.empty() || payload.size() > kObservationLimit) return false;
  json::Reader reader(payload);
  const std::array<std::string_view, 3> fields{"extension", "version", member};
  const bool read = wire::read_keyed_object(reader, fields, [&](std::size_t i) {
    if (i == 0) {
      auto extension = reader.read_string();
      return extension && *extension == kObservationExtension;
    }
    if (i == 1) return read_int(reader, kU8, version);
    return body(reader);
  });
  return read && reader.finish().has_value();
}

bool probe_shape_valid(const ObservationProbe& probe) {
  const auto* slot = std::get_if<ObservedVoice::Slot>(&probe.voice.kind);
  if (slot != nullptr && slot->slot > kHighestVoiceSlot) return false;
  for (const auto& tap : probe.taps) {
    if (tap_present(tap)) return true;
  }
  return false;
}

bool probe_slot_valid(const ObservationProbe& probe) {
  const auto* slot = std::get_if<ObservedVoice::Slot>(&probe.voice.kind);
  return slot == nullptr || slot->slot <= kHighestVoiceSlot;
}

bool value_coherent(const ProbeTarget& tap, const ObservedValue& value) {
  if (!finite64(value.current_bits64)) return false;
  const auto finite_bits = [&](std::uint64_t bits) {
    return value.wide ? finite64(bits) : finite32(bits);
  };
  if (value.base_bits && !finite_bits(*value.base_bits)) return false;
  if (value.target_bits && !finite_bits(*value.target_bits)) return false;
  if (value.processor_snapshot_bits32 && !finite32(*value.processor_snapshot_bits32)) return false;
  if (value.precision == ObservedPrecision::binary32) {
    const double current = std::bit_cast<double>(value.current_bits64);
    if (static_cast<double>(static_cast<float>(current)) != current) return false;
  }
  if (std::holds_alternative<ProbeTarget::NodeOutput>(tap.target)) {
    return !value.base_bits && !value.target_bits && !value.processor_snapshot_bits32;
  }
  return value.base_bits.has_value() && value.target_bits.has_value();
}

bool sample_coherent(const ObservationProbe& probe, const ObservedSample& sample) {
  if (sample.slot > kHighestVoiceSlot || sample.pitch > 127 || sample.activation == 0) {
    return false;
  }
  for (std::size_t i = 0; i < kObservationTaps; ++i) {
    const bool tap = tap_present(probe.taps[i]);
    if (tap != sample.values[i].has_value()) return false;
    if (tap && !value_coherent(probe.taps[i], *sample.values[i])) return false;
  }
  return true;
}

}  // namespace

BridgeResult<void> observation_probe_validate(const ObservationProbe& probe) {
  if (!probe_shape_valid(probe)) return tl::unexpected(observation_invalid(kInvalidSelectionText));
  return {};
}

BridgeResult<void> observation_intent_validate(const ObservationIntent& intent) {
  const auto* observe = std::get_if<ObservationIntent::Observe>(&intent.kind);
  if (observe == nullptr) return {};
  if (observe->ticket == 0) return tl::unexpected(observation_invalid(kInvalidIntentIdentityText));
  if (observe->probe) return observation_probe_validate(*observe->probe);
  return {};
}

BridgeResult<void> observation_snapshot_validate(const ObservationSnapshot& s) {
  const auto incoherent = [] {
    return tl::unexpected(observation_invalid(kInvalidObservationSnapshotText));
  };
  if (!observed_status_coherent(s.status))
    return tl::unexpected(observation_invalid(kIncoherentObservationStatusText));
  if (s.packets.size() > kObservationPacketSlots) return incoherent();
  if (s.token < s.applied_token) return incoherent();
  if (!rate_in_range(s.rate)) return incoherent();
  if (s.host_rate_bits64) {
    const double host = std::bit_cast<double>(*s.host_rate_bits64);
    if (!std::isfinite(host) || host < kMinRate || host > kMaxRate) return incoherent();
  }
  if (s.latest_admitted != s.status.latest_admitted) return incoherent();
  if (!same_owner(s.stream, s.latest_admitted) || s.stream.number > s.latest_admitted.number) {
    return incoherent();
  }
  if (s.selection && !probe_shape_valid(*s.selection)) {
    return tl::unexpected(observation_invalid(kInvalidSelectionText));
  }
  for (const auto& packet : s.packets) {
    if (!same_owner(packet.session, s.latest_admitted) || packet.session.number < s.stream.number ||
        packet.session.number > s.latest_admitted.number) {
      return incoherent();
    }
    if (packet.rate != s.rate || packet.track != 0) return incoherent();
    if (packet.token == 0 || packet.token > s.token) return incoherent();
    if (packet.token == s.token && (!s.selection || packet.probe != *s.selection)) {
      return incoherent();
    }
    if (!probe_shape_valid(packet.probe))
      return tl::unexpected(observation_invalid(kInvalidSelectionText));
    const auto* sample = std::get_if<ObservedSample>(&packet.result);
    if (sample != nullptr && !sample_coherent(packet.probe, *sample)) return incoherent();
  }
  return {};
}

BridgeResult<std::string> observation_request_encode(const ObservationIntent& intent) {
  if (auto valid = observation_intent_validate(intent); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  auto bytes = bounded_write_json(observation_writer(), [&](json::Writer& writer) {
    writer.begin_object();
    writer.key("extension");
    writer.string(kObservationExtension);
    writer.key("version");
    writer.unsigned_integer(1);
    writer.key("request");
    if (const auto* observe = std::get_if<ObservationIntent::Observe>(&intent.kind)) {
      write_tagged(writer, "observe", [&] {
        writer.key("expected");
        write_session(writer, observe->expected);
        writer.key("ticket");
        writer.unsigned_integer(observe->ticket);
        writer.key("probe");
        write_optional_probe(writer, observe->probe);
      });
    } else {
      writer.string("read");
    }
    writer.end_object();
  });
  if (!bytes) return tl::unexpected(observation_invalid());
  return std::move(*bytes);
}

BridgeResult<ObservationIntent> observation_request_decode(std::string_view payload) {
  ObservationIntent intent;
  std::uint8_t version = 0;
  const bool read = read_envelope(payload, "request", version, [&](json::Reader& reader) {
    static constexpr std::array<std::string_view, 2> kNames{"read", "observe"};
    static constexpr std::array<bool, 2> kFields{false, true};
    return read_enumeration(reader, kNames, kFields, [&](std::size_t index) {
      if (index == 0) {
        intent.kind = ObservationIntent::Read{};
        return true;
      }
      static constexpr std::array<std::string_view, 3> kObserve{"expected", "ticket", "probe"};
      ObservationIntent::Observe observe;
      const bool fields = wire::read_keyed_object(
          reader, kObserve,
          [&](std::size_t i) {
            if (i == 0) return read_observed_session(reader, observe.expected);
            if (i == 1) return read_int(reader, kU64, observe.ticket);
            return read_optional_probe(reader, observe.probe);
          },
          1u << 2);
      intent.kind = std::move(observe);
      return fields;
    });
  });
  if (!read || version != 1) return tl::unexpected(observation_invalid());
  if (const auto* observe = std::get_if<ObservationIntent::Observe>(&intent.kind)) {
    if (observe->probe && !probe_slot_valid(*observe->probe))
      return tl::unexpected(observation_invalid());
  }
  if (auto valid = observation_intent_validate(intent); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  return intent;
}

bool observation_request_recognise(std::string_view payload) {
  return observation_request_decode(payload).has_value();
}

std::uint8_t observation_response_version(const ObservationSnapshot& snapshot) {
  return value_wide_anywhere(snapshot) ? 2 : 1;
}

BridgeResult<std::string> observation_response_encode(const ObservationSnapshot& snapshot) {
  if (auto valid = observation_snapshot_validate(snapshot); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  for (const auto& packet : snapshot.packets) {
    if (const auto* failure = std::get_if<ObservedFailure>(&packet.result)) {
      const bool narrow_actual = failure->reason == ObservedFailureReason::sample_rate_mismatch;
      if ((narrow_actual && failure->actual > kU32) ||
          (failure->reason == ObservedFailureReason::unknown_tap && failure->index > 7)) {
        return tl::unexpected(observation_invalid());
      }
    }
  }
  auto bytes = bounded_write_json(observation_writer(), [&](json::Writer& writer) {
    writer.begin_object();
    writer.key("extension");
    writer.string(kObservationExtension);
    writer.key("version");
    writer.unsigned_integer(observation_response_version(snapshot));
    writer.key("signals");
    write_snapshot(writer, snapshot);
    writer.end_object();
  });
  if (!bytes) return tl::unexpected(observation_invalid());
  return std::move(*bytes);
}

BridgeResult<ObservationSnapshot> observation_response_decode(std::string_view payload) {
  SnapshotWire wire;
  std::uint8_t version = 0;
  const bool read = read_envelope(payload, "signals", version, [&](json::Reader& reader) {
    return read_observed_snapshot(reader, wire);
  });
  if (!read || version < 1 || version > 2 || wire.count > kObservationPacketSlots ||
      wire.source_rate_bits32 != rate_bits32(wire.snapshot.rate)) {
    return tl::unexpected(observation_invalid());
  }
  for (std::size_t i = 0; i < kObservationPacketSlots; ++i) {
    if (wire.slots[i].has_value() != (i < wire.count)) return tl::unexpected(observation_invalid());
    if (!wire.slots[i]) continue;
    const ObservedPacket& packet = *wire.slots[i];
    if (!probe_slot_valid(packet.probe)) return tl::unexpected(observation_invalid());
    if (const auto* failure = std::get_if<ObservedFailure>(&packet.result)) {
      if (failure->reason == ObservedFailureReason::unknown_tap && failure->index > 7) {
        return tl::unexpected(observation_invalid());
      }
    }
    wire.snapshot.packets.push_back(packet);
  }
  if (version < 2 && value_wide_anywhere(wire.snapshot))
    return tl::unexpected(observation_invalid());
  if (wire.snapshot.selection && !probe_slot_valid(*wire.snapshot.selection)) {
    return tl::unexpected(observation_invalid());
  }
  if (auto valid = observation_snapshot_validate(wire.snapshot); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  return std::move(wire.snapshot);
}

bool observation_response_matches(const ObservationIntent& intent,
                                  const ObservationSnapshot& snapshot) {
  const auto* observe = std::get_if<ObservationIntent::Observe>(&intent.kind);
  if (observe == nullptr) return true;
  return snapshot.latest_admitted == observe->expected && snapshot.ticket == observe->ticket &&
         snapshot.selection == observe->probe;
}

}  // namespace veltrane::plugin::bridge
