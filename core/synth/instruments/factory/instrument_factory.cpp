/*
 * Builds the playable source for an instrument spec. The kind, voice count and sample rate are
 * settled first; then a built-in model or a modular host is made and, for all but the piano,
 * handed to the sustain adapter. Both entries share one path: ordinary construction calls the
 * budgeted one with no budget and treats a refusal as an internal error. A budget is accepted only
 * for modular specs.
 */
#include "core/synth/instruments/factory/instrument_factory.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/instruments/models/additive_model.hpp"
#include "core/synth/instruments/models/fm_model.hpp"
#include "core/synth/instruments/models/sampler_model.hpp"
#include "core/synth/instruments/models/subtractive_model.hpp"
#include "core/synth/instruments/piano/instrument.hpp"
#include "core/synth/instruments/source/sustain_pedal_adapter.hpp"
#include "core/synth/instruments/strings/guitar_model.hpp"
#include "core/synth/instruments/strings/guitar_string_model.hpp"
#include "core/synth/instruments/strings/pluck_model.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint64_t kMostVoices = 64;

// The kinds' own voice counts when an instrument asks for the default.
constexpr std::uint64_t kDefaultVoices[] = {16, 16, 8, 16, 16, 16, 16, 32, 1};

// The built-in models; nothing for the kinds that are refused.
std::unique_ptr<InstrumentSource> build_model(const InstrumentSpec& spec, float rate,
                                              std::uint64_t voices) {
  // A handler naming its config type wins over the generic one at the end, which gives null. A new
  // alternative without its own handler would still compile and then be refused at run time. The
  // guitar string model takes no voice count.
  return std::visit(
      base::Overloaded{
          [&](const SubtractiveConfig& config) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<SubtractiveModel>(rate, voices, config);
          },
          [&](const AdditiveConfig& config) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<AdditiveModel>(rate, voices, config);
          },
          [&](const FmConfig& config) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<FmModel>(rate, voices, config);
          },
          [&](const PluckConfig& config) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<PluckModel>(rate, voices, config);
          },
          [&](const GuitarConfig& config) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<GuitarModel>(rate, voices, config);
          },
          [&](const GuitarStringConfig& config) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<GuitarStringModel>(rate, config);
          },
          [&](const SamplerInstrumentSpec& sampler) -> std::unique_ptr<InstrumentSource> {
            return std::make_unique<SamplerModel>(rate, voices, sampler.sample, sampler.config);
          },
          [&](const PianoInstrumentSpec& piano) -> std::unique_ptr<InstrumentSource> {
            return new_piano(rate, voices, piano.bank, piano.config);
          },
          [](const auto&) -> std::unique_ptr<InstrumentSource> { return nullptr; },
      },
      spec.model);
}

}  // namespace

InstrumentKind instrument_kind(const InstrumentSpec& spec) noexcept {
  // The cast holds only while the variant's alternatives and the enumerators stand in the same
  // order; the table of default voices is indexed by that order too.
  return static_cast<InstrumentKind>(spec.model.index());
}

std::uint64_t instrument_voice_count(const InstrumentSpec& spec) noexcept {
  const InstrumentKind kind = instrument_kind(spec);
  // The fixed cases come first, so a requested count cannot override them: a guitar string asked
  // for 8 voices still gets 1.
  if (kind == InstrumentKind::GuitarString) return 1;
  if (const auto* modular = std::get_if<ModularInstrumentSpec>(&spec.model)) {
    // A modular spec may hold no program; it then gets an ordinary count here and is refused
    // during construction.
    if (modular->program && modular->program->play_mode.is_monophonic()) return 1;
  }
  // An additive spec asking for 0 voices gets 8 and a piano 32, while a request for 100 is cut to
  // 64 below.
  if (spec.voice_count == 0) return kDefaultVoices[static_cast<std::size_t>(kind)];
  return std::min(spec.voice_count, kMostVoices);
}

double instrument_sample_rate(double requested) noexcept {
  // Must come before the clamp, which would let a NaN through. An infinite rate also becomes 48000
  // rather than the nearest limit.
  if (!std::isfinite(requested)) return 48000.0;
  return std::round(std::clamp(requested, 8000.0, 384000.0));
}

