// The instrument factory: turns a track's instrument spec into the source the
// engine drives. It picks the model by kind, decides the voice count and the
// sample rate, builds the model and wraps every kind but the piano in the
// sustain adapter. Two entries: ordinary construction, which has no resource
// limit and so cannot be refused, and construction within an optional
// synthesis budget, which answers refusals. Control side only; keeps no
// state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>
#include <variant>

#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/instruments/factory/instrument_spec.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kOrdinaryConstructionText =
    "ordinary instrument construction has no resource limit";

enum class InstrumentKind : std::uint8_t {
  Modular,
  Subtractive,
  Additive,
  Fm,
  Pluck,
  Guitar,
  Sampler,
  Piano,
  GuitarString,
};

InstrumentKind instrument_kind(const InstrumentSpec& spec) noexcept;

// The voices the kind plays: the requested count (the kind's default for 0)
// limited to 64; one for a monophonic program and for the guitar string.
std::uint64_t instrument_voice_count(const InstrumentSpec& spec) noexcept;

// The rate models are built at: 48000 when not finite, else clamped to
// 8000..=384000 and rounded to whole Hz.
double instrument_sample_rate(double requested) noexcept;

// Why a source was not built.
struct InstrumentConstructionError {
  // A budget was given for a kind whose storage is not budgeted.
  struct NonModularWithinBudget {
    friend bool operator==(const NonModularWithinBudget&, const NonModularWithinBudget&) = default;
  };
  // In order: the budget refused for a built-in kind, the program's storage
  // could not be planned, or the storage was refused.
  std::variant<NonModularWithinBudget, ModularHostPlanError, storage::SynthesisStorageError> kind;
  friend bool operator==(const InstrumentConstructionError&,
                         const InstrumentConstructionError&) = default;
};

// "a budgeted instrument must be modular", or the plan's or storage's text.
std::string_view instrument_construction_error_text(const InstrumentConstructionError& error);

// Without a budget nothing can be refused but what no model or modular host
// plays, which is refused as `UnsupportedInstrument` before anything is built.
tl::expected<std::unique_ptr<InstrumentSource>, InstrumentConstructionError>
construct_instrument_within_budget(const InstrumentSpec& spec, double sample_rate,
                                   const std::shared_ptr<storage::SynthesisBudget>& budget,
                                   bool staged);

// Any refusal is an internal error with `kOrdinaryConstructionText`.
std::unique_ptr<InstrumentSource> construct_instrument(const InstrumentSpec& spec,
                                                       double sample_rate);

}  // namespace veltrane::synth
