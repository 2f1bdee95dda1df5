/*
 * Sorts changes to the modular instrument into those that are global controls and those that are
 * not. The variant's held type decides, and the payload is passed on with its values unaltered.
 * The compile-time checks guard the other promise, that these values can be copied as raw bytes.
 */
#include "core/synth/instruments/settings/instrument_params.hpp"

#include <type_traits>

#include "core/base/overloaded.hpp"

namespace veltrane::synth {

// The payloads travel through the engine's rings by plain copy.
static_assert(std::is_trivially_copyable_v<ModularParamChange>);
// A string or vector added to any configuration in the variant stops the build here.
static_assert(std::is_trivially_copyable_v<InstrumentParams>);

std::optional<GlobalControlsChange> to_global_controls_change(const ModularParamChange& change) {
  using Result = std::optional<GlobalControlsChange>;
  // An exact handler wins over the generic one at the end. A new alternative without its own
  // handler therefore still compiles and returns nothing, so a new global control needs a handler
  // here.
  return std::visit(base::Overloaded{
                        [](const VoiceConfig& voice) -> Result {
                          return GlobalControlsChange{GlobalControlsChange::Voice{voice}};
                        },
                        [](const TuningControls& tuning) -> Result {
                          return GlobalControlsChange{GlobalControlsChange::Tuning{tuning}};
                        },
                        [](const MonoConfig& config) -> Result {
                          return GlobalControlsChange{GlobalControlsChange::Mono{config}};
                        },
                        [](const GlobalControlChange& control) -> Result {
                          return GlobalControlsChange{
                              GlobalControlsChange::GlobalControl{control.id, control.value}};
                        },
                        [](const GlobalControlState& state) -> Result {
                          return GlobalControlsChange{GlobalControlsChange::GlobalControls{state}};
                        },
                        [](const auto&) -> Result { return std::nullopt; },
                    },
                    change);
}

}  // namespace veltrane::synth
