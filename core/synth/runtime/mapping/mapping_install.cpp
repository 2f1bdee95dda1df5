/*
 * Moves running voices onto another program with the same wiring by preparing everything first and
 * then only swapping. prepare_mapping_install checks both programs, sizes and reserves the
 * storage, and builds the new plans, parameters and one copy record per voice. The preflight
 * functions then compare a host and its voices with that preparation and change nothing. The
 * install functions come last and exchange plan pointers and program handles, so what the voices
 * used before ends up in the prepared object. Copies are grouped in slots of one instance's voices
 * each, with a second slot only for a staged set.
 */
#include "core/synth/runtime/mapping/mapping_install.hpp"

#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/compile/program_queries.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageSize;
using storage::SynthesisStorageError;

MappingContinuationError resource(SynthesisStorageError error) {
  return MappingContinuationError{std::move(error)};
}

MappingContinuationError overflow() {
  return resource(SynthesisStorageError(storage::StorageLayoutError::CapacityOverflow));
}

// Both the count and the fill of the planned nodes in prepare_mapping_install use this test, and
// they must agree on it, or the fill would run out of nodes or leave some out.
bool node_has_modulation(const ExecutableNode& node) noexcept {
  const NodeModulationPlan& plan = node.modulation;
  return !plan.descriptors.empty() || !plan.targets.sparse.empty() ||
         !plan.targets.dense_runs.empty();
}

// An array of `count` elements of `size` bytes by the accounting rule.
tl::expected<StorageSize, storage::StorageLayoutError> array_size(std::uint64_t count,
                                                                  std::uint64_t size) {
  // An empty array costs no allocation. Otherwise the size is one allocation, so 3 elements of 8
  // bytes give 24 bytes and 1. The limit is divided by the element size, which must not be 0, to
  // test the product before it is formed.
  if (count == 0) return StorageSize{};
  if (count > storage::kMaximumArrayBytes / size) {
    return tl::unexpected(storage::StorageLayoutError::CapacityOverflow);
  }
  return StorageSize{count * size, 1};
}

// Only assets of the same generation pass. Compatible ones are refused as an unadmitted
// preparation, which a caller can tell apart from foreign ones, refused as unadmitted assets.
tl::expected<void, MappingContinuationError> check_admitted(const SharedProgram& program,
                                                            const storage::SynthesisBudget& pool) {
  switch (match_prepared_assets(program, &pool)) {
    case PreparedAssetMatch::SameGeneration:
      return {};
    case PreparedAssetMatch::Compatible:
      return tl::unexpected(resource(storage::UnadmittedPreparation{}));
    case PreparedAssetMatch::Foreign:
      break;
  }
  return tl::unexpected(resource(storage::UnadmittedAssets{}));
}

}  // namespace

// Right after preparation with a budget this is the claim plus the bookkeeping, because both
// credits are opened with size zero.
StorageSize PreparedMappingInstall::reserved() const noexcept {
  return StorageSize{
      mapping_claim.bytes() + bookkeeping.bytes() + live_credit.bytes() + staged_credit.bytes(),
      mapping_claim.allocations() + bookkeeping.allocations() + live_credit.allocations() +
          staged_credit.allocations()};
}

// Measures the arrays that exist, including the five inside each modulation plan and the values of
// each parameter row. Installing swaps elements within these arrays and never resizes them, so the
// result is the same before and after.
StorageSize PreparedMappingInstall::built() const noexcept {
  StorageSize total;
  auto add = [&](StorageSize size) {
    total.bytes += size.bytes;
    total.allocations += size.allocations;
  };
  add(planned_nodes.storage_size());
  add(voice_copies.storage_size());
  add(bindings.storage_size());
  add(updates.storage_size());
  add(modulation_plans.storage_size());
  for (const ModulationPlan& plan : modulation_plans) {
    add(plan.terms.storage_size());
    add(plan.sources.storage_size());
    add(plan.lanes.storage_size());
    add(plan.lane_expressions.storage_size());
    add(plan.pairs.storage_size());
  }
  add(parameters.storage_size());
  for (const ParameterRowValues& row : parameters) {
    std::visit([&](const auto& values) { add(values.storage_size()); }, row);
  }
  return total;
}

// The cast loses nothing: instance_sample_rate returns a whole number from 8000 to 384000, which a
// float holds exactly. The preflight checks rely on this when they turn the rate back into a float
// and compare for equality.
std::uint32_t mapping_sample_rate(float requested) noexcept {
  return static_cast<std::uint32_t>(instance_sample_rate(requested));
}

