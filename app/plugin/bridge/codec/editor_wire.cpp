#include "app/plugin/bridge/codec/editor_wire.hpp"

#include <algorithm>
#include <array>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/record_reader.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/synth_host/state/state_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth_host::AllocationHistory;
using synth_host::AuthoringRevision;
using synth_host::PrivateControlFence;
using synth_host::SessionRevision;
using synth_host::SessionStatus;

tl::unexpected<TransportInvalid> refused() { return tl::unexpected(TransportInvalid{}); }

constexpr std::array<std::string_view, 8> kRequestTags{
    "snapshot", "snapshot_fenced", "status",           "admit",
    "import",   "reserve",         "unbound_controls", "unbound_controls_fenced"};
constexpr std::array<std::string_view, 11> kResultTags{"snapshot",
                                                       "snapshot_fenced",
                                                       "status",
                                                       "admitted",
                                                       "reserved",
                                                       "unbound_controls_accepted",
                                                       "unbound_controls_fenced_accepted",
                                                       "stale_host",
                                                       "rejected",
                                                       "invalid",
                                                       "unsupported"};

// --- writing ---------------------------------------------------------------

void write_authoring(json::Writer& writer, const AuthoringRevision& revision) {
  writer.verbatim(
      synth_host::revision_transport_json(synth_host::authoring_revision_to_transport(revision)));
}

void write_sound(json::Writer& writer, const SoundWire& sound) {
  writer.begin_object();
  writer.key("patch");
  writer.verbatim(sound.patch);
  writer.key("effects");
  writer.verbatim(sound.effects);
  writer.end_object();
}

void write_document(json::Writer& writer, const DocumentWire& document) {
  writer.begin_object();
  writer.key("state");
  writer.verbatim(document.state);
  writer.key("revision");
  writer.verbatim(synth_host::revision_transport_json(
      synth_host::session_revision_to_transport(document.revision)));
  writer.key("authoring");
  write_authoring(writer, document.authoring);
  writer.end_object();
}

void write_status(json::Writer& writer, const SessionStatus& status) {
  writer.verbatim(
      synth_host::status_transport_json(synth_host::session_status_to_transport(status)));
}

void write_fence(json::Writer& writer, const PrivateControlFence& fence) {
  writer.verbatim(
      synth_host::fence_transport_json(synth_host::private_control_fence_to_transport(fence)));
}

// Writes the fields of one request variant; false when something cannot be
// written (an oversized selection).
bool write_request_fields(json::Writer& writer, const RequestWire& request) {
  bool written = true;
  const auto history = [&](const AllocationHistory& allocations) {
    writer.key("allocations");
    written = synth_host::allocation_history_write_json(writer, allocations).has_value() && written;
  };
  const auto bindings = [&](const BindingsWire& selection) {
    writer.key("bindings");
    written = bindings_wire_write(writer, selection) && written;
  };
  const auto updates = [&](const std::vector<ControlWire>& list) {
    if (list.size() > kMaxControlUpdates) written = false;
    writer.key("updates");
    writer.begin_array();
    for (const auto& control : list) control_wire_write(writer, control);
    writer.end_array();
  };
  std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, RequestWire::Admit>) {
          writer.key("expected");
          write_authoring(writer, variant.expected);
          writer.key("baseline");
          write_sound(writer, variant.baseline);
          writer.key("candidate");
          write_sound(writer, variant.candidate);
          history(variant.allocations);
          bindings(variant.bindings);
        } else if constexpr (std::is_same_v<T, RequestWire::Import>) {
          writer.key("expected");
          write_authoring(writer, variant.expected);
          writer.key("candidate");
          write_sound(writer, variant.candidate);
          history(variant.allocations);
          bindings(variant.bindings);
        } else if constexpr (std::is_same_v<T, RequestWire::Reserve>) {
          writer.key("expected");
          write_authoring(writer, variant.expected);
          history(variant.allocations);
        } else if constexpr (std::is_same_v<T, RequestWire::UnboundControls> ||
                             std::is_same_v<T, RequestWire::UnboundControlsFenced>) {
          writer.key("expected");
          write_authoring(writer, variant.expected);
          updates(variant.updates);
        }
      },
      request.kind);
  return written;
}

