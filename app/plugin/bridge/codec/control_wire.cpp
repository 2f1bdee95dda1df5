#include "app/plugin/bridge/codec/control_wire.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth_host/state/state_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using Kind = ControlWire::Kind;

constexpr auto kControlTags = base::enum_names<Kind>("parameter", "parameter64", "macro", "macro64",
                                                     "output_effect", "global");
// The selection's modes by their alternative's position.
constexpr std::array<std::string_view, 4> kModes{"automatic_new_targets", "explicit", "replace",
                                                 "replace_with_policy"};
static_assert(std::variant_size_v<decltype(BindingsWire::mode)> == kModes.size());
constexpr auto kPolicies = base::enum_names<synth_host::NewTargetPolicy>("automatic", "manual");

// The one error of a control or selection that does not read; the payload
// reports it as its refusal.
tl::unexpected<json::Error> refused(std::string_view what) {
  return tl::unexpected(json::custom_error("invalid " + std::string(what)));
}

template <class T>
json::Status checked(const json::Result<T>& read) {
  if (!read) return tl::unexpected(read.error());
  return {};
}

template <std::size_t N>
json::Result<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                   json::Result<std::string_view> name, std::string_view what) {
  if (!name) return tl::unexpected(std::move(name.error()));
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *name) return i;
  }
  return refused(what);
}

bool is_wide(Kind kind) { return kind != Kind::parameter && kind != Kind::macro; }
bool has_key(Kind kind) {
  return kind == Kind::parameter || kind == Kind::parameter64 || kind == Kind::output_effect;
}

// One field of a control from its captured text: the key or id, or the bits.
json::Status read_control_field(std::string_view raw, Kind kind, bool is_bits, ControlWire& out) {
  json::Reader reader(raw);
  json::Status read;
  if (is_bits) {
    auto bits = reader.read_unsigned(is_wide(kind) ? ~std::uint64_t{0} : 0xFFFFFFFFu, "bits");
    if (bits) out.bits = *bits;
    read = checked(bits);
  } else if (kind == Kind::parameter || kind == Kind::parameter64) {
    auto key = json::read<synth::ParameterKey>(reader);
    if (key) out.parameter = *key;
    read = checked(key);
  } else if (kind == Kind::output_effect) {
    auto key = synth_host::effect_parameter_key_read_json(reader);
    if (key) out.effect = *key;
    read = checked(key);
  } else if (kind == Kind::global) {
    auto name = reader.read_string();
    if (!name) return tl::unexpected(name.error());
    auto id = synth::global_control_id_from_name(*name);
    if (!id) return refused("global control");
    out.global = *id;
  } else {
    auto id = reader.read_unsigned(0xFFFFFFFFu, "macro");
    if (id) out.macro = static_cast<std::uint32_t>(*id);
    read = checked(id);
  }
  if (!read) return read;
  return reader.finish();
}

// At most 1024 targets, refused as soon as the next has been read; written
// whole, then refused when over.
using TargetsForm =
    wire::BoundedList<synth_host::Target, kMaxSelectionTargets,
                      wire::Through<&synth_host::target_read_json, &synth_host::target_write_json>>;

// {"targets": [...], "policy": "..."} in any order, each once.
constexpr auto kPolicyFields =
    json::fields(json::field_as<TargetsForm>("targets", &BindingsWire::ReplaceWithPolicy::targets),
                 json::field_as<wire::NameOf<synth_host::NewTargetPolicy, kPolicies>>(
                     "policy", &BindingsWire::ReplaceWithPolicy::policy));
using PolicyForm = wire::ObjectOf<BindingsWire::ReplaceWithPolicy, kPolicyFields>;

// The content of `mode` from its raw text (null or absent for automatic).
json::Status read_bindings_content(std::size_t mode, std::optional<std::string_view> raw,
                                   BindingsWire& out) {
  if (mode == 0) {
    out.mode = BindingsWire::AutomaticNewTargets{};
    if (raw && *raw != "null") return refused("automatic selection");
    return {};
  }
  if (!raw) return refused("selection");
  json::Reader reader(*raw);
  if (mode == 1 || mode == 2) {
    auto targets = TargetsForm::read(reader);
    if (!targets) return tl::unexpected(std::move(targets.error()));
    if (mode == 1) {
      out.mode = BindingsWire::Explicit{std::move(*targets)};
    } else {
      out.mode = BindingsWire::Replace{std::move(*targets)};
    }
  } else {
    auto policy = PolicyForm::read(reader);
    if (!policy) return tl::unexpected(std::move(policy.error()));
    out.mode = std::move(*policy);
  }
  return reader.finish();
}

