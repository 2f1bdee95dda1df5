/*
 * Turns targets, which name a global control, a macro, an output effect parameter or a node
 * parameter, into LiveControl records, and converts their values between plain units and the
 * host's 0..1 positions. resolve_target sets one of the global, parameter or effect descriptors,
 * or none for a macro, and the later functions choose their branch by testing these in that order.
 * A registry is built by running the precision gates, refusing repeated targets and resolving the
 * bound slots through a shared DocumentIndex. live_control_value_shape records a control's range
 * as a law, and retired_value_check later tests a saved value against such a law without needing
 * the document.
 */
#include "core/synth_host/host_state/live_control.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/math/exact_math.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch_gates.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

// Host slots keep one range whatever the session's rate: laws are taken at
// the highest supported rate.
constexpr float kLawSampleRate = 384000.0f;
constexpr double kHertzLawMaximum = 172800.0;  // 0.45 x 384000

// T must be an integer type: a floating-point comparison gives a partial ordering, which does not
// convert to this return type.
template <class T>
std::strong_ordering three_way(T a, T b) noexcept {
  return a <=> b;
}

HostError control_refusal(std::string_view text) { return HostError::invalid(text); }

// Returns the matching constant and not a view of the message, which belongs to the gate's result
// and ends with it. A message missing from the list becomes the general refusal text.
std::string_view static_gate_text(const std::string& message) {
  for (const std::string_view text : texts::kPrecisionGates) {
    if (text == message) return text;
  }
  return texts::kUnknownPrecisionGate;
}

// What resolving many targets of one document needs more than once: the
// projected global controls and the positions of nodes and macros by id
// (the first of equal ids, as a scan would find it). Built on first use.
class DocumentIndex {
 public:
  // Holds references, so both documents must outlive the index and stay unchanged: positions and
  // projected globals are not refreshed once built.
  DocumentIndex(const synth::Patch& patch, const fx::EffectDocument& effects)
      : patch_(patch), effects_(effects) {}

  double global_value(GlobalControlId id) {
    if (!globals_) globals_ = synth::project_global_controls(patch_);
    return synth::global_control_value(*globals_, id);
  }
  const synth::NodeSpec* node(synth::NodeId id) {
    return find(nodes_, patch_.nodes, id, [](const synth::NodeSpec& n) { return n.id; });
  }
  const synth::MacroSpec* macro(std::uint32_t id) {
    return find(macros_, patch_.macros, id, [](const synth::MacroSpec& m) { return m.id; });
  }
  const fx::EffectNodeSpec* effect_node(std::uint32_t id) {
    return find(effect_nodes_, effects_.nodes, id,
                [](const fx::EffectNodeSpec& n) { return n.id; });
  }

 private:
  using Positions = std::vector<std::pair<std::uint32_t, std::size_t>>;

  template <class Item, class Id>
  static const Item* find(std::optional<Positions>& positions, const std::vector<Item>& items,
                          std::uint32_t id, Id id_of) {
    // An engaged but empty list means the document has no such items, so it is not built again on
    // the next lookup.
    if (!positions) {
      positions.emplace();
      positions->reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) positions->emplace_back(id_of(items[i]), i);
      // Pairs sort by id and then by position, which is what makes the first of equal ids win. Ids
      // 7, 3, 7 become (3,1), (7,0), (7,2); searching from (7,0) finds position 0, while searching
      // for 5 also lands on (7,0) and is refused by the id comparison.
      std::sort(positions->begin(), positions->end());
    }
    const auto at = std::lower_bound(positions->begin(), positions->end(),
                                     std::pair<std::uint32_t, std::size_t>{id, 0});
    if (at == positions->end() || at->first != id) return nullptr;
    return &items[at->second];
  }

  const synth::Patch& patch_;
  const fx::EffectDocument& effects_;
  std::optional<synth::GlobalControlState> globals_;
  std::optional<Positions> nodes_;
  std::optional<Positions> macros_;
  std::optional<Positions> effect_nodes_;
};

