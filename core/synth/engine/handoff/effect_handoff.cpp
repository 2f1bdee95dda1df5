#include "core/synth/engine/handoff/effect_handoff.hpp"

#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

namespace {

constexpr std::string_view kEnableTooLate = "effect handoff must be enabled before rendering";

}  // namespace

tl::expected<SynthEngine, EffectHandoffEnableError> engine_enable_effect_handoff(
    SynthEngine engine, std::uint64_t lease_slots) {
  if (engine.rendering_started || engine.handoff) {
    return tl::unexpected(EffectHandoffEnableError{
        fx::EffectGraphError::invalid(std::string(kEnableTooLate)), std::move(engine)});
  }
  const std::size_t requested =
      lease_slots > sync::kMaxLeaseSlots ? sync::kMaxLeaseSlots : lease_slots;
  auto [producer, consumer] = sync::owned_mailbox_new<EffectReplacement>(requested);
  auto stream = std::make_shared<EffectHandoffStream>();
  stream->track_count = engine.tracks.size();
  stream->budget = engine.budget;
  stream->sample_rate = engine.sample_rate;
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
  if (handle.stream->generation.load(std::memory_order_acquire) == kEffectGenerationExhausted) {
    return tl::unexpected(fx::EffectGraphError::invalid("effect generation identities exhausted"));
  }
  if (auto buses = fx::validate_effects_setup_buses(setup, handle.stream->track_count); !buses) {
    return tl::unexpected(buses.error());
  }
  if (!setup.buses.empty()) {
    return tl::unexpected(fx::EffectGraphError::invalid(
        "effect buses need the effect runtime, which this engine does not carry yet"));
  }
  auto replacement = std::make_unique<EffectReplacement>();
  replacement->request = request;
  replacement->stream = handle.stream;
  return replacement;
}

EffectPublication effect_handoff_publish(EffectHandoffHandle& handle,
                                         std::unique_ptr<EffectReplacement> replacement) {
  sync::PublishResult<EffectReplacement> published =
      handle.producer->publish(std::move(replacement));
  if (!published.accepted) return {false, std::move(published.returned), std::nullopt};
  EffectPublication result{true, nullptr, std::nullopt};
  if (published.returned != nullptr) {
    const EffectReplacement& dropped = *published.returned;
    result.superseded = SupersededEffectReplacement{dropped.status, dropped.outcome,
                                                    dropped.installed_generation, dropped.request};
  }
  return result;
}

std::optional<EffectReplacementOutcome> effect_handoff_admit(const SynthEngine& engine,
                                                             const EffectReplacement& replacement) {
  if (!engine.handoff || replacement.stream.get() != engine.handoff->stream.get()) {
    return EffectReplacementOutcome::WrongStream;
  }
  if (engine.handoff->stream->generation.load(std::memory_order_relaxed) ==
      kEffectGenerationExhausted) {
    return EffectReplacementOutcome::GenerationExhausted;
  }
  // Neither side carries effect runtimes whose state would have to be taken
  // over, so nothing can be incompatible.
  return std::nullopt;
}

EffectHandoffSummary effect_handoff_install_admitted(SynthEngine& engine,
                                                     EffectReplacement& replacement) {
  base::ensure(engine.handoff != nullptr, "preflight admitted effect channel");
  EffectHandoffStream& stream = *engine.handoff->stream;
  const std::uint64_t generation = stream.generation.load(std::memory_order_relaxed) + 1;
  replacement.status = EffectReplacementStatus::Installed;
  replacement.installed_generation = generation;
  stream.generation.store(generation, std::memory_order_release);
  EffectHandoffSummary summary;
  if (replacement.session_binding) {
    replacement.session_binding->installed.store(true, std::memory_order_release);
    summary.session = replacement.session_binding->identity;
  }
  return summary;
}

std::optional<EffectHandoffSummary> effect_handoff_take_lease(SynthEngine& engine) {
  if (!engine.handoff) return std::nullopt;
  std::optional<sync::MailboxLease<EffectReplacement>> lease = engine.handoff->consumer.try_lease();
  if (!lease) return std::nullopt;
  EffectReplacement& replacement = *lease->value();
  if (auto refused = effect_handoff_admit(engine, replacement)) {
    replacement.status = EffectReplacementStatus::Pending;
    replacement.outcome = *refused;
    return std::nullopt;
  }
  return effect_handoff_install_admitted(engine, replacement);
}

}  // namespace veltrane::synth
