/*
 * Changes a batch of effect parameters in a running engine either completely or not at all.
 * Preparation checks the batch against an effects setup, copies both under the storage budget and
 * stamps the result with the handoff stream's current generation. Before applying, a preflight
 * confirms that the engine still uses that stream and generation and that its installed graphs
 * match the copied setup. Only then are the values set and the controls marked committed, which
 * makes them usable once.
 */
#include "core/synth/engine/effects/effect_controls.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"

namespace veltrane::synth {

namespace {

using ControlError = EffectControlError;
using storage::StorageLayoutError;
using storage::StorageSize;

// Takes the error by value so that callers can pass a braced alternative and have it converted to
// the full error type.
tl::unexpected<ControlError> refuse_controls(ControlError error) {
  return tl::unexpected(std::move(error));
}

// The track number counts only for track buses. Two Master updates with tracks 0 and 5 address the
// same bus, so the duplicate check treats them as one target.
bool same_bus(const EffectControlUpdate& a, const EffectControlUpdate& b) noexcept {
  return a.bus == b.bus && (a.bus == EffectControlBusKind::Master || a.track == b.track);
}

// The track is dereferenced only after is_master has ruled out the master bus, so the order of the
// two conditions matters.
bool names_bus(const fx::EffectBus& bus, EffectControlBusKind kind, std::uint8_t track) noexcept {
  if (kind == EffectControlBusKind::Master) return bus.is_master();
  return !bus.is_master() && *bus.track == track;
}

const fx::EffectDocument* find_bus(const fx::EffectsSetup& setup, EffectControlBusKind kind,
                                   std::uint8_t track) noexcept {
  for (const fx::EffectBusSpec& bus : setup.buses) {
    if (names_bus(bus.bus, kind, track)) return &bus.graph;
  }
  return nullptr;
}

const fx::EffectNodeSpec* find_node(const fx::EffectDocument& document, std::uint32_t id) noexcept {
  for (const fx::EffectNodeSpec& node : document.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// Null covers both a track number beyond the engine's tracks and a track without an installed
// graph. Callers do not tell the two apart.
const fx::EffectGraphRuntime* installed_runtime(const SynthEngine& engine,
                                                EffectControlBusKind kind,
                                                std::uint8_t track) noexcept {
  if (kind == EffectControlBusKind::Master) return engine_master_effects(engine);
  if (track >= engine.tracks.size()) return nullptr;
  return engine.tracks[track].effects.get();
}

// Reuses the const lookup. The cast only takes off constness that this overload added itself, as
// its engine argument is mutable.
fx::EffectGraphRuntime* installed_runtime(SynthEngine& engine, EffectControlBusKind kind,
                                          std::uint8_t track) noexcept {
  return const_cast<fx::EffectGraphRuntime*>(
      installed_runtime(static_cast<const SynthEngine&>(engine), kind, track));
}

// Adds one block holding count records: 3 records of 64 bytes add 192 bytes and a count of 1. An
// empty list adds nothing, not even a block. If the product or the sum overflows, it returns false
// and leaves the total as it was.
bool add_records(StorageSize& total, std::uint64_t count, std::uint64_t record) noexcept {
  if (count == 0) return true;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, record, &bytes)) return false;
  auto sum = storage::checked_add(total, {bytes, 1});
  if (!sum) return false;
  total = *sum;
  return true;
}

// A batch is checked against buses for every track a setup can name.
constexpr std::size_t kReservableEffectTracks = 256;

// Per-key map node of a document's parameters, as the copy holds it.
constexpr std::uint64_t kParameterEntryBytes = 64;

// Compares in both directions. Equal counts catch a graph that is installed but missing from the
// setup, and the loop catches a bus that the setup names but the engine lacks. With graphs on the
// master and on track 2 the count is 2, so a setup listing only the master is refused.
bool topology_matches(const SynthEngine& engine, const EffectControls& controls) noexcept {
  const fx::EffectsSetup& setup = controls.content->setup;
  std::size_t installed = engine_master_effects(engine) != nullptr ? 1 : 0;
  for (const EngineTrack& track : engine.tracks) installed += track.effects ? 1 : 0;
  if (setup.buses.size() != installed) return false;
  for (const fx::EffectBusSpec& bus : setup.buses) {
    const EffectControlBusKind kind =
        bus.bus.is_master() ? EffectControlBusKind::Master : EffectControlBusKind::Track;
    // For the master bus the fallback 0 is just a filler, because installed_runtime ignores the
    // track in that case.
    const fx::EffectGraphRuntime* runtime =
        installed_runtime(engine, kind, bus.bus.track.value_or(0));
    if (runtime == nullptr) return false;
    // Rates are compared by bit pattern, so they have to be identical and no tolerance applies.
    if (std::bit_cast<std::uint32_t>(runtime->sample_rate) !=
        std::bit_cast<std::uint32_t>(controls.sample_rate)) {
      return false;
    }
    if (!fx::effect_runtime_matches_document(*runtime, bus.graph)) return false;
  }
  return true;
}

}  // namespace

// The visitor has one handler per error and no catch-all, so a new alternative does not compile
// until it is given a text here.
std::string fmt_effect_control_error(const EffectControlError& error) {
  return std::visit(base::Overloaded{
                        [](const ControlError::Resource& e) -> std::string {
                          return std::string(storage::error_text(e.error));
                        },
                        [](const ControlError::WrongEngine&) -> std::string {
                          return "effect controls belong to a different engine";
                        },
                        [](const ControlError::StaleGeneration& e) -> std::string {
                          return fmt::format(
                              "effect control source generation {} is stale; current is {}",
                              e.expected, e.actual);
                        },
                        [](const ControlError::InvalidTopology&) -> std::string {
                          return "effect controls require the same complete routing topology";
                        },
                        [](const ControlError::UnknownParameter&) -> std::string {
                          return "effect control address is unavailable";
                        },
                        [](const ControlError::InvalidValue&) -> std::string {
                          return "effect control value is outside its portable physical domain";
                        },
                        [](const ControlError::InvalidCount&) -> std::string {
                          return "effect control batch must contain 1..=256 updates";
                        },
                        [](const ControlError::DuplicateParameter&) -> std::string {
                          return "effect control batch contains a duplicate target";
                        },
                        [](const ControlError::AlreadyCommitted&) -> std::string {
                          return "effect controls were already committed";
                        },
                    },
                    error.kind);
}

// Estimates the copy before it is made, beginning with the shared object itself as one block.
// Vectors count as one block each and map entries one by one: a node with 3 connections and 4
// parameters adds one block for the connections and four of 64 bytes. After the first overflow, ok
// stays false and no further sizes are added.
tl::expected<StorageSize, storage::SynthesisStorageError> shared_effects_setup_copy_size(
    const fx::EffectsSetup& setup, std::span<const EffectControlUpdate> updates) {
  StorageSize size{sizeof(SharedEffectsSetupCopy), 1};
  bool ok = add_records(size, setup.buses.size(), sizeof(fx::EffectBusSpec)) &&
            add_records(size, updates.size(), sizeof(EffectControlUpdate));
  for (const fx::EffectBusSpec& bus : setup.buses) {
    ok = ok && add_records(size, bus.graph.nodes.size(), sizeof(fx::EffectNodeSpec));
    for (const fx::EffectNodeSpec& node : bus.graph.nodes) {
      ok = ok && add_records(size, node.inputs.size(), sizeof(fx::EffectConnection));
      // A map allocates each entry on its own.
      for (std::size_t i = 0; ok && i < node.parameters.size(); ++i) {
        ok = add_records(size, 1, kParameterEntryBytes);
      }
    }
  }
  if (!ok) return tl::unexpected(StorageLayoutError::CapacityOverflow);
  return size;
}

// The budget is asked before the setup and the updates are copied, so a refused batch costs no
// graph copy. The reservation is stored in the copy and shares its lifetime. Without a budget
// nothing is reserved, but the size must still be computable. The result is shared as const, so
// holders cannot alter the checked content.
tl::expected<std::shared_ptr<const SharedEffectsSetupCopy>, storage::SynthesisStorageError>
reserve_shared_effects_setup_copy(const fx::EffectsSetup& setup,
                                  std::span<const EffectControlUpdate> updates,
                                  const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto size = shared_effects_setup_copy_size(setup, updates);
  if (!size) return tl::unexpected(size.error());
  auto copy = std::make_shared<SharedEffectsSetupCopy>();
  if (budget) {
    auto reserved = storage::try_reserve_synthesis_resources(budget, *size);
    if (!reserved) return tl::unexpected(storage::SynthesisStorageError(reserved.error()));
    copy->reservation = std::move(*reserved);
  }
  copy->setup = setup;
  copy->updates.assign(updates.begin(), updates.end());
  return std::shared_ptr<const SharedEffectsSetupCopy>(std::move(copy));
}

// Judges the batch against the setup alone, without an engine. The first problem found decides the
// error, and a missing bus, a missing node and a parameter that the node's kind lacks are all
// reported as UnknownParameter.
tl::expected<void, EffectControlError> validate_effect_control_batch(
    const fx::EffectsSetup& setup, std::span<const EffectControlUpdate> updates) {
  if (!fx::validate_effects_setup_buses(setup, kReservableEffectTracks)) {
    return refuse_controls({ControlError::InvalidTopology{}});
  }
  if (updates.empty() || updates.size() > kMaxEffectControlUpdates) {
    return refuse_controls({ControlError::InvalidCount{}});
  }
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const EffectControlUpdate& update = updates[i];
    // Compares each update with the ones before it, which needs no extra storage. The count check
    // above keeps this bounded: 256 updates take at most 32640 comparisons.
    for (std::size_t j = 0; j < i; ++j) {
      if (same_bus(updates[j], update) && updates[j].node == update.node &&
          updates[j].parameter == update.parameter) {
        return refuse_controls({ControlError::DuplicateParameter{}});
      }
    }
    const fx::EffectDocument* document = find_bus(setup, update.bus, update.track);
    if (document == nullptr) return refuse_controls({ControlError::UnknownParameter{}});
    const fx::EffectNodeSpec* node = find_node(*document, update.node);
    if (node == nullptr) return refuse_controls({ControlError::UnknownParameter{}});
    const auto descriptor = fx::effect_kind_parameter_descriptor(node->kind, update.parameter);
    if (!descriptor) return refuse_controls({ControlError::UnknownParameter{}});
    const double v = update.value;
    // The finite test is needed because NaN compares false against both limits and would pass
    // them. The limits themselves are allowed. For an integer parameter 3.0 passes and 3.5 is
    // refused.
    if (!std::isfinite(v) || v < descriptor->minimum || v > descriptor->maximum ||
        (descriptor->integer && v != std::trunc(v))) {
      return refuse_controls({ControlError::InvalidValue{}});
    }
  }
  return {};
}