void write_result_fields(json::Writer& writer, const ResultWire& result) {
  const auto sample_rate = [&](const std::optional<double>& rate) {
    if (!rate) return;
    writer.key("sample_rate");
    writer.binary64(*rate);
  };
  std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, ResultWire::Snapshot> ||
                      std::is_same_v<T, ResultWire::SnapshotFenced>) {
          writer.key("document");
          write_document(writer, variant.document);
          writer.key("status");
          write_status(writer, variant.status);
          sample_rate(variant.sample_rate);
          if constexpr (std::is_same_v<T, ResultWire::SnapshotFenced>) {
            writer.key("private_fence");
            write_fence(writer, variant.private_fence);
          }
        } else if constexpr (std::is_same_v<T, ResultWire::Status>) {
          writer.key("status");
          write_status(writer, variant.status);
        } else if constexpr (std::is_same_v<T, ResultWire::Admitted> ||
                             std::is_same_v<T, ResultWire::Reserved>) {
          writer.key("document");
          write_document(writer, variant.document);
        } else if constexpr (std::is_same_v<T, ResultWire::UnboundControlsFencedAccepted>) {
          writer.key("fence");
          write_fence(writer, variant.fence);
        }
      },
      result.kind);
}

bool is_unit_request(std::size_t index) { return index <= 2; }
bool is_unit_result(std::size_t index) { return index == 5 || index >= 7; }

template <class Wire, std::size_t N, class WriteFields>
EnvelopeResult<std::string> encode_envelope(std::string_view member, std::uint8_t version,
                                            const std::array<std::string_view, N>& tags,
                                            const Wire& wire, bool unit,
                                            WriteFields&& write_fields) {
  bool written = true;
  auto bytes =
      bounded_write_json(editor_transport_writer(kEditorPayloadLimit), [&](json::Writer& writer) {
        writer.begin_object();
        writer.key("version");
        writer.unsigned_integer(version);
        writer.key(member);
        const std::string_view tag = tags[wire.kind.index()];
        if (unit) {
          writer.string(tag);
        } else {
          writer.begin_object();
          writer.key(tag);
          writer.begin_object();
          written = write_fields(writer);
          writer.end_object();
          writer.end_object();
        }
        writer.end_object();
      });
  if (!bytes || !written) return refused();
  return std::move(*bytes);
}

// --- reading ---------------------------------------------------------------

bool read_authoring(json::Reader& reader, AuthoringRevision& out) {
  std::string_view raw;
  if (!wire::read_raw(reader, raw)) return false;
  auto revision = synth_host::authoring_revision_from_transport(raw);
  if (!revision) return false;
  out = *revision;
  return true;
}

bool read_session(json::Reader& reader, SessionRevision& out) {
  std::string_view raw;
  if (!wire::read_raw(reader, raw)) return false;
  auto revision = synth_host::session_revision_from_transport(raw);
  if (!revision) return false;
  out = *revision;
  return true;
}

bool read_status(json::Reader& reader, SessionStatus& out) {
  std::string_view raw;
  if (!wire::read_raw(reader, raw)) return false;
  auto status = synth_host::session_status_from_transport(raw);
  if (!status) return false;
  out = *status;
  return true;
}

bool read_fence(json::Reader& reader, PrivateControlFence& out) {
  std::string_view raw;
  if (!wire::read_raw(reader, raw)) return false;
  auto fence = synth_host::private_control_fence_from_transport(raw);
  if (!fence) return false;
  out = *fence;
  return true;
}

bool read_history(json::Reader& reader, AllocationHistory& out) {
  auto history = synth_host::allocation_history_read_json(reader);
  if (!history) return false;
  out = std::move(*history);
  return true;
}

bool read_text(json::Reader& reader, std::string& out) {
  std::string_view raw;
  if (!wire::read_raw(reader, raw)) return false;
  out.assign(raw);
  return true;
}

