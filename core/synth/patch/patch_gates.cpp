/*
 * Decides whether a patch's precision choices and features fit the schema version it declares, and
 * raises accepted versions below 27 to 27. Validation runs the precision gates first, then the
 * feature rows from 39 down to 5, then the version step. The first refusal ends the run, and its
 * text becomes an InvalidPatch error. The gates and rows judge the declared version, so they must
 * run before it is rewritten. Facts about node kinds, such as the version they came with, are read
 * from the schema row of each kind.
 */
#include "core/synth/patch/patch_gates.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/base/numeric.hpp"
#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth {
namespace {

// Copies the text, so the refusal owns its message; the result converts both to a GateResult and
// to the version step's return type.
tl::unexpected<std::string> refuse(std::string_view message) {
  return tl::unexpected(std::string(message));
}

bool binary64_graph_and_parameters(const Patch& patch) {
  return patch.signal_precision == NumericPrecision::Binary64 &&
         patch.parameter_precision == NumericPrecision::Binary64;
}

bool has_kind(const NodeSpec& node, NodeKindTag tag) { return node.kind.tag() == tag; }

const SchemaGate& gate_of(const NodeSpec& node) { return node_kind_info(node.kind.tag()).schema; }

// Stops at the first match and is false for a patch without nodes.
template <class Predicate>
bool any_node(const Patch& patch, Predicate predicate) {
  for (const NodeSpec& node : patch.nodes) {
    if (predicate(node)) return true;
  }
  return false;
}

// Whether a node's kind first came with a schema version in `first..=last`.
bool any_node_since(const Patch& patch, std::uint32_t first, std::uint32_t last) {
  return any_node(patch, [first, last](const NodeSpec& node) {
    // Both ends count: a range of 2 to 4 finds kinds of versions 2, 3 and 4, and equal ends find
    // the kinds of a single version.
    const std::uint32_t since = gate_of(node).since;
    return since >= first && since <= last;
  });
}

// A mapping number in the form the patch's mapping law names, finite and
// within the magnitude limit.
bool mapping_value_fits(const MappingValue& value, NumericPrecision law) {
  // The stored form must match the law exactly. A binary32 value under a binary64 law fails here,
  // even though widening it would lose nothing.
  if (value.is_binary64() != (law == NumericPrecision::Binary64)) return false;
  const double number = value.widened();
  return std::isfinite(number) && std::fabs(number) <= kMappingMagnitudeLimit;
}

// Macro values are also held to 0 to 1 inclusive, while route depths, scales and offsets may be
// negative.
bool macro_value_fits(const MappingValue& value, NumericPrecision law) {
  if (!mapping_value_fits(value, law)) return false;
  const double number = value.widened();
  return number >= 0.0 && number <= 1.0;
}

// The three-case pattern shared by the filter, function and FM numerics:
// too old a schema; a binary64 patch with the choice on a wrong kind; a patch
// without binary64 signals and parameters.
struct NumericsGate {
  // The first schema that may carry the choice. With 42, a patch at 41 is refused if any node sets
  // it, and a patch at 42 goes on to the kind and law tests.
  std::uint32_t first_version;
  std::string_view predates;
  std::string_view wrong_kind;
  std::string_view needs_laws;
};

// The caller supplies two predicates: whether a node has made the binary64 choice, and whether its
// kind may make it. Nodes that leave the choice unset never cause a refusal.
template <class IsSet, class RightKind>
GateResult check_numerics(const Patch& patch, const NumericsGate& gate, IsSet is_set,
                          RightKind right_kind) {
  if (patch.nodes.empty()) return {};
  if (patch.schema_version < gate.first_version) {
    if (any_node(patch, is_set)) return refuse(gate.predates);
    return {};
  }
  // With both patch-wide laws at binary64, only a choice on the wrong kind can still fail.
  if (binary64_graph_and_parameters(patch)) {
    for (const NodeSpec& node : patch.nodes) {
      if (is_set(node) && !right_kind(node)) return refuse(gate.wrong_kind);
    }
    return {};
  }
  for (const NodeSpec& node : patch.nodes) {
    // Without those laws any set choice is refused, and the first such node picks the text. A
    // wrong kind is named ahead of the laws, as changing the laws would not make that node valid.
    if (is_set(node)) return refuse(right_kind(node) ? gate.needs_laws : gate.wrong_kind);
  }
  return {};
}

constexpr std::string_view kPartialEnvelopeFamiliesMessage =
    "schema before 7 cannot contain DAHDSR contour semantics";

// Kinds not listed fall to the default and do not count as schema 7 content, so a new parameter
// kind of this family has to be added here.
bool is_partial_envelope_family(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::PartialEnvelopeAmount:
    case ParameterKind::PartialDelay:
    case ParameterKind::PartialAttack:
    case ParameterKind::PartialHold:
    case ParameterKind::PartialDecay:
    case ParameterKind::PartialSustain:
    case ParameterKind::PartialRelease:
    case ParameterKind::PartialAttackCurve:
    case ParameterKind::PartialDecayCurve:
    case ParameterKind::PartialReleaseCurve:
    case ParameterKind::PartialEnvelopeRetrigger:
      return true;
    default:
      return false;
  }
}

