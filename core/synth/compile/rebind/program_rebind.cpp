// Deriving, admitting and classifying mapping continuations.
#include "core/synth/compile/rebind/program_rebind.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::synth {
namespace {

using base::bits_of;
using Error = MappingContinuationError;

// Takes the variant by value, so a caller passes a bare alternative such as
// `Error::InvalidControls{}` and the result converts to any `tl::expected` that has this error
// type.
tl::unexpected<Error> refuse(decltype(Error::kind) kind) {
  return tl::make_unexpected(Error{std::move(kind)});
}

// Compares representation, not number: a NaN matches the same NaN, while 0.0 and -0.0 differ.
// Values of different width never match, even when numerically equal.
bool same_value_bits(const ParameterValue& a, const ParameterValue& b) noexcept {
  if (a.domain() != b.domain()) return false;
  if (a.domain() == ParameterDomain::Binary64) return bits_of(a.widened()) == bits_of(b.widened());
  // Narrowing is exact here, because a binary32 value that was widened returns to the same float.
  return bits_of(static_cast<float>(a.widened())) == bits_of(static_cast<float>(b.widened()));
}

// Keeps the width of the macro value, so macros go through the same bit comparison as parameters.
ParameterValue as_parameter_value(const MappingValue& value) noexcept {
  if (value.is_binary64()) return ParameterValue::binary64(value.widened());
  return ParameterValue::binary32(static_cast<float>(value.widened()));
}

// The compiled value at `slot`, or none past the node's table.
std::optional<ParameterValue> compiled_value(const ExecutableNode& node, std::size_t slot) {
  return std::visit(
      [slot](const auto& values) -> std::optional<ParameterValue> {
        if (slot >= values.size()) return std::nullopt;
        using Element = std::remove_cvref_t<decltype(values[slot])>;
        // The table's element type, not the slot, decides the width: a node holds all its values
        // as double or all as float.
        if constexpr (std::is_same_v<Element, double>) {
          return ParameterValue::binary64(values[slot]);
        } else {
          return ParameterValue::binary32(values[slot]);
        }
      },
      node.parameter_values);
}

// Sizes both the flat numbering in `updates_admissible` and the capacity in
// `admit_program_rebind`; it is the same size that `compiled_value` checks a slot against.
std::size_t value_count(const ExecutableNode& node) noexcept {
  return std::visit([](const auto& values) { return values.size(); }, node.parameter_values);
}

// Binary search over the id-sorted compiled lists.
template <class Record, class Id>
const Record* find_by_id(std::span<const Record> records, Id id) noexcept {
  // `lower_bound` stops at the first id not less than the one sought, so the hit must still be
  // compared: in ids 2, 5, 9 a search for 4 lands on 5 and gives null. The records must be in
  // ascending id order.
  const auto found = std::ranges::lower_bound(records, id, {}, &Record::id);
  return found != records.end() && found->id == id ? &*found : nullptr;
}

// A value the target holds, as an update of `width` must state it: a
// binary32 update against a binary64 program states the widened value.
bool states_held_value(const ParameterValue& update, const ParameterValue& held,
                       bool wide) noexcept {
  // An update of 0.1f matches a held binary64 value only if that value is exactly the widened
  // float, 0.10000000149011612; a held binary64 0.1 is refused.
  if (wide) {
    return held.domain() == ParameterDomain::Binary64 &&
           same_value_bits(ParameterValue::binary64(update.widened()), held);
  }
  return update.domain() == ParameterDomain::Binary32 && same_value_bits(update, held);
}

// Every update states a value `target` holds, once per parameter or macro,
// parameters first.
bool updates_admissible(const Program& target, std::span<const AuthoredControlUpdate> updates) {
  // First flat slot of each node, then the macros after all parameter slots.
  std::vector<std::size_t> first_slot(target.node_count() + 1, 0);
  for (std::size_t n = 0; n < target.node_count(); ++n) {
    // Running sums: nodes with 3, 0 and 2 values give 0, 3, 3, 5. The last entry is the total,
    // which is also the flat index of the first macro.
    first_slot[n + 1] = first_slot[n] + value_count(target.nodes()[n]);
  }
  const std::size_t parameter_slots = first_slot.back();
  // One flag per parameter slot and macro, so a repeated address is found without searching the
  // earlier updates.
  std::vector<bool> seen(parameter_slots + target.macros().size(), false);
  const bool wide_parameters = target.wide_parameters();
  const bool wide_macros = target.wide_macros();

  const auto admit_parameter = [&](NodeId node, ParameterId parameter, ParameterValue value) {
    if (value.domain() == ParameterDomain::Binary64 && !wide_parameters) return false;
    // The address may come from a file, so an unknown node or parameter is an ordinary refusal
    // here and not an internal error.
    const auto location = locate_compiled_parameter(target, node, parameter);
    if (!location) return false;
    const ExecutableNode& compiled = target.nodes()[location->node_index];
    const std::optional<ParameterValue> held = compiled_value(compiled, location->slot);
    if (!held) return false;
    // With first slots 0, 3, 3, 5, slot 1 of the node at index 2 has flat index 3 + 1 = 4.
    const std::size_t flat = first_slot[location->node_index] + location->slot;
    if (seen[flat]) return false;
    // Marking before the value is compared is harmless: a mismatch ends the whole admission, so no
    // later update sees the mark.
    seen[flat] = true;
    return states_held_value(value, *held, wide_parameters);
  };
  const auto admit_macro = [&](MacroId id, ParameterValue value) {
    if (value.domain() == ParameterDomain::Binary64 && !wide_macros) return false;
    const CompiledMacro* macro = find_by_id(target.macros(), id);
    if (macro == nullptr) return false;
    // `find_by_id` returns a pointer into the macro list, so the pointer difference is the macro's
    // index. After 5 parameter slots the macro at index 2 has flat index 7.
    const std::size_t flat =
        parameter_slots + static_cast<std::size_t>(macro - target.macros().data());
    if (seen[flat]) return false;
    seen[flat] = true;
    return states_held_value(value, as_parameter_value(macro->value), wide_macros);
  };

  bool macros_begun = false;
  for (const AuthoredControlUpdate& entry : updates) {
    // A parameter after a macro is refused. That is also why the next assignment can't turn the
    // flag back to false.
    if (macros_begun && !entry.is_macro()) return false;
    macros_begun = entry.is_macro();
    const bool admitted = std::visit(
        base::Overloaded{
            [&](const AuthoredControlUpdate::Parameter32& u) {
              return admit_parameter(u.node, u.parameter, ParameterValue::binary32(u.value));
            },
            [&](const AuthoredControlUpdate::Parameter64& u) {
              return admit_parameter(u.node, u.parameter, ParameterValue::binary64(u.value));
            },
            [&](const AuthoredControlUpdate::Macro32& u) {
              return admit_macro(u.macro, ParameterValue::binary32(u.value));
            },
            [&](const AuthoredControlUpdate::Macro64& u) {
              return admit_macro(u.macro, ParameterValue::binary64(u.value));
            }},
        entry.update);
    if (!admitted) return false;
  }
  // An empty list is admitted: programs may differ in global controls alone, or not at all.
  return true;
}

// A stored controls pair ends in the state `target` holds and starts from one
// of the same play-mode family and tuning reference.
bool controls_admissible(const Program& target, const GlobalControlsPair& controls) {
  // Both states are validated before they are compared. `to` must equal the target's own
  // projection in full, while `from` is tied to it only by the reference bits and by being
  // monophonic or not.
  const GlobalControlState projected = project_program_global_controls(target);
  return global_controls_are_valid(controls.from) && global_controls_are_valid(controls.to) &&
         global_controls_equal(controls.to, projected) &&
         bits_of(controls.from.inherited_reference) == bits_of(projected.inherited_reference) &&
         controls.from.play_mode.is_monophonic() == projected.play_mode.is_monophonic();
}

}  // namespace