// A value captured as its JSON text; the texts are views into the payload.
struct Captured {
  static json::Result<std::optional<std::string_view>> read(json::Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    return std::optional<std::string_view>(*raw);
  }
};

// The captured texts of a control, {"type", "key" or "id", "bits"} or
// [type, key or id, bits], and of a selection, {"mode", "targets"} (the
// targets optional) or [mode] or [mode, targets].
struct ControlTexts {
  std::optional<std::string_view> type, key, bits, id;
};
struct SelectionTexts {
  std::optional<std::string_view> mode, targets;
};

}  // namespace
}  // namespace veltrane::plugin::bridge

namespace veltrane::json {

template <>
struct Record<plugin::bridge::ControlTexts> {
  using C = plugin::bridge::ControlTexts;
  using Raw = plugin::bridge::Captured;
  static constexpr std::string_view kName = "Control";
  static constexpr auto kFields =
      fields(field_as<Raw>("type", &C::type), field_as<Raw>("key", &C::key, Presence::Optional),
             field_as<Raw>("bits", &C::bits), field_as<Raw>("id", &C::id, Presence::Optional));
};

template <>
struct Record<plugin::bridge::SelectionTexts> {
  using S = plugin::bridge::SelectionTexts;
  using Raw = plugin::bridge::Captured;
  static constexpr std::string_view kName = "Selection";
  static constexpr auto kFields = fields(field_as<Raw>("mode", &S::mode),
                                         field_as<Raw>("targets", &S::targets, Presence::Optional));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

// The texts of a record, and whether they came as an array.
template <class Texts>
json::Result<std::pair<Texts, bool>> read_texts(json::Reader& reader) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(next.error());
  auto texts = json::read<Texts>(reader);
  if (!texts) return tl::unexpected(std::move(texts.error()));
  return std::pair{std::move(*texts), *next == json::Next::Array};
}

}  // namespace

json::Status control_wire_read(json::Reader& reader, ControlWire& out) {
  auto read = read_texts<ControlTexts>(reader);
  if (!read) return tl::unexpected(read.error());
  auto& [texts, from_array] = *read;
  auto& [type_raw, key_raw, bits_raw, id_raw] = texts;
  // An array holds exactly the type, the key or id and the bits.
  if (from_array && (id_raw || !key_raw)) return refused("item count");
  json::Reader tag_reader(*type_raw);
  auto tag = index_of(kControlTags, tag_reader.read_string(), "control type");
  if (!tag) return tl::unexpected(tag.error());
  if (!from_array) {
    const bool keyed = has_key(static_cast<Kind>(*tag));
    if (keyed ? (!key_raw || id_raw) : (!id_raw || key_raw)) return refused("control");
    if (!keyed) key_raw = id_raw;
  }
  out = ControlWire{};
  out.kind = static_cast<Kind>(*tag);
  if (auto key = read_control_field(*key_raw, out.kind, false, out); !key) return key;
  return read_control_field(*bits_raw, out.kind, true, out);
}

void control_wire_write(json::Writer& writer, const ControlWire& control) {
  writer.begin_object();
  writer.key("type");
  writer.string(kControlTags[static_cast<std::size_t>(control.kind)]);
  switch (control.kind) {
    case Kind::parameter:
    case Kind::parameter64:
      writer.key("key");
      (void)json::write(writer, control.parameter);
      break;
    case Kind::output_effect:
      writer.key("key");
      (void)synth_host::effect_parameter_key_write_json(writer, control.effect);
      break;
    case Kind::macro:
    case Kind::macro64:
      writer.key("id");
      writer.unsigned_integer(control.macro);
      break;
    case Kind::global:
      writer.key("id");
      writer.string(synth::global_control_id_name(control.global));
      break;
  }
  writer.key("bits");
  writer.unsigned_integer(control.bits);
  writer.end_object();
}

