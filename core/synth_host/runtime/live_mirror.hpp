// What the control side sees of a playing session without touching the
// audio thread's data: the catalog of every automatable target of the
// document, the live control bank with its published values and the
// private control queue, the audio thread's own tracker of changed values,
// and the mirror record that the audio thread republishes after every block
// under a sequence counter, from which any thread takes a complete host
// state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/performance/published_global_controls.hpp"
#include "core/synth_host/host_state/live_control.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "core/synth_host/runtime/channel_damper.hpp"

namespace veltrane::synth_host {

struct CatalogSlot {
  bool bound = false;
  std::uint64_t index = 0;
};

struct LiveCatalog {
  std::vector<LiveControl> controls;  // in target order
  std::array<CatalogSlot, kHostSlotCount> slots{};
  std::vector<std::uint8_t> bound;
  std::vector<std::uint64_t> owner_positions;
};

HostResult<LiveCatalog> live_catalog_build(const synth::Patch& patch,
                                           const fx::EffectDocument& effects,
                                           const ControlRegistry& registry);
// Whether some exposed slot is bound to the control, and which.
std::optional<std::uint16_t> live_catalog_binding(const LiveCatalog& catalog, std::size_t index);
// Same slot table, bound flags, and controls of the same target, law and
// precision.
bool live_catalog_equal(const LiveCatalog& a, const LiveCatalog& b) noexcept;
std::optional<std::size_t> live_catalog_find(const LiveCatalog& catalog,
                                             const Target& target) noexcept;

// A change the editor makes to a control that no host slot owns.
struct PrivateControlUpdate {
  struct Parameter {
    synth::ParameterKey key;
    float value = 0.0f;
  };
  struct Parameter64 {
    synth::ParameterKey key;
    double value = 0.0;
  };
  struct Macro {
    std::uint32_t id = 0;
    float value = 0.0f;
  };
  struct Macro64 {
    std::uint32_t id = 0;
    double value = 0.0;
  };
  struct OutputEffect {
    fx::EffectParameterKey key;
    double value = 0.0;
  };
  struct Global {
    GlobalControlId id = GlobalControlId::Attack;
    double value = 0.0;
  };
  std::variant<Parameter, Parameter64, Macro, Macro64, OutputEffect, Global> kind;
};

Target private_update_target(const PrivateControlUpdate& update) noexcept;
HostResult<std::size_t> private_update_resolve(const LiveCatalog& catalog,
                                               const PrivateControlUpdate& update);
HostResult<synth::EngineCommand> private_update_command(const LiveCatalog& catalog,
                                                        const PrivateControlUpdate& update,
                                                        float sample_rate);

struct PrivateControlEntry {
  synth::EngineCommand command;
  std::uint64_t index = 0;
  double value = 0.0;
};

inline constexpr std::size_t kPrivateQueueCapacity = 256;

class LiveControlBank;
class LiveValueTracker;
// Audio thread, inside a mirror publication.
void live_bank_publish_globals(LiveControlBank& bank,
                               const synth::GlobalControlState& globals) noexcept;

// Values the audio thread writes only inside a mirror publication: single
// words, read by snapshot readers under the mirror's sequence counter.
struct PublishedValue {
  std::atomic<std::uint64_t> plain_bits{0};
  std::atomic<bool> touched{false};
};

class LiveControlBank {
 public:
  LiveControlBank(LiveCatalog catalog, const synth::GlobalControlState& globals, float sample_rate,
                  SessionRevision identity);
  LiveControlBank(const LiveControlBank&) = delete;
  LiveControlBank& operator=(const LiveControlBank&) = delete;

  const LiveCatalog& catalog() const noexcept { return catalog_; }
  SessionRevision identity() const noexcept { return identity_; }
  float sample_rate() const noexcept { return sample_rate_; }
  std::uint64_t private_position() const noexcept { return private_position_; }
  std::uint64_t applied_position() const noexcept {
    return applied_position_.load(std::memory_order_relaxed);
  }
  std::span<const PublishedValue> published() const noexcept {
    return {published_.get(), catalog_.controls.size()};
  }
  synth::PublishedGlobalControls published_globals() const noexcept;