bool read_sound(json::Reader& reader, SoundWire& out) {
  static constexpr std::array<std::string_view, 2> kFields{"patch", "effects"};
  return wire::read_record(reader, kFields, [&](std::size_t i) {
    return read_text(reader, i == 0 ? out.patch : out.effects);
  });
}

bool read_document(json::Reader& reader, DocumentWire& out) {
  static constexpr std::array<std::string_view, 3> kFields{"state", "revision", "authoring"};
  return wire::read_record(reader, kFields, [&](std::size_t i) {
    if (i == 0) return read_text(reader, out.state);
    if (i == 1) return read_session(reader, out.revision);
    return read_authoring(reader, out.authoring);
  });
}

bool read_sample_rate(json::Reader& reader, std::optional<double>& out) {
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::Null) return reader.read_null("null").has_value();
  auto rate = reader.read_binary64();
  if (!rate) return false;
  out = *rate;
  return true;
}

bool read_request_fields(json::Reader& reader, RequestWire& out, std::size_t index) {
  switch (index) {
    case 3: {
      static constexpr std::array<std::string_view, 5> kFields{"expected", "baseline", "candidate",
                                                               "allocations", "bindings"};
      RequestWire::Admit admit;
      const bool read = wire::read_record(reader, kFields, [&](std::size_t i) {
        switch (i) {
          case 0:
            return read_authoring(reader, admit.expected);
          case 1:
            return read_sound(reader, admit.baseline);
          case 2:
            return read_sound(reader, admit.candidate);
          case 3:
            return read_history(reader, admit.allocations);
          default:
            return bindings_wire_read(reader, admit.bindings);
        }
      });
      out.kind = std::move(admit);
      return read;
    }
    case 4: {
      static constexpr std::array<std::string_view, 4> kFields{"expected", "candidate",
                                                               "allocations", "bindings"};
      RequestWire::Import import;
      const bool read = wire::read_record(reader, kFields, [&](std::size_t i) {
        switch (i) {
          case 0:
            return read_authoring(reader, import.expected);
          case 1:
            return read_sound(reader, import.candidate);
          case 2:
            return read_history(reader, import.allocations);
          default:
            return bindings_wire_read(reader, import.bindings);
        }
      });
      out.kind = std::move(import);
      return read;
    }
    case 5: {
      static constexpr std::array<std::string_view, 2> kFields{"expected", "allocations"};
      RequestWire::Reserve reserve;
      const bool read = wire::read_record(reader, kFields, [&](std::size_t i) {
        return i == 0 ? read_authoring(reader, reserve.expected)
                      : read_history(reader, reserve.allocations);
      });
      out.kind = std::move(reserve);
      return read;
    }
    default: {
      static constexpr std::array<std::string_view, 2> kFields{"expected", "updates"};
      AuthoringRevision expected;
      std::vector<ControlWire> updates;
      const bool read = wire::read_record(reader, kFields, [&](std::size_t i) {
        return i == 0 ? read_authoring(reader, expected) : control_updates_read(reader, updates);
      });
      if (index == 6) {
        out.kind = RequestWire::UnboundControls{expected, std::move(updates)};
      } else {
        out.kind = RequestWire::UnboundControlsFenced{expected, std::move(updates)};
      }
      return read;
    }
  }
}

template <class Snapshot>
bool read_snapshot_fields(json::Reader& reader, Snapshot& out) {
  constexpr bool kFenced = std::is_same_v<Snapshot, ResultWire::SnapshotFenced>;
  static constexpr std::array<std::string_view, 4> kFields{"document", "status", "sample_rate",
                                                           "private_fence"};
  const std::span<const std::string_view> names(kFields.data(), kFenced ? 4 : 3);
  return wire::read_record(
      reader, names,
      [&](std::size_t i) {
        if (i == 0) return read_document(reader, out.document);
        if (i == 1) return read_status(reader, out.status);
        if (i == 2) return read_sample_rate(reader, out.sample_rate);
        if constexpr (kFenced) {
          return read_fence(reader, out.private_fence);
        } else {
          return false;
        }
      },
      0b100);
}