// Resolves one target in the order global, macro, output effect, node parameter. Each branch
// returns on its own, so the final std::get can rely on the parameter alternative. The slot is
// recorded as given; its range and uniqueness are left to the callers.
HostResult<LiveControl> resolve_target(const synth::Patch& patch, std::uint16_t slot,
                                       const Target& target, DocumentIndex& index) {
  LiveControl control;
  control.target = target;
  control.slot = slot;
  if (const auto* global = std::get_if<Target::Global>(&target.kind)) {
    // This test comes before the descriptor lookup, so ids outside the table and PlayMode never
    // reach it.
    if (!global_control_is_hot(global->id)) {
      return tl::unexpected(control_refusal(texts::kColdGlobalIdentity));
    }
    control.global = &synth::control_descriptor(global->id);
    control.label = std::string(control.global->label);
    control.current_value = index.global_value(global->id);
    return control;
  }
  if (const auto* macro = std::get_if<Target::Macro>(&target.kind)) {
    const synth::MacroSpec* found = index.macro(macro->id);
    if (found == nullptr) return tl::unexpected(control_refusal(texts::kMissingMacro));
    // Macros are numbered from 1 for display. Widening to 64 bits before adding keeps the largest
    // 32-bit id from wrapping to 0.
    control.label = fmt::format("Macro {} \u00b7 {}", std::uint64_t{macro->id} + 1, found->name);
    control.current_value = found->value.widened();
    control.macro_binary64 = patch.mapping_precision == synth::NumericPrecision::Binary64;
    return control;
  }
  if (const auto* effect = std::get_if<Target::OutputEffect>(&target.kind)) {
    const fx::EffectNodeSpec* node = index.effect_node(effect->key.node);
    if (node == nullptr) return tl::unexpected(control_refusal(texts::kMissingEffectNode));
    auto descriptor = fx::effect_kind_parameter_descriptor(node->kind, effect->key.parameter);
    if (!descriptor) return tl::unexpected(control_refusal(texts::kUnsupportedEffectParameter));
    control.label = fmt::format("FX {} \u00b7 {}", effect->key.node, descriptor->label);
    // A parameter the node does not store is at its default, so absence is not an error here.
    const auto stored = node->parameters.find(effect->key.parameter);
    control.current_value =
        stored != node->parameters.end() ? stored->second : descriptor->default_value;
    control.effect = *descriptor;
    return control;
  }
  const auto& parameter = std::get<Target::Parameter>(target.kind);
  const synth::NodeSpec* node = index.node(parameter.key.node);
  if (node == nullptr) return tl::unexpected(control_refusal(texts::kMissingNode));
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(node->kind, parameter.key.parameter);
  if (descriptor == nullptr) return tl::unexpected(control_refusal(texts::kUnsupportedParameter));
  const bool wide = node->parameters.domain() == synth::ParameterDomain::Binary64;
  // The node's storage and the patch's target precision must agree in both directions; the control
  // then carries that width as parameter_binary64, which selects the arithmetic and the change
  // type later.
  if (wide != (patch.target_precision == synth::NumericPrecision::Binary64)) {
    return tl::unexpected(control_refusal(texts::kParameterStorageLaw));
  }
  synth::ParameterNameBuffer name;
  control.label = fmt::format("{} \u00b7 {}", parameter.key.node,
                              synth::parameter_name_into(parameter.key.parameter, name));
  const auto stored = synth::parameter_values_get(node->parameters, parameter.key.parameter);
  control.current_value = stored ? stored->widened() : double{descriptor->default_value};
  control.parameter = descriptor;
  control.parameter_binary64 = wide;
  return control;
}

double hertz_law_maximum(const synth::ParameterDescriptor& descriptor) noexcept {
  const double maximum = descriptor.maximum;
  // Caps frequencies alone: a Hertz maximum of 200000 or infinity becomes 172800, 20000 stays, and
  // other units keep their maximum even if it is infinite.
  if (descriptor.unit != synth::ParameterUnit::Hertz) return maximum;
  if (!std::isfinite(maximum)) return kHertzLawMaximum;
  return std::min(maximum, kHertzLawMaximum);
}

double global_to_position(const synth::ControlDescriptor& d, double plain) noexcept {
  // Clamping comes first so that, with a positive minimum, the logarithm gets a ratio of at least
  // 1. On a logarithmic range 20..20000, plain 200 gives log(10) / log(1000) = 1/3; on a linear
  // range -12..12, plain 6 gives 18 / 24 = 0.75. Choice scales use the linear form.
  const double v = base::clamp_or(plain, d.minimum, d.maximum, d.minimum);
  const double position =
      d.scale == synth::ControlScale::Logarithmic
          ? math::exact::log(v / d.minimum) / math::exact::log(d.maximum / d.minimum)
          : (v - d.minimum) / (d.maximum - d.minimum);
  return base::clamp_or(position, 0.0, 1.0, 0.0);
}

