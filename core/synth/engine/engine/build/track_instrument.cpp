/*
 * Answers two questions about a track's instrument before construction, whether it has a work
 * model and how much latency it will report, then turns it into its source. All three functions
 * branch on the same variant, which holds either a spec still to be built or a source made
 * beforehand. The two queries leave the track as it is, but construction moves a prebuilt source
 * out, so they have to run first. Afterwards they would find a null pointer and answer false and
 * 0.
 */
#include "core/synth/engine/engine/build/track_instrument.hpp"

#include <array>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"

namespace veltrane::synth {

namespace {

using PrebuiltSource = std::unique_ptr<InstrumentSource>;

// Both tables are read with the same oversampling index. Entry 0 adds no base latency and leaves
// the tick count undivided.
constexpr std::array<float, 3> kLatencyBase{0.0f, 19.0f, 24.5f};
constexpr std::array<float, 3> kLatencyFactor{1.0f, 2.0f, 4.0f};
constexpr float kLatencyTickFrames = 0.03125f;

}  // namespace

bool instrument_spec_is_modelled(const TrackInstrument& instrument) {
  return std::visit(base::Overloaded{[](const InstrumentSpec& spec) {
                                       return instrument_kind(spec) == InstrumentKind::Modular;
                                     },
                                     [](const PrebuiltSource& source) {
                                       return source != nullptr && source->work_model() != nullptr;
                                     }},
                    instrument.instrument);
}

float predicted_instrument_latency(const TrackInstrument& instrument) {
  return std::visit(base::Overloaded{[](const InstrumentSpec& spec) {
                                       const auto* modular =
                                           std::get_if<ModularInstrumentSpec>(&spec.model);
                                       // A modular spec without a compiled program has nothing to
                                       // read, so it predicts 0 like the other kinds.
                                       if (modular == nullptr || modular->program.get() == nullptr)
                                         return 0.0f;
                                       const Program& program = *modular->program;
                                       // Any index above 2 uses the last entry, which keeps both
                                       // lookups in bounds.
                                       const std::size_t index =
                                           std::min<std::size_t>(program.oversampling_index(), 2);
                                       float latency = kLatencyBase[index];
                                       // With index 1 and 64 ticks the result is 19 + 64 * 0.03125
                                       // / 2 = 20 frames. Without a tick count the base stands
                                       // alone.
                                       if (const auto ticks = program.latency_ticks()) {
                                         latency += static_cast<float>(*ticks) *
                                                    kLatencyTickFrames / kLatencyFactor[index];
                                       }
                                       return latency;
                                     },
                                     [](const PrebuiltSource& source) {
                                       return source != nullptr ? source->latency_frames() : 0.0f;
                                     }},
                    instrument.instrument);
}

tl::expected<std::unique_ptr<InstrumentSource>, std::string> construct_track_instrument(
    TrackInstrument& instrument, float sample_rate,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (auto* prebuilt = std::get_if<PrebuiltSource>(&instrument.instrument)) {
    // The move below leaves null in the variant, so a second call for the same track fails this
    // check.
    base::ensure(*prebuilt != nullptr, "a track instrument is constructed once");
    // Refusal comes before the move, so a refused source still belongs to the track.
    if (budget && (*prebuilt)->work_model() == nullptr) {
      return tl::unexpected(std::string(
          storage::error_text(storage::SynthesisStorageError(storage::UnsupportedInstrument{}))));
    }
    return std::move(*prebuilt);
  }
  const auto& spec = std::get<InstrumentSpec>(instrument.instrument);
  if (!budget) return construct_instrument(spec, sample_rate);
  auto source = construct_instrument_within_budget(spec, sample_rate, budget, false);
  if (source) return std::move(*source);
  // Built-in models have no budgeted storage layout.
  if (std::holds_alternative<InstrumentConstructionError::NonModularWithinBudget>(
          source.error().kind)) {
    // The same text as for an unmodelled prebuilt source; other construction errors keep their
    // own.
    return tl::unexpected(std::string(
        storage::error_text(storage::SynthesisStorageError(storage::UnsupportedInstrument{}))));
  }
  return tl::unexpected(std::string(instrument_construction_error_text(source.error())));
}

}  // namespace veltrane::synth
