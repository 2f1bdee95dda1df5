/*
 * Translates control updates and binding selections between their JSON form, plain wire structs
 * and the host's types. Field tables describe each JSON shape, and a tag ("type" or "mode") picks
 * the table to use. Reading takes two steps: the wire_read functions check the shape, then the
 * from_wire functions check the values and may return nothing. Enum values, variant positions and
 * table entries are matched by position, so their orders must change together.
 */
#include "app/plugin/bridge/codec/control_wire.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth_host/host_state/state_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

using Kind = ControlWire::Kind;
using ControlBits32 = wire::UnsignedWithin<std::uint64_t, 0xFFFFFFFF>;
using ControlEffectKey = wire::Through<&synth_host::effect_parameter_key_read_json,
                                       &synth_host::effect_parameter_key_write_json>;
using ControlGlobal = wire::NameOf<synth::GlobalControlId, synth::kGlobalControlNames>;

// A control is {"type", "key" or "id", "bits"} or [type, key or id, bits]:
// parameters and output effects have a key, macros and globals an id, and
// values are binary32 patterns for parameters and macros, binary64 ones for
// the others.
constexpr auto kControlBits32 = json::field_as<ControlBits32>("bits", &ControlWire::bits);
// The same member as kControlBits32 fills, but without the 32-bit bound, because a binary64
// pattern needs all 64 bits.
constexpr auto kControlBits64 = json::field("bits", &ControlWire::bits);
constexpr auto kParameterFields =
    json::fields(json::field("key", &ControlWire::parameter), kControlBits32);
constexpr auto kParameter64Fields =
    json::fields(json::field("key", &ControlWire::parameter), kControlBits64);
constexpr auto kMacroFields = json::fields(json::field("id", &ControlWire::macro), kControlBits32);
constexpr auto kMacro64Fields =
    json::fields(json::field("id", &ControlWire::macro), kControlBits64);
constexpr auto kOutputEffectFields =
    json::fields(json::field_as<ControlEffectKey>("key", &ControlWire::effect), kControlBits64);
constexpr auto kGlobalFields =
    json::fields(json::field_as<ControlGlobal>("id", &ControlWire::global), kControlBits64);
constexpr std::string_view kControlTypeKey = "type";
// A case is tied to its Kind by position alone, so a new kind needs its entry at the same place.
constexpr auto kControlCases = std::make_tuple(
    wire::With<kParameterFields>{"parameter"}, wire::With<kParameter64Fields>{"parameter64"},
    wire::With<kMacroFields>{"macro"}, wire::With<kMacro64Fields>{"macro64"},
    wire::With<kOutputEffectFields>{"output_effect"}, wire::With<kGlobalFields>{"global"});
// Compares only the counts: two swapped cases would still compile and give controls the wrong
// kind.
static_assert(std::tuple_size_v<decltype(kControlCases)> == base::kEnumCount<Kind>);
using ControlForm =
    wire::TagBeside<ControlWire, &ControlWire::kind, kControlTypeKey, kControlCases>;

// Lists the narrow kinds, so a kind added later counts as wide unless it is named here.
bool is_wide(Kind kind) { return kind != Kind::parameter && kind != Kind::macro; }

// At most 1024 targets, refused as soon as the next has been read; written
// whole, then refused when over.
using TargetsForm =
    wire::BoundedList<synth_host::Target, kMaxSelectionTargets,
                      wire::Through<&synth_host::target_read_json, &synth_host::target_write_json>>;

// {"targets": [...], "policy": "..."} in any order, each once.
constexpr auto kPolicies = base::enum_names<synth_host::NewTargetPolicy>("automatic", "manual");
constexpr auto kPolicyFields =
    json::fields(json::field_as<TargetsForm>("targets", &BindingsWire::ReplaceWithPolicy::targets),
                 json::field_as<wire::NameOf<synth_host::NewTargetPolicy, kPolicies>>(
                     "policy", &BindingsWire::ReplaceWithPolicy::policy));
using PolicyForm = wire::ObjectOf<BindingsWire::ReplaceWithPolicy, kPolicyFields>;

// A selection as it travels, {"mode", "targets"} or [mode] or [mode,
// targets]: the mode's position (its alternative's) beside what each mode
// carries as its "targets".
struct SelectionFields {
  // Selects which of the members below is meaningful; the others keep their defaults.
  std::size_t mode = 0;
  // Gives the automatic mode a member to bind its "targets" to, as the field tables all work on
  // this one struct.
  std::nullptr_t none = nullptr;
  std::vector<synth_host::Target> targets;
  BindingsWire::ReplaceWithPolicy policy;
};
// Automatic selection carries no targets: absent, or null.
constexpr auto kAutomaticFields = json::fields(json::field_as<wire::Null>(
    "targets", &SelectionFields::none, json::Presence::OptionalOmitDefault));
constexpr auto kTargetsFields =
    json::fields(json::field_as<TargetsForm>("targets", &SelectionFields::targets));
constexpr auto kPolicyTargetsFields =
    json::fields(json::field_as<PolicyForm>("targets", &SelectionFields::policy));