json::Status bindings_wire_read(json::Reader& reader, BindingsWire& out) {
  auto read = read_texts<SelectionTexts>(reader);
  if (!read) return tl::unexpected(read.error());
  const auto& [mode_raw, content] = read->first;
  json::Reader mode_reader(*mode_raw);
  auto mode = index_of(kModes, mode_reader.read_string(), "selection mode");
  if (!mode) return tl::unexpected(mode.error());
  return read_bindings_content(*mode, content, out);
}

json::Status bindings_wire_write(json::Writer& writer, const BindingsWire& bindings) {
  writer.begin_object();
  writer.key("mode");
  writer.string(kModes[bindings.mode.index()]);
  json::Status written;
  std::visit(
      [&](const auto& mode) {
        if constexpr (std::is_same_v<std::decay_t<decltype(mode)>,
                                     BindingsWire::ReplaceWithPolicy>) {
          writer.key("targets");
          written = PolicyForm::write(writer, mode);
        } else if constexpr (requires { mode.targets; }) {
          writer.key("targets");
          written = TargetsForm::write(writer, mode.targets);
        }
      },
      bindings.mode);
  writer.end_object();
  if (!written) return tl::unexpected(json::write_error("selection size"));
  return {};
}

std::optional<synth_host::PrivateControlUpdate> control_update_from_wire(const ControlWire& wire) {
  using Update = synth_host::PrivateControlUpdate;
  const auto narrow = [&]() { return std::bit_cast<float>(static_cast<std::uint32_t>(wire.bits)); };
  const auto wide = [&]() { return std::bit_cast<double>(wire.bits); };
  switch (wire.kind) {
    case Kind::parameter:
      if (!std::isfinite(narrow())) return std::nullopt;
      return Update{Update::Parameter{wire.parameter, narrow()}};
    case Kind::parameter64:
      if (!std::isfinite(wide())) return std::nullopt;
      return Update{Update::Parameter64{wire.parameter, wide()}};
    case Kind::macro:
      if (!std::isfinite(narrow())) return std::nullopt;
      return Update{Update::Macro{wire.macro, narrow()}};
    case Kind::macro64:
      if (!std::isfinite(wide())) return std::nullopt;
      return Update{Update::Macro64{wire.macro, wide()}};
    case Kind::output_effect:
      if (!std::isfinite(wide())) return std::nullopt;
      return Update{Update::OutputEffect{wire.effect, wide()}};
    case Kind::global: {
      // The play mode is the one cold global control: never a live update.
      if (wire.global == synth::GlobalControlId::PlayMode) return std::nullopt;
      if (!synth::control_descriptor_accepts(synth::control_descriptor(wire.global), wide())) {
        return std::nullopt;
      }
      return Update{Update::Global{wire.global, wide()}};
    }
  }
  return std::nullopt;
}

ControlWire control_update_to_wire(const synth_host::PrivateControlUpdate& update) {
  using Update = synth_host::PrivateControlUpdate;
  // The update's alternatives stand in the wire kinds' order.
  static_assert(std::variant_size_v<decltype(Update::kind)> == base::kEnumCount<Kind>);
  ControlWire wire;
  wire.kind = static_cast<Kind>(update.kind.index());
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<decltype(kind.value), float>) {
          wire.bits = std::bit_cast<std::uint32_t>(kind.value);
        } else {
          wire.bits = std::bit_cast<std::uint64_t>(kind.value);
        }
        if constexpr (std::is_same_v<T, Update::OutputEffect>) {
          wire.effect = kind.key;
        } else if constexpr (std::is_same_v<T, Update::Global>) {
          wire.global = kind.id;
        } else if constexpr (requires { kind.key; }) {
          wire.parameter = kind.key;
        } else {
          wire.macro = kind.id;
        }
      },
      update.kind);
  return wire;
}

std::optional<synth_host::BindingSelection> bindings_selection_from_wire(const BindingsWire& wire) {
  const bool within = std::visit(
      [](const auto& mode) {
        if constexpr (requires { mode.targets; }) {
          return mode.targets.size() <= kMaxSelectionTargets;
        } else {
          return true;
        }
      },
      wire.mode);
  if (!within) return std::nullopt;
  return wire;
}

}  // namespace veltrane::plugin::bridge
