/*
 * Answers questions about prepared sources without changing them: payload sizes, who paid for the
 * storage, and whether the thread's floating-point state suits the mixtures. The ownership checks
 * build on one another: small helpers compare a reservation's budget with the pool, the asset
 * helpers apply that to the reservations an asset should hold, and the final match adds the
 * program's own two. Pools are told apart by address, so equal settings do not make two pools the
 * same.
 */
#include "core/synth/sources/program_source_queries.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "platform/cpu/float_control.hpp"

namespace veltrane::synth {
namespace {

// The null test on the pool comes first because a reservation whose budget pointer is null would
// otherwise compare equal to a null pool.
bool carries(const std::optional<storage::SynthesisReservation>& reservation,
             const storage::SynthesisBudget* pool) noexcept {
  return pool != nullptr && reservation.has_value() && reservation->budget().get() == pool;
}

bool from_pool(const storage::SynthesisReservation* reservation,
               const storage::SynthesisBudget* pool) noexcept {
  return pool != nullptr && reservation != nullptr && reservation->budget().get() == pool;
}

bool sample_carries(const PreparedSampleAsset& asset,
                    const storage::SynthesisBudget* pool) noexcept {
  // A missing sample or source counts as not paid for; the test also guards the dereferences
  // below.
  if (asset.sample == nullptr || asset.sample->source == nullptr) return false;
  // A one-frame sample has no pyramid to pay for.
  return carries(asset.sample->source->reservation, pool) &&
         (asset.sample->levels.empty() || carries(asset.sample->reservation, pool));
}

// A null entry passes, since it marks a wavetable that needs no mixture; failing it would reject
// ordinary programs.
bool mixture_carries(const std::shared_ptr<const PreparedWavetableMixture>& mixture,
                     const storage::SynthesisBudget* pool) noexcept {
  return mixture == nullptr || (carries(mixture->storage_reservation, pool) &&
                                carries(mixture->template_reservation, pool) &&
                                carries(mixture->taylor_reservation, pool));
}

}  // namespace

std::uint64_t wavetable_payload_bytes(const PreparedProgramSources& sources) noexcept {
  std::uint64_t total = 0;
  for (const auto& bank : sources.wavetables) total += wavetable_bank_sample_bytes(*bank);
  return total;
}

std::uint64_t spectral_payload_bytes(const PreparedProgramSources& sources) {
  std::uint64_t total = 0;
  for (const auto& spectrum : sources.spectra) {
    // Must run before frames[0] is read. For example, 4 frames of 64 partials at 48 bytes give 4 *
    // 64 * 48 = 12288.
    base::ensure(spectrum->frames.size() > 0, "prepared spectral set holds a frame");
    total += static_cast<std::uint64_t>(spectrum->frames.size()) * spectrum->frames[0].size() *
             kSpectralPartialBytes;
  }
  return total;
}

// A program with no assets passes even for a null pool, because std::all_of holds on an empty
// list.
bool prepared_assets_share_identity(const PreparedProgramSources& sources,
                                    const storage::SynthesisBudget* pool) noexcept {
  return std::all_of(sources.wavetables.begin(), sources.wavetables.end(),
                     [pool](const auto& bank) { return carries(bank->reservation, pool); }) &&
         std::all_of(
             sources.spectra.begin(), sources.spectra.end(),
             [pool](const auto& spectrum) { return carries(spectrum->reservation, pool); }) &&
         std::all_of(
             sources.samples.begin(), sources.samples.end(),
             [pool](const PreparedSampleAsset& asset) { return sample_carries(asset, pool); }) &&
         std::all_of(sources.mixtures.begin(), sources.mixtures.end(),
                     [pool](const auto& mixture) { return mixture_carries(mixture, pool); });
}

// The assets are judged first, so one asset from another pool gives Foreign whatever the program's
// reservations say. With matching assets, both reservations from the pool give SameGeneration; the
// program's alone gives Compatible.
PreparedAssetMatch match_prepared_assets(const PreparedProgramSources& sources,
                                         const ProgramReservations& reservations,
                                         const storage::SynthesisBudget* pool) noexcept {
  if (!prepared_assets_share_identity(sources, pool)) return PreparedAssetMatch::Foreign;
  if (from_pool(reservations.program, pool)) {
    return from_pool(reservations.arrays, pool) ? PreparedAssetMatch::SameGeneration
                                                : PreparedAssetMatch::Compatible;
  }
  return PreparedAssetMatch::Compatible;
}

tl::expected<void, std::string> check_mixture_float_environment(
    const PreparedProgramSources& sources) {
  const bool holds_mixture = std::any_of(sources.mixtures.begin(), sources.mixtures.end(),
                                         [](const auto& mixture) { return mixture != nullptr; });
  // The thread's state is read only when some mixture is present, so other programs pass in any
  // environment.
  if (!holds_mixture || cpu::is_default_float_control(cpu::read_float_control_state())) return {};
  return tl::unexpected(fmt::format("wavetable mixture preparation: {}",
                                    error_text(WavetableMixtureError::UnsupportedArithmetic)));
}

}  // namespace veltrane::synth
