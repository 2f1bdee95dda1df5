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
constexpr auto kPolicies = base::enum_names<synth_host::NewTargetPolicy>("automatic", "manual");

// A member from the whole of its captured text through `Form`.
template <class Form, class Member>
json::Status read_text_as(std::string_view raw, Member& member) {
  auto value = wire::read_document_as<Form>(raw);
  if (!value) return tl::unexpected(std::move(value.error()));
  member = std::move(*value);
  return {};
}

bool is_wide(Kind kind) { return kind != Kind::parameter && kind != Kind::macro; }
bool has_key(Kind kind) {
  return kind == Kind::parameter || kind == Kind::parameter64 || kind == Kind::output_effect;
}

// `visit(form, member)` for the form and member of the control's key or id.
template <class Control, class Visit>
json::Status with_key(Control& control, Visit&& visit) {
  using EffectKey = wire::Through<&synth_host::effect_parameter_key_read_json,
                                  &synth_host::effect_parameter_key_write_json>;
  switch (control.kind) {
    case Kind::parameter:
    case Kind::parameter64:
      return visit(json::Codec<synth::ParameterKey>{}, control.parameter);
    case Kind::output_effect:
      return visit(EffectKey{}, control.effect);
    case Kind::global:
      return visit(wire::NameOf<synth::GlobalControlId, synth::kGlobalControlNames>{},
                   control.global);
    case Kind::macro:
    case Kind::macro64:
      break;
  }
  return visit(json::Codec<std::uint32_t>{}, control.macro);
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

// Each mode by its alternative's position: its name and the form of its
// "targets" content, none for automatic (absent or null).
constexpr auto kModeCases = std::tuple{
    wire::Case<>{"automatic_new_targets"},
    wire::Case<
        wire::Wrapped<BindingsWire::Explicit, &BindingsWire::Explicit::targets, TargetsForm>>{
        "explicit"},
    wire::Case<wire::Wrapped<BindingsWire::Replace, &BindingsWire::Replace::targets, TargetsForm>>{
        "replace"},
    wire::Case<PolicyForm>{"replace_with_policy"}};
constexpr std::size_t kModeCount = std::variant_size_v<decltype(BindingsWire::mode)>;
static_assert(std::tuple_size_v<decltype(kModeCases)> == kModeCount);
constexpr auto kModes = std::apply(
    [](const auto&... mode) { return std::array<std::string_view, kModeCount>{mode.tag...}; },
    kModeCases);
template <std::size_t I>
using ModeContent = typename std::remove_cvref_t<decltype(std::get<I>(kModeCases))>::Coder;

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
  using Raw = forms::RawView;
  static constexpr std::string_view kName = "Control";
  static constexpr auto kFields =
      fields(field_as<Raw>("type", &C::type), field_as<Raw>("key", &C::key, Presence::Optional),
             field_as<Raw>("bits", &C::bits), field_as<Raw>("id", &C::id, Presence::Optional));
};

template <>
struct Record<plugin::bridge::SelectionTexts> {
  using S = plugin::bridge::SelectionTexts;
  using Raw = forms::RawView;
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
  if (from_array && (id_raw || !key_raw)) return wire::invalid("item count");
  out = ControlWire{};
  if (auto tag = read_text_as<wire::NameOf<Kind, kControlTags>>(*type_raw, out.kind); !tag) {
    return tag;
  }
  if (!from_array) {
    const bool keyed = has_key(out.kind);
    if (keyed ? (!key_raw || id_raw) : (!id_raw || key_raw)) return wire::invalid("control");
    if (!keyed) key_raw = id_raw;
  }
  const std::string_view key_text = *key_raw;
  auto key = with_key(
      out, [&](auto form, auto& member) { return read_text_as<decltype(form)>(key_text, member); });
  if (!key) return key;
  if (is_wide(out.kind)) return read_text_as<json::Codec<std::uint64_t>>(*bits_raw, out.bits);
  return read_text_as<wire::UnsignedWithin<std::uint64_t, 0xFFFFFFFF>>(*bits_raw, out.bits);
}

void control_wire_write(json::Writer& writer, const ControlWire& control) {
  writer.begin_object();
  writer.key("type");
  writer.string(kControlTags[static_cast<std::size_t>(control.kind)]);
  (void)with_key(control, [&](auto form, const auto& member) {
    writer.key(has_key(control.kind) ? "key" : "id");
    return json::detail::write_with<decltype(form)>(writer, member);
  });
  writer.key("bits");
  writer.unsigned_integer(control.bits);
  writer.end_object();
}

json::Status bindings_wire_read(json::Reader& reader, BindingsWire& out) {
  auto read = read_texts<SelectionTexts>(reader);
  if (!read) return tl::unexpected(read.error());
  const std::optional<std::string_view> mode_raw = read->first.mode;
  const std::optional<std::string_view> content = read->first.targets;
  auto mode = wire::read_document_as<wire::NameOf<std::size_t, kModes>>(*mode_raw);
  if (!mode) return tl::unexpected(mode.error());
  return json::detail::visit_index<kModeCount>(*mode, [&](auto index) -> json::Status {
    constexpr std::size_t kMode = decltype(index)::value;
    if constexpr (std::is_void_v<ModeContent<kMode>>) {
      if (content && *content != "null") return wire::invalid("automatic selection");
      out.mode.emplace<kMode>();
      return {};
    } else {
      if (!content) return wire::invalid("selection");
      auto value = wire::read_document_as<ModeContent<kMode>>(*content);
      if (!value) return tl::unexpected(std::move(value.error()));
      out.mode.emplace<kMode>(std::move(*value));
      return {};
    }
  });
}

json::Status bindings_wire_write(json::Writer& writer, const BindingsWire& bindings) {
  writer.begin_object();
  auto written =
      json::detail::visit_index<kModeCount>(bindings.mode.index(), [&](auto index) -> json::Status {
        constexpr std::size_t kMode = decltype(index)::value;
        writer.key("mode");
        writer.string(kModes[kMode]);
        if constexpr (std::is_void_v<ModeContent<kMode>>) {
          return {};
        } else {
          writer.key("targets");
          return json::detail::write_with<ModeContent<kMode>>(writer,
                                                              std::get<kMode>(bindings.mode));
        }
      });
  writer.end_object();
  if (!written) return tl::unexpected(json::write_error("selection size"));
  return {};
}

std::optional<synth_host::PrivateControlUpdate> control_update_from_wire(const ControlWire& wire) {
  using Update = synth_host::PrivateControlUpdate;
  // A narrow value is exact as a binary64 and back.
  const double value = is_wide(wire.kind)
                           ? std::bit_cast<double>(wire.bits)
                           : std::bit_cast<float>(static_cast<std::uint32_t>(wire.bits));
  const auto narrow = [&] { return static_cast<float>(value); };
  if (!std::isfinite(value)) return std::nullopt;
  switch (wire.kind) {
    case Kind::parameter:
      return Update{Update::Parameter{wire.parameter, narrow()}};
    case Kind::parameter64:
      return Update{Update::Parameter64{wire.parameter, value}};
    case Kind::macro:
      return Update{Update::Macro{wire.macro, narrow()}};
    case Kind::macro64:
      return Update{Update::Macro64{wire.macro, value}};
    case Kind::output_effect:
      return Update{Update::OutputEffect{wire.effect, value}};
    case Kind::global:
      // The play mode is the one cold global control: never a live update.
      if (wire.global == synth::GlobalControlId::PlayMode ||
          !synth::control_descriptor_accepts(synth::control_descriptor(wire.global), value)) {
        return std::nullopt;
      }
      return Update{Update::Global{wire.global, value}};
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