// Only the keys are looked at: a stored parameter of the family counts as use whatever its value
// is.
bool has_partial_envelope_key(const NodeSpec& node) {
  const ParameterValues& values = node.parameters;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (is_partial_envelope_family(values.key_at(i).kind)) return true;
  }
  return false;
}

// The additive kind's inputs from port 4 on carry the envelope gate.
constexpr std::uint8_t kAdditiveEnvelopeGatePort = 4;

bool cables_into_additive_envelope_gate(const Patch& patch) {
  for (const Cable& cable : patch.cables) {
    // The port test comes first to spare the node search. A cable into port 3 is skipped, and one
    // into port 4 counts only if its target is an additive node.
    if (cable.to.port < kAdditiveEnvelopeGatePort) continue;
    for (const NodeSpec& node : patch.nodes) {
      if (node.id == cable.to.node && has_kind(node, NodeKindTag::Additive)) return true;
    }
  }
  return false;
}

// Indexed directly by schema version. The first five entries only hold places, so that the text
// for version 5 sits at index 5 and the text for 39 at index 39, the last of 40.
constexpr std::array<std::string_view, 40> kFeatureMessages = {
    "",
    "",
    "",
    "",
    "",
    "schema before 5 cannot contain tuning semantics",
    "schema before 6 cannot contain additive source semantics",
    kPartialEnvelopeFamiliesMessage,
    "schema before 8 cannot contain spectral morph semantics",
    "schema before 9 cannot contain sampled-source semantics",
    "schema before 10 cannot contain unison semantics",
    "schema before 11 cannot contain slew semantics",
    "schema before 12 cannot contain colored-noise semantics",
    "schema before 13 cannot contain physical-Hz noise semantics",
    "schema before 14 cannot contain monophonic performance semantics",
    "schema before 15 cannot contain multi-segment functions",
    "schema before 16 cannot contain sequential-switch semantics",
    "schema before 17 cannot contain control-sequencer semantics",
    "schema before 18 cannot contain trigger-delay semantics",
    "schema before 19 cannot contain sample/hold-bank semantics",
    "schema before 20 cannot contain synchronized-oscillator semantics",
    "schema before 21 cannot contain parameter modulation routes",
    "schema before 22 cannot contain musical-clock semantics",
    "schema before 23 cannot contain physical-Q multi-response SVF semantics",
    "schema before 24 cannot contain multiwave-oscillator semantics",
    "schema before 25 cannot contain wavefolder semantics",
    "schema before 26 cannot contain precise-control semantics",
    "schema before 27 cannot contain comb-resonator semantics",
    "schema before 28 cannot contain stochastic-origin semantics",
    "schema before 29 cannot contain wide macro identities",
    "schema before 30 cannot contain balanced sample-reduction semantics",
    "schema before 31 cannot contain source-filter semantics",
    "schema before 32 cannot contain phase-source reconstruction semantics",
    "schema before 33 cannot contain moment-source semantics",
    "schema before 34 cannot contain global control memory",
    "schema before 35 cannot contain accurate LFO phase semantics",
    "schema before 36 cannot contain accurate ADSR envelope semantics",
    "schema before 37 cannot contain accurate oscillator phase semantics",
    "schema before 38 cannot contain binary64 oscillator tuning semantics",
    "schema before 39 cannot contain binary64 graph signal semantics",
};

