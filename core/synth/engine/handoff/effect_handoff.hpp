// The effect hand-off: the channel through which the control side replaces a
// running engine's effects while audio plays. A replacement is published
// into an owned mailbox; at a block start the audio thread leases it, checks
// that it belongs to this engine, installs it and leaves whatever it
// displaced inside it, so that it goes back to the control side to be freed
// there. Every installed replacement advances the stream's generation.
// Matching effect nodes and compensation delays carry their histories into
// the new chain, so tails, glides and delays continue across the swap.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/sync/owned_mailbox.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/replacement/replacement_stamp.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kEffectGenerationExhausted = ~std::uint64_t{0};

// Shared by the engine and the control side.
struct EffectHandoffStream {
  std::uint64_t track_count = 0;
  std::shared_ptr<storage::SynthesisBudget> budget;
  // The generation of the installed effects; written only by the audio
  // thread.
  std::atomic<std::uint64_t> generation{0};
  float sample_rate = 48000.0f;
};

using SessionIdentity = std::array<std::uint8_t, 16>;

// The playback session a replacement was bound to.
struct EffectSessionBinding {
  SessionIdentity identity{};
  std::atomic<bool> installed{false};
};

enum class EffectReplacementStatus : std::uint8_t { Installed = 0, Pending = 1 };

enum class EffectReplacementOutcome : std::uint8_t {
  // Another engine's stream, or the hand-off is not enabled.
  WrongStream = 0,
  Undecided = 1,
  GenerationExhausted = 2,
  // A new runtime cannot take over the running runtime's state.
  IncompatibleState = 3,
};

struct EffectReplacement {
  EffectReplacementStatus status = EffectReplacementStatus::Pending;
  EffectReplacementOutcome outcome = EffectReplacementOutcome::Undecided;
  std::uint64_t installed_generation = 0;
  // The caller's tag, carried unchanged.
  std::uint64_t request = 0;
  std::shared_ptr<EffectHandoffStream> stream;
  // One entry per track of the stream; an empty one removes the track's
  // effects.
  std::vector<EffectRuntimeBox> track_runtimes;
  // None when the setup has no bus.
  EffectChainBox chain;
  std::shared_ptr<EffectSessionBinding> session_binding;
  std::optional<storage::SynthesisReservation> reservation;
  // The snapshot a replacement recording keeps of this replacement.
  StampedSnapshot recording;
};

// What the audio thread's lease installed.
struct EffectHandoffSummary {
  std::optional<SessionIdentity> session;
  // The recording identity and snapshot key of a recorded replacement.
  std::optional<std::array<std::uint64_t, 2>> recording;
  friend bool operator==(const EffectHandoffSummary&, const EffectHandoffSummary&) = default;
};

// The leading fields of a pending replacement a newer publication dropped.
struct SupersededEffectReplacement {
  EffectReplacementStatus status = EffectReplacementStatus::Pending;
  EffectReplacementOutcome outcome = EffectReplacementOutcome::Undecided;
  std::uint64_t installed_generation = 0;
  std::uint64_t request = 0;
  friend bool operator==(const SupersededEffectReplacement&,
                         const SupersededEffectReplacement&) = default;
};

enum class EffectHandoffState : std::uint8_t { NotEnabled, Enabled, Serviced };

// The engine's end; present once the hand-off is enabled.
struct EngineHandoffSlot {
  std::shared_ptr<EffectHandoffStream> stream;
  sync::OwnedMailboxConsumer<EffectReplacement> consumer;
  std::shared_ptr<sync::OwnedMailboxProducer<EffectReplacement>> producer;
  // `Serviced`: a renderer already took the lease in the current callback;
  // the render loop then sets it back to `Enabled` instead of leasing.
  EffectHandoffState state = EffectHandoffState::Enabled;
};

// The control side's end, taken after enabling and before the engine moves
// to its renderer.
struct EffectHandoffHandle {
  std::shared_ptr<EffectHandoffStream> stream;
  std::shared_ptr<sync::OwnedMailboxProducer<EffectReplacement>> producer;
};

// Refused with "effect handoff must be enabled before rendering" after the
// first render or when enabled already; the engine is handed back unchanged.
struct EffectHandoffEnableError {
  fx::EffectGraphError error;
  SynthEngine engine;
};

// The mailbox gets 8 lease slots for 0, else min(slots, 64).
tl::expected<SynthEngine, EffectHandoffEnableError> engine_enable_effect_handoff(
    SynthEngine engine, std::uint64_t lease_slots);

// Nothing when the hand-off is not enabled.
std::optional<EffectHandoffHandle> engine_effect_handoff_handle(const SynthEngine& engine);

// Control side: compiles and builds the whole chain under the stream's
// budget. Refused with "audio effects session has closed" once the engine is
// gone and "effect generation identities exhausted" once the generation is
// spent; a setup without buses removes every effect when installed.
fx::EffectResult<std::unique_ptr<EffectReplacement>> prepare_effect_handoff_replacement(
    const EffectHandoffHandle& handle, std::uint64_t request, const fx::EffectsSetup& setup);

// The least binding of a setup to the playback session's graph: the setup
// must prepare at the rate for `track_count` tracks (its effect graph error
// otherwise); the binding gets an identity no other binding of this process
// has, not yet installed.
fx::EffectResult<std::shared_ptr<EffectSessionBinding>> bind_session_effect_graph(
    float sample_rate, std::size_t track_count, const fx::EffectsSetup& setup);

// `prepare_effect_handoff_replacement`, then bound to the session at the
// stream's rate; the replacement is dropped when binding fails.
fx::EffectResult<std::unique_ptr<EffectReplacement>> prepare_effect_replacement_for_session(
    const EffectHandoffHandle& handle, std::uint64_t request, const fx::EffectsSetup& setup);

struct EffectPublication {
  // False when the engine is gone: `refused` is then the replacement offered.
  bool accepted = false;
  std::unique_ptr<EffectReplacement> refused;
  std::optional<SupersededEffectReplacement> superseded;
};

EffectPublication effect_handoff_publish(EffectHandoffHandle& handle,
                                         std::unique_ptr<EffectReplacement> replacement);

// Hands every replacement the audio thread let go of to `visitor` (as
// std::unique_ptr<EffectReplacement>); it is freed when the visitor's copy
// goes.
template <class Visitor>
std::size_t effect_handoff_collect(EffectHandoffHandle& handle, Visitor&& visitor) {
  return handle.producer->collect_retired(visitor);
}

// The admission half of a lease: the outcome that refuses, or nothing when
// the replacement may be installed.
std::optional<EffectReplacementOutcome> effect_handoff_admit(const SynthEngine& engine,
                                                             const EffectReplacement& replacement);
// The install half, after admission.
EffectHandoffSummary effect_handoff_install_admitted(SynthEngine& engine,
                                                     EffectReplacement& replacement);

// Audio thread, once per block: installs a pending replacement. Nothing when
// the hand-off is not enabled, nothing was pending, no lease slot was free
// or the replacement was refused (its outcome says why).
std::optional<EffectHandoffSummary> effect_handoff_take_lease(SynthEngine& engine);

}  // namespace veltrane::synth