double effect_to_position(const fx::EffectParameterDescriptor& d, double plain) noexcept {
  return base::clamp_or((plain - d.minimum) / (d.maximum - d.minimum), 0.0, 1.0, 0.0);
}

// Counts steps, not values: 0..3 gives 3 steps for four values. Ranges too wide for 32 bits
// saturate.
std::int32_t width_steps(double minimum, double maximum) noexcept {
  return base::saturating_cast<std::int32_t>(maximum - minimum);
}

bool is_binary32(double value) noexcept {
  return std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(value))) ==
         std::bit_cast<std::uint64_t>(value);
}

// The finiteness test is needed because truncating infinity gives infinity again, which would
// compare as whole.
bool is_whole(double value) noexcept { return std::isfinite(value) && std::trunc(value) == value; }

double from_bits(std::uint64_t bits) noexcept { return std::bit_cast<double>(bits); }

template <int kKind>
NormalizationLaw parameter_law(const synth::ParameterDescriptor& d) noexcept {
  // Keeps two maximums: the capped one that positions are scaled to and the descriptor's own. A
  // Hertz maximum of 200000 is stored as 172800 and 200000, so a saved value between them can
  // still be recognised.
  return NormalizationLaw{
      ParameterLawBits<kKind>{std::bit_cast<std::uint64_t>(double{d.minimum}),
                              std::bit_cast<std::uint64_t>(hertz_law_maximum(d)),
                              std::bit_cast<std::uint64_t>(double{d.maximum})}};
}

// The parameter law's kind: 0..2 binary32 (linear, logarithmic, integer),
// 3..5 the binary64 forms; nothing for the other laws.
std::optional<std::size_t> parameter_law_kind(const NormalizationLaw& law) noexcept {
  // Relies on the six parameter laws being the first alternatives of the variant, in kind order.
  // Moving them would change what the numbers mean in check_parameter_value.
  if (law.kind.index() <= 5) return law.kind.index();
  return std::nullopt;
}

template <int kKind>
const ParameterLawBits<kKind>* law_bits(const NormalizationLaw& law) noexcept {
  return std::get_if<ParameterLawBits<kKind>>(&law.kind);
}

struct ParameterBounds {
  double minimum;
  double maximum;
  double authoring_maximum;
};

ParameterBounds parameter_bounds(const NormalizationLaw& law) noexcept {
  return std::visit(
      [](const auto& kind) -> ParameterBounds {
        if constexpr (requires { kind.authoring_maximum_bits; }) {
          return {from_bits(kind.minimum_bits), from_bits(kind.maximum_bits),
                  from_bits(kind.authoring_maximum_bits)};
        } else {
          // Placeholder for laws without parameter bounds; check_parameter_value turns those away
          // before it asks for bounds.
          return {0, 0, 0};
        }
      },
      law.kind);
}

HostStatus law_refuse(std::string_view text) { return tl::unexpected(HostError::invalid(text)); }

// Checks the law itself first and the value second, so a malformed law is reported as a range
// error whatever the value is. Equal minimum and maximum are allowed here.
HostStatus check_parameter_value(const NormalizationLaw& law, double value) noexcept {
  const auto kind = parameter_law_kind(law);
  if (!kind) return law_refuse(texts::kRetiredIncompatibleLaw);
  const auto [m, big_m, a] = parameter_bounds(law);
  if (!std::isfinite(m) || !std::isfinite(big_m) || big_m > a || !std::isfinite(a) || m > big_m) {
    return law_refuse(texts::kRetiredRange);
  }
  const bool logarithmic = *kind == 1 || *kind == 4;
  // Written as a negated comparison so that zero and negative minimums are both refused; a
  // logarithmic scale divides by the minimum.
  if (logarithmic && !(m > 0.0)) return law_refuse(texts::kRetiredRange);
  const bool narrow = *kind <= 2;
  // The bounds must be exact floats in all six kinds, since descriptors supply them as floats, but
  // the value must be one only in kinds 0..2. A value of 0.1 fails under kind 0 and passes this
  // step under kind 3.
  if (!is_binary32(m) || !is_binary32(big_m) || !is_binary32(a) ||
      (narrow && !is_binary32(value))) {
    return law_refuse(texts::kRetiredF32Domain);
  }
  const bool integer = *kind == 2 || *kind == 5;
  if (integer && !is_whole(value)) return law_refuse(texts::kRetiredF32Domain);
  // The upper limit is the authoring maximum, not the capped one: with 172800 and 200000, a value
  // of 190000 is accepted and 210000 refused.
  if (value > a || value < m) return law_refuse(texts::kRetiredOutsideDomain);
  return {};
}

}  // namespace

