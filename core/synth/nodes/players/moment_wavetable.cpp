/*
 * Builds the moment-law wavetable source, renders it one sample at a time, and resets or copies
 * its history. Construction takes its own references to the tables, prefilter and bank. A render
 * checks the rate and the arithmetic, reads through the scratch block, then commits that block to
 * the source. Render failures travel back as values with their work counters, while a broken
 * precondition goes to `internal_error`.
 */
#include "core/synth/nodes/players/moment_wavetable.hpp"

#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/phase/decimator.hpp"
#include "core/synth/phase/decimator_bounds.hpp"

namespace veltrane::synth {
namespace {

using E = MomentSourceError;

// The counters an error carries.
PhaseMixtureWork error_work(const MomentSourceError& error) noexcept {
  // Integration errors hold their counters one level down, in the nested error. The two failures
  // raised before a read starts have no work to report. `std::visit` needs an overload for each
  // alternative, so a new error type has to be handled here too.
  struct Visitor {
    PhaseMixtureWork operator()(const E::Integration& e) const noexcept { return e.error.work; }
    PhaseMixtureWork operator()(const E::UnsupportedArithmetic&) const noexcept { return {}; }
    PhaseMixtureWork operator()(const E::LookupRateMismatch&) const noexcept { return {}; }
    PhaseMixtureWork operator()(const E::Prefilter& e) const noexcept { return e.work; }
    PhaseMixtureWork operator()(const E::Return& e) const noexcept { return e.work; }
    PhaseMixtureWork operator()(const E::Bounds& e) const noexcept { return e.work; }
  };
  return std::visit(Visitor{}, error.error);
}

}  // namespace

storage::StorageSize wavetable_moment_storage() noexcept {
  return {sizeof(WavetableMomentSource) + sizeof(DecimatorState) + sizeof(DecimatorBoundState) +
              sizeof(Moment20Scratch),
          4};
}

std::unique_ptr<WavetableMomentSource> wavetable_moment_source_new(
    float rate, double start_phase, const PhaseTablesRef* tables,
    const MomentPrefilterRef* prefilter, const storage::SharedBacking<MixtureGeometry>* bank,
    std::uint8_t avx2_kernels) {
  if (tables == nullptr || !*tables) base::internal_error(kMomentPlanText);
  if (prefilter == nullptr || !*prefilter) base::internal_error(kMomentPrefilterText);
  if (bank == nullptr || !*bank) base::internal_error(kMomentBankText);
  const MixtureGeometry& geometry = **bank;
  if (!geometry.binding && !geometry.failure) base::internal_error(kMomentBankText);
  auto source = std::make_unique<WavetableMomentSource>();
  source->source =
      new_moment20_source(rate, start_phase, kBackingTables, tables->clone(), prefilter->clone());
  source->bank = bank->clone();
  // A bank that failed preparation still yields a source. Callers have to look at `preparation`
  // before rendering, since the checked render treats a missing binding as an internal error.
  if (!geometry.binding) source->preparation = geometry.failure;
  source->controls = moment_source_controls(avx2_kernels);
  source->scratch = std::make_unique<Moment20Scratch>();
  return source;
}

tl::expected<MomentRender, MomentRenderFailure> render_moment_source_checked(
    WavetableMomentSource& source, const MomentRenderRequest& request) {
  const MixtureGeometry& geometry = *source.bank;
  if (!geometry.binding) base::internal_error(kMomentBankText);
  const MixtureRateBinding& binding = *geometry.binding;
  // A 48000 Hz source expects a binding at 1536000. Scaling by 32 adds no rounding in binary64, so
  // matching rates compare equal exactly.
  const double expected = 32.0 * static_cast<double>(source.source.plan.sample_rate);
  if (binding.sample_rate != expected) {
    return tl::unexpected(MomentRenderFailure{
        MomentSourceError{E::LookupRateMismatch{expected, binding.sample_rate}}, {}});
  }
  if (!moment_arithmetic_supported()) {
    return tl::unexpected(MomentRenderFailure{MomentSourceError{E::UnsupportedArithmetic{}}, {}});
  }
  PhaseControlSample sample;
  sample.phase_offset = request.phase_modulation;
  sample.frequency = request.frequency;
  sample.level = request.amplitude;
  sample.position = request.position;
  auto read = render_moment20_sample_checked(source.source, sample, source.controls, binding,
                                             *source.scratch);
  if (!read) {
    // The counters are taken before the error is moved from on the next line.
    PhaseMixtureWork report = error_work(read.error());
    return tl::unexpected(MomentRenderFailure{std::move(read.error()), report});
  }
  // Must run before the next render reuses the scratch block, or that sample would start from the
  // old histories.
  commit_moment20_sample(source.source, *source.scratch);
  return MomentRender{read->work, read->sample};
}

void reset_moment_source_phase(WavetableMomentSource& source, double start_phase) noexcept {
  reset_moment20_source(source.source, start_phase);
}

// `to` keeps its own bank, preparation result, controls and scratch, so both sources should have
// been built from the same resources.
void copy_wavetable_moment_source(WavetableMomentSource& to, const WavetableMomentSource& from) {
  copy_moment20_source(to.source, from.source);
  to.tuning = from.tuning;
}

}  // namespace veltrane::synth
