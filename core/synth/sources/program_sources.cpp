/*
 * Turns a patch's asset lists into prepared pieces, or into a plan of what each piece will cost,
 * taking over pieces of the previous program whose assets match bit for bit. Both routes validate
 * a list, walk the spec pointers the validation returns, ask a reuse helper about each asset, and
 * otherwise build the piece or compute its shape. Planning also demands that a shared piece was
 * paid from the given budget, and it settles wavetables before mixtures because a mixture can only
 * follow a shared bank. The first failure ends either route and drops the partial result.
 */
#include "core/synth/sources/program_sources.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/storage/storage_error.hpp"

namespace veltrane::synth {
namespace {

// For example, 0.0f has the pattern 0x00000000 and -0.0f has 0x80000000, so they differ here
// although == calls them equal.
bool same_bits(float a, float b) noexcept { return base::bits_of(a) == base::bits_of(b); }

bool same_samples(const std::vector<float>& a, const std::vector<float>& b) noexcept {
  // Equal sizes keep b[i] in range in the loop below; two empty lists count as identical.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

// Together with the overload below, lets one search serve lists of shared pointers and lists of
// sample assets held by value. The pointer is not tested, so a prepared list must hold no null
// piece.
template <class Payload>
std::uint32_t piece_id(const std::shared_ptr<const Payload>& piece) noexcept {
  return piece->id;
}
std::uint32_t piece_id(const PreparedSampleAsset& piece) noexcept { return piece.id; }

// The previous program's piece for `next`: the first previous asset
// identical to `next` names it, and the previous prepared list is searched
// for that identity. Only the first identical asset is tried.
template <class Spec, class Piece, class Identical>
const Piece* reusable_piece(std::span<const Spec> previous_specs,
                            const std::vector<Piece>& previous_pieces, const Spec& next,
                            Identical identical) noexcept {
  // An equal id is not enough to share a piece. If the previous program had asset 7 and the new
  // asset 7 has one changed sample, no previous spec is identical and the old piece 7 must not be
  // returned.
  if (std::none_of(previous_specs.begin(), previous_specs.end(),
                   [&](const Spec& spec) { return identical(spec, next); })) {
    return nullptr;
  }
  // The identity test also compares ids, so next.id is the id under which the previous program
  // stored the piece.
  for (const Piece& piece : previous_pieces) {
    if (piece_id(piece) == next.id) return &piece;
  }
  // Reached when the previous specs list the asset but its prepared list lacks it; the caller then
  // builds the piece anew.
  return nullptr;
}

// The pieces of a previous program that allows sharing (or none).
const std::shared_ptr<const WavetableBank>* reusable_bank(const PreviousProgramSources* previous,
                                                          const WavetableSpec& spec) noexcept {
  // Callers pass null when sharing is not allowed. A non-null result points into the previous
  // program's list, so it must be copied while that program is still alive.
  if (previous == nullptr) return nullptr;
  return reusable_piece(previous->specs.wavetables, previous->prepared->wavetables, spec,
                        wavetable_spec_identical);
}
const std::shared_ptr<const PreparedSpectrum>* reusable_spectrum(
    const PreviousProgramSources* previous, const SpectrumSpec& spec) noexcept {
  if (previous == nullptr) return nullptr;
  return reusable_piece(previous->specs.spectra, previous->prepared->spectra, spec,
                        spectrum_spec_identical);
}
const PreparedSampleAsset* reusable_sample(const PreviousProgramSources* previous,
                                           const SampleSpec& spec) noexcept {
  if (previous == nullptr) return nullptr;
  return reusable_piece(previous->specs.samples, previous->prepared->samples, spec,
                        sample_spec_identical);
}

// The budget test is needed besides the comparison: without it, a reservation that has no budget
// could match a null `budget`.
bool reserved_from(const std::optional<storage::SynthesisReservation>& reservation,
                   const std::shared_ptr<storage::SynthesisBudget>& budget) noexcept {
  return reservation.has_value() && reservation->is_budgeted() && reservation->budget() == budget;
}

bool sample_reserved_from(const PreparedSampleAsset& asset,
                          const std::shared_ptr<storage::SynthesisBudget>& budget) noexcept {
  if (asset.sample == nullptr || asset.sample->source == nullptr) return false;
  // The source PCM and the level pyramid hold separate reservations, and both must match; the
  // second is skipped when there are no levels.
  return reserved_from(asset.sample->source->reservation, budget) &&
         (asset.sample->levels.empty() || reserved_from(asset.sample->reservation, budget));
}

// Wavetables a moment20 wavetable node reads need a mixture.
bool read_as_moment20(std::span<const NodeSpec> nodes, WavetableId id) noexcept {
  // The bank id and the law must match on the same node. A node that reads this bank under another
  // law does not call for a mixture.
  return std::any_of(nodes.begin(), nodes.end(), [id](const NodeSpec& node) {
    const auto* wavetable = std::get_if<NodeKind::Wavetable>(&node.kind.payload);
    return wavetable != nullptr && wavetable->bank == id &&
           node.phase_source_law == PhaseSourceLaw::Moment20;
  });
}

// The reuse helpers dereference `prepared` without a test, so a previous program must pass through
// here before it reaches them.
bool reuse_allowed(const PreviousProgramSources* previous) noexcept {
  return previous != nullptr && previous->prepared != nullptr && previous->prepared->reuse;
}

std::string spectrum_fault_text(const std::variant<std::string, SpectrumFrameError>& fault) {
  return std::visit(
      base::Overloaded{[](const std::string& text) { return text; },
                       [](const SpectrumFrameError& error) { return error_text(error); }},
      fault);
}

SpectrumSourceError spectrum_error(const SpectrumBankError& error) {
  // Copies the viewed text into an owned string, so the error does not depend on how long the
  // viewed characters live.
  if (const auto* text = std::get_if<std::string_view>(&error)) return {std::string(*text)};
  return {std::get<SpectrumFrameError>(error)};
}

}  // namespace

bool wavetable_spec_identical(const WavetableSpec& previous, const WavetableSpec& next) noexcept {
  if (previous.id != next.id || previous.frames.size() != next.frames.size()) return false;
  for (std::size_t frame = 0; frame < next.frames.size(); ++frame) {
    if (!same_samples(previous.frames[frame], next.frames[frame])) return false;
  }
  return true;
}

bool spectrum_spec_identical(const SpectrumSpec& previous, const SpectrumSpec& next) noexcept {
  if (previous.id != next.id || previous.frames.size() != next.frames.size()) return false;
  for (std::size_t frame = 0; frame < next.frames.size(); ++frame) {
    const auto& a = previous.frames[frame];
    const auto& b = next.frames[frame];
    // Equal frame counts do not imply equal partial counts, so each pair of frames is checked
    // before it is indexed together.
    if (a.size() != b.size()) return false;
    for (std::size_t partial = 0; partial < a.size(); ++partial) {
      if (!same_bits(a[partial].ratio, b[partial].ratio) ||
          !same_bits(a[partial].level, b[partial].level) ||
          !same_bits(a[partial].phase, b[partial].phase)) {
        return false;
      }
    }
  }
  return true;
}

bool sample_spec_identical(const SampleSpec& previous, const SampleSpec& next) noexcept {
  // The PCM comes last, so the walk over all samples happens only when the cheaper fields already
  // agree.
  return previous.id == next.id && previous.sample_rate == next.sample_rate &&
         same_bits(previous.root_frequency, next.root_frequency) &&
         previous.reduction == next.reduction && previous.channels == next.channels &&
         previous.edge == next.edge && same_samples(previous.pcm, next.pcm);
}

std::string error_text(const ProgramSourceError& error) {
  // Every branch yields a std::string because std::visit needs one return type for all
  // alternatives. A layout error can arrive in two ways, inside a mixture refusal or directly from
  // an overflowing total, and both give the same text.
  return std::visit(
      base::Overloaded{[](const WavetableSourceError& e) { return e.message; },
                       [](const SpectrumSourceError& e) { return spectrum_fault_text(e.fault); },
                       [](const SampleSourceError& e) { return e.message; },
                       [](const MixtureSourceError& e) {
                         return std::visit(
                             base::Overloaded{[](storage::StorageLayoutError layout) {
                                                return std::string(storage::error_text(layout));
                                              },
                                              [](WavetableMixtureError mixture) {
                                                return std::string(error_text(mixture));
                                              }},
                             e.refusal);
                       },
                       [](storage::StorageLayoutError layout) {
                         return std::string(storage::error_text(layout));
                       }},
      error);
}

// Success covers only the list checks. Preparing a single sample, computing a shape or adding up
// the storage can still fail later.
tl::expected<void, ProgramSourceError> check_program_sources(const ProgramSourceSpecs& specs) {
  if (auto wavetables = validate_wavetable_frames(specs.wavetables); !wavetables) {
    return tl::unexpected(WavetableSourceError{std::move(wavetables.error())});
  }
  if (auto spectra = check_spectrum_banks(specs.spectra); !spectra) {
    return tl::unexpected(spectrum_error(spectra.error()));
  }
  // The result is a list of spec pointers, which is dropped here; only the error matters.
  if (auto samples = prepare_sample_banks(specs.samples); !samples) {
    return tl::unexpected(SampleSourceError{std::move(samples.error())});
  }
  return {};
}

tl::expected<PreparedProgramSources, ProgramSourceError> prepare_program_sources(
    const ProgramSourceSpecs& specs, const PreviousProgramSources* previous) {
  // Folds "no previous program" and "sharing not allowed" into one null pointer, the only case the
  // reuse helpers test for.
  const PreviousProgramSources* shared = reuse_allowed(previous) ? previous : nullptr;
  PreparedProgramSources sources;

  auto wavetables = validate_wavetable_frames(specs.wavetables);
  if (!wavetables) return tl::unexpected(WavetableSourceError{wavetables.error()});
  sources.wavetables.reserve(wavetables->size());
  for (const WavetableSpec* spec : *wavetables) {
    if (const auto* bank = reusable_bank(shared, *spec)) {
      // Copies the shared pointer, so both programs own the same bank and it outlives whichever is
      // released first.
      sources.wavetables.push_back(*bank);
    } else {
      sources.wavetables.push_back(
          std::make_shared<const WavetableBank>(build_wavetable_bank(*spec)));
    }
  }

  auto spectra = check_spectrum_banks(specs.spectra);
  if (!spectra) return tl::unexpected(spectrum_error(spectra.error()));
  sources.spectra.reserve(spectra->size());
  for (const SpectrumSpec* spec : *spectra) {
    if (const auto* spectrum = reusable_spectrum(shared, *spec)) {
      sources.spectra.push_back(*spectrum);
    } else {
      // Built without a reservation, so a later plan against a budget will not share this
      // spectrum, though another call of this function may.
      sources.spectra.push_back(std::make_shared<const PreparedSpectrum>(
          PreparedSpectrum{build_prepared_spectrum(*spec), std::nullopt, spec->id}));
    }
  }

  auto samples = prepare_sample_banks(specs.samples);
  if (!samples) return tl::unexpected(SampleSourceError{samples.error()});
  sources.samples.reserve(samples->size());
  for (const SampleSpec* spec : *samples) {
    // Only the asset's identity is asked about here; unlike planning, this route does not look at
    // who paid for the sample.
    if (const auto* sample = reusable_sample(shared, *spec)) {
      sources.samples.push_back(*sample);
      continue;
    }
    auto prepared = prepare_sample_from_spec(*spec);
    if (!prepared) return tl::unexpected(SampleSourceError{prepared.error()});
    sources.samples.push_back(std::move(*prepared));
  }
  // Mixtures are the compiler's to add; none is prepared here.
  sources.mixtures.resize(sources.wavetables.size());
  // `reuse` keeps its default of true, so this result can serve as the previous program of a later
  // call.
  return sources;
}

namespace {

// Appends, for each asset, the previous program's piece when `shareable`
// finds one, else the asset's construction shape, whose size joins `total`.
template <class Spec, class Piece, class Shape, class Shareable, class ShapeOf>
tl::expected<void, ProgramSourceError> plan_pieces(const std::vector<const Spec*>& ordered,
                                                   Shareable shareable, ShapeOf shape_of,
                                                   std::vector<std::variant<Piece, Shape>>& plans,
                                                   storage::StorageSize& total) {
  plans.reserve(ordered.size());
  for (const Spec* spec : ordered) {
    // With three assets of which the second is shareable, `plans` becomes shape, piece, shape, and
    // `total` grows by the first and third sizes only. The entry order follows `ordered`, which
    // the mixture planning relies on.
    if (const Piece* piece = shareable(*spec)) {
      plans.emplace_back(*piece);
      continue;
    }
    auto shape = shape_of(*spec);
    if (!shape) return tl::unexpected(ProgramSourceError(shape.error()));
    // The checked sum turns an overflow into an error instead of a wrapped, too small total that
    // would be reserved later. `total` is written only after the addition succeeds.
    auto sum = storage::checked_add(total, shape->size);
    if (!sum) return tl::unexpected(ProgramSourceError(sum.error()));
    total = *sum;
    plans.emplace_back(std::move(*shape));
  }
  return {};
}

// The previous program's mixture of the very bank `bank` shares, when all
// three of its shares come from `budget`.
const std::shared_ptr<const PreparedWavetableMixture>* reusable_mixture(
    const PreviousProgramSources* previous, const WavetablePlan& bank,
    const std::shared_ptr<storage::SynthesisBudget>& budget) noexcept {
  // A plan that holds a shape means the bank will be rebuilt, so no earlier mixture can belong to
  // it and the answer is null.
  const auto* shared_bank = std::get_if<std::shared_ptr<const WavetableBank>>(&bank);
  if (previous == nullptr || shared_bank == nullptr) return nullptr;
  const auto& banks = previous->prepared->wavetables;
  const auto& mixtures = previous->prepared->mixtures;
  for (std::size_t i = 0; i < banks.size() && i < mixtures.size(); ++i) {
    // Banks are compared by address, not by id, because a rebuilt bank may carry the same id with
    // different contents. The matching index then selects the mixture, since both lists run in the
    // same order.
    if (banks[i] != *shared_bank) continue;
    const auto& mixture = mixtures[i];
    if (mixture == nullptr || !reserved_from(mixture->storage_reservation, budget) ||
        !reserved_from(mixture->template_reservation, budget) ||
        !reserved_from(mixture->taylor_reservation, budget)) {
      // Ends the search instead of continuing: the bank has been found, and its mixture is either
      // absent or not fully paid from `budget`.
      return nullptr;
    }
    return &mixture;
  }
  return nullptr;
}

}  // namespace

// Runs in the order wavetables, mixtures, spectra, samples, so a refused mixture shape is reported
// before a faulty spectrum. One running size passes through all four steps. Shared pieces are
// copied into the plan and stay alive with it.
tl::expected<SourcePlan, ProgramSourceError> plan_program_sources(
    const ProgramSourceSpecs& specs, std::span<const NodeSpec> nodes,
    const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  const PreviousProgramSources* shared = reuse_allowed(previous) ? previous : nullptr;
  SourcePlan plan;

  auto wavetables = validate_wavetable_frames(specs.wavetables);
  if (!wavetables) return tl::unexpected(WavetableSourceError{wavetables.error()});
  auto shareable_bank = [&](const WavetableSpec& spec) {
    const auto* bank = reusable_bank(shared, spec);
    // An identical bank paid from another budget is treated as not shareable and gets a shape, so
    // its cost is counted in this plan.
    return bank != nullptr && reserved_from((*bank)->reservation, budget) ? bank : nullptr;
  };
  if (auto planned = plan_pieces(*wavetables, shareable_bank, wavetable_construction_shape,
                                 plan.wavetables, plan.size);
      !planned) {
    return tl::unexpected(planned.error());
  }

  // A mixture is shared only along with its bank, and only when all three of
  // its shares come from this program's storage.
  plan.mixtures.reserve(wavetables->size());
  // Needs the finished wavetable plans, because entry i of `plan.wavetables` tells whether that
  // bank is shared.
  for (std::size_t i = 0; i < wavetables->size(); ++i) {
    const WavetableSpec* spec = (*wavetables)[i];
    if (!read_as_moment20(nodes, spec->id)) {
      // The placeholder keeps mixture i beside wavetable i; skipping the entry would shift all
      // later ones.
      plan.mixtures.emplace_back(MixtureNotNeeded{});
      continue;
    }
    if (const auto* mixture = reusable_mixture(shared, plan.wavetables[i], budget)) {
      plan.mixtures.emplace_back(*mixture);
      continue;
    }
    // Also reached when the bank itself is shared but the previous program had no mixture for it,
    // for instance because a moment20 node was only now added. Only the mixture is then counted.
    auto shape = wavetable_mixture_shape(*spec);
    if (!shape) return tl::unexpected(MixtureSourceError{shape.error()});
    auto sum = storage::checked_add(plan.size, shape->size);
    if (!sum) return tl::unexpected(ProgramSourceError(sum.error()));
    plan.size = *sum;
    plan.mixtures.emplace_back(std::move(*shape));
  }

  auto spectra = check_spectrum_banks(specs.spectra);
  if (!spectra) return tl::unexpected(spectrum_error(spectra.error()));
  auto shareable_spectrum = [&](const SpectrumSpec& spec) {
    const auto* spectrum = reusable_spectrum(shared, spec);
    return spectrum != nullptr && reserved_from((*spectrum)->reservation, budget) ? spectrum
                                                                                  : nullptr;
  };
  if (auto planned = plan_pieces(*spectra, shareable_spectrum, spectrum_construction_shape,
                                 plan.spectra, plan.size);
      !planned) {
    return tl::unexpected(planned.error());
  }

  auto samples = prepare_sample_banks(specs.samples);
  if (!samples) return tl::unexpected(SampleSourceError{samples.error()});
  auto shareable_sample = [&](const SampleSpec& spec) {
    const auto* sample = reusable_sample(shared, spec);
    return sample != nullptr && sample_reserved_from(*sample, budget) ? sample : nullptr;
  };
  if (auto planned =
          plan_pieces(*samples, shareable_sample, plan_sample_storage, plan.samples, plan.size);
      !planned) {
    return tl::unexpected(planned.error());
  }

  // Records that sharing was permitted, not that it happened: a plan made up of shapes alone still
  // says true if the previous program allowed reuse.
  plan.reuse = shared != nullptr;
  return plan;
}

namespace {

// Two planned entries are the same when they share the very same piece, or
// shape the same asset to the same totals.
template <class Piece>
bool same_entry(const std::shared_ptr<const Piece>& x,
                const std::shared_ptr<const Piece>& y) noexcept {
  return x == y;
}
// Compares the sample pointer, not the audio, so two equal samples prepared separately count as
// different entries.
bool same_entry(const PreparedSampleAsset& x, const PreparedSampleAsset& y) noexcept {
  return x.sample == y.sample && x.id == y.id;
}
// The fallback for construction shapes. Shared pointers match this template too, but the pointer
// overload above is more specialised and wins.
template <class Shape>
bool same_entry(const Shape& x, const Shape& y) noexcept {
  return x.spec == y.spec && x.size == y.size;
}
bool same_entry(MixtureNotNeeded, MixtureNotNeeded) noexcept { return true; }
// Needs its own overload because a mixture shape keeps its spec inside `storage`, where the
// general template would not find it.
bool same_entry(const WavetableMixtureShape& x, const WavetableMixtureShape& y) noexcept {
  return x.storage.spec == y.storage.spec && x.size == y.size;
}

template <class... Entries>
bool plan_lists_equal(const std::vector<std::variant<Entries...>>& a,
                      const std::vector<std::variant<Entries...>>& b) noexcept {
  // The form of std::equal with both end iterators also compares lengths, so a longer list never
  // equals its own beginning.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    // The index test must come first: std::get throws when `y` holds another alternative, and in
    // this noexcept function that would end the program.
    return x.index() == y.index() && std::visit(
                                         [&y](const auto& entry) {
                                           using Entry = std::decay_t<decltype(entry)>;
                                           return same_entry(entry, std::get<Entry>(y));
                                         },
                                         x);
  });
}

}  // namespace

// The reuse flag counts too, so two plans with the same entries and size differ when only one was
// allowed to share.
bool source_plans_equal(const SourcePlan& a, const SourcePlan& b) noexcept {
  return a.size == b.size && a.reuse == b.reuse && plan_lists_equal(a.wavetables, b.wavetables) &&
         plan_lists_equal(a.mixtures, b.mixtures) && plan_lists_equal(a.spectra, b.spectra) &&
         plan_lists_equal(a.samples, b.samples);
}

}  // namespace veltrane::synth
