// The processors an effect node's storage is laid out for: the studio
// processors, one per studio unit, and after them the units the runtime
// builds itself. Both enumerations are made from one list of the studio
// processors, so the layout kinds begin with exactly those.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::fx {

// `stereo_tremolo` and `auto_pan` share StereoMotion.
#define VT_FX_STUDIO_PROCESSORS(X) \
  X(StereoDelay)                   \
  X(PatternDelay)                  \
  X(Room)                          \
  X(AcousticRoom)                  \
  X(DeEsser)                       \
  X(TransientShaper)               \
  X(StereoMotion)                  \
  X(Flanger)                       \
  X(StereoChorus)                  \
  X(Saturation)                    \
  X(HarmonicDrive)                 \
  X(Resonance)                     \
  X(Octave)                        \
  X(StereoDetune)                  \
  X(HarmonicTremolo)               \
  X(EnvelopeFilter)                \
  X(Limiter)                       \
  X(DynamicEq)                     \
  X(Multiband)                     \
  X(Expander)                      \
  X(RotarySpeaker)                 \
  X(StereoPhaser)

#define VT_FX_PROCESSOR_ENUMERATOR(name) name,

enum class StudioProcessorKind : std::uint8_t {
  VT_FX_STUDIO_PROCESSORS(VT_FX_PROCESSOR_ENUMERATOR)
};

// Values below `kStudioProcessorCount` are the studio processors.
enum class EffectProcessorLayoutKind : std::uint8_t {
  VT_FX_STUDIO_PROCESSORS(VT_FX_PROCESSOR_ENUMERATOR)  // then none, and the runtime's own
  None,
  Equalizer,
  Echo,
  Reverb,
  StereoWidth,
  LinkedBusDynamics,
  Compressor,
  SoftClipper,
  Chorus,
  Phaser,
};

#undef VT_FX_PROCESSOR_ENUMERATOR

inline constexpr std::size_t kStudioProcessorCount =
    static_cast<std::size_t>(EffectProcessorLayoutKind::None);

}  // namespace veltrane::fx