// Orders by kind of target first, then by the identity within that kind, so the std::get calls
// below always meet the alternative they ask for. Output effects compare node before parameter.
// The sorted search for repeats in control_registry_build_ungated depends on two targets being
// equal here exactly when they name the same control.
std::strong_ordering target_compare(const Target& a, const Target& b) noexcept {
  if (a.kind.index() != b.kind.index()) return three_way(a.kind.index(), b.kind.index());
  if (const auto* pa = std::get_if<Target::Parameter>(&a.kind)) {
    return pa->key <=> std::get<Target::Parameter>(b.kind).key;
  }
  if (const auto* ma = std::get_if<Target::Macro>(&a.kind)) {
    return three_way(ma->id, std::get<Target::Macro>(b.kind).id);
  }
  if (const auto* ea = std::get_if<Target::OutputEffect>(&a.kind)) {
    const auto& eb = std::get<Target::OutputEffect>(b.kind);
    if (ea->key.node != eb.key.node) return three_way(ea->key.node, eb.key.node);
    return three_way(static_cast<std::uint8_t>(ea->key.parameter),
                     static_cast<std::uint8_t>(eb.key.parameter));
  }
  return three_way(static_cast<std::uint8_t>(std::get<Target::Global>(a.kind).id),
                   static_cast<std::uint8_t>(std::get<Target::Global>(b.kind).id));
}

bool global_control_is_hot(GlobalControlId id) noexcept {
  return id != GlobalControlId::PlayMode &&
         static_cast<std::size_t>(id) < synth::kGlobalControlCount;
}

// Null covers both a slot past the end and an unbound one. The pointer refers into the registry
// and lasts only as long as its slots are left alone.
const LiveControl* registry_control_at(const ControlRegistry& registry, std::size_t slot) noexcept {
  if (slot >= registry.slots.size() || !registry.slots[slot]) return nullptr;
  return &*registry.slots[slot];
}

HostStatus control_registry_gates(const synth::Patch& patch) {
  using Gate = synth::GateResult (*)(const synth::Patch&);
  // The first failing gate decides the message, so the order of this list determines what is
  // reported for a patch that fails several.
  for (const Gate gate :
       {&synth::check_target_precision, &synth::check_parameter_domains,
        &synth::check_filter_numerics, &synth::check_function_numerics, &synth::check_fm_numerics,
        &synth::check_oscillator_precision, &synth::check_mapping_precision}) {
    if (auto passed = gate(patch); !passed) return law_refuse(static_gate_text(passed.error()));
  }
  return {};
}

// Resolves against a temporary index and runs neither the precision gates nor the effect document
// check; a caller that needs them must run them itself.
HostResult<LiveControl> control_target_validate(const synth::Patch& patch,
                                                const fx::EffectDocument& effects,
                                                std::uint16_t slot, const Target& target) {
  DocumentIndex index(patch, effects);
  return resolve_target(patch, slot, target, index);
}

HostResult<std::vector<LiveControl>> control_targets_resolve(const synth::Patch& patch,
                                                             const fx::EffectDocument& effects,
                                                             const std::vector<Target>& targets) {
  DocumentIndex index(patch, effects);
  std::vector<LiveControl> controls;
  controls.reserve(targets.size());
  for (const Target& target : targets) {
    // Slot 0 is a filler, as these controls are not bound. Results keep the order of the targets,
    // repeats are allowed, and one failure discards the whole list.
    auto control = resolve_target(patch, 0, target, index);
    if (!control) return tl::unexpected(std::move(control.error()));
    controls.push_back(std::move(*control));
  }
  return controls;
}