bool read_result_fields(json::Reader& reader, ResultWire& out, std::size_t index) {
  switch (index) {
    case 0: {
      ResultWire::Snapshot snapshot;
      const bool read = read_snapshot_fields(reader, snapshot);
      out.kind = std::move(snapshot);
      return read;
    }
    case 1: {
      ResultWire::SnapshotFenced snapshot;
      const bool read = read_snapshot_fields(reader, snapshot);
      out.kind = std::move(snapshot);
      return read;
    }
    case 2: {
      static constexpr std::array<std::string_view, 1> kFields{"status"};
      ResultWire::Status status;
      const bool read = wire::read_record(
          reader, kFields, [&](std::size_t) { return read_status(reader, status.status); });
      out.kind = status;
      return read;
    }
    case 3:
    case 4: {
      static constexpr std::array<std::string_view, 1> kFields{"document"};
      DocumentWire document;
      const bool read = wire::read_record(
          reader, kFields, [&](std::size_t) { return read_document(reader, document); });
      if (index == 3) {
        out.kind = ResultWire::Admitted{std::move(document)};
      } else {
        out.kind = ResultWire::Reserved{std::move(document)};
      }
      return read;
    }
    default: {
      static constexpr std::array<std::string_view, 1> kFields{"fence"};
      ResultWire::UnboundControlsFencedAccepted accepted;
      const bool read = wire::read_record(
          reader, kFields, [&](std::size_t) { return read_fence(reader, accepted.fence); });
      out.kind = accepted;
      return read;
    }
  }
}

template <class Wire>
void set_unit(Wire& out, std::size_t index);

template <>
void set_unit(RequestWire& out, std::size_t index) {
  if (index == 0) out.kind = RequestWire::Snapshot{};
  if (index == 1) out.kind = RequestWire::SnapshotFenced{};
  if (index == 2) out.kind = RequestWire::Status{};
}

template <>
void set_unit(ResultWire& out, std::size_t index) {
  switch (index) {
    case 5:
      out.kind = ResultWire::UnboundControlsAccepted{};
      break;
    case 7:
      out.kind = ResultWire::StaleHost{};
      break;
    case 8:
      out.kind = ResultWire::Rejected{};
      break;
    case 9:
      out.kind = ResultWire::Invalid{};
      break;
    default:
      out.kind = ResultWire::Unsupported{};
      break;
  }
}

// An externally tagged enumeration: a unit variant's name as a string (or
// {"name": null}), a variant with fields as {"name": {fields}}.
template <class Wire, std::size_t N, class IsUnit, class ReadFields>
bool read_tagged(json::Reader& reader, const std::array<std::string_view, N>& tags, Wire& out,
                 IsUnit&& is_unit, ReadFields&& read_fields) {
  const auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < N; ++i) {
      if (tags[i] == name) return i;
    }
    return std::nullopt;
  };
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::String) {
    auto name = reader.read_string();
    if (!name) return false;
    auto index = index_of(*name);
    if (!index || !is_unit(*index)) return false;
    set_unit(out, *index);
    return true;
  }
  if (*next != json::Next::Object || !reader.begin_object("variant")) return false;
  auto key = reader.next_key();
  if (!key || !*key) return false;
  auto index = index_of(**key);
  if (!index) return false;
  if (is_unit(*index)) {
    if (!reader.read_null("null")) return false;
    set_unit(out, *index);
  } else if (!read_fields(reader, out, *index)) {
    return false;
  }
  auto after = reader.next_key();
  if (!after || *after) return false;
  return reader.end_object({}).has_value();
}

