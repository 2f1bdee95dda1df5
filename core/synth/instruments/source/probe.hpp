// Observation probes of a track's instrument: which graph signals or
// parameters to read from one voice, the answer, and why a source gives none.
// Plain values; the refusal's text is for the control side.
#pragma once

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/voice/voice_probe.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kProbeTargets = 8;

struct ProbeTarget {
  struct NodeOutput {
    NodeId node = 0;
    std::uint8_t port = 0;
    friend bool operator==(const NodeOutput&, const NodeOutput&) = default;
  };
  struct Parameter {
    ParameterKey key;
    friend bool operator==(const Parameter&, const Parameter&) = default;
  };
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };

  std::variant<NodeOutput, Parameter, None> target = None{};
  friend bool operator==(const ProbeTarget&, const ProbeTarget&) = default;
};

struct ProbeRequest {
  std::array<ProbeTarget, kProbeTargets> targets{};
  // The voice to read; the newest one unless the observer names another.
  VoiceProbe voice;
  friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
};

// The width a probed number is held in; absent for a number the tap does
// not have.
enum class ProbeWidth : std::uint8_t { Absent, Binary32, Binary64 };

// A binary32 number is held exactly in `value`.
struct ProbeNumber {
  ProbeWidth width = ProbeWidth::Absent;
  double value = 0.0;
  friend bool operator==(const ProbeNumber&, const ProbeNumber&) = default;
};

// Beside a tap's current value: the width the current value was read in
// (binary64 from the wide carrier), and for a parameter of the modular host
// its base (the authored value) and target (the effective value after macro
// routes), each in the width the host holds it. A module output has no base
// or target. Where the module's processor takes the parameter in binary32,
// `processor_snapshot` is the binary32 copy the processor holds.
struct ProbeTapDetail {
  ProbeWidth precision = ProbeWidth::Binary32;
  ProbeNumber base;
  ProbeNumber target;
  std::optional<float> processor_snapshot;
  friend bool operator==(const ProbeTapDetail&, const ProbeTapDetail&) = default;
};

// One value per target (0 where the target is none), read from one voice.
template <class Value>
struct ProbeAnswer {
  // The observed voice's place in the voice pool and the key it plays.
  std::uint64_t voice = 0;
  std::uint8_t note = 0;
  // The note identity it plays, when the note has one.
  std::optional<std::uint64_t> note_id;
  // Which start of the voice this is: the voice's count of started notes,
  // never 0 for a voice that sounds.
  std::uint64_t activation = 0;
  bool releasing = false;
  std::array<Value, kProbeTargets> values{};
  std::array<ProbeTapDetail, kProbeTargets> details{};
  // The program's oversampling index: 0, 1 or 2 for one, two or four
  // sub-samples per frame.
  std::uint8_t oversampling = 0;
};

struct ProbeRefusal {
  struct UnsupportedInstrument {
    friend bool operator==(const UnsupportedInstrument&, const UnsupportedInstrument&) = default;
  };
  struct EmptySelection {
    friend bool operator==(const EmptySelection&, const EmptySelection&) = default;
  };
  struct UnknownTap {
    std::uint32_t index = 0;
    friend bool operator==(const UnknownTap&, const UnknownTap&) = default;
  };
  struct VoiceUnavailable {
    friend bool operator==(const VoiceUnavailable&, const VoiceUnavailable&) = default;
  };
  struct AwaitingRender {
    friend bool operator==(const AwaitingRender&, const AwaitingRender&) = default;
  };
  struct ActivationExhausted {
    friend bool operator==(const ActivationExhausted&, const ActivationExhausted&) = default;
  };

  // The host's probe failures 1 to 5 are alternatives 1 to 5.
  std::variant<UnsupportedInstrument, EmptySelection, UnknownTap, VoiceUnavailable, AwaitingRender,
               ActivationExhausted>
      kind;
  friend bool operator==(const ProbeRefusal&, const ProbeRefusal&) = default;
};

// "instrument does not support modular probes", "graph probe address 3 is
// unavailable", ...
std::string probe_refusal_text(const ProbeRefusal& refusal);

// The diagnostic form: the variant's name, with its field for `UnknownTap`
// ("UnknownTap { index: 7 }").
std::string debug_text(const ProbeRefusal& refusal);

}  // namespace veltrane::synth

template <>
struct fmt::formatter<veltrane::synth::ProbeRefusal> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const veltrane::synth::ProbeRefusal& refusal, Context& context) const {
    return fmt::formatter<std::string_view>::format(veltrane::synth::probe_refusal_text(refusal),
                                                    context);
  }
};
