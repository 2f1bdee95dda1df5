// The twenty patch-wide controls (voice envelope, gain and velocity amount,
// play mode with its monophonic options and glide, master tuning and the
// reference override): their static descriptors, the live state projected
// from a patch and written back into it, and the rules by which a change is
// accepted or refused. The state also remembers the values of inactive
// controls so that switching back restores them. Plain values; no operation
// here allocates, but they run on the control side and in the engine's
// command handling, never per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "core/synth/patch/control_memory.hpp"
#include "core/synth/patch/voicing.hpp"
#include "core/synth/performance/global_control_names.hpp"

namespace veltrane::synth {

struct Patch;

// The id at position `index`, or nothing beyond 19.
std::optional<GlobalControlId> global_control_id_from_index(std::uint8_t index) noexcept;
// The id's text where it is written as text: "attack", ..., "reference_hz".
std::string_view global_control_id_name(GlobalControlId id) noexcept;
std::optional<GlobalControlId> global_control_id_from_name(std::string_view name) noexcept;

enum class ControlScale : std::uint8_t { Linear, Logarithmic, Choice };

struct ControlOption {
  std::string_view label;
  double value = 0.0;
};

struct ControlDescriptor {
  std::string_view label;
  // Empty for choice controls.
  std::string_view unit;
  // The choices of a choice control in order; empty for the others.
  std::span<const ControlOption> options;
  double minimum = 0.0;
  double maximum = 0.0;
  double default_value = 0.0;
  GlobalControlId id = GlobalControlId::Attack;
  ControlScale scale = ControlScale::Linear;
  // False: the value is held as a binary32 number.
  bool binary64 = false;
};

// The table in id order.
std::span<const ControlDescriptor, kGlobalControlCount> control_descriptors() noexcept;
const ControlDescriptor& control_descriptor(GlobalControlId id) noexcept;

// Finite, within the range, whole for a choice, and (unless binary64) still
// within the range once rounded to binary32.
bool control_descriptor_accepts(const ControlDescriptor& descriptor, double value) noexcept;
// As above, and a binary32 control's value must be a binary32 value already.
bool control_descriptor_accepts_exactly(const ControlDescriptor& descriptor, double value) noexcept;
// The value at a normalised position 0..=1 along the control's scale.
double control_value_from_position(const ControlDescriptor& descriptor, double position) noexcept;

// Bits of `GlobalControlState::Memory::flags`. A part is present only when
// `kMemoryExists` is set too.
inline constexpr std::uint8_t kMemoryExists = 1;
inline constexpr std::uint8_t kMemoryMono = 2;
inline constexpr std::uint8_t kMemoryLinear = 4;
inline constexpr std::uint8_t kMemoryExponential = 8;
inline constexpr std::uint8_t kMemoryReference = 16;

// The monophonic options of a new patch: last-note priority, legato, the
// first note's velocity, glide between overlapping notes only, glide off.
MonoConfig default_mono_config() noexcept;

// The live state of the twenty controls. A default state holds the
// descriptor defaults: polyphonic, equal temperament's 440 Hz inherited.
struct GlobalControlState {
  // Remembered values of controls that are inactive at the moment; absent
  // parts keep the defaults but do not count.
  struct Memory {
    MonoConfig mono = default_mono_config();
    LinearGlideControls linear{24.0f, 36.0f};
    ExponentialGlideControls exponential{80.0f, 120.0f};
    double reference = 440.0;
    std::uint8_t flags = 0;
    friend bool operator==(const Memory&, const Memory&) = default;
  };

  VoiceConfig voice{AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f}, 1.0f, 0.5f};
  PlayMode play_mode;
  // A present reference is the active override.
  TuningControls tuning;
  Memory memory;
  // The patch's own tuning reference, shown while there is neither an
  // override nor a remembered reference.
  double inherited_reference = 440.0;
  friend bool operator==(const GlobalControlState&, const GlobalControlState&) = default;
};

GlobalControlState project_global_controls(const Patch& patch);
// Writes voice, play mode, tuning controls and control memory; a patch that
// gains a memory is raised to schema version 34 at least.
void store_global_controls(const GlobalControlState& state, Patch& patch);

// The control's current value, widened to 64 bits.
double global_control_value(const GlobalControlState& state, GlobalControlId id) noexcept;
bool global_controls_are_valid(const GlobalControlState& state) noexcept;
// Same control values, inherited reference and memory, bit for bit.
bool global_controls_equal(const GlobalControlState& a, const GlobalControlState& b) noexcept;
// The memory in the patch's form; nothing when the state keeps none.
std::optional<ControlMemory> global_controls_memory(const GlobalControlState& state) noexcept;

// Every operation below returns whether the change was accepted; a refused
// change leaves the state exactly as it was.
bool accept_global_control_update(GlobalControlState& state, GlobalControlId id,
                                  double value) noexcept;
bool apply_play_mode(GlobalControlState& state, const PlayMode& play_mode) noexcept;
bool apply_tuning_controls(GlobalControlState& state, const TuningControls& tuning) noexcept;

// The envelope clamped against the envelope node's first four parameters at
// `sample_rate`; velocity amount (1 when not finite) to 0..=1, gain (0.5)
// to 0..=4.
VoiceConfig clamp_voice_envelope(const VoiceConfig& voice, float sample_rate);

// The global-control updates an engine parameter command carries; its other
// updates (parameters, macros, expression) are not changes of these controls.
struct GlobalControlsChange {
  struct GlobalControls {
    GlobalControlState state;
  };
  struct Voice {
    VoiceConfig voice;
  };
  struct Tuning {
    TuningControls tuning;
  };
  struct Mono {
    MonoConfig config;
  };
  struct GlobalControl {
    GlobalControlId id = GlobalControlId::Attack;
    double value = 0.0;
  };

  std::variant<GlobalControls, Voice, Tuning, Mono, GlobalControl> change;
};

bool apply_global_controls_change(GlobalControlState& state, const GlobalControlsChange& change,
                                  float sample_rate);

// The session's state after a mapping change brings `next`: every control
// but the play mode takes next's value where the current play mode accepts
// it; the play mode, which is never changed live, stays as it is.
GlobalControlState global_controls_merge(const GlobalControlState& current,
                                         const GlobalControlState& next) noexcept;

}  // namespace veltrane::synth

// The text form writes the state field by field; the binary form keeps only
// the parts of the memory its flags mark, so it is written by hand.
namespace veltrane::base {

template <>
struct RecordFields<synth::GlobalControlState::Memory> {
  using M = synth::GlobalControlState::Memory;
  static constexpr std::string_view kName = "Memory";
  static constexpr auto kFields = std::tuple{
      Field{"mono", &M::mono}, Field{"linear", &M::linear}, Field{"exponential", &M::exponential},
      Field{"reference", &M::reference}, Field{"flags", &M::flags}};
};

template <>
struct RecordFields<synth::GlobalControlState> {
  using S = synth::GlobalControlState;
  static constexpr std::string_view kName = "GlobalControlState";
  static constexpr auto kFields = std::tuple{
      Field{"voice", &S::voice}, Field{"play_mode", &S::play_mode}, Field{"tuning", &S::tuning},
      Field{"memory", &S::memory}, Field{"inherited_reference", &S::inherited_reference}};
};

}  // namespace veltrane::base