// Reserves nothing yet, but yields a reservation object tied to the budget. Even this can fail,
// and the error is passed on.
tl::expected<storage::SynthesisReservation, SynthesisStorageError> open_synthesis_credit(
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto credit = storage::try_reserve_synthesis_resources(budget, StorageSize{});
  if (!credit) return tl::unexpected(SynthesisStorageError(credit.error()));
  return std::move(*credit);
}

tl::expected<std::unique_ptr<PreparedMappingInstall>, MappingContinuationError>
prepare_mapping_install(const SharedProgram& running, const SharedProgram& program,
                        float sample_rate, std::uint64_t voice_count, bool staged,
                        const std::shared_ptr<storage::SynthesisBudget>& budget,
                        std::span<const AuthoredControlUpdate> updates) {
  base::ensure(running && program, kRebindProgramHandle);
  // 1. Only a program of the same shape and the same wiring continues.
  if (auto wiring = check_rebind_wiring(*running, *program); !wiring) {
    return tl::unexpected(wiring.error());
  }
  // 2. Both programs and their assets belong to the budget.
  if (budget) {
    // The running program is checked as well as the new one, and the first refusal decides the
    // error. Without a budget neither check runs and nothing is reserved later.
    if (auto admitted = check_admitted(running, *budget); !admitted) {
      return tl::unexpected(admitted.error());
    }
    if (auto admitted = check_admitted(program, *budget); !admitted) {
      return tl::unexpected(admitted.error());
    }
  }
  // 3. The continuation keeps the running instance's layout.
  // Only the voice count and parameter rows are read here, never the voice
  // records, so their size does not matter.
  auto plan = plan_program_instance_storage(*running, sample_rate, voice_count, running->play_mode,
                                            sizeof(ModularVoice));
  if (!plan) return tl::unexpected(resource(SynthesisStorageError(plan.error())));

  // 4. One voice copy per voice, two with a staged set.
  const bool with_staged = staged || plan->needs_twin;
  const std::uint64_t voices = plan->voice_count;
  const std::uint64_t copies = with_staged ? voices * 2 : voices;

  // 5 and 6. What step 8 builds, counted once.
  std::uint64_t planned = 0;
  const std::size_t shared_nodes = std::min(running->node_count(), program->node_count());
  for (std::size_t i = 0; i < shared_nodes; ++i) {
    // A node counts if either program modulates it, so a node that has modulation in only one of
    // them still gets a binding that preflight can compare.
    if (node_has_modulation(running->nodes()[i]) || node_has_modulation(program->nodes()[i])) {
      ++planned;
    }
  }
  // Guards the product planned * copies, which is used below as an element count. The test for
  // zero comes first because planned is the divisor.
  if (planned != 0 && copies > std::numeric_limits<std::uint64_t>::max() / planned) {
    return tl::unexpected(overflow());
  }
  auto modulation = program_modulation_plans_storage(*program);
  if (!modulation) return tl::unexpected(overflow());
  // The claim covers what belongs to the new program itself, its modulation plans and one
  // parameter matrix. The arrays that only serve the exchange are summed separately in rest.
  auto claim = storage::checked_add(*modulation, plan->parameters);
  if (!claim) return tl::unexpected(overflow());
  tl::expected<StorageSize, storage::StorageLayoutError> rest = StorageSize{};
  for (auto part :
       {array_size(planned, sizeof(std::uint64_t)), array_size(copies, sizeof(MappingVoiceCopy)),
        array_size(planned * copies, sizeof(const ModulationPlan*)),
        array_size(updates.size(), sizeof(AuthoredControlUpdate))}) {
    // A failed addition is noticed at the start of the next pass, and one in the last pass by the
    // check after the loop.
    if (!part || !rest) return tl::unexpected(overflow());
    rest = storage::checked_add(*rest, *part);
  }
  if (!rest) return tl::unexpected(overflow());
  auto total = storage::checked_add(*claim, *rest);
  if (!total) return tl::unexpected(overflow());

  auto install = std::make_unique<PreparedMappingInstall>();
  // 7. Reserve it all; anything reserved is released again on failure
  // when `install` goes.
  if (budget) {
    // Everything is reserved in one request, so a budget that is too small refuses it as a whole.
    // The claim is then split off, and what remains in the reservation becomes the bookkeeping.
    auto reservation = storage::try_reserve_synthesis_resources(budget, *total);
    if (!reservation) return tl::unexpected(resource(SynthesisStorageError(reservation.error())));
    auto split = storage::split_synthesis_reservation(*reservation, *claim);
    if (!split) return tl::unexpected(resource(SynthesisStorageError(split.error())));
    install->mapping_claim = std::move(*split);
    install->bookkeeping = std::move(*reservation);
    auto live = open_synthesis_credit(budget);
    if (!live) return tl::unexpected(resource(live.error()));
    install->live_credit = std::move(*live);
    auto staged_credit = open_synthesis_credit(budget);
    if (!staged_credit) return tl::unexpected(resource(staged_credit.error()));
    install->staged_credit = std::move(*staged_credit);
  }

  // 8. Build.
  install->running = running.clone();
  install->program = program.clone();
  // Each slot owns its own handle, because installing a slot swaps that handle into the host.
  install->slot_programs[0] = program.clone();
  if (with_staged) install->slot_programs[1] = program.clone();
  install->voices_per_slot = voices;
  install->sample_rate = mapping_sample_rate(sample_rate);
  install->staged = with_staged;
  install->retired = *claim;

  // Lives outside the callback so that each call goes on where the last one stopped, which needs
  // the elements filled in index order. With modulation on nodes 1 and 3 of 5, the result is 1, 3.
  std::size_t next = 0;
  install->planned_nodes =
      storage::fill_exact<std::uint64_t>(planned, storage::no_source(), [&](std::size_t) {
        while (next < shared_nodes && !node_has_modulation(running->nodes()[next]) &&
               !node_has_modulation(program->nodes()[next])) {
          ++next;
        }
        base::ensure(next < shared_nodes, storage::kPlannedMappingNode);
        return static_cast<std::uint64_t>(next++);
      });
  // Built before the bindings, which store addresses of this array's elements. Those elements have
  // to stay in place as long as a binding or a voice points at them.
  install->modulation_plans = build_program_modulation_plans(*program);
  install->parameters = build_parameter_matrix(*program, *plan);
  const auto& plans = install->modulation_plans;
  const auto& nodes = install->planned_nodes;
  // Repeats the planned nodes' plans once per copy. With planned nodes 1 and 3 and two copies, the
  // bindings are the plans of 1, 3, 1, 3. When nothing is planned the count is 0 and the modulo is
  // never evaluated.
  install->bindings = storage::fill_exact<const ModulationPlan*>(
      planned * copies, storage::no_source(),
      [&](std::size_t i) -> const ModulationPlan* { return &plans[nodes[i % planned]]; });
  auto* binding_base = install->bindings.data();
  // Each copy gets its own stretch of the bindings, because installing a voice overwrites the
  // pointers in it. In the example above, copy 1 starts at binding 2.
  install->voice_copies =
      storage::fill_exact<MappingVoiceCopy>(copies, storage::no_source(), [&](std::size_t i) {
        return MappingVoiceCopy{
            program.clone(), std::span<const ModulationPlan*>(binding_base + i * planned,
                                                              static_cast<std::size_t>(planned))};
      });
  // Copied, so the caller's span need not outlive this call.
  install->updates = storage::fill_exact<AuthoredControlUpdate>(
      updates.size(), storage::indexed(updates),
      [](const AuthoredControlUpdate& update) { return update; });
  return install;
}

