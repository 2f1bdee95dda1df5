// The processors an effect node's storage is laid out for, numbered as the
// effect kinds are: a kind with a processor of its own has the processor of
// its own number, and a processor that several kinds share has the number of
// the first of them. The shared and the short names below stand for those
// numbers; `None` is the processor of the kinds that keep no storage. Which
// processor a kind has, its descriptor says. Below them, the layout that
// compilation settles for a node's processor.
#pragma once

#include <cstdint>
#include <optional>

#include "core/fx/kinds/effect_kind_id.hpp"
#include "core/fx/plans/unit_plans.hpp"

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

// What compilation settles about a node's processor before anything is
// allocated.
struct EffectProcessorLayout {
  EffectProcessorLayoutKind kind = EffectProcessorLayoutKind::None;
  float sample_rate = 0;
  // The delay-line plan of the delay units, flanger, choruses, detune and
  // rotary speaker; the room layout of the two rooms.
  std::optional<DelayLayout> delay_lines;
  std::optional<ResonanceAnalysisPlan> resonance;
  std::optional<PlateReverbLayout> plate;
  // The echo's and the chorus's history.
  std::uint64_t history_frames = 0;
  std::uint32_t phaser_stages = 0;
  ExpanderLookahead lookahead = ExpanderLookahead::Off;
  // Stereo motion: auto-pan rather than tremolo.
  bool auto_pan = false;
};

}  // namespace veltrane::fx
