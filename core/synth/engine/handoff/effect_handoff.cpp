/*
 * Swaps a running engine's effects without building or freeing them on the audio thread. Enabling
 * creates a stream and a mailbox shared by engine and handles; the control side prepares a
 * replacement against that stream and publishes it. The audio thread then leases it, admits it and
 * installs it by swapping, which leaves the displaced effects inside the replacement. Enabling has
 * to come before the first render, and admission before every install, since the install half
 * repeats none of its checks.
 */
#include "core/synth/engine/handoff/effect_handoff.hpp"

#include <algorithm>
#include <random>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"

namespace veltrane::synth {

namespace {

constexpr std::string_view kEnableTooLate = "effect handoff must be enabled before rendering";

}  // namespace

tl::expected<SynthEngine, EffectHandoffEnableError> engine_enable_effect_handoff(
    SynthEngine engine, std::uint64_t lease_slots) {
  // Either condition hands the engine back through the error, because it was taken by value and
  // the caller would otherwise lose it.
  if (engine.rendering_started || engine.handoff) {
    return tl::unexpected(EffectHandoffEnableError{
        fx::EffectGraphError::invalid(std::string(kEnableTooLate)), std::move(engine)});
  }
  // Only the upper bound is applied here; 0 passes through for the mailbox to turn into its
  // default.
  const std::size_t requested =
      lease_slots > sync::kMaxLeaseSlots ? sync::kMaxLeaseSlots : lease_slots;
  auto [producer, consumer] = sync::owned_mailbox_new<EffectReplacement>(requested);
  auto stream = std::make_shared<EffectHandoffStream>();
  // Track count, budget and rate are copied so that the control side can build replacements
  // without touching the engine.
  stream->track_count = engine.tracks.size();
  stream->budget = engine.budget;
  stream->sample_rate = engine.sample_rate;
  // The producer is shared because every handle taken later holds the same one as the slot.
  auto slot = std::make_shared<EngineHandoffSlot>(EngineHandoffSlot{
      std::move(stream), std::move(consumer),
      std::make_shared<sync::OwnedMailboxProducer<EffectReplacement>>(std::move(producer)),
      EffectHandoffState::Enabled});
  engine.handoff = std::move(slot);
  return engine;
}

std::optional<EffectHandoffHandle> engine_effect_handoff_handle(const SynthEngine& engine) {
  if (!engine.handoff) return std::nullopt;
  return EffectHandoffHandle{engine.handoff->stream, engine.handoff->producer};
}

fx::EffectResult<std::unique_ptr<EffectReplacement>> prepare_effect_handoff_replacement(
    const EffectHandoffHandle& handle, std::uint64_t request, const fx::EffectsSetup& setup) {
  base::ensure(handle.stream != nullptr, "effect handoff stream");
  // Both refusals come before the build, so a closed session or a spent generation costs no
  // budget.
  if (handle.producer->is_closed()) {
    return tl::unexpected(fx::EffectGraphError::invalid("audio effects session has closed"));
  }
  if (handle.stream->generation.load(std::memory_order_acquire) == kEffectGenerationExhausted) {
    return tl::unexpected(fx::EffectGraphError::invalid("effect generation identities exhausted"));
  }
  // Sizes come from the stream, not from the caller, so the runtimes match the engine the handle
  // belongs to.
  auto built = build_effect_chain_parts(setup, handle.stream->track_count,
                                        handle.stream->sample_rate, handle.stream->budget);
  if (!built) return tl::unexpected(std::move(built.error()));
  auto replacement = std::make_unique<EffectReplacement>();
  replacement->request = request;
  replacement->stream = handle.stream;
  replacement->track_runtimes = std::move(built->track_runtimes);
  replacement->chain = std::move(built->chain);
  // The reservation travels with the chain it pays for and changes hands with it at install.
  replacement->reservation = std::move(built->reservation);
  return replacement;
}

namespace {

// Process-unique: a counter, beside a word drawn once per process so that
// identities of different runs differ too.
SessionIdentity fresh_session_identity() {
  // Drawn by the first caller only; the language makes the initialisation of a function-local
  // static thread-safe.
  static const std::uint64_t process_word = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{1};
  // Relaxed order is enough: the atomic increment alone gives each caller a different number.
  const std::uint64_t number = counter.fetch_add(1, std::memory_order_relaxed);
  SessionIdentity identity{};
  // Bytes 0 to 7 hold the counter and 8 to 15 the process word, lowest byte first. Counter 258
  // therefore starts the identity with 2, 1, 0.
  for (std::size_t i = 0; i < 8; ++i) {
    identity[i] = static_cast<std::uint8_t>(number >> (8 * i));
    identity[8 + i] = static_cast<std::uint8_t>(process_word >> (8 * i));
  }
  return identity;
}

}  // namespace

fx::EffectResult<std::shared_ptr<EffectSessionBinding>> bind_session_effect_graph(
    float sample_rate, std::size_t track_count, const fx::EffectsSetup& setup) {
  // Preparation serves purely as a check here; its result is discarded and no identity is drawn
  // for a setup that fails.
  if (auto prepared = fx::prepare_effects_setup(setup, sample_rate, track_count); !prepared) {
    return tl::unexpected(std::move(prepared.error()));
  }
  auto binding = std::make_shared<EffectSessionBinding>();
  binding->identity = fresh_session_identity();
  return binding;
}

fx::EffectResult<std::unique_ptr<EffectReplacement>> prepare_effect_replacement_for_session(
    const EffectHandoffHandle& handle, std::uint64_t request, const fx::EffectsSetup& setup) {
  // The session is bound last, so a failed bind destroys the finished replacement on this thread
  // and nothing has been published yet.
  auto replacement = prepare_effect_handoff_replacement(handle, request, setup);
  if (!replacement) return replacement;
  auto binding = bind_session_effect_graph(
      handle.stream->sample_rate, static_cast<std::size_t>(handle.stream->track_count), setup);
  if (!binding) return tl::unexpected(std::move(binding.error()));
  (*replacement)->session_binding = std::move(*binding);
  return replacement;
}

EffectPublication effect_handoff_publish(EffectHandoffHandle& handle,
                                         std::unique_ptr<EffectReplacement> replacement) {
  sync::PublishResult<EffectReplacement> published =
      handle.producer->publish(std::move(replacement));
  if (!published.accepted) return {false, std::move(published.returned), std::nullopt};
  EffectPublication result{true, nullptr, std::nullopt};
  // An accepted publication can still return an older replacement that was waiting. Its plain
  // fields are copied out because the object itself does not outlive this call.
  if (published.returned != nullptr) {
    const EffectReplacement& dropped = *published.returned;
    result.superseded = SupersededEffectReplacement{dropped.status, dropped.outcome,
                                                    dropped.installed_generation, dropped.request};
  }
  return result;
}

// Reads without changing anything, so a refusal leaves the engine and its running effects as they
// were.
std::optional<EffectReplacementOutcome> effect_handoff_admit(const SynthEngine& engine,
                                                             const EffectReplacement& replacement) {
  // Streams are compared by address: a replacement prepared for another engine is refused even
  // when track count and rate agree.
  if (!engine.handoff || replacement.stream.get() != engine.handoff->stream.get()) {
    return EffectReplacementOutcome::WrongStream;
  }
  if (engine.handoff->stream->generation.load(std::memory_order_relaxed) ==
      kEffectGenerationExhausted) {
    return EffectReplacementOutcome::GenerationExhausted;
  }
  const fx::EffectGraphRuntime* old_master = engine_master_effects(engine);
  const fx::EffectGraphRuntime* new_master =
      replacement.chain ? replacement.chain->master.get() : nullptr;
  // Compatibility matters only where both sides have a runtime; adding or removing effects has no
  // state to carry over.
  if (old_master != nullptr && new_master != nullptr &&
      !fx::effect_runtimes_transfer_compatible(*new_master, *old_master)) {
    return EffectReplacementOutcome::IncompatibleState;
  }
  const std::size_t tracks = std::min(engine.tracks.size(), replacement.track_runtimes.size());
  for (std::size_t t = 0; t < tracks; ++t) {
    const EffectRuntimeBox& fresh = replacement.track_runtimes[t];
    const EffectRuntimeBox& old = engine.tracks[t].effects;
    if (fresh && old && !fx::effect_runtimes_transfer_compatible(*fresh, *old)) {
      return EffectReplacementOutcome::IncompatibleState;
    }
  }
  return std::nullopt;
}

// State has to be transferred before the swaps, while the new runtimes are still in the
// replacement and the old ones in the engine. Afterwards the replacement owns everything that was
// displaced.
EffectHandoffSummary effect_handoff_install_admitted(SynthEngine& engine,
                                                     EffectReplacement& replacement) {
  base::ensure(engine.handoff != nullptr, "preflight admitted effect channel");
  EffectHandoffStream& stream = *engine.handoff->stream;
  // Admission checked every pair, so no transfer below can refuse.
  if (replacement.chain && engine.effects) {
    effect_chains_transfer_state(*replacement.chain, *engine.effects);
  }
  const std::size_t tracks = std::min(engine.tracks.size(), replacement.track_runtimes.size());
  for (std::size_t t = 0; t < tracks; ++t) {
    EffectRuntimeBox& fresh = replacement.track_runtimes[t];
    EffectRuntimeBox& old = engine.tracks[t].effects;
    if (fresh && old) fx::effect_runtime_transfer_state(*fresh, *old);
    // Runs for empty boxes too: an empty new entry takes the track's effects away, and an empty
    // old one simply receives the new runtime.
    std::swap(fresh, old);
  }
  std::swap(replacement.chain, engine.effects);
  // The old reservation leaves with the old chain, so the budget keeps counting that memory until
  // the replacement is freed.
  std::swap(replacement.reservation, engine.effects_reservation);
  // Has to follow the chain swap, since it reports the latency of the chain now installed, or 0
  // without one.
  if (engine.telemetry) {
    engine.telemetry->master_effect_latency.store(engine.effects ? engine.effects->latency : 0,
                                                  std::memory_order_relaxed);
  }
  // Cannot wrap, because admission refuses the exhausted value. The last possible install stores
  // that value, and later ones are refused.
  const std::uint64_t generation = stream.generation.load(std::memory_order_relaxed) + 1;
  replacement.status = EffectReplacementStatus::Installed;
  replacement.installed_generation = generation;
  // Release order pairs with the acquire load made when a replacement is prepared.
  stream.generation.store(generation, std::memory_order_release);
  EffectHandoffSummary summary;
  if (replacement.session_binding) {
    replacement.session_binding->installed.store(true, std::memory_order_release);
    summary.session = replacement.session_binding->identity;
  }
  if (replacement.recording) {
    replacement.recording.stamp->mark_committed();
    summary.recording = {replacement.recording.stamp->recording_identity(),
                         replacement.recording.stamp->sequence()};
  }
  return summary;
}

std::optional<EffectHandoffSummary> effect_handoff_take_lease(SynthEngine& engine) {
  if (!engine.handoff) return std::nullopt;
  std::optional<sync::MailboxLease<EffectReplacement>> lease = engine.handoff->consumer.try_lease();
  if (!lease) return std::nullopt;
  EffectReplacement& replacement = *lease->value();
  // A refused replacement keeps status Pending and gets the reason as its outcome. Installing
  // never writes the outcome, so the status is what tells an installed replacement from a refused
  // one.
  if (auto refused = effect_handoff_admit(engine, replacement)) {
    replacement.status = EffectReplacementStatus::Pending;
    replacement.outcome = *refused;
    return std::nullopt;
  }
  return effect_handoff_install_admitted(engine, replacement);
}

}  // namespace veltrane::synth