template <class Envelope, class ReadBody, class Required>
EnvelopeResult<Envelope> decode_envelope(std::string_view payload, std::string_view member,
                                         ReadBody&& read_body, Required&& required) {
  if (payload.empty() || payload.size() > kEnvelopeLimit) return refused();
  json::Reader reader(payload);
  const std::array<std::string_view, 2> fields{"version", member};
  Envelope envelope;
  std::uint64_t version = 0;
  const bool read = wire::read_record(reader, fields, [&](std::size_t i) {
    if (i == 0) {
      auto value = reader.read_unsigned(255, "u8");
      if (!value) return false;
      version = *value;
      return true;
    }
    return read_body(reader, envelope);
  });
  if (!read || !reader.finish()) return refused();
  if (version < 1 || version > kHighestEditorVersion) return refused();
  auto needed = required(envelope);
  if (!needed || version < *needed) return refused();
  envelope.version = static_cast<std::uint8_t>(version);
  return envelope;
}

// --- version probes ----------------------------------------------------------

bool read_choice_is_binary64(json::Reader& reader, std::string_view first, bool& binary64) {
  auto text = reader.read_string();
  if (!text) return false;
  if (*text == "binary64") {
    binary64 = true;
    return true;
  }
  return *text == first;
}

}  // namespace

EnvelopeResult<std::uint8_t> patch_required_version(std::string_view patch) {
  json::Reader reader(patch);
  bool target = false;
  bool mapping = false;
  bool oscillator = false;
  bool filter = false;
  bool function = false;
  bool fm = false;
  const auto read_node = [&]() {
    if (!reader.begin_object("node")) return false;
    for (;;) {
      auto key = reader.next_key();
      if (!key) return false;
      if (!*key) break;
      const std::string_view name = **key;
      bool ok = true;
      if (name == "oscillator_precision") {
        ok = read_choice_is_binary64(reader, "original", oscillator);
      } else if (name == "filter_numerics") {
        ok = read_choice_is_binary64(reader, "original", filter);
      } else if (name == "function_numerics") {
        ok = read_choice_is_binary64(reader, "original", function);
      } else if (name == "fm_numerics") {
        ok = read_choice_is_binary64(reader, "original", fm);
      } else {
        ok = reader.skip_value().has_value();
      }
      if (!ok) return false;
    }
    return reader.end_object({}).has_value();
  };
  if (!reader.begin_object("patch")) return refused();
  for (;;) {
    auto key = reader.next_key();
    if (!key) return refused();
    if (!*key) break;
    const std::string_view name = **key;
    bool ok = true;
    if (name == "target_precision") {
      ok = read_choice_is_binary64(reader, "legacy_f32", target);
    } else if (name == "mapping_precision") {
      ok = read_choice_is_binary64(reader, "legacy_f32", mapping);
    } else if (name == "nodes") {
      ok = reader.begin_array("nodes").has_value();
      while (ok) {
        auto more = reader.next_element();
        if (!more) {
          ok = false;
          break;
        }
        if (!*more) break;
        ok = read_node();
      }
      ok = ok && reader.end_array({}).has_value();
    } else {
      ok = reader.skip_value().has_value();
    }
    if (!ok) return refused();
  }
  if (!reader.end_object({}) || !reader.finish()) return refused();
  if (fm) return std::uint8_t{8};
  if (oscillator) return std::uint8_t{7};
  if (mapping) return std::uint8_t{5};
  if (function) return std::uint8_t{4};
  if (filter) return std::uint8_t{3};
  if (target) return std::uint8_t{2};
  return std::uint8_t{1};
}

EnvelopeResult<std::uint8_t> document_required_version(const DocumentWire& document) {
  json::Reader reader(document.state);
  std::optional<std::uint64_t> version;
  std::optional<std::string_view> patch;
  if (!reader.begin_object("state")) return refused();
  for (;;) {
    auto key = reader.next_key();
    if (!key) return refused();
    if (!*key) break;
    const std::string_view name = **key;
    bool ok = true;
    if (name == "version" && !version) {
      auto value = reader.read_unsigned(0xFFFFFFFFu, "u32");
      ok = value.has_value();
      if (ok) version = *value;
    } else if (name == "patch" && !patch) {
      std::string_view raw;
      ok = wire::read_raw(reader, raw);
      patch = raw;
    } else if (name == "version" || name == "patch") {
      ok = false;
    } else {
      ok = reader.skip_value().has_value();
    }
    if (!ok) return refused();
  }
  if (!reader.end_object({}) || !reader.finish() || !version || !patch) return refused();
  const std::uint8_t floor = *version >= 10 ? 5 : (*version == 9 ? 2 : 1);
  auto needed = patch_required_version(*patch);
  if (!needed) return refused();
  return std::max(floor, *needed);
}