 private:
  friend class LiveValueTracker;
  friend HostResult<PrivateControlFence> private_control_batch_admit(
      LiveControlBank& bank, std::span<const PrivateControlUpdate> updates);
  friend void private_controls_apply(LiveValueTracker& tracker, LiveControlBank& bank,
                                     synth::SynthEngine& engine,
                                     synth::GlobalControlState& globals);
  friend void live_values_flush_dirty(LiveValueTracker& tracker, LiveControlBank& bank) noexcept;
  friend void live_values_flush_all(LiveValueTracker& tracker, LiveControlBank& bank) noexcept;
  friend void live_bank_publish_globals(LiveControlBank& bank,
                                        const synth::GlobalControlState& globals) noexcept;

  LiveCatalog catalog_;
  std::unique_ptr<PublishedValue[]> published_;
  sync::SpscRing<PrivateControlEntry> queue_{kPrivateQueueCapacity};
  SessionRevision identity_;
  std::uint64_t private_position_ = 0;  // control side only
  std::atomic<std::uint64_t> applied_position_{0};
  std::array<std::atomic<std::uint64_t>, synth::kPublishedGlobalControlWords> globals_{};
  float sample_rate_ = 48000.0f;
};

HostResult<std::unique_ptr<LiveControlBank>> live_control_bank_new(
    const synth::Patch& patch, const fx::EffectDocument& effects, const ControlRegistry& registry,
    float sample_rate, SessionRevision identity);

// The audio thread's record of the values it changed since the last
// publication. Everything it needs is reserved at creation.
class LiveValueTracker {
 public:
  explicit LiveValueTracker(const LiveControlBank& bank);

  std::span<const ControlValueRecord> records() const noexcept { return records_; }
  std::size_t dirty_count() const noexcept { return dirty_.size(); }
  std::uint64_t admitted() const noexcept { return admitted_; }

 private:
  friend void private_controls_apply(LiveValueTracker& tracker, LiveControlBank& bank,
                                     synth::SynthEngine& engine,
                                     synth::GlobalControlState& globals);
  friend void control_value_store(LiveValueTracker& tracker, std::size_t index,
                                  const ControlValueRecord& record) noexcept;
  friend void live_values_flush_dirty(LiveValueTracker& tracker, LiveControlBank& bank) noexcept;
  friend void live_values_flush_all(LiveValueTracker& tracker, LiveControlBank& bank) noexcept;

  std::vector<ControlValueRecord> records_;
  std::vector<std::uint64_t> dirty_;
  std::vector<std::uint8_t> dirty_flags_;
  std::vector<PrivateControlEntry> scratch_;
  SessionRevision identity_;
  std::uint64_t admitted_ = 0;
};

// Control side, under the owner's lock: checks the whole batch, then queues
// it at once; a failure queues nothing.
HostResult<PrivateControlFence> private_control_batch_admit(
    LiveControlBank& bank, std::span<const PrivateControlUpdate> updates);
// Audio thread: drains and applies the queued updates; global controls are
// coalesced into at most one command carrying the whole state.
void private_controls_apply(LiveValueTracker& tracker, LiveControlBank& bank,
                            synth::SynthEngine& engine, synth::GlobalControlState& globals);
void control_value_store(LiveValueTracker& tracker, std::size_t index,
                         const ControlValueRecord& record) noexcept;
void host_slot_value_store(LiveValueTracker& tracker, const LiveCatalog& catalog,
                           std::uint32_t slot, const ControlValueRecord& record) noexcept;
void live_values_flush_dirty(LiveValueTracker& tracker, LiveControlBank& bank) noexcept;
void live_values_flush_all(LiveValueTracker& tracker, LiveControlBank& bank) noexcept;
bool private_control_fence_reached(const PrivateControlFence& awaited,
                                   const PrivateControlFence& applied) noexcept;

using SlotRecords = std::array<ControlValueRecord, kControlSlots>;

struct MirrorSlotWords {
  std::atomic<std::uint64_t> plain_bits{0};
  std::atomic<std::uint64_t> normalized_bits{0};
  std::atomic<bool> touched{false};
};

class LiveMirror {
 public:
  LiveMirror(State base, std::unique_ptr<LiveControlBank> bank, const SlotRecords& records);
  LiveMirror(const LiveMirror&) = delete;
  LiveMirror& operator=(const LiveMirror&) = delete;

