#include "app/plugin/bridge/codec/editor_wire.hpp"

#include <algorithm>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/json/binding.hpp"
#include "core/synth_host/state/state_json.hpp"

namespace veltrane::plugin::bridge::wire {

// The lists a request carries, with the bounds their writers refuse beyond.
struct AllocationsField {
  static json::Result<synth_host::AllocationHistory> read(json::Reader& reader) {
    return synth_host::allocation_history_read_json(reader);
  }
  static json::Status write(json::Writer& writer, const synth_host::AllocationHistory& history) {
    return synth_host::allocation_history_write_json(writer, history);
  }
};

struct BindingsField {
  static json::Result<BindingsWire> read(json::Reader& reader) {
    BindingsWire out;
    if (auto read = bindings_wire_read(reader, out); !read) return tl::unexpected(read.error());
    return out;
  }
  static json::Status write(json::Writer& writer, const BindingsWire& bindings) {
    return bindings_wire_write(writer, bindings);
  }
};

struct UpdatesField {
  static json::Result<std::vector<ControlWire>> read(json::Reader& reader) {
    std::vector<ControlWire> out;
    if (auto read = control_updates_read(reader, out); !read) return tl::unexpected(read.error());
    return out;
  }
  static json::Status write(json::Writer& writer, const std::vector<ControlWire>& updates) {
    writer.begin_array();
    for (const auto& control : updates) control_wire_write(writer, control);
    writer.end_array();
    if (updates.size() > kMaxControlUpdates) return tl::unexpected(json::write_error("updates"));
    return {};
  }
};

}  // namespace veltrane::plugin::bridge::wire

