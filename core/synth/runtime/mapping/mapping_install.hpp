// Mapping installation: continuing a running modular instrument with a newly
// compiled program of the same shape. Preparation runs off the audio thread:
// it checks that the new program may continue the running one, reserves
// every byte the install needs and builds the record. The commit runs on the
// audio thread at a block boundary: the host preflights itself and every
// voice against the record, then only exchanges pointers. Whatever the
// commit displaces (the old program, the old per-node bindings, the old
// parameter tables and the claim that paid for them) stays in the record and
// is freed with it, off the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <tl/expected.hpp>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"
#include "core/synth/runtime/instance_plan.hpp"
#include "core/synth/runtime/modular_voice.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kPreflightedMappingHost = "preflighted mapping host";
inline constexpr std::string_view kPreflightedMappingVoice = "preflighted mapping voice";
inline constexpr std::string_view kPreflightedMappingSlot = "preflighted mapping slot";

// One voice's share of an install: the new program reference it takes and
// its per-node bindings (one per planned mapping node). After the install
// both hold what the voice gave up.
struct MappingVoiceCopy {
  SharedProgram program;
  std::span<const ModulationPlan*> bindings;
};

struct PreparedMappingInstall {
  SharedProgram running;
  SharedProgram program;
  // Slot 0 for the main voices, slot 1 for a staged set; after the install
  // a slot holds the program the host retired.
  std::array<SharedProgram, 2> slot_programs;
  // Node positions whose node carries modulation storage in either program.
  storage::ExactArray<std::uint64_t> planned_nodes;
  // Voices per slot times one or two slots, slot 0 first.
  storage::ExactArray<MappingVoiceCopy> voice_copies;
  // The storage behind every voice copy's bindings.
  storage::ExactArray<const ModulationPlan*> bindings;
  // The running instance's authored updates still to be applied.
  storage::ExactArray<AuthoredControlUpdate> updates;
  // The new program's shared modulation plans, which the new bindings point
  // into, and its authored parameter tables; after the install both hold
  // the host's old ones.
  storage::ExactArray<ModulationPlan> modulation_plans;
  ParameterMatrix parameters;
  // With a budget: the claim for the plans and tables (which moves into the
  // host), the rest (bookkeeping that stays here), the live and staged
  // credits, and after the install the claim the host retired.
  storage::SynthesisReservation mapping_claim;
  storage::SynthesisReservation bookkeeping;
  storage::SynthesisReservation live_credit;
  storage::SynthesisReservation staged_credit;
  storage::SynthesisReservation retired_claim;
  // What the host's old plans and tables cost, which the install retires.
  storage::StorageSize retired;
  std::uint64_t voices_per_slot = 1;
  std::uint32_t sample_rate = 48000;
  bool staged = false;
  bool committed = false;

  // Everything the record reserved (zero without a budget).
  storage::StorageSize reserved() const noexcept;
  // What the record's arrays and tables allocated.
  storage::StorageSize built() const noexcept;
};

// The rate an install is prepared at: 48000 when not finite, else clamped
// to 8000..=384000 and rounded half away from zero.
std::uint32_t mapping_sample_rate(float requested) noexcept;

// A reservation of nothing on `budget`.
tl::expected<storage::SynthesisReservation, storage::SynthesisStorageError> open_synthesis_credit(
    const std::shared_ptr<storage::SynthesisBudget>& budget);

// Prepares continuing an instance of `running` (built for `sample_rate` and
// `voice_count`, with a staged second voice set when `staged`) as
// `program`, carrying `updates` over. Off the audio thread. On failure
// nothing is held.
tl::expected<std::unique_ptr<PreparedMappingInstall>, MappingContinuationError>
prepare_mapping_install(const SharedProgram& running, const SharedProgram& program,
                        float sample_rate, std::uint64_t voice_count, bool staged,
                        const std::shared_ptr<storage::SynthesisBudget>& budget,
                        std::span<const AuthoredControlUpdate> updates = {});

// What the host shows the preflight of one slot.
struct MappingHostView {
  const Program* program = nullptr;
  std::span<const ModularVoice> voices;
  float sample_rate = 0.0f;
  // The node count of the host's tables and of its shared modulation plans.
  std::size_t node_count = 0;
  std::size_t node_bindings = 0;
};

// The per-voice copies of `slot` (0 main voices, 1 staged voices); a slot
// the record has no copies for is an internal error.
std::span<MappingVoiceCopy> mapping_slot_copies(PreparedMappingInstall& install, std::size_t slot);
std::span<const MappingVoiceCopy> mapping_slot_copies(const PreparedMappingInstall& install,
                                                      std::size_t slot);

// Audio thread; compares only.
bool preflight_mapping_voice(const ModularVoice& voice, const PreparedMappingInstall& install,
                             const MappingVoiceCopy& copy);
bool preflight_mapping_voices(std::span<const ModularVoice> voices,
                              const PreparedMappingInstall& install,
                              std::span<const MappingVoiceCopy> copies);
bool preflight_mapping_host(const MappingHostView& host, const PreparedMappingInstall& install,
                            std::size_t slot);

// Audio thread, after every preflight passed; exchanges only. Each voice
// exchanges its bindings and program with its copy; running out of copies
// is `kPreflightedMappingVoice`.
void install_mapping_voices(std::span<ModularVoice> voices,
                            std::span<const std::uint64_t> planned_nodes,
                            std::span<MappingVoiceCopy> copies);
// Installs the voices, then exchanges `host_program` with the slot's
// program (an empty slot is `kPreflightedMappingHost`); answers the newly
// installed program.
const Program& install_mapping_host(SharedProgram& host_program, std::span<ModularVoice> voices,
                                    PreparedMappingInstall& install, std::size_t slot);

}  // namespace veltrane::synth