// Works from the handoff handle and never touches an engine, so it can fail without any effect on
// the sound. The returned controls hold the stream and the copied content through shared pointers.
tl::expected<std::shared_ptr<EffectControls>, EffectControlError> prepare_effect_controls(
    const EffectHandoffHandle& handle, const fx::EffectsSetup& setup,
    std::span<const EffectControlUpdate> updates) {
  // The budget, sample rate and generation are all read through the stream below, so a handle
  // without one must not get past this point.
  base::ensure(handle.stream != nullptr, "effect handoff stream");
  if (auto valid = validate_effect_control_batch(setup, updates); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  auto content = reserve_shared_effects_setup_copy(setup, updates, handle.stream->budget);
  if (!content) return refuse_controls({ControlError::Resource{content.error()}});
  auto controls = std::make_shared<EffectControls>();
  controls->stream = handle.stream;
  controls->content = std::move(*content);
  controls->sample_rate = handle.stream->sample_rate;
  // Records which generation the batch was prepared for. If the stream's counter moves on before
  // the batch is applied, preflight refuses it.
  controls->generation = handle.stream->generation.load(std::memory_order_acquire);
  return controls;
}

// Changes nothing, so it can be called on its own to ask whether a batch would be accepted. The
// cheap identity checks run before the walk over all graphs.
tl::expected<void, EffectControlError> preflight_effect_controls(const SynthEngine& engine,
                                                                 const EffectControls& controls) {
  if (controls.committed) return refuse_controls({ControlError::AlreadyCommitted{}});
  // The handoff is tested before its stream is read, and the content is tested here because
  // topology_matches dereferences it.
  if (!engine.handoff || engine.handoff->stream != controls.stream || !controls.content) {
    return refuse_controls({ControlError::WrongEngine{}});
  }
  const std::uint64_t actual = engine.handoff->stream->generation.load(std::memory_order_relaxed);
  // Controls prepared at generation 4 are refused once the stream is at 5, and the error carries
  // both numbers for the message.
  if (actual != controls.generation) {
    return refuse_controls({ControlError::StaleGeneration{controls.generation, actual}});
  }
  if (!topology_matches(engine, controls))
    return refuse_controls({ControlError::InvalidTopology{}});
  for (const EffectControlUpdate& update : controls.content->updates) {
    if (!std::isfinite(update.value)) return refuse_controls({ControlError::InvalidValue{}});
    const fx::EffectGraphRuntime* runtime = installed_runtime(engine, update.bus, update.track);
    if (runtime == nullptr) return refuse_controls({ControlError::UnknownParameter{}});
    // Only the success of the coercion matters here. Its result is dropped, and
    // apply_effect_controls later passes the original value to the runtime.
    if (!fx::effect_runtime_coerce_parameter(*runtime, update.node, update.parameter,
                                             update.value)) {
      return refuse_controls({ControlError::UnknownParameter{}});
    }
  }
  return {};
}

// Runs the preflight itself, so callers need not do so first. If it fails, the error is returned
// before any parameter was set and the controls remain uncommitted.
tl::expected<void, EffectControlError> apply_effect_controls(SynthEngine& engine,
                                                             EffectControls& controls) {
  if (auto checked = preflight_effect_controls(engine, controls); !checked) return checked;
  // Every update has been checked by now, so a bad last entry cannot leave the earlier ones
  // applied. A failure inside this loop would mean that the preflight and the runtime disagree,
  // which is why it is an internal check and not a returned error.
  for (const EffectControlUpdate& update : controls.content->updates) {
    fx::EffectGraphRuntime* runtime = installed_runtime(engine, update.bus, update.track);
    base::ensure(runtime != nullptr, "preflighted effect bus");
    base::ensure(
        fx::effect_runtime_set_parameter(*runtime, update.node, update.parameter, update.value),
        "preflighted authoritative effect control");
  }
  // Set after the last value, so a second call with the same controls ends with AlreadyCommitted
  // instead of setting the values again.
  controls.committed = true;
  return {};
}

}  // namespace veltrane::synth
