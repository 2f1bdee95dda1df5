// Live effect control: a batch of 1 to 256 parameter targets for the
// running bus graphs, validated and copied on the control side, checked
// again on the audio thread against the running topology and the effect
// generation, and applied whole at a replacement commit. The graphs' own
// smoothers glide each parameter to its new target.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/fx/effect_parameter_id.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::synth {

struct SynthEngine;
struct EffectHandoffStream;
struct EffectHandoffHandle;

inline constexpr std::size_t kMaxEffectControlUpdates = 256;

enum class EffectControlBusKind : std::uint8_t { Master = 0, Track = 1 };

struct EffectControlUpdate {
  std::uint32_t node = 0;
  fx::EffectParameterId parameter = fx::EffectParameterId::Level;
  double value = 0;
  EffectControlBusKind bus = EffectControlBusKind::Master;
  std::uint8_t track = 0;
};

struct EffectControlError {
  struct Resource {
    storage::SynthesisStorageError error;
  };
  struct WrongEngine {};
  struct StaleGeneration {
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
  };
  struct InvalidTopology {};
  struct UnknownParameter {};
  struct InvalidValue {};
  struct InvalidCount {};
  struct DuplicateParameter {};
  struct AlreadyCommitted {};

  std::variant<Resource, WrongEngine, StaleGeneration, InvalidTopology, UnknownParameter,
               InvalidValue, InvalidCount, DuplicateParameter, AlreadyCommitted>
      kind;

  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind);
  }
};

std::string fmt_effect_control_error(const EffectControlError& error);

// An exact copy of a setup with pending updates, holding the reservation that
// covers it.
struct SharedEffectsSetupCopy {
  fx::EffectsSetup setup;
  std::vector<EffectControlUpdate> updates;
  std::optional<storage::SynthesisReservation> reservation;
};

// What the copy of `setup` with `updates` takes: the object, one record per
// bus, node, node entry and update, one allocation per non-empty list.
tl::expected<storage::StorageSize, storage::SynthesisStorageError> shared_effects_setup_copy_size(
    const fx::EffectsSetup& setup, std::span<const EffectControlUpdate> updates);

// Reserves the copy's size under `budget` when given, then copies.
tl::expected<std::shared_ptr<const SharedEffectsSetupCopy>, storage::SynthesisStorageError>
reserve_shared_effects_setup_copy(const fx::EffectsSetup& setup,
                                  std::span<const EffectControlUpdate> updates,
                                  const std::shared_ptr<storage::SynthesisBudget>& budget);

struct EffectControls {
  std::shared_ptr<EffectHandoffStream> stream;
  // The topology snapshot (every bus of the setup as its document states it)
  // and the updates.
  std::shared_ptr<const SharedEffectsSetupCopy> content;
  float sample_rate = 0;
  std::uint64_t generation = 0;
  bool committed = false;
};

tl::expected<void, EffectControlError> validate_effect_control_batch(
    const fx::EffectsSetup& setup, std::span<const EffectControlUpdate> updates);

// Control side: validates against the setup the engine runs and snapshots it
// at the stream's current generation.
tl::expected<std::shared_ptr<EffectControls>, EffectControlError> prepare_effect_controls(
    const EffectHandoffHandle& handle, const fx::EffectsSetup& setup,
    std::span<const EffectControlUpdate> updates);

// Audio thread; changes nothing.
tl::expected<void, EffectControlError> preflight_effect_controls(const SynthEngine& engine,
                                                                 const EffectControls& controls);
// Audio thread: preflights, then sets every target and marks the batch
// committed; on refusal nothing changed.
tl::expected<void, EffectControlError> apply_effect_controls(SynthEngine& engine,
                                                             EffectControls& controls);

}  // namespace veltrane::synth