// These bounds guard the index into the table above and also limit the feature loop. Raising the
// last version needs a new table row with it.
constexpr std::uint32_t kFirstFeatureVersion = 5;
constexpr std::uint32_t kLastFeatureVersion = 39;

}  // namespace

GateResult check_target_precision(const Patch& patch) {
  if (patch.target_precision != NumericPrecision::Binary64) return {};
  // All four conditions must hold together. Schema 41 with precise controls and binary64 signals
  // and parameters passes; the same patch at schema 40 is refused.
  if (patch.schema_version >= 41 && patch.control_precision == ControlPrecision::Precise &&
      binary64_graph_and_parameters(patch)) {
    return {};
  }
  return refuse(
      "binary64 targets require schema 41, precise controls, binary64 parameters and signals");
}

// The test reads the domain of each node's parameter map and not its entries, so a node without
// parameters must match as well.
GateResult check_parameter_domains(const Patch& patch) {
  const ParameterDomain expected = patch.target_precision == NumericPrecision::Binary64
                                       ? ParameterDomain::Binary64
                                       : ParameterDomain::Binary32;
  for (const NodeSpec& node : patch.nodes) {
    if (node.parameters.domain() != expected) {
      return refuse("parameter map precision does not match saved target precision");
    }
  }
  return {};
}

GateResult check_mapping_precision(const Patch& patch) {
  const NumericPrecision law = patch.mapping_precision;
  // Only the binary64 law depends on the schema. The checks of the single values below run under
  // either law.
  if (law == NumericPrecision::Binary64 &&
      (patch.schema_version < 44 || !binary64_graph_and_parameters(patch))) {
    return refuse("binary64 mappings require schema 44, binary64 signals and parameters");
  }
  // One text serves every value test below, which covers form, finiteness and range.
  constexpr std::string_view kMismatch =
      "mapping scalar precision must match its saved mapping law";
  for (const MacroSpec& macro : patch.macros) {
    if (!macro_value_fits(macro.value, law)) return refuse(kMismatch);
    for (const MacroRoute& route : macro.routes) {
      if (!mapping_value_fits(route.depth, law)) return refuse(kMismatch);
    }
  }
  for (const Cable& cable : patch.cables) {
    if (!mapping_value_fits(cable.scale, law) || !mapping_value_fits(cable.offset, law)) {
      return refuse(kMismatch);
    }
  }
  for (const ParameterModulation& modulation : patch.modulations) {
    if (!mapping_value_fits(modulation.scale, law) || !mapping_value_fits(modulation.offset, law)) {
      return refuse(kMismatch);
    }
  }
  return {};
}

// The kinds allowed come from the binary64_filter flag in the schema row, but the message names
// them by hand, so the two have to be changed together.
GateResult check_filter_numerics(const Patch& patch) {
  static constexpr NumericsGate kGate{
      42, "patch schema predates binary64 resonant filtering",
      "binary64 filter numerics require LadderFilter or StateVariableFilter",
      "binary64 filter numerics require binary64 graph and parameter laws"};
  return check_numerics(
      patch, kGate,
      [](const NodeSpec& node) { return node.filter_numerics == NodeNumerics::Binary64; },
      [](const NodeSpec& node) { return gate_of(node).binary64_filter; });
}

// Same three cases as the filter gate, one schema later and with the binary64_function flag
// deciding the kind.
GateResult check_function_numerics(const Patch& patch) {
  static constexpr NumericsGate kGate{
      43, "patch schema predates binary64 function generation",
      "binary64 function numerics require FunctionGenerator",
      "binary64 function numerics require binary64 graph and parameter laws"};
  return check_numerics(
      patch, kGate,
      [](const NodeSpec& node) { return node.function_numerics == NodeNumerics::Binary64; },
      [](const NodeSpec& node) { return gate_of(node).binary64_function; });
}