// Slot 1 of an 8-voice install covers copies 8 to 15. If only one set was built there are 8
// copies, the end of 16 is past them, and the check fails.
std::span<const MappingVoiceCopy> mapping_slot_copies(const PreparedMappingInstall& install,
                                                      std::size_t slot) {
  const std::uint64_t first = slot * install.voices_per_slot;
  base::ensure(slot < 2 && first + install.voices_per_slot <= install.voice_copies.size(),
               kPreflightedMappingSlot);
  return install.voice_copies.span().subspan(first, install.voices_per_slot);
}

// The same range with write access, for the install step that swaps into the copies.
std::span<MappingVoiceCopy> mapping_slot_copies(PreparedMappingInstall& install, std::size_t slot) {
  const std::uint64_t first = slot * install.voices_per_slot;
  base::ensure(slot < 2 && first + install.voices_per_slot <= install.voice_copies.size(),
               kPreflightedMappingSlot);
  return install.voice_copies.span().subspan(first, install.voices_per_slot);
}

bool preflight_mapping_voice(const ModularVoice& voice, const PreparedMappingInstall& install,
                             const MappingVoiceCopy& copy) {
  const Program& program = *install.program;
  // Compares handles by address, so a voice on an equal but separately built program is refused.
  if (voice.program.get() != install.running.get()) return false;
  if (voice.output_rate != static_cast<float>(install.sample_rate)) return false;
  if (voice.internal_rate !=
      static_cast<float>(install.sample_rate) * static_cast<float>(oversampling_factor(program))) {
    return false;
  }
  if (voice.nodes.size() != program.node_count()) return false;
  if (copy.bindings.size() != install.planned_nodes.size()) return false;
  for (std::size_t k = 0; k < copy.bindings.size(); ++k) {
    const std::uint64_t position = install.planned_nodes[k];
    // Both tests come before the uses below, which index the voice's nodes and dereference the
    // binding.
    if (position >= voice.nodes.size() || copy.bindings[k] == nullptr) return false;
    const auto& overlay = voice.nodes[position].modulation;
    // An overlay must exist exactly where the new plan has content. Installing only replaces the
    // overlay's plan pointer and can neither create an overlay nor remove one.
    if (overlay.has_value() != !copy.bindings[k]->empty()) return false;
    if (overlay && !effective_overlay_fits_plan(*overlay, *copy.bindings[k])) return false;
  }
  return true;
}