std::string_view error_text(const MappingContinuationError& error) noexcept {
  return std::visit(
      base::Overloaded{[](const storage::SynthesisStorageError& resource) {
                         return storage::error_text(resource);
                       },
                       [](Error::UnsupportedInstrument) -> std::string_view {
                         return "mapping continuation requires a modular instrument";
                       },
                       [](Error::IncompatibleTopology) -> std::string_view {
                         return "mapping continuation requires the same DSP topology";
                       },
                       [](Error::WrongSource) -> std::string_view {
                         return "mapping continuation belongs to a different installed source";
                       },
                       [](Error::IncompatibleRuntime) -> std::string_view {
                         return "mapping continuation has an incompatible runtime owner or layout";
                       },
                       [](Error::InvalidControls) -> std::string_view {
                         return "mapping continuation contains invalid authored control updates";
                       }},
      error.kind);
}

AuthoredControlUpdate AuthoredControlUpdate::parameter(NodeId node, ParameterId parameter,
                                                       ParameterValue value) {
  // The width of the value picks the alternative, so reading the update back gives the same width
  // and bits.
  if (value.domain() == ParameterDomain::Binary64) {
    return {Parameter64{node, parameter, value.widened()}};
  }
  return {Parameter32{node, parameter, static_cast<float>(value.widened())}};
}

