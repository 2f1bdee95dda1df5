// Rebinding a running program: when a newly compiled program differs from the
// one an instance runs only in authored values (node parameters, macro values,
// global controls), the instance continues with the new program instead of
// being rebuilt. This decides when two programs have that same shape, derives
// the continuation (the values to write), re-admits a continuation stored
// elsewhere and checks, at installation, that a continuation was made for the
// program that is installed now. Pure functions over shared programs; control
// side only.
#pragma once

#include <fmt/core.h>

#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/storage/storage_error.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/performance/global_controls.hpp"

namespace veltrane::synth {

// Internal-error texts: programs that passed the shape test always hold
// these.
inline constexpr std::string_view kMappingTopologyNode = "mapping topology contains every node";
inline constexpr std::string_view kMappingTopologyMacro = "mapping topology contains every macro";
inline constexpr std::string_view kTargetDescriptorIndex =
    "parameter target descriptor index lies within its list";
// A rebind operation was given an empty program handle.
inline constexpr std::string_view kRebindProgramHandle = "rebind programs are present";

// Why a continuation is refused. The rebind checks give `IncompatibleTopology`,
// `WrongSource` and `InvalidControls`; installing one into a running
// instrument adds the others.
struct MappingContinuationError {
  struct UnsupportedInstrument {
    friend bool operator==(UnsupportedInstrument, UnsupportedInstrument) = default;
  };
  struct IncompatibleTopology {
    friend bool operator==(IncompatibleTopology, IncompatibleTopology) = default;
  };
  struct WrongSource {
    friend bool operator==(WrongSource, WrongSource) = default;
  };
  struct IncompatibleRuntime {
    friend bool operator==(IncompatibleRuntime, IncompatibleRuntime) = default;
  };
  struct InvalidControls {
    friend bool operator==(InvalidControls, InvalidControls) = default;
  };

  // A storage or admission failure (`Resource`) or one of the refusals above.
  std::variant<storage::SynthesisStorageError, UnsupportedInstrument, IncompatibleTopology,
               WrongSource, IncompatibleRuntime, InvalidControls>
      kind;

  friend bool operator==(const MappingContinuationError&,
                         const MappingContinuationError&) = default;
};

// "mapping continuation requires the same DSP topology", ...; a resource
// failure shows its own text.
std::string_view error_text(const MappingContinuationError& error) noexcept;

// One authored value that a continuation writes: a node parameter or a macro
// value, each in binary32 or binary64.
struct AuthoredControlUpdate {
  struct Parameter32 {
    NodeId node = 0;
    ParameterId parameter;
    float value = 0.0f;
  };
  struct Parameter64 {
    NodeId node = 0;
    ParameterId parameter;
    double value = 0.0;
  };
  struct Macro32 {
    MacroId macro = 0;
    float value = 0.0f;
  };
  struct Macro64 {
    MacroId macro = 0;
    double value = 0.0;
  };

  std::variant<Parameter32, Parameter64, Macro32, Macro64> update;

  static AuthoredControlUpdate parameter(NodeId node, ParameterId parameter, ParameterValue value);
  static AuthoredControlUpdate macro(MacroId macro, MappingValue value);

  bool is_macro() const noexcept { return update.index() >= 2; }
};

// Bitwise equality: same kind, same address, same value bits.
bool operator==(const AuthoredControlUpdate& a, const AuthoredControlUpdate& b) noexcept;

// The global controls before (`from`) and after (`to`) a continuation.
struct GlobalControlsPair {
  GlobalControlState from;
  GlobalControlState to;
};

// The change that continues an instance of `source` as `target`.
struct MappingContinuation {
  // Absent when the global controls do not change.
  std::optional<GlobalControlsPair> controls;
  // All parameter updates, node by node and slot by slot, then all macro
  // updates.
  std::vector<AuthoredControlUpdate> updates;
  SharedProgram source;
  SharedProgram target;
};

// The continuation from `source` to `target`, or `IncompatibleTopology`.
tl::expected<MappingContinuation, MappingContinuationError> derive_program_rebind(
    const SharedProgram& source, const SharedProgram& target);

// Re-creates a stored continuation after proving that its updates and target
// controls are exactly the values `target` holds and that every update
// addresses a distinct parameter or macro of it. The updates and controls may
// come from a file: whatever they hold, the answer is `IncompatibleTopology`
// (the programs differ in shape) or `InvalidControls`, never an internal
// error.
tl::expected<MappingContinuation, MappingContinuationError> admit_program_rebind(
    const SharedProgram& source, const SharedProgram& target,
    std::span<const AuthoredControlUpdate> updates,
    const std::optional<GlobalControlsPair>& controls);

// Whether `continuation` was made for `installed`: the same shape and the
// same wiring, scales, offsets and depths, or `WrongSource`.
tl::expected<void, MappingContinuationError> classify_program_rebind(
    const MappingContinuation& continuation, const SharedProgram& installed);

// The check behind `classify_program_rebind`, for any two programs: the
// shape test, then every input source, parameter target and macro depth
// compared strictly. Any difference is `WrongSource`. Mapping installation
// runs it on (running program, new program).
tl::expected<void, MappingContinuationError> check_rebind_wiring(const Program& running,
                                                                 const Program& other);

// Same shape: the programs differ at most in authored parameter values, macro
// values and global-control values.
bool compiled_programs_same_shape(const Program& a, const Program& b);

// Target layouts and term lists: positions and source slots always; with
// `strict` also the scales and offsets, width and bits.
bool target_layouts_equal(const NodeModulationPlan& a, const NodeModulationPlan& b, bool strict);
bool target_terms_equal(std::span<const TargetTerm> a, std::span<const TargetTerm> b,
                        bool strict) noexcept;

// The authored tunings, field by field and as canonical JSON text.
bool program_tunings_equal(const Program& a, const Program& b);
// The same prepared sources, or assets with equal specs under every id.
bool program_assets_equal(const Program& a, const Program& b) noexcept;

// The program's authored tuning as a tuning spec.
TuningSpec program_tuning_spec(const Program& program);

// The global-control state that `program`'s patch projects.
GlobalControlState project_program_global_controls(const Program& program);

}  // namespace veltrane::synth

template <>
struct fmt::formatter<veltrane::synth::MappingContinuationError>
    : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const veltrane::synth::MappingContinuationError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(veltrane::synth::error_text(error), context);
  }
};
