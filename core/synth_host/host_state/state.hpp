// The persistent state of one plug-in instance: its document (a patch and
// optional output effects), which targets own the 1024 host slots and their
// normalized values, the bindings that lost or suspended their target, the
// omitted targets, the history of exposed identities, the channel controls
// and pedals, and the policy for targets that appear later. Plain values,
// compared by value; normalized values travel as their bit patterns so that
// a written state reads back exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"

namespace veltrane::synth_host {

using synth::GlobalControlId;

inline constexpr std::size_t kHostSlotCount = 1024;
inline constexpr std::size_t kChannelCount = 16;
inline constexpr std::size_t kChannelControlKinds = 5;
inline constexpr std::uint32_t kHighestStateVersion = 10;

// What a host slot controls. The alternatives' order ranks the kinds.
struct Target {
  struct Parameter {
    synth::ParameterKey key;
    friend bool operator==(const Parameter&, const Parameter&) = default;
  };
  struct Macro {
    std::uint32_t id = 0;
    friend bool operator==(const Macro&, const Macro&) = default;
  };
  struct OutputEffect {
    fx::EffectParameterKey key;
    friend bool operator==(const OutputEffect&, const OutputEffect&) = default;
  };
  struct Global {
    GlobalControlId id = GlobalControlId::Attack;
    friend bool operator==(const Global&, const Global&) = default;
  };
  std::variant<Parameter, Macro, OutputEffect, Global> kind;
  friend bool operator==(const Target&, const Target&) = default;
};

// The bit patterns of a parameter law's bounds: minimum, maximum, and the
// maximum the patch's author set.
template <int kKind>
struct ParameterLawBits {
  std::uint64_t minimum_bits = 0;
  std::uint64_t maximum_bits = 0;
  std::uint64_t authoring_maximum_bits = 0;
  friend bool operator==(const ParameterLawBits&, const ParameterLawBits&) = default;
};

// How a slot's plain value maps to its normalized value.
struct NormalizationLaw {
  using LinearParameter = ParameterLawBits<0>;
  using LogarithmicParameter = ParameterLawBits<1>;
  using IntegerParameter = ParameterLawBits<2>;
  using LinearParameter64 = ParameterLawBits<3>;
  using LogarithmicParameter64 = ParameterLawBits<4>;
  using IntegerParameter64 = ParameterLawBits<5>;
  struct OutputEffect {
    std::uint64_t minimum_bits = 0;
    std::uint64_t maximum_bits = 0;
    bool discrete = false;
    friend bool operator==(const OutputEffect&, const OutputEffect&) = default;
  };
  struct Macro {
    friend bool operator==(const Macro&, const Macro&) = default;
  };
  struct Macro64 {
    friend bool operator==(const Macro64&, const Macro64&) = default;
  };
  struct Global {
    GlobalControlId id = GlobalControlId::Attack;
    friend bool operator==(const Global&, const Global&) = default;
  };
  std::variant<LinearParameter, LogarithmicParameter, IntegerParameter, LinearParameter64,
               LogarithmicParameter64, IntegerParameter64, OutputEffect, Macro, Macro64, Global>
      kind;
  friend bool operator==(const NormalizationLaw&, const NormalizationLaw&) = default;
};

// A slot whose target is gone (retired) or suspended (dormant), with the
// last values it had.
struct RetiredBinding {
  std::uint16_t slot = 0;
  Target target;
  std::uint64_t last_active_physical_bits = 0;
  std::uint64_t last_active_normalized_bits = 0;
  NormalizationLaw normalization;
  friend bool operator==(const RetiredBinding&, const RetiredBinding&) = default;
};

// The identities ever handed out for exposure; absent watermarks are none.
struct AllocationHistory {
  std::optional<std::uint32_t> maximum_node;
  std::optional<std::uint32_t> maximum_effect;
  std::vector<std::uint32_t> macros;
  std::optional<std::uint32_t> maximum_sample;
  std::optional<std::uint32_t> maximum_wavetable;
  std::optional<std::uint32_t> maximum_spectrum;
  std::optional<std::uint32_t> maximum_macro;
  friend bool operator==(const AllocationHistory&, const AllocationHistory&) = default;
};

enum class NewTargetPolicy : std::uint8_t { Automatic, Manual };

// The five normalized controls of each channel (pitch bend, channel
// pressure, modulation wheel, timbre, bend range) as bit patterns.
struct ChannelControls {
  std::array<std::array<std::uint64_t, kChannelControlKinds>, kChannelCount> bits{};
  friend bool operator==(const ChannelControls&, const ChannelControls&) = default;
};

// Each channel's normalized sustain pedal as a bit pattern.
struct Pedals {
  std::array<std::uint64_t, kChannelCount> bits{};
  friend bool operator==(const Pedals&, const Pedals&) = default;
};

ChannelControls channel_controls_default() noexcept;

struct State {
  std::uint32_t version = 1;
  synth::Patch patch;
  std::vector<std::optional<Target>> bindings;
  std::vector<std::uint64_t> normalized_bits;
  ChannelControls channels = channel_controls_default();
  Pedals pedals;
  std::optional<fx::EffectDocument> output_effects;
  std::vector<RetiredBinding> retired_bindings;
  std::vector<RetiredBinding> dormant_bindings;
  std::vector<Target> absent_omissions;
  std::optional<AllocationHistory> allocations;
  NewTargetPolicy new_target_policy = NewTargetPolicy::Automatic;
  friend bool operator==(const State&, const State&) = default;
};

}  // namespace veltrane::synth_host
