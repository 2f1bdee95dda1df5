// The effect kinds in stored order: the one list that the ids, their count,
// the descriptors (`effect_kind_list.hpp`) and the payload's alternatives
// are made from. A kind's id is its position here, which is the number the
// stored forms carry: a new kind goes at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::fx {

#define VT_EFFECT_KINDS(X) \
  X(Input)                 \
  X(Gain)                  \
  X(Mixer)                 \
  X(Equalizer)             \
  X(Echo)                  \
  X(Reverb)                \
  X(StereoWidth)           \
  X(LinkedBusDynamics)     \
  X(Compressor)            \
  X(SoftClipper)           \
  X(Chorus)                \
  X(Phaser)                \
  X(StereoDelay)           \
  X(RoomReverb)            \
  X(DeEsser)               \
  X(TransientShaper)       \
  X(StereoTremolo)         \
  X(AutoPan)               \
  X(Flanger)               \
  X(Saturation)            \
  X(StereoChorus)          \
  X(TruePeakLimiter)       \
  X(DynamicEqualizer)      \
  X(MultibandCompressor)   \
  X(Expander)              \
  X(RotarySpeaker)         \
  X(StereoPhaser)          \
  X(AcousticRoom)          \
  X(PatternDelay)          \
  X(HarmonicDrive)         \
  X(ResonanceSuppressor)   \
  X(OctaveSynth)           \
  X(StereoDetune)          \
  X(HarmonicTremolo)       \
  X(EnvelopeFilter)

enum class EffectKindId : std::uint8_t {
#define VT_EFFECT_KIND_ENUMERATOR(id) id,
  VT_EFFECT_KINDS(VT_EFFECT_KIND_ENUMERATOR)
#undef VT_EFFECT_KIND_ENUMERATOR
};

#define VT_EFFECT_KIND_ONE(id) +1
inline constexpr std::size_t kEffectKindCount = 0 VT_EFFECT_KINDS(VT_EFFECT_KIND_ONE);
#undef VT_EFFECT_KIND_ONE

// A kind without settings.
template <EffectKindId kId>
struct PlainKind {
  friend bool operator==(PlainKind, PlainKind) = default;
};

// A kind's settings: none, unless the kind's own folder names its type.
// A new node of the kind takes the type's default, unless the folder names
// other settings for it as `kNew`.
template <EffectKindId kId>
struct EffectKindSettings {
  using type = PlainKind<kId>;
};

}  // namespace veltrane::fx