HostResult<ControlRegistry> control_registry_build_ungated(
    const synth::Patch& patch, const fx::EffectDocument& effects,
    const std::vector<std::optional<Target>>& bindings) {
  if (!fx::check_effect_document(effects)) {
    return tl::unexpected(control_refusal(texts::kInvalidOutputEffects));
  }
  // The loop indexes bindings by slot up to kHostSlotCount, so the list needs an entry for every
  // slot, with empty ones for unbound slots.
  if (bindings.size() != kHostSlotCount)
    return tl::unexpected(control_refusal(texts::kBindingCount));
  // Earlier targets in target order, to find a repeat in logarithmic time.
  std::vector<Target> seen;
  seen.reserve(kHostSlotCount);
  ControlRegistry registry;
  registry.slots.resize(kHostSlotCount);
  DocumentIndex index(patch, effects);
  for (std::size_t slot = 0; slot < kHostSlotCount; ++slot) {
    if (!bindings[slot]) continue;
    const Target& target = *bindings[slot];
    const auto at = std::lower_bound(seen.begin(), seen.end(), target, TargetLess{});
    // With the same target in slots 3 and 9, the build fails at slot 9. Slots are visited in
    // ascending order, so the lowest slot with a problem decides the error.
    if (at != seen.end() && target_compare(*at, target) == 0) {
      return tl::unexpected(control_refusal(texts::kDuplicateTarget));
    }
    // Inserting at the found position keeps the list sorted, which the next binary search
    // requires.
    seen.insert(at, target);
    auto control = resolve_target(patch, static_cast<std::uint16_t>(slot), target, index);
    if (!control) return tl::unexpected(std::move(control.error()));
    registry.slots[slot] = std::move(*control);
  }
  return registry;
}

HostResult<ControlRegistry> control_registry_build(
    const synth::Patch& patch, const fx::EffectDocument& effects,
    const std::vector<std::optional<Target>>& bindings) {
  // Gates run first, so a precision refusal takes priority over errors in the effects, the binding
  // count or the targets.
  if (auto gates = control_registry_gates(patch); !gates) {
    return tl::unexpected(std::move(gates.error()));
  }
  return control_registry_build_ungated(patch, effects, bindings);
}

// Plain units to position. A parameter is computed in binary64 here whatever its storage;
// live_control_normalized_value_binary32 is the route for float values.
double live_control_normalized_value(const LiveControl& control, double plain) noexcept {
  if (control.global != nullptr) return global_to_position(*control.global, plain);
  if (control.parameter != nullptr) {
    return synth::parameter_descriptor_to_position(
               *control.parameter, synth::ParameterValue::binary64(plain), kLawSampleRate)
        .widened();
  }
  if (control.effect) return effect_to_position(*control.effect, plain);
  // A macro's value is its normalized value, held to 0..1 like the others.
  return base::clamp_or(plain, 0.0, 1.0, 0.0);
}

double live_control_normalized_value_binary32(const LiveControl& control, float plain) noexcept {
  // Binary32 node parameters alone take the float arithmetic; everything else is widened and
  // handled by the binary64 function.
  if (control.parameter != nullptr && control.global == nullptr && !control.parameter_binary64) {
    return synth::parameter_descriptor_to_position_f32(*control.parameter, plain, kLawSampleRate);
  }
  return live_control_normalized_value(control, double{plain});
}

// Position to plain units, the inverse direction. Global and effect positions are clamped here,
// while a macro's value passes through unclamped.
double live_control_plain_value(const LiveControl& control, double normalized) noexcept {
  if (control.global != nullptr) {
    return synth::control_value_from_position(*control.global,
                                              base::clamp_or(normalized, 0.0, 1.0, 0.0));
  }
  if (control.parameter != nullptr) {
    if (control.parameter_binary64) {
      return synth::parameter_descriptor_from_position(
                 *control.parameter, synth::ParameterValue::binary64(normalized), kLawSampleRate)
          .widened();
    }
    return synth::parameter_descriptor_from_position_f32(
        *control.parameter, static_cast<float>(normalized), kLawSampleRate);
  }
  if (control.effect) {
    const auto& d = *control.effect;
    const double value =
        d.minimum + base::clamp_or(normalized, 0.0, 1.0, 0.0) * (d.maximum - d.minimum);
    // Integer effects snap to the nearest whole value, halves away from zero: 0.5 on a range 0..3
    // gives 1.5 and then 2. On a continuous range -24..24, 0.75 gives 12.
    return d.integer ? std::round(value) : value;
  }
  // A binary32 macro shows the value it can really hold, so 0.1 comes back as the nearest float,
  // slightly above 0.1.
  return control.macro_binary64 ? normalized : static_cast<double>(static_cast<float>(normalized));
}