constexpr std::string_view kSelectionModeKey = "mode";
// The entries follow the alternatives of BindingsWire::mode. "explicit" and "replace" share one
// table, so only their positions, 1 and 2, tell them apart.
constexpr auto kModeCases = std::make_tuple(
    wire::With<kAutomaticFields>{"automatic_new_targets"}, wire::With<kTargetsFields>{"explicit"},
    wire::With<kTargetsFields>{"replace"}, wire::With<kPolicyTargetsFields>{"replace_with_policy"});
constexpr std::size_t kModeCount = std::variant_size_v<decltype(BindingsWire::mode)>;
static_assert(std::tuple_size_v<decltype(kModeCases)> == kModeCount);
using SelectionForm =
    wire::TagBeside<SelectionFields, &SelectionFields::mode, kSelectionModeKey, kModeCases>;

}  // namespace

// `out` is assigned only after the whole control was read, so a failure leaves it unchanged.
json::Status control_wire_read(json::Reader& reader, ControlWire& out) {
  auto control = ControlForm::read(reader);
  if (!control) return tl::unexpected(std::move(control.error()));
  out = *control;
  return {};
}

json::Status control_wire_write(json::Writer& writer, const ControlWire& control) {
  return ControlForm::write(writer, control);
}

json::Status bindings_wire_read(json::Reader& reader, BindingsWire& out) {
  auto read = SelectionForm::read(reader);
  if (!read) return tl::unexpected(std::move(read.error()));
  // Turns the position read at run time into a compile-time index, so that the matching
  // alternative's type can be named. Position 2, "replace", builds the third alternative from
  // read->targets.
  json::detail::visit_index<kModeCount>(read->mode, [&](auto index) {
    using Mode = std::variant_alternative_t<decltype(index)::value, decltype(out.mode)>;
    // Must be tested ahead of the next branch: this mode has `targets` as well, but its data was
    // read into `policy`.
    if constexpr (std::is_same_v<Mode, BindingsWire::ReplaceWithPolicy>) {
      out.mode = std::move(read->policy);
    } else if constexpr (requires { Mode::targets; }) {
      out.mode = Mode{std::move(read->targets)};
    } else {
      out.mode = Mode{};
    }
    return 0;
  });
  return {};
}

// Reverses bindings_wire_read: the variant's index becomes the mode, and the alternative's content
// is copied into the one member that the mode's table writes.
json::Status bindings_wire_write(json::Writer& writer, const BindingsWire& bindings) {
  SelectionFields fields;
  fields.mode = bindings.mode.index();
  std::visit(
      [&](const auto& mode) {
        if constexpr (std::is_same_v<std::decay_t<decltype(mode)>,
                                     BindingsWire::ReplaceWithPolicy>) {
          fields.policy = mode;
        } else if constexpr (requires { mode.targets; }) {
          fields.targets = mode.targets;
        }
      },
      bindings.mode);
  // Whatever made the form fail, the caller sees this one error text.
  if (!SelectionForm::write(writer, fields)) {
    return tl::unexpected(json::write_error("selection size"));
  }
  return {};
}

// Rebuilds the number from its bit pattern at the width its kind calls for. As a parameter, bits
// 1056964608 (0x3F000000) give 0.5; a parameter64 needs 0x3FE0000000000000 for the same value.
// Nothing is returned for a value that cannot be used as a live update.
std::optional<synth_host::PrivateControlUpdate> control_update_from_wire(const ControlWire& wire) {
  using Update = synth_host::PrivateControlUpdate;
  // A narrow value is exact as a binary64 and back.
  const double value = is_wide(wire.kind)
                           ? std::bit_cast<double>(wire.bits)
                           : std::bit_cast<float>(static_cast<std::uint32_t>(wire.bits));
  const auto narrow = [&] { return static_cast<float>(value); };
  // Stands before the switch so that it covers all kinds: an infinity or NaN is a legal bit
  // pattern and passes the JSON reader. For a macro, 0x7F800000 is infinity and ends here.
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
    // The only kind whose value is also held against a descriptor here; for the others, being
    // finite is enough.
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
  // The cast is right only while both orders agree; the assert above proves no more than equal
  // counts.
  wire.kind = static_cast<Kind>(update.kind.index());
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        // A float goes through 32 bits, which leaves the upper half of `bits` zero and keeps it
        // within the bound of kControlBits32. Widening the value to double first would give a
        // different pattern.
        if constexpr (std::is_same_v<decltype(kind.value), float>) {
          wire.bits = std::bit_cast<std::uint32_t>(kind.value);
        } else {
          wire.bits = std::bit_cast<std::uint64_t>(kind.value);
        }
        // The order of these branches matters. An output effect also has a `key` and a global also
        // has an `id`, so both must be picked out by type before the tests on member names sort
        // the rest into parameters and macros.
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

// Checks the size again for a selection that did not come through the JSON reader, which has its
// own limit.
std::optional<synth_host::BindingSelection> bindings_selection_from_wire(const BindingsWire& wire) {
  const bool within = std::visit(
      [](const auto& mode) {
        // Covers the modes that have targets, replace_with_policy included. Exactly
        // kMaxSelectionTargets still passes, and a mode without targets has nothing to count.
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