std::string_view instrument_construction_error_text(const InstrumentConstructionError& error) {
  return std::visit(
      base::Overloaded{
          [](InstrumentConstructionError::NonModularWithinBudget) -> std::string_view {
            return "a budgeted instrument must be modular";
          },
          [](const ModularHostPlanError& plan) -> std::string_view {
            return modular_host_plan_error_text(plan);
          },
          [](const storage::SynthesisStorageError& storage_error) -> std::string_view {
            return storage::error_text(storage_error);
          },
      },
      error.kind);
}

tl::expected<std::unique_ptr<InstrumentSource>, InstrumentConstructionError>
construct_instrument_within_budget(const InstrumentSpec& spec, double sample_rate,
                                   const std::shared_ptr<storage::SynthesisBudget>& budget,
                                   bool staged) {
  using Failure = tl::unexpected<InstrumentConstructionError>;
  const auto* modular = std::get_if<ModularInstrumentSpec>(&spec.model);
  // Refused before any model is built, because the built-in models are constructed without the
  // budget and their storage would go uncounted.
  if (budget && !modular) {
    return Failure(
        InstrumentConstructionError{InstrumentConstructionError::NonModularWithinBudget{}});
  }
  // The rate is a whole number no greater than 384000, which a float holds exactly.
  const auto rate = static_cast<float>(instrument_sample_rate(sample_rate));
  const std::uint64_t voices = instrument_voice_count(spec);
  if (!modular) {
    // The kinds without a model are refused like any instrument whose
    // storage has no admitted layout.
    std::unique_ptr<InstrumentSource> model = build_model(spec, rate, voices);
    if (!model) {
      return Failure(InstrumentConstructionError{
          storage::SynthesisStorageError(storage::UnsupportedInstrument{})});
    }
    // The piano keeps its damper pedal itself: it is the one model returned
    // as built.
    if (instrument_kind(spec) == InstrumentKind::Piano) return model;
    // The adapter takes ownership of the model, so the caller holds a single source whatever the
    // kind.
    return std::unique_ptr<InstrumentSource>(new_sustain_adapter(std::move(model)));
  }
  // Must precede the admission test, which dereferences the program.
  if (!modular->program) {
    return Failure(InstrumentConstructionError{
        storage::SynthesisStorageError(storage::UnsupportedInstrument{})});
  }
  // Asked before anything is planned, so that a program the modular host
  // cannot play is refused rather than stopping the program.
  if (!modular_host_admits(*modular->program)) {
    return Failure(InstrumentConstructionError{
        storage::SynthesisStorageError(storage::UnsupportedInstrument{})});
  }
  std::unique_ptr<ModularHostInstrument> host;
  // `staged` matters only on this branch; without a budget it has no effect.
  if (budget) {
    auto built =
        build_modular_host_within_budget(modular->program.clone(), rate, voices, budget, staged);
    if (!built) {
      // Each kind of host failure is passed on unchanged as the matching alternative of the
      // construction error, so the caller can still tell a planning failure from a storage
      // refusal.
      return std::visit(
          [](auto&& failure) { return Failure(InstrumentConstructionError{failure}); },
          std::move(built.error().kind));
    }
    host = std::move(*built);
  } else {
    // The spec is const and may be used to build again, so the host is given a clone and the spec
    // keeps its own handle.
    host = build_modular_host(modular->program.clone(), rate, voices);
  }
  return std::unique_ptr<InstrumentSource>(new_sustain_adapter(std::move(host)));
}

std::unique_ptr<InstrumentSource> construct_instrument(const InstrumentSpec& spec,
                                                       double sample_rate) {
  // With no budget the budget refusals cannot occur, but a modular spec with no program, or with
  // one the host does not admit, still ends in the internal error. Callers that may hold such a
  // spec need the other entry.
  auto built = construct_instrument_within_budget(spec, sample_rate, nullptr, false);
  if (!built) base::internal_error(kOrdinaryConstructionText);
  return std::move(*built);
}

}  // namespace veltrane::synth