// Differs from live_control_plain_value for macros alone: the host gets its own number back,
// without the rounding to float.
double live_control_host_plain_value(const LiveControl& control, double normalized) noexcept {
  if (control.global == nullptr && control.parameter == nullptr && !control.effect) {
    return normalized;
  }
  return live_control_plain_value(control, normalized);
}

std::string_view live_control_unit_name(const LiveControl& control) noexcept {
  if (control.global != nullptr) return control.global->unit;
  if (control.parameter != nullptr) {
    switch (control.parameter->unit) {
      case synth::ParameterUnit::Hertz:
        return "Hz";
      case synth::ParameterUnit::Milliseconds:
        return "ms";
      case synth::ParameterUnit::Semitones:
        return "st";
      case synth::ParameterUnit::Cents:
        return "cent";
      case synth::ParameterUnit::Cycles:
        return "cycles";
      case synth::ParameterUnit::Radians:
        return "rad";
      case synth::ParameterUnit::Decibels:
        return "dB";
      case synth::ParameterUnit::DecibelsPerOctave:
        return "dB/oct";
      case synth::ParameterUnit::QualityFactor:
        return "Q";
      case synth::ParameterUnit::SignalPerSecond:
        return "/s";
      default:
        return "";
    }
  }
  if (control.effect) return control.effect->unit;
  return "normalized";
}

// Zero means continuous, or a range without width. A macro has no descriptor and so always gives
// zero.
std::int32_t live_control_step_count(const LiveControl& control) noexcept {
  if (control.global != nullptr) {
    const auto& d = *control.global;
    return d.scale == synth::ControlScale::Choice ? width_steps(d.minimum, d.maximum) : 0;
  }
  if (control.parameter != nullptr) {
    const auto& d = *control.parameter;
    if (d.scale != synth::ParameterScale::Integer) return 0;
    // Uses the fixed law rate, so the number of steps does not change with the session's sample
    // rate.
    return width_steps(d.minimum, synth::parameter_effective_maximum(d, kLawSampleRate));
  }
  if (control.effect && control.effect->integer) {
    return width_steps(control.effect->minimum, control.effect->maximum);
  }
  return 0;
}

double live_control_default_normalized(const LiveControl& control) noexcept {
  if (control.global != nullptr) {
    return live_control_normalized_value(control, control.global->default_value);
  }
  if (control.parameter != nullptr) {
    // Parameter defaults are floats, so they enter through the binary32 function, which passes
    // binary64 parameters on by itself.
    return live_control_normalized_value_binary32(control, control.parameter->default_value);
  }
  if (control.effect) return live_control_normalized_value(control, control.effect->default_value);
  // A macro's default is 0.0 whatever value the patch currently gives it.
  return 0.0;
}

// Decided separately from live_control_step_count: a node parameter returns false here even on an
// integer scale, and an effect is judged by its parameter key, not by its integer flag.
bool live_control_is_stepped(const LiveControl& control) noexcept {
  if (control.global != nullptr) {
    return control.global->scale == synth::ControlScale::Choice &&
           width_steps(control.global->minimum, control.global->maximum) > 0;
  }
  if (control.parameter == nullptr && control.effect) {
    switch (static_cast<std::uint8_t>(control.effect->key)) {
      case 150:
      case 152:
      case 157:
      case 162:
      case 170:
        return true;
      default:
        return false;
    }
  }
  return false;
}

std::uint8_t live_control_target_kind(const LiveControl& control) noexcept {
  // The number is the position of the alternative in the target variant, so reordering those
  // alternatives changes the result.
  return static_cast<std::uint8_t>(control.target.kind.index());
}

NormalizationLaw live_control_value_shape(const LiveControl& control) noexcept {
  if (control.global != nullptr)
    return NormalizationLaw{NormalizationLaw::Global{control.global->id}};
  if (control.parameter != nullptr) {
    const auto& d = *control.parameter;
    // Adding 3 moves a scale from the binary32 laws to their binary64 counterparts: logarithmic is
    // 1, or 1 + 3 = 4 when wide. The switch turns this run-time number into the template argument,
    // and it relies on the scales being numbered in the laws' order.
    const int wide = control.parameter_binary64 ? 3 : 0;
    switch (static_cast<int>(d.scale) + wide) {
      case 0:
        return parameter_law<0>(d);
      case 1:
        return parameter_law<1>(d);
      case 2:
        return parameter_law<2>(d);
      case 3:
        return parameter_law<3>(d);
      case 4:
        return parameter_law<4>(d);
      default:
        return parameter_law<5>(d);
    }
  }
  if (!control.effect) {
    if (control.macro_binary64) return NormalizationLaw{NormalizationLaw::Macro64{}};
    return NormalizationLaw{NormalizationLaw::Macro{}};
  }
  return NormalizationLaw{NormalizationLaw::OutputEffect{
      std::bit_cast<std::uint64_t>(control.effect->minimum),
      std::bit_cast<std::uint64_t>(control.effect->maximum), control.effect->integer}};
}