  const State& base_state() const noexcept { return base_; }
  LiveControlBank& bank() noexcept { return *bank_; }
  const LiveControlBank& bank() const noexcept { return *bank_; }
  std::uint64_t sequence() const noexcept { return sequence_.load(std::memory_order_acquire); }

 private:
  friend void live_mirror_publish(LiveMirror& mirror, const SlotRecords& records,
                                  LiveValueTracker& tracker,
                                  const synth::GlobalControlState& globals, bool all) noexcept;
  friend struct MirrorAccess;
  friend void live_mirror_publication_begin(LiveMirror& mirror) noexcept;
  friend void live_mirror_publication_end(LiveMirror& mirror) noexcept;

  State base_;
  std::unique_ptr<LiveControlBank> bank_;
  std::array<MirrorSlotWords, kControlSlots> slots_;
  std::atomic<std::uint64_t> sequence_{0};
};

// The session's first slot records of a state and its registry.
SlotRecords initial_slot_records(const State& state, const ControlRegistry& registry);

HostResult<std::shared_ptr<LiveMirror>> live_mirror_build(const State& state,
                                                          const ControlRegistry& registry,
                                                          float sample_rate,
                                                          SessionRevision identity);

// Audio thread, after every block: the session's slot records, the
// tracker's changed values (every value when `all`) and the engine's global
// controls, between two increments of the sequence.
void live_mirror_publish(LiveMirror& mirror, const SlotRecords& records, LiveValueTracker& tracker,
                         const synth::GlobalControlState& globals, bool all) noexcept;

// The two halves of a publication, for a writer that publishes in steps:
// between them the sequence is odd and readers retry.
void live_mirror_publication_begin(LiveMirror& mirror) noexcept;
void live_mirror_publication_end(LiveMirror& mirror) noexcept;

// A consistent copy of what the audio thread published.
struct MirrorCopy {
  SlotRecords slots{};
  std::vector<double> plain;
  std::vector<std::uint8_t> touched;
  synth::PublishedGlobalControls globals;
  SessionRevision identity;
  std::uint64_t applied = 0;
};

// How a snapshot waits for a publication in progress to end.
struct SnapshotRetry {
  std::uint32_t attempts = 32;
  // Attempts that yield the thread before the pauses start growing.
  std::uint32_t yields = 4;
  // Pauses grow to this many microseconds.
  std::uint32_t longest_pause_us = 1000;
};

struct MirrorSnapshot {
  State state;
  SessionRevision identity;
  std::uint64_t applied = 0;
  std::uint32_t attempts = 0;  // copies tried, the successful one included
};

// Any thread. Fails with "state is being processed; retry the snapshot"
// when every attempt met a publication.
HostResult<MirrorCopy> live_mirror_copy(const LiveMirror& mirror, const SnapshotRetry& retry,
                                        std::uint32_t* attempts = nullptr);
HostResult<MirrorSnapshot> live_mirror_snapshot(const LiveMirror& mirror,
                                                const SnapshotRetry& retry = {});
// Writes every touched published value into the state's document.
void live_catalog_apply_values(State& state, const LiveCatalog& catalog,
                               std::span<const double> plain,
                               std::span<const std::uint8_t> touched);

}  // namespace veltrane::synth_host
