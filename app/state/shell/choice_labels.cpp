#include "app/state/shell/choice_labels.hpp"

#include <array>

#include "core/fx/graph/effect_parameter_id.hpp"

namespace veltrane::app {
namespace {

using Names = std::span<const std::string_view>;

constexpr std::array<std::string_view, 3> kFilterMode{"Lowpass", "Bandpass", "Highpass"};
constexpr std::array<std::string_view, 2> kTwoWayWave{"Sine", "Triangle"};
constexpr std::array<std::string_view, 4> kClipMode{"Cubic", "Tanh", "Hard", "Asymmetric"};
constexpr std::array<std::string_view, 3> kPointCurve{"Step", "Linear", "Exponential"};
constexpr std::array<std::string_view, 5> kBandKind{"Peak", "LowShelf", "HighShelf", "Lowpass",
                                                    "Highpass"};
constexpr std::array<std::string_view, 4> kLfoWave{"Sine", "Saw", "Pulse", "Triangle"};
constexpr std::array<std::string_view, 3> kChannelPick{"Left", "Right", "Mean"};
constexpr std::array<std::string_view, 2> kTwoWayFilter{"Lowpass", "Highpass"};
constexpr std::array<std::string_view, 3> kCombMode{"Feedback", "DecayPositive", "DecayNegative"};
constexpr std::array<std::string_view, 2> kCurveLaw{"Linear", "Exponential"};
constexpr std::array<std::string_view, 2> kSourceFilter{"Triangle", "Cubic"};
constexpr std::array<std::string_view, 2> kBoundary{"Clamp", "Periodic"};
constexpr std::array<std::string_view, 2> kNumericLaw{"LegacyF32", "Accurate"};
constexpr std::array<std::string_view, 2> kTrigger{"OneShot", "Gated"};
constexpr std::array<std::string_view, 3> kPhaseSource{"LegacyPoint", "Reconstructed20",
                                                       "Moment20"};
constexpr std::array<std::string_view, 7> kMath{"Add",     "Subtract", "Multiply", "Minimum",
                                                "Maximum", "Absolute", "Clamp"};
constexpr std::array<std::string_view, 13> kPortUnit{
    "Audio",        "Hertz",   "Semitones", "Cents",        "Decibels",        "Gate",
    "Unipolar",     "Bipolar", "Scalar",    "Milliseconds", "SignalPerSecond", "DecibelsPerOctave",
    "QualityFactor"};
constexpr std::array<std::string_view, 12> kParameterUnit{
    "Hertz",         "Milliseconds",   "Semitones", "Cents",    "Linear",
    "Cycles",        "Radians",        "Count",     "Decibels", "DecibelsPerOctave",
    "QualityFactor", "SignalPerSecond"};
constexpr std::array<std::string_view, 2> kPartials{"Polar", "Cartesian"};
// The effect parameter keys by ordinal, as the enumeration names them (the
// effect documents write the same words in snake case).
constexpr std::array<std::string_view, fx::kEffectParameterCount> kEffectKeys{
    "Level",
    "Pan",
    "Frequency",
    "GainDb",
    "Q",
    "DelayMs",
    "Feedback",
    "Mix",
    "DampingHz",
    "SlewMs",
    "PingPong",
    "Decay",
    "Damping",
    "PredelayMs",
    "Width",
    "CompressorEnabled",
    "ThresholdDb",
    "Ratio",
    "AttackMs",
    "ReleaseMs",
    "KneeDb",
    "MakeupDb",
    "Ceiling",
    "PeakReleaseMs",
    "DriveDb",
    "LfoRateHz",
    "Depth",
    "Spread",
    "Voices",
    "BaseDelayMs",
    "MaxDepthMs",
    "LeftDelayMs",
    "RightDelayMs",
    "Crossfeed",
    "LowCutHz",
    "HighCutHz",
    "ModDepthMs",
    "StereoPhase",
    "DuckDb",
    "DuckReleaseMs",
    "DecaySeconds",
    "RoomSize",
    "Diffusion",
    "LateMix",
    "HighDecayRatio",
    "RangeDb",
    "DetectorMs",
    "StereoLink",
    "ListenKey",
    "SplitMix",
    "AttackGainDb",
    "SustainGainDb",
    "WaveShape",
    "PulseWidth",
    "InvertWet",
    "Bias",
    "SaturationShape",
    "DriveCompensation",
    "LeftBeats",
    "RightBeats",
    "CycleBeats",
    "StereoOffsetMs",
    "TankDiffusion",
    "RmsBlend",
    "HoldMs",
    "ProgramRelease",
    "TapSpreadMs",
    "Drift",
    "InputTrimDb",
    "CeilingDbtp",
    "ReleaseLink",
    "GainContour",
    "LowCrossoverHz",
    "HighCrossoverHz",
    "ListenBand",
    "LowThresholdDb",
    "LowRatio",
    "LowAttackMs",
    "LowReleaseMs",
    "LowKneeDb",
    "LowRangeDb",
    "LowMakeupDb",
    "LowRmsBlend",
    "LowDetectorMs",
    "MidThresholdDb",
    "MidRatio",
    "MidAttackMs",
    "MidReleaseMs",
    "MidKneeDb",
    "MidRangeDb",
    "MidMakeupDb",
    "MidRmsBlend",
    "MidDetectorMs",
    "HighThresholdDb",
    "HighRatio",
    "HighAttackMs",
    "HighReleaseMs",
    "HighKneeDb",
    "HighRangeDb",
    "HighMakeupDb",
    "HighRmsBlend",
    "HighDetectorMs",
    "HysteresisDb",
    "RotaryMode",
    "RotorBalance",
    "RotaryDoppler",
    "HornSlowHz",
    "HornFastHz",
    "HornAccelerationMs",
    "HornDecelerationMs",
    "DrumSlowHz",
    "DrumFastHz",
    "DrumAccelerationMs",
    "DrumDecelerationMs",
    "MicDistanceM",
    "MicAngleDegrees",
    "RotaryDirectivity",
    "PhaserStages",
    "PhaserSpread",
    "PhaserStereoOffset",
    "PhaserEnvelope",
    "EarlyWidth",
    "LowDecayRatio",
    "PatternDivision",
    "PatternFeedbackTap",
    "PatternFeedbackLowHz",
    "TapATime",
    "TapALevel",
    "TapAPan",
    "TapBTime",
    "TapBLevel",
    "TapBPan",
    "TapCTime",
    "TapCLevel",
    "TapCPan",
    "TapDTime",
    "TapDLevel",
    "TapDPan",
    "TapETime",
    "TapELevel",
    "TapEPan",
    "TapFTime",
    "TapFLevel",
    "TapFPan",
    "TapGTime",
    "TapGLevel",
    "TapGPan",
    "TapHTime",
    "TapHLevel",
    "TapHPan",
    "DriveMonitor",
    "LowDriveDb",
    "LowDriveCurve",
    "LowDriveMix",
    "LowDriveLevelDb",
    "LowTransientProtect",
    "MidDriveDb",
    "MidDriveCurve",
    "MidDriveMix",
    "MidDriveLevelDb",
    "MidTransientProtect",
    "HighDriveDb",
    "HighDriveCurve",
    "HighDriveMix",
    "HighDriveLevelDb",
    "HighTransientProtect",
    "ResonanceLowHz",
    "ResonanceHighHz",
    "ResonanceProminenceDb",
    "ResonancePersistenceMs",
    "ResonanceDifference",
    "OctaveDry",
    "OctaveDownOne",
    "OctaveDownTwo",
    "OctaveUp",
    "OctaveSubColor",
    "OctaveUpperColor",
    "OctaveSubCutHz",
    "OctaveWetCutoffHz",
    "TrackingLowHz",
    "TrackingHighHz",
    "TrackingConfidence",
    "TrackingFloorDb",
    "OctaveGlideMs",
    "DetuneDry",
    "DetuneWet",
    "VoiceADetune",
    "VoiceBDetune",
    "VoiceADelayMs",
    "VoiceALevel",
    "VoiceAPan",
    "VoiceBDelayMs",
    "VoiceBLevel",
    "VoiceBPan",
    "DetuneDriftCents",
    "DetuneProtection",
    "DetuneSource",
    "TremoloLowDepth",
    "TremoloHighDepth",
    "TremoloDivision",
    "TremoloLampMs",
    "TremoloBandPhase",
    "TremoloLowTrimDb",
    "TremoloHighTrimDb",
    "TremoloProtection",
    "EnvelopeSpan",
    "EnvelopeMorph",
    "EnvelopeDirection",
    "EnvelopeBodyHz",
    "EnvelopeContour",
    "ImageBassHz",
    "ImageBassSlope",
    "MidTrimDb",
    "SideShelfHz",
    "SideShelfDb",
    "ImageMonitor",
};

}  // namespace

std::span<const std::string_view> choice_variant_names(ChoiceEnumeration enumeration) noexcept {
  switch (enumeration) {
    case ChoiceEnumeration::FilterMode:
      return kFilterMode;
    case ChoiceEnumeration::TwoWayWaveShape:
      return kTwoWayWave;
    case ChoiceEnumeration::SaturationClipMode:
      return kClipMode;
    case ChoiceEnumeration::PointCurve:
      return kPointCurve;
    case ChoiceEnumeration::EqualizerBandKind:
      return kBandKind;
    case ChoiceEnumeration::LfoWaveShape:
      return kLfoWave;
    case ChoiceEnumeration::StereoChannelPick:
      return kChannelPick;
    case ChoiceEnumeration::TwoWayFilterMode:
      return kTwoWayFilter;
    case ChoiceEnumeration::CombResonatorMode:
      return kCombMode;
    case ChoiceEnumeration::CurveLaw:
      return kCurveLaw;
    case ChoiceEnumeration::SourceFilter:
      return kSourceFilter;
    case ChoiceEnumeration::BoundaryMode:
      return kBoundary;
    case ChoiceEnumeration::NumericLaw:
      return kNumericLaw;
    case ChoiceEnumeration::TriggerMode:
      return kTrigger;
    case ChoiceEnumeration::PhaseSourceLaw:
      return kPhaseSource;
    case ChoiceEnumeration::MathOperation:
      return kMath;
    case ChoiceEnumeration::PortSignalUnit:
      return kPortUnit;
    case ChoiceEnumeration::ParameterUnit:
      return kParameterUnit;
    case ChoiceEnumeration::SpectralPartialRepresentation:
      return kPartials;
    case ChoiceEnumeration::EffectParameterKey:
      return kEffectKeys;
  }
  return {};
}

std::optional<std::string_view> choice_label(ChoiceEnumeration enumeration,
                                             std::uint32_t value) noexcept {
  Names names = choice_variant_names(enumeration);
  if (value >= names.size()) return std::nullopt;
  return names[value];
}

}  // namespace veltrane::app