// 46 is also the newest version the version step accepts, so a patch with this choice passes
// validation at 46 alone.
GateResult check_fm_numerics(const Patch& patch) {
  static constexpr NumericsGate kGate{
      46, "patch schema predates binary64 FM operation", "binary64 FM numerics require FmOperator",
      "binary64 FM numerics require binary64 graph and parameter laws"};
  return check_numerics(
      patch, kGate, [](const NodeSpec& node) { return node.fm_numerics == NodeNumerics::Binary64; },
      [](const NodeSpec& node) { return gate_of(node).binary64_fm; });
}

// Does not use check_numerics because this choice also depends on two laws of the node itself, the
// phase law and the tuning law.
GateResult check_oscillator_precision(const Patch& patch) {
  constexpr std::string_view kNotOscillator =
      "binary64 oscillator precision requires an ordinary Oscillator";
  constexpr std::string_view kWrongLaws =
      "binary64 oscillator precision requires Accurate phase and binary64 tuning";
  constexpr std::string_view kNeedsLaws =
      "binary64 oscillator precision requires binary64 graph and parameter laws";
  const auto is_set = [](const NodeSpec& node) {
    return node.oscillator_precision == NodeNumerics::Binary64;
  };
  const auto laws_fit = [](const NodeSpec& node) {
    return node.oscillator_phase_law == RecurrenceLaw::Accurate &&
           node.oscillator_tuning_law == NumericPrecision::Binary64;
  };
  if (patch.schema_version < 45) {
    if (any_node(patch, is_set))
      return refuse("patch schema predates binary64 oscillator precision");
    return {};
  }
  // A patch-wide fact, worked out once before the loop. Each node that sets the choice is tested
  // for kind, then its own laws, then this, and the first failing node gives the message.
  const bool wide = binary64_graph_and_parameters(patch);
  for (const NodeSpec& node : patch.nodes) {
    if (!is_set(node)) continue;
    if (!gate_of(node).binary64_oscillator) return refuse(kNotOscillator);
    if (!laws_fit(node)) return refuse(kWrongLaws);
    if (!wide) return refuse(kNeedsLaws);
  }
  return {};
}

// Once this gate passes, binary64 parameters imply binary64 signals. The reverse does not hold:
// binary64 signals with LegacyF32 parameters are accepted here.
GateResult check_parameter_precision(const Patch& patch) {
  if (patch.parameter_precision != NumericPrecision::Binary64) return {};
  if (patch.schema_version < 40) {
    return refuse("schema before 40 cannot contain binary64 parameter semantics");
  }
  if (patch.signal_precision != NumericPrecision::Binary64) {
    return refuse("binary64 parameter precision requires binary64 graph signals");
  }
  return {};
}

// The array order decides which message appears when several gates would fail, so reordering it
// changes the reported error. The parameter precision gate is left out and belongs to
// check_precision_gates.
GateResult check_precision_gates_before_parameters(const Patch& patch) {
  using Gate = GateResult (*)(const Patch&);
  static constexpr Gate kGates[] = {check_target_precision,    check_parameter_domains,
                                    check_mapping_precision,   check_filter_numerics,
                                    check_function_numerics,   check_fm_numerics,
                                    check_oscillator_precision};
  for (const Gate gate : kGates) {
    if (GateResult result = gate(patch); !result) return result;
  }
  return {};
}

// The parameter gate runs last. A binary64 target at schema 39 is therefore refused with the
// target message, even if its binary64 parameters would fail here too.
GateResult check_precision_gates(const Patch& patch) {
  if (GateResult result = check_precision_gates_before_parameters(patch); !result) return result;
  return check_parameter_precision(patch);
}

// Returns a view into the static table, so nothing is allocated; versions outside 5 to 39 give an
// empty view.
std::string_view schema_feature_message(std::uint32_t version) noexcept {
  if (version < kFirstFeatureVersion || version > kLastFeatureVersion) return {};
  return kFeatureMessages[version];
}

