// What the editor shows before anything changes: how the 1024 host slots
// are used, and for every bindable control of a document whether it is
// exposed now and which slot it owns or could take back. Read only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

struct HostSlotCounts {
  std::uint64_t bound = 0;
  std::uint64_t retired = 0;
  std::uint64_t dormant = 0;
  std::uint64_t free = 0;  // never handed to any target
  friend bool operator==(const HostSlotCounts&, const HostSlotCounts&) = default;
};

struct SlotPreviewEntry {
  Target target;
  NormalizationLaw law;
  bool exposed = false;
  std::uint16_t exposed_slot = 0;
  bool has_slot = false;  // exposed, or a dormant or retired slot to take back
  std::uint16_t slot = 0;
  friend bool operator==(const SlotPreviewEntry&, const SlotPreviewEntry&) = default;
};

// Same kind; parameter laws also equal in minimum and maximum (not the
// authoring maximum); output effects in minimum, maximum and discreteness;
// globals in id.
bool normalization_laws_compatible(const NormalizationLaw& a, const NormalizationLaw& b) noexcept;

HostResult<HostSlotCounts> host_state_exposure_counts(const State& state);
HostResult<std::vector<SlotPreviewEntry>> host_state_binding_preview(
    const State& state, const synth::Patch& patch,
    const std::optional<fx::EffectDocument>& effects);
HostResult<std::vector<SlotPreviewEntry>> host_state_self_binding_preview(const State& state);

}  // namespace veltrane::synth_host
