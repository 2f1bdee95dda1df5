// A running effect graph's node and the unit that holds its kind's state:
// what the runtime's own sources, and tests that look inside a unit, need
// beyond the runtime's public header.
#pragma once

#include <variant>
#include <vector>

#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/fx/units/delay/chorus.hpp"
#include "core/fx/units/delay/echo.hpp"
#include "core/fx/units/delay/flanger.hpp"
#include "core/fx/units/delay/pattern_delay.hpp"
#include "core/fx/units/delay/stereo_chorus.hpp"
#include "core/fx/units/delay/stereo_delay.hpp"
#include "core/fx/units/delay/stereo_detune.hpp"
#include "core/fx/units/drive/harmonic_drive.hpp"
#include "core/fx/units/drive/saturation.hpp"
#include "core/fx/units/drive/soft_clipper.hpp"
#include "core/fx/units/dynamics/bus_dynamics.hpp"
#include "core/fx/units/dynamics/compressor_core.hpp"
#include "core/fx/units/dynamics/de_esser.hpp"
#include "core/fx/units/dynamics/expander.hpp"
#include "core/fx/units/dynamics/transient_shaper.hpp"
#include "core/fx/units/envelope_filter/envelope_filter.hpp"
#include "core/fx/units/eq/dynamic_equalizer.hpp"
#include "core/fx/units/eq/equalizer.hpp"
#include "core/fx/units/limiter/true_peak_limiter.hpp"
#include "core/fx/units/modulation/harmonic_tremolo.hpp"
#include "core/fx/units/modulation/phaser.hpp"
#include "core/fx/units/modulation/stereo_motion.hpp"
#include "core/fx/units/modulation/stereo_phaser.hpp"
#include "core/fx/units/multiband/multiband_compressor.hpp"
#include "core/fx/units/octave/octave_synth.hpp"
#include "core/fx/units/resonance/resonance_suppressor.hpp"
#include "core/fx/units/reverb/plate_reverb.hpp"
#include "core/fx/units/reverb/room_reverb.hpp"
#include "core/fx/units/rotary/rotary_speaker.hpp"
#include "core/fx/units/width/stereo_width.hpp"

namespace veltrane::fx {

// The landed units; input, gain and mixer hold none.
using EffectUnit = std::variant<
    std::monostate, StereoWidthUnit, EchoUnit, StereoDelay, Flanger, ChorusUnit, PatternDelay,
    StereoChorus, StereoDetune, TruePeakLimiter, OctaveSynth, ResonanceSuppressor,
    // Dynamics and equalisation.
    EqualizerUnit, LinkedBusDynamics, CompressorUnit, DeEsser, TransientShaper, DynamicEqualizer,
    Expander, EnvelopeFilter,
    // Reverbs and modulation.
    PlateReverb, RoomReverb, PhaserUnit, StereoMotion, StereoPhaser, HarmonicTremolo,
    // Drive, multiband and rotary.
    SaturationUnit, SoftClipperUnit, RotarySpeaker, HarmonicDrive, MultibandCompressor>;

struct EffectRuntimeNode {
  EffectKind kind;
  std::uint32_t id = 0;
  EffectProcessorLayout layout;
  EffectUnit unit;
  std::vector<EffectParameterState> parameters;
  // One per input in input order, or none when no input is delayed.
  std::vector<CompensationRing> lines;
  std::vector<EffectRuntimeInput> inputs;
  // The unit has taken the smoothers' present values since its build, reset
  // or hand-over, so while they stay settled it needs them no more.
  bool values_delivered = false;
};

}  // namespace veltrane::fx