bool patch_uses_schema_feature(const Patch& patch, std::uint32_t version) {
  // The numeric choices of schemas 40 to 46 are tested by the precision gates, and the newer
  // content of versions 2 to 4 by the version step.
  if (version < kFirstFeatureVersion || version > kLastFeatureVersion) return false;
  // A node kind is the feature of the version its row names.
  if (any_node_since(patch, version, version)) return true;
  switch (version) {
    case 39:
      return patch.signal_precision == NumericPrecision::Binary64;
    case 38:
      return any_node(patch, [](const NodeSpec& node) {
        return node.oscillator_tuning_law == NumericPrecision::Binary64;
      });
    case 37:
      return any_node(patch, [](const NodeSpec& node) {
        return node.oscillator_phase_law == RecurrenceLaw::Accurate;
      });
    case 36:
      return patch.voice_envelope_law == RecurrenceLaw::Accurate ||
             any_node(patch, [](const NodeSpec& node) {
               return node.envelope_law == RecurrenceLaw::Accurate;
             });
    case 35:
      return any_node(patch, [](const NodeSpec& node) {
        return node.lfo_phase_law == RecurrenceLaw::Accurate;
      });
    case 34:
      // Presence alone counts, so a memory with no field set still needs schema 34.
      return patch.control_memory.has_value();
    case 33:
      return any_node(patch, [](const NodeSpec& node) {
        // Moment20 also satisfies the wider test of version 32, while Reconstructed20 satisfies
        // only that one. Going down from 39, a schema 31 patch with Moment20 is thus refused with
        // the text for 33.
        return node.phase_source_law == PhaseSourceLaw::Moment20;
      });
    case 32:
      return any_node(patch, [](const NodeSpec& node) {
        return node.phase_source_law != PhaseSourceLaw::LegacyPoint;
      });
    case 31:
      // Any explicit filter counts, even Triangle, since the test is whether a choice was stored.
      return any_node(patch, [](const NodeSpec& node) { return node.sync_filter.has_value(); });
    case 30:
      for (const SampleSpec& sample : patch.samples) {
        if (sample.reduction == SampleReduction::BalancedF64) return true;
      }
      return false;
    case 29:
      for (const MacroSpec& macro : patch.macros) {
        // Ids 0 to 7 are open to older schemas; 8 is the first wide identity.
        if (macro.id >= 8) return true;
      }
      return false;
    case 28:
      // An identity of 0 reads in older documents: only a non-zero origin
      // changes what older schemas rendered.
      return any_node(
          patch, [](const NodeSpec& node) { return node.stochastic_identity.value_or(0) != 0; });
    case 26:
      return patch.control_precision == ControlPrecision::Precise;
    case 21:
      return !patch.modulations.empty();
    case 14:
      return patch.play_mode.is_monophonic();
    case 9:
      return !patch.samples.empty();
    case 8:
      return !patch.spectra.empty();
    case 7:
      // Version 7 has two signs: a stored key of the partial envelope family, or a cable into an
      // additive node's gate ports.
      return any_node(patch, has_partial_envelope_key) || cables_into_additive_envelope_gate(patch);
    case 5:
      // The default test goes by bit pattern, so a transpose of -0.0f is enough to need schema 5.
      return !patch.tuning.is_equal_temperament() ||
             !tuning_controls_are_default(patch.tuning_controls);
    // Versions without a case, such as 27, rest on the node kind search above alone.
    default:
      return false;
  }
}

GateResult check_patch_schema_features(const Patch& patch) {
  // Going down names the newest feature first: a schema 20 patch with precise controls and
  // modulation routes is refused for 26, not for 21. The unsigned counter stops at 4, so it cannot
  // wrap.
  for (std::uint32_t version = kLastFeatureVersion; version >= kFirstFeatureVersion; --version) {
    if (patch.schema_version < version && patch_uses_schema_feature(patch, version)) {
      return refuse(schema_feature_message(version));
    }
  }
  return {};
}