namespace veltrane::json {

namespace bridge_wire = plugin::bridge::wire;

// Every record of the editor payloads is an object of its fields or an array
// of all of them, and refuses what it does not know.
template <>
struct Record<plugin::bridge::SoundWire> {
  using S = plugin::bridge::SoundWire;
  using Raw = bridge_wire::RawText;
  static constexpr std::string_view kName = "SoundWire";
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kFields =
      fields(field_as<Raw>("patch", &S::patch), field_as<Raw>("effects", &S::effects));
};

template <>
struct Record<plugin::bridge::DocumentWire> {
  using D = plugin::bridge::DocumentWire;
  static constexpr std::string_view kName = "DocumentWire";
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kFields =
      fields(field_as<bridge_wire::RawText>("state", &D::state),
             field_as<bridge_wire::SessionText>("revision", &D::revision),
             field_as<bridge_wire::AuthoringText>("authoring", &D::authoring));
};

template <>
struct Tagged<plugin::bridge::RequestWire> {
  using R = plugin::bridge::RequestWire;
  static constexpr std::string_view kName = "RequestWire";
  static constexpr TagForm kForm = TagForm::External;
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kPayload = &R::kind;
  static constexpr auto kVariants = variants(
      unit_variant<R::Snapshot>("snapshot", "Snapshot"),
      unit_variant<R::SnapshotFenced>("snapshot_fenced", "SnapshotFenced"),
      unit_variant<R::Status>("status", "Status"),
      struct_variant<R::Admit>(
          "admit", "Admit", field_as<bridge_wire::AuthoringText>("expected", &R::Admit::expected),
          field("baseline", &R::Admit::baseline), field("candidate", &R::Admit::candidate),
          field_as<bridge_wire::AllocationsField>("allocations", &R::Admit::allocations),
          field_as<bridge_wire::BindingsField>("bindings", &R::Admit::bindings)),
      struct_variant<R::Import>(
          "import", "Import",
          field_as<bridge_wire::AuthoringText>("expected", &R::Import::expected),
          field("candidate", &R::Import::candidate),
          field_as<bridge_wire::AllocationsField>("allocations", &R::Import::allocations),
          field_as<bridge_wire::BindingsField>("bindings", &R::Import::bindings)),
      struct_variant<R::Reserve>(
          "reserve", "Reserve",
          field_as<bridge_wire::AuthoringText>("expected", &R::Reserve::expected),
          field_as<bridge_wire::AllocationsField>("allocations", &R::Reserve::allocations)),
      struct_variant<R::UnboundControls>(
          "unbound_controls", "UnboundControls",
          field_as<bridge_wire::AuthoringText>("expected", &R::UnboundControls::expected),
          field_as<bridge_wire::UpdatesField>("updates", &R::UnboundControls::updates)),
      struct_variant<R::UnboundControlsFenced>(
          "unbound_controls_fenced", "UnboundControlsFenced",
          field_as<bridge_wire::AuthoringText>("expected", &R::UnboundControlsFenced::expected),
          field_as<bridge_wire::UpdatesField>("updates", &R::UnboundControlsFenced::updates)));
};

template <>
struct Tagged<plugin::bridge::ResultWire> {
  using R = plugin::bridge::ResultWire;
  static constexpr std::string_view kName = "ResultWire";
  static constexpr TagForm kForm = TagForm::External;
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kPayload = &R::kind;
  static constexpr auto kVariants = variants(
      struct_variant<R::Snapshot>(
          "snapshot", "Snapshot", field("document", &R::Snapshot::document),
          field_as<bridge_wire::StatusText>("status", &R::Snapshot::status),
          field("sample_rate", &R::Snapshot::sample_rate, Presence::OptionalOmitDefault)),
      struct_variant<R::SnapshotFenced>(
          "snapshot_fenced", "SnapshotFenced", field("document", &R::SnapshotFenced::document),
          field_as<bridge_wire::StatusText>("status", &R::SnapshotFenced::status),
          field("sample_rate", &R::SnapshotFenced::sample_rate, Presence::OptionalOmitDefault),
          field_as<bridge_wire::FenceText>("private_fence", &R::SnapshotFenced::private_fence)),
      struct_variant<R::Status>("status", "Status",
                                field_as<bridge_wire::StatusText>("status", &R::Status::status)),
      struct_variant<R::Admitted>("admitted", "Admitted",
                                  field("document", &R::Admitted::document)),
      struct_variant<R::Reserved>("reserved", "Reserved",
                                  field("document", &R::Reserved::document)),
      unit_variant<R::UnboundControlsAccepted>("unbound_controls_accepted",
                                               "UnboundControlsAccepted"),
      struct_variant<R::UnboundControlsFencedAccepted>(
          "unbound_controls_fenced_accepted", "UnboundControlsFencedAccepted",
          field_as<bridge_wire::FenceText>("fence", &R::UnboundControlsFencedAccepted::fence)),
      unit_variant<R::StaleHost>("stale_host", "StaleHost"),
      unit_variant<R::Rejected>("rejected", "Rejected"),
      unit_variant<R::Invalid>("invalid", "Invalid"),
      unit_variant<R::Unsupported>("unsupported", "Unsupported"));
};

template <>
struct Record<plugin::bridge::RequestEnvelope> {
  using E = plugin::bridge::RequestEnvelope;
  static constexpr std::string_view kName = "RequestEnvelope";
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kFields =
      fields(field("version", &E::version), field("request", &E::request));
};

template <>
struct Record<plugin::bridge::ResponseEnvelope> {
  using E = plugin::bridge::ResponseEnvelope;
  static constexpr std::string_view kName = "ResponseEnvelope";
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kFields =
      fields(field("version", &E::version), field("result", &E::result));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

tl::unexpected<TransportInvalid> refused() { return tl::unexpected(TransportInvalid{}); }

// {"version":v,<member>:...} carrying the lowest version its content needs
// (the envelope record's form, written without copying the content into one).
template <class Wire, class Required>
EnvelopeResult<std::string> encode_envelope(std::string_view member, const Wire& wire,
                                            Required&& required) {
  auto version = required(wire);
  if (!version) return refused();
  json::Status written;
  auto bytes =
      bounded_write_json(editor_transport_writer(kEditorPayloadLimit), [&](json::Writer& writer) {
        writer.begin_object();
        writer.key("version");
        writer.unsigned_integer(*version);
        writer.key(member);
        written = json::write(writer, wire);
        writer.end_object();
      });
  if (!bytes || !written) return refused();
  return std::move(*bytes);
}

template <class Envelope, class Wire, class Required>
EnvelopeResult<Envelope> decode_envelope(std::string_view payload, Wire Envelope::*member,
                                         Required&& required) {
  if (payload.empty() || payload.size() > kEnvelopeLimit) return refused();
  auto envelope = json::read_document<Envelope>(payload);
  if (!envelope) return refused();
  if (envelope->version < 1 || envelope->version > kHighestEditorVersion) return refused();
  auto needed = required((*envelope).*member);
  if (!needed || envelope->version < *needed) return refused();
  return std::move(*envelope);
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

// An object whose every key `member(name)` reads (or skips), answering
// whether its value was acceptable.
template <class Member>
bool read_members(json::Reader& reader, std::string_view what, Member&& member) {
  if (!reader.begin_object(what)) return false;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return false;
    if (!*key) break;
    if (!member(**key)) return false;
  }
  return reader.end_object({}).has_value();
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
  const auto choice = [&](std::string_view first, bool& binary64) {
    return read_choice_is_binary64(reader, first, binary64);
  };
  const auto read_node = [&]() {
    return read_members(reader, "node", [&](std::string_view name) {
      if (name == "oscillator_precision") return choice("original", oscillator);
      if (name == "filter_numerics") return choice("original", filter);
      if (name == "function_numerics") return choice("original", function);
      if (name == "fm_numerics") return choice("original", fm);
      return reader.skip_value().has_value();
    });
  };
  const bool read = read_members(reader, "patch", [&](std::string_view name) {
    if (name == "target_precision") return choice("legacy_f32", target);
    if (name == "mapping_precision") return choice("legacy_f32", mapping);
    if (name != "nodes") return reader.skip_value().has_value();
    if (!reader.begin_array("nodes")) return false;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return false;
      if (!*more) break;
      if (!read_node()) return false;
    }
    return reader.end_array({}).has_value();
  });
  if (!read || !reader.finish()) return refused();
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
  const bool read = read_members(reader, "state", [&](std::string_view name) {
    if (name == "version") {
      if (version) return false;
      auto value = reader.read_unsigned(0xFFFFFFFFu, "u32");
      if (value) version = *value;
      return value.has_value();
    }
    if (name == "patch") {
      if (patch) return false;
      auto raw = reader.capture_raw();
      if (raw) patch = *raw;
      return raw.has_value();
    }
    return reader.skip_value().has_value();
  });
  if (!read || !reader.finish() || !version || !patch) return refused();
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
  return encode_envelope("request", request, editor_request_required_version);
}

EnvelopeResult<std::string> editor_response_encode(const ResultWire& result) {
  return encode_envelope("result", result, editor_result_required_version);
}

EnvelopeResult<RequestEnvelope> editor_request_decode(std::string_view payload) {
  return decode_envelope(payload, &RequestEnvelope::request, editor_request_required_version);
}

EnvelopeResult<ResponseEnvelope> editor_response_decode(std::string_view payload) {
  return decode_envelope(payload, &ResponseEnvelope::result, editor_result_required_version);
}

}  // namespace veltrane::plugin::bridge
