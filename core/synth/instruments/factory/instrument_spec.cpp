/*
 * Defines the modular spec's special members where the program's type is complete. Only moves are
 * declared, so a spec cannot be copied, and neither can an instrument spec, whose variant includes
 * it.
 */
#include "core/synth/instruments/factory/instrument_spec.hpp"

#include <utility>

#include "core/synth/compile/program.hpp"

namespace veltrane::synth {

ModularInstrumentSpec::ModularInstrumentSpec() noexcept = default;
ModularInstrumentSpec::ModularInstrumentSpec(SharedProgram shared) noexcept
    : program(std::move(shared)) {}
ModularInstrumentSpec::ModularInstrumentSpec(ModularInstrumentSpec&& other) noexcept = default;
ModularInstrumentSpec& ModularInstrumentSpec::operator=(ModularInstrumentSpec&& other) noexcept =
    default;
ModularInstrumentSpec::~ModularInstrumentSpec() = default;

}  // namespace veltrane::synth