bool preflight_mapping_voices(std::span<const ModularVoice> voices,
                              const PreparedMappingInstall& install,
                              std::span<const MappingVoiceCopy> copies) {
  if (voices.size() != copies.size()) return false;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (!preflight_mapping_voice(voices[i], install, copies[i])) return false;
  }
  return true;
}

bool preflight_mapping_host(const MappingHostView& host, const PreparedMappingInstall& install,
                            std::size_t slot) {
  // A slot that was not built fails the check inside this call instead of giving false. Going
  // first, it also keeps the index into slot_programs below 2.
  const auto copies = mapping_slot_copies(install, slot);
  if (host.program != install.running.get()) return false;
  const SharedProgram& slot_program = install.slot_programs[slot];
  // Holds only while the slot still has the new program. An install leaves the host's former
  // handle there, so the slot does not pass again unless both handles were the same program.
  if (!slot_program || slot_program.get() != install.program.get()) return false;
  if (host.sample_rate != static_cast<float>(install.sample_rate)) return false;
  if (host.voices.size() != install.voices_per_slot) return false;
  const std::size_t nodes = install.program->node_count();
  if (host.node_count != nodes || host.node_bindings != nodes) return false;
  if (install.modulation_plans.size() != nodes || install.parameters.size() != nodes) return false;
  return preflight_mapping_voices(host.voices, install, copies);
}

// Does no fit checks of its own beyond the number of copies, so preflight must have accepted these
// voices and copies. Afterwards the overlays read plans owned by the preparation, which must
// outlive that use, and the copies hold the old plan pointers.
void install_mapping_voices(std::span<ModularVoice> voices,
                            std::span<const std::uint64_t> planned_nodes,
                            std::span<MappingVoiceCopy> copies) {
  for (std::size_t i = 0; i < voices.size(); ++i) {
    base::ensure(i < copies.size(), kPreflightedMappingVoice);
    ModularVoice& voice = voices[i];
    MappingVoiceCopy& copy = copies[i];
    const std::size_t count = std::min(copy.bindings.size(), planned_nodes.size());
    for (std::size_t k = 0; k < count; ++k) {
      auto& overlay = voice.nodes[planned_nodes[k]].modulation;
      // The plans describe the same wiring, so the overlay keeps its bases
      // and applied state and only reads the new program's plan from now on.
      if (overlay) std::swap(overlay->plan, copy.bindings[k]);
    }
    // The voice's old handle moves into the copy and is not released here; it goes when the copy
    // does.
    std::swap(voice.program, copy.program);
  }
}

const Program& install_mapping_host(SharedProgram& host_program, std::span<ModularVoice> voices,
                                    PreparedMappingInstall& install, std::size_t slot) {
  auto copies = mapping_slot_copies(install, slot);
  SharedProgram& prepared = install.slot_programs[slot];
  // Checked before any voice is touched, so an empty slot cannot leave voices and host on
  // different programs.
  base::ensure(static_cast<bool>(prepared), kPreflightedMappingHost);
  install_mapping_voices(voices, install.planned_nodes.span(), copies);
  // If the host ran A and the slot held B, the host now has B and the slot keeps A alive. The
  // returned reference is to B and is valid as long as a handle to B remains.
  std::swap(host_program, prepared);
  return *host_program;
}

}  // namespace veltrane::synth
