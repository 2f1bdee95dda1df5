// The processors an effect node's storage is laid out for, numbered as the
// effect kinds are: a kind with a processor of its own has the processor of
// its own number, and a processor that several kinds share has the number of
// the first of them. The shared and the short names below stand for those
// numbers; `None` is the processor of the kinds that keep no storage. Which
// processor a kind has, its descriptor says.
#pragma once

#include <cstdint>

#include "core/fx/kinds/effect_kind_id.hpp"

namespace veltrane::fx {

enum class EffectProcessorLayoutKind : std::uint8_t {
#define VT_FX_PROCESSOR_ENUMERATOR(id) id = static_cast<std::uint8_t>(EffectKindId::id),
  VT_EFFECT_KINDS(VT_FX_PROCESSOR_ENUMERATOR)
#undef VT_FX_PROCESSOR_ENUMERATOR
  // `stereo_tremolo` and `auto_pan` share the stereo motion processor.
  StereoMotion = StereoTremolo,
  Room = RoomReverb,
  Limiter = TruePeakLimiter,
  DynamicEq = DynamicEqualizer,
  Multiband = MultibandCompressor,
  Resonance = ResonanceSuppressor,
  Octave = OctaveSynth,
  None = 0xff,
};

}  // namespace veltrane::fx