namespace {

constexpr std::string_view kSchema1Message =
    "schema 1 cannot contain newer nodes, assets or render quality";
constexpr std::string_view kSchema2Message =
    "schema 2 cannot contain newer ladder filters or filter banks";
constexpr std::string_view kSchema3Message = "schema 3 cannot contain schema 4 filter banks";

// The schema step: versions 1 to 3 test everything newer than the document
// at once, then every accepted old version becomes 27.
tl::expected<std::uint32_t, std::string> normalised_schema_version(const Patch& patch) {
  const std::uint32_t version = patch.schema_version;
  // Versions 27 to 46 are kept as declared, and the next line lifts 4 to 26 to 27.
  if (version >= kNormalisedSchemaVersion && version <= kNewestSchemaVersion) return version;
  if (version >= 4 && version < kNormalisedSchemaVersion) return kNormalisedSchemaVersion;
  // What remains is 0, anything above 46, and 1 to 3; the first two are refused here, so the code
  // below sees only 1 to 3.
  if (version < kOldestSchemaVersion || version > kNewestSchemaVersion) {
    return tl::unexpected(fmt::format("unsupported schema {}", version));
  }
  // Kinds of versions 2 to 4; the feature rows refuse the later ones.
  const auto newer_kinds = [&patch](std::uint32_t than) {
    // The range ends at 4: newer_kinds(2) looks for kinds of versions 3 and 4, and newer_kinds(3)
    // for those of 4 alone.
    return any_node_since(patch, than + 1, kFirstFeatureVersion - 1);
  };
  // Render quality and wavetables are tested for version 1 only; a version 2 document may hold
  // both.
  if (version == 1 &&
      (patch.quality != RenderQuality::X1 || !patch.wavetables.empty() || newer_kinds(1))) {
    return refuse(kSchema1Message);
  }
  if (version <= 2 && newer_kinds(2)) return refuse(kSchema2Message);
  // Needs no version test, as 1, 2 and 3 all predate the kinds of version 4.
  if (newer_kinds(3)) return refuse(kSchema3Message);
  return kNormalisedSchemaVersion;
}

}  // namespace

// Takes the patch by value and returns it with at most the schema version changed; on refusal the
// caller gets only the error.
tl::expected<Patch, PatchDocumentError> validate_patch_numeric_precision(Patch patch) {
  GateResult result = check_precision_gates(patch);
  // Runs only if the gates passed, so a precision refusal takes precedence over a feature refusal.
  if (result) result = check_patch_schema_features(patch);
  if (!result) return tl::unexpected(PatchDocumentError::invalid_patch(std::move(result.error())));
  // An unsupported version is noticed only here, so a patch at schema 0 that also uses a newer
  // feature is refused for the feature first.
  auto version = normalised_schema_version(patch);
  if (!version)
    return tl::unexpected(PatchDocumentError::invalid_patch(std::move(version.error())));
  patch.schema_version = *version;
  return patch;
}

namespace {

MappingValue converted(const MappingValue& value, NumericPrecision precision) {
  if (precision == NumericPrecision::Binary64) return MappingValue::binary64(value.widened());
  // A binary32 number survives the trip through double exactly. A binary64 0.1 becomes the nearest
  // float, and widening it later does not bring the lost digits back.
  return MappingValue::binary32(static_cast<float>(value.widened()));
}

}  // namespace

// The flag and the values must change together, as check_mapping_precision refuses any value whose
// form differs from the flag. The schema version and the signal and parameter precisions stay as
// they are, so a patch moved to Binary64 still needs schema 44 and both binary64 laws to pass that
// gate.
void convert_patch_mapping_precision(Patch& patch, NumericPrecision precision) {
  patch.mapping_precision = precision;
  for (MacroSpec& macro : patch.macros) {
    macro.value = converted(macro.value, precision);
    for (MacroRoute& route : macro.routes) route.depth = converted(route.depth, precision);
  }
  for (Cable& cable : patch.cables) {
    cable.scale = converted(cable.scale, precision);
    cable.offset = converted(cable.offset, precision);
  }
  for (ParameterModulation& modulation : patch.modulations) {
    modulation.scale = converted(modulation.scale, precision);
    modulation.offset = converted(modulation.offset, precision);
  }
}

}  // namespace veltrane::synth