// The target's kind decides which law is expected, and a law of another kind is refused as
// incompatible. Non-finite values are turned away first, so the range comparisons below never see
// a NaN.
HostStatus retired_value_check(const NormalizationLaw& law, const Target& target,
                               double physical) noexcept {
  if (!std::isfinite(physical)) return law_refuse(texts::kRetiredNonFinite);
  if (std::holds_alternative<Target::Parameter>(target.kind)) {
    return check_parameter_value(law, physical);
  }
  if (std::holds_alternative<Target::OutputEffect>(target.kind)) {
    const auto* effect = std::get_if<NormalizationLaw::OutputEffect>(&law.kind);
    if (effect == nullptr) return law_refuse(texts::kRetiredIncompatibleLaw);
    const double minimum = from_bits(effect->minimum_bits);
    const double maximum = from_bits(effect->maximum_bits);
    // Unlike parameter laws, an effect law needs a range of real width: equal bounds are refused.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum)) {
      return law_refuse(texts::kRetiredRange);
    }
    if (physical < minimum || physical > maximum || (effect->discrete && !is_whole(physical))) {
      return law_refuse(texts::kRetiredOutsideDomain);
    }
    return {};
  }
  if (std::holds_alternative<Target::Macro>(target.kind)) {
    const bool in_unit = physical >= 0.0 && physical <= 1.0;
    if (std::holds_alternative<NormalizationLaw::Macro>(law.kind)) {
      // The value 0.1 is refused under the binary32 macro law, since no float equals it, but
      // accepted under the binary64 one.
      if (!in_unit || !is_binary32(physical)) return law_refuse(texts::kRetiredMacro);
      return {};
    }
    if (std::holds_alternative<NormalizationLaw::Macro64>(law.kind)) {
      if (!in_unit) return law_refuse(texts::kRetiredMacro64);
      return {};
    }
    return law_refuse(texts::kRetiredIncompatibleLaw);
  }
  const auto& global = std::get<Target::Global>(target.kind);
  const auto* saved = std::get_if<NormalizationLaw::Global>(&law.kind);
  if (saved == nullptr) return law_refuse(texts::kRetiredIncompatibleLaw);
  // The order matters: the hot test must pass before the descriptor is looked up by id.
  if (saved->id != global.id || !global_control_is_hot(global.id) ||
      !synth::control_descriptor_accepts_exactly(synth::control_descriptor(global.id), physical)) {
    return law_refuse(texts::kRetiredGlobal);
  }
  return {};
}

// Gives nothing for targets other than macros. The value is forwarded without clamping, and the
// control's width picks the change type, so a binary32 macro receives a rounded float.
std::optional<synth::ModularParamChange> live_control_macro_update(const LiveControl& control,
                                                                   double value) noexcept {
  const auto* macro = std::get_if<Target::Macro>(&control.target.kind);
  if (macro == nullptr) return std::nullopt;
  if (control.macro_binary64) return synth::MacroChange64{macro->id, value};
  return synth::MacroChange{macro->id, static_cast<float>(value)};
}

std::optional<synth::ModularParamChange> live_control_parameter_update(const LiveControl& control,
                                                                       double value) noexcept {
  const auto* parameter = std::get_if<Target::Parameter>(&control.target.kind);
  if (parameter == nullptr) return std::nullopt;
  if (control.parameter_binary64) return synth::ParameterChange64{parameter->key, value};
  return synth::ParameterChange{parameter->key, static_cast<float>(value)};
}

std::optional<LiveMacroValue> live_control_macro_value(const LiveControl& control,
                                                       double value) noexcept {
  const auto* macro = std::get_if<Target::Macro>(&control.target.kind);
  if (macro == nullptr) return std::nullopt;
  // Carries both widths and a flag telling which one applies, so the reader need not convert.
  return LiveMacroValue{macro->id, value, static_cast<float>(value), control.macro_binary64};
}

}  // namespace veltrane::synth_host