// The macro alternatives must stay last in the variant, because `is_macro` recognises them by an
// index of 2 or more.
AuthoredControlUpdate AuthoredControlUpdate::macro(MacroId macro, MappingValue value) {
  if (value.is_binary64()) return {Macro64{macro, value.widened()}};
  return {Macro32{macro, static_cast<float>(value.widened())}};
}

bool operator==(const AuthoredControlUpdate& a, const AuthoredControlUpdate& b) noexcept {
  // Equal indices make the `std::get` below valid; otherwise it would throw inside a `noexcept`
  // function. It also makes a binary32 0.5 and a binary64 0.5 unequal updates.
  if (a.update.index() != b.update.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        const auto& y = std::get<std::remove_cvref_t<decltype(x)>>(b.update);
        // Only the parameter alternatives have a `node` member, so this selects which address
        // fields to compare at compile time.
        if constexpr (requires { x.node; }) {
          if (x.node != y.node || x.parameter != y.parameter) return false;
        } else {
          if (x.macro != y.macro) return false;
        }
        return bits_of(x.value) == bits_of(y.value);
      },
      a.update);
}

// Derivation and admission both use this projection, so a derived `to` state is later checked
// against the same computation. A field that the projection starts to read must be copied here
// too, or it would keep its default.
GlobalControlState project_program_global_controls(const Program& program) {
  // The projection reads only these fields of a patch.
  Patch patch;
  patch.voice = program.voice;
  patch.play_mode = program.play_mode;
  patch.tuning_controls = program.tuning_controls;
  patch.control_memory = program.control_memory;
  patch.tuning = program_tuning_spec(program);
  return project_global_controls(patch);
}

