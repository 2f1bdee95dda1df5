// Private control delivery: the editor's pending changes to controls that no
// host parameter owns, turned into one batch for the processor's private
// control queue, checked against the document as it is now; the queue fence
// the processor answers with; and the later check of a delivered batch
// against a fresh picture of the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kInvalidBatchText = "invalid private delivery batch";
inline constexpr std::string_view kInvalidPrivateGlobalText = "invalid private global value";
inline constexpr std::string_view kColdGlobalDeliveryText =
    "cold globals cannot enter private delivery";
inline constexpr std::string_view kAbsentTargetText = "private delivery target is absent";
inline constexpr std::string_view kAbsentParameterText = "private parameter is absent";
inline constexpr std::string_view kConflictingFencesText =
    "private batch returned conflicting queue fences";
inline constexpr std::size_t kMaximumDeliveryUpdates = 256;

// A target's value as a document holds it: its precision and bits.
struct PrivateTargetValue {
  bool binary64 = false;
  std::uint64_t bits = 0;
  friend bool operator==(const PrivateTargetValue&, const PrivateTargetValue&) = default;
};

struct PrivateDeliveryEntry {
  synth_host::Target target;
  // What the document held when the batch was made.
  PrivateTargetValue before;
  PrivateTargetValue delivered;
  // The update itself, as it goes to the processor.
  editor::PhysicalControl update;
};

struct PrivateDeliveryBatch {
  std::vector<PrivateDeliveryEntry> entries;
  std::uint64_t batch_word = 0;
  synth_host::SessionRevision document;
  synth_host::AuthoringRevision authoring;
  bool closed = false;
};

// A batch on its way, with the connection it went out on and the queue
// progress the processor answered with.
struct DeliveredBatch {
  PrivateDeliveryBatch batch;
  std::uint64_t connection_generation = 0;
  std::optional<synth_host::PrivateControlFence> fence;
  bool applied = false;
};

// The document a delivery is checked against: the patch and the output
// effects of one sound.
struct DeliveryDocument {
  const synth::Patch& patch;
  const fx::EffectDocument& effects;
  synth_host::SessionRevision document;
  synth_host::AuthoringRevision authoring;
};

// The global controls in the order their acceptance is checked: every live
// one, 6 (play mode) excepted.
inline constexpr std::uint8_t kLiveGlobalOrder[] = {0,  1,  2,  3,  4,  5,  7,  8,  9, 10,
                                                    11, 12, 13, 14, 15, 16, 17, 18, 19};

bool global_is_live(synth_host::GlobalControlId id) noexcept;

editor::SessionResult<PrivateDeliveryBatch> private_delivery_prepare(
    const DeliveryDocument& document, std::uint64_t batch_word,
    std::span<const editor::PhysicalControl> updates);

std::optional<PrivateTargetValue> private_target_resolve(const DeliveryDocument& document,
                                                         const synth_host::Target& target);

// Stores the fence of the batch's answer: another queue than the stored
// one is stale; a different fence of the same queue a conflict.
editor::SessionResult<void> private_fence_merge(DeliveredBatch& batch,
                                                const synth_host::PrivateControlFence& returned);

inline constexpr std::uint32_t kRecheckStale = 1;
inline constexpr std::uint32_t kRecheckAppliedFlag = 256;
inline constexpr std::uint32_t kRecheckChangedFlag = 65536;
inline constexpr std::uint32_t kRecheckTargetGone = 65537;

// 0 while the host's queue has not reached the batch (or nothing can be
// told); 1 when the batch is stale or reached, plus 256 when this check
// first saw its values applied and 65536 when the host holds other values
// than delivered; 65537 when a target is gone.
std::uint32_t private_delivery_recheck(DeliveredBatch& batch, const DeliveryDocument& document,
                                       std::uint64_t connection_generation,
                                       const std::optional<synth_host::PrivateControlFence>& fence);

}  // namespace veltrane::plugin