EnvelopeResult<std::uint8_t> editor_request_required_version(const RequestWire& request) {
  if (const auto* admit = std::get_if<RequestWire::Admit>(&request.kind)) {
    auto baseline = patch_required_version(admit->baseline.patch);
    auto candidate = patch_required_version(admit->candidate.patch);
    if (!baseline || !candidate) return refused();
    return std::max(*baseline, *candidate);
  }
  if (const auto* import = std::get_if<RequestWire::Import>(&request.kind)) {
    return patch_required_version(import->candidate.patch);
  }
  if (const auto* controls = std::get_if<RequestWire::UnboundControls>(&request.kind)) {
    std::uint8_t version = 1;
    for (const auto& update : controls->updates) {
      if (update.kind == ControlWire::Kind::macro64) return std::uint8_t{5};
      if (update.kind == ControlWire::Kind::parameter64) version = 2;
    }
    return version;
  }
  if (std::holds_alternative<RequestWire::SnapshotFenced>(request.kind) ||
      std::holds_alternative<RequestWire::UnboundControlsFenced>(request.kind)) {
    return std::uint8_t{6};
  }
  return std::uint8_t{1};
}

EnvelopeResult<std::uint8_t> editor_result_required_version(const ResultWire& result) {
  if (const auto* snapshot = std::get_if<ResultWire::Snapshot>(&result.kind)) {
    return document_required_version(snapshot->document);
  }
  if (const auto* fenced = std::get_if<ResultWire::SnapshotFenced>(&result.kind)) {
    auto needed = document_required_version(fenced->document);
    if (!needed) return refused();
    return std::max<std::uint8_t>(6, *needed);
  }
  if (const auto* admitted = std::get_if<ResultWire::Admitted>(&result.kind)) {
    return document_required_version(admitted->document);
  }
  if (const auto* reserved = std::get_if<ResultWire::Reserved>(&result.kind)) {
    return document_required_version(reserved->document);
  }
  if (std::holds_alternative<ResultWire::UnboundControlsFencedAccepted>(result.kind)) {
    return std::uint8_t{6};
  }
  return std::uint8_t{1};
}

EnvelopeResult<std::string> editor_request_encode(const RequestWire& request) {
  auto version = editor_request_required_version(request);
  if (!version) return refused();
  return encode_envelope(
      "request", *version, kRequestTags, request, is_unit_request(request.kind.index()),
      [&](json::Writer& writer) { return write_request_fields(writer, request); });
}

EnvelopeResult<std::string> editor_response_encode(const ResultWire& result) {
  auto version = editor_result_required_version(result);
  if (!version) return refused();
  return encode_envelope("result", *version, kResultTags, result,
                         is_unit_result(result.kind.index()), [&](json::Writer& writer) {
                           write_result_fields(writer, result);
                           return true;
                         });
}

EnvelopeResult<RequestEnvelope> editor_request_decode(std::string_view payload) {
  return decode_envelope<RequestEnvelope>(
      payload, "request",
      [](json::Reader& reader, RequestEnvelope& envelope) {
        return read_tagged(reader, kRequestTags, envelope.request, is_unit_request,
                           read_request_fields);
      },
      [](const RequestEnvelope& envelope) {
        return editor_request_required_version(envelope.request);
      });
}

EnvelopeResult<ResponseEnvelope> editor_response_decode(std::string_view payload) {
  return decode_envelope<ResponseEnvelope>(
      payload, "result",
      [](json::Reader& reader, ResponseEnvelope& envelope) {
        return read_tagged(reader, kResultTags, envelope.result, is_unit_result,
                           read_result_fields);
      },
      [](const ResponseEnvelope& envelope) {
        return editor_result_required_version(envelope.result);
      });
}

}  // namespace veltrane::plugin::bridge