// Compares the values authored in the target's document with those compiled into the source, and
// records just the differences. The shape test comes first because the lookups below treat a
// missing node, slot or macro as an internal error.
tl::expected<MappingContinuation, MappingContinuationError> derive_program_rebind(
    const SharedProgram& source, const SharedProgram& target) {
  base::ensure(source && target, kRebindProgramHandle);
  const Program& s = *source;
  const Program& t = *target;
  if (!compiled_programs_same_shape(s, t)) return refuse(Error::IncompatibleTopology{});

  MappingContinuation continuation;
  for (const NodeSpec& node : t.document.nodes.span()) {
    // Looked up by id, so the document's node order need not match the compiled order.
    const ExecutableNode* compiled = find_by_id(s.nodes(), node.id);
    base::ensure(compiled != nullptr, kMappingTopologyNode);
    const ParameterCatalogue catalogue = parameter_catalog_for_node(node.kind);
    const bool wide = node.parameters.domain() == ParameterDomain::Binary64;
    // The catalogue position serves as the slot in the compiled table, so both must list the
    // parameters in the same order.
    for (std::size_t slot = 0; slot < catalogue.size(); ++slot) {
      const ParameterDescriptor& descriptor = catalogue[slot];
      ParameterValue value = ParameterValue::binary32(descriptor.default_value);
      if (const auto authored = parameter_values_get(node.parameters, descriptor.key)) {
        value = *authored;
      } else if (wide) {
        // An unauthored parameter takes its default in the node's width. A binary32 default would
        // differ from a binary64 held value by width alone and produce a needless update.
        value = ParameterValue::binary64(descriptor.default_value);
      }
      const std::optional<ParameterValue> held = compiled_value(*compiled, slot);
      base::ensure(held.has_value(), kMappingTopologyNode);
      // The test is bitwise, so a change from 0.0 to -0.0 is written as an update.
      if (!same_value_bits(value, *held)) {
        continuation.updates.push_back(
            AuthoredControlUpdate::parameter(node.id, descriptor.key, value));
      }
    }
  }
  // Macros follow all parameters, the order that `updates_admissible` demands when the list is
  // admitted again.
  for (const DocumentMacro& macro : t.document.macros.span()) {
    const CompiledMacro* compiled = find_by_id(s.macros(), macro.id);
    base::ensure(compiled != nullptr, kMappingTopologyMacro);
    if (!same_value_bits(as_parameter_value(macro.value), as_parameter_value(compiled->value))) {
      continuation.updates.push_back(AuthoredControlUpdate::macro(macro.id, macro.value));
    }
  }

  GlobalControlState from = project_program_global_controls(s);
  GlobalControlState to = project_program_global_controls(t);
  // Compared before the moves below, which leave `from` and `to` unusable for comparison.
  if (!global_controls_equal(from, to)) {
    continuation.controls = GlobalControlsPair{std::move(from), std::move(to)};
  }
  // The continuation keeps its own handles; `classify_program_rebind` later reads the source
  // through one of them.
  continuation.source = source.clone();
  continuation.target = target.clone();
  return continuation;
}

// Checks run from shape to count, updates and controls, and the continuation is filled only after
// all of them pass. Empty handles are a caller's error and fail the `ensure`, unlike bad updates
// or controls.
tl::expected<MappingContinuation, MappingContinuationError> admit_program_rebind(
    const SharedProgram& source, const SharedProgram& target,
    std::span<const AuthoredControlUpdate> updates,
    const std::optional<GlobalControlsPair>& controls) {
  base::ensure(source && target, kRebindProgramHandle);
  const Program& t = *target;
  if (!compiled_programs_same_shape(*source, t)) return refuse(Error::IncompatibleTopology{});

  // The count bounds everything admission allocates for a list from a file.
  std::uint64_t capacity = t.macros().size();
  for (const ExecutableNode& node : t.nodes()) capacity += value_count(node);
  // More updates than addresses must repeat one: with 5 parameter slots and 2 macros, an eighth
  // update can't be distinct.
  if (updates.size() > capacity) return refuse(Error::InvalidControls{});
  if (!updates_admissible(t, updates)) return refuse(Error::InvalidControls{});
  if (controls && !controls_admissible(t, *controls)) return refuse(Error::InvalidControls{});

  MappingContinuation continuation;
  continuation.controls = controls;
  // Updates are kept in the width they were given, so a binary32 update admitted against a
  // binary64 program stays binary32.
  continuation.updates.assign(updates.begin(), updates.end());
  continuation.source = source.clone();
  continuation.target = target.clone();
  return continuation;
}

tl::expected<void, MappingContinuationError> classify_program_rebind(
    const MappingContinuation& continuation, const SharedProgram& installed) {
  // The target handle isn't needed here, since the question is only whether the installed program
  // matches the source.
  base::ensure(continuation.source && installed, kRebindProgramHandle);
  // Compares contents, not handles, so a separately compiled program with the same shape and
  // wiring is accepted as the source.
  return check_rebind_wiring(*continuation.source, *installed);
}

}  // namespace veltrane::synth
