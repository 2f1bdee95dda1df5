/*
 * Holds one constant table of names per choice enumeration and looks names up by position.
 * choice_variant_names picks the table for an enumeration, and choice_label goes through it to
 * fetch a single name with a bounds check. The tables live as long as the program, so the returned
 * spans and views never dangle. A name's place in its table is its value, so reordering names
 * changes what a stored number means.
 */
#include "app/state/shell/choice_labels.hpp"

#include <array>

#include "core/base/enum_names.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"
#include "core/rhythm/clock/tempo_map.hpp"
#include "core/sound/edit/asset_edit.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::app {
namespace {

using Names = std::span<const std::string_view>;

// Ties the count written by hand in the header to the enumeration, so both must change together
// when an enumerator is added.
static_assert(kChoiceEnumerationCount == base::kEnumCount<ChoiceEnumeration>);

// Each table that names an enumeration of the synthesizer or the effects is
// sized by that enumeration, so a value added there without its text here
// stops the build.
constexpr auto kFilterMode = base::enum_names<synth::FilterMode>("Lowpass", "Bandpass", "Highpass");
// Built on LfoShape, yet it serves ChoiceEnumeration::TwoWayWaveShape; LfoWaveShape gets kLfoWave,
// which is built on Waveform. Take care not to swap the two: Triangle is 1 here and 3 there.
constexpr auto kTwoWayWave = base::enum_names<synth::LfoShape>("Sine", "Triangle");
constexpr auto kClipMode =
    base::enum_names<fx::SoftClipperMode>("Cubic", "Tanh", "Hard", "Asymmetric");
// Automation and tempo points share one curve enumeration's names.
constexpr auto kPointCurve = base::enum_names<rhythm::TempoCurve>("Step", "Linear", "Exponential");
// Lowpass is 3 and Highpass 4 here, against 0 and 2 in kFilterMode, so a number from one filter
// table must not be looked up in another.
constexpr auto kBandKind =
    base::enum_names<fx::EqualizerMode>("Peak", "LowShelf", "HighShelf", "Lowpass", "Highpass");
constexpr auto kLfoWave = base::enum_names<synth::Waveform>("Sine", "Saw", "Pulse", "Triangle");
constexpr auto kChannelPick = base::enum_names<sound::WavetableChannel>("Left", "Right", "Mean");
// Has no Bandpass, so Highpass is 1 here and not 2 as in kFilterMode.
constexpr auto kTwoWayFilter = base::enum_names<synth::LadderMode>("Lowpass", "Highpass");
constexpr auto kCombMode =
    base::enum_names<synth::CombMode>("Feedback", "DecayPositive", "DecayNegative");
// Linear is 0 here but 1 in kPointCurve, where Step comes first.
constexpr auto kCurveLaw = base::enum_names<synth::SlewMode>("Linear", "Exponential");
constexpr auto kSourceFilter = base::enum_names<synth::SyncFilter>("Triangle", "Cubic");
// Clamp is an edge rule here, with value 0; the Clamp in kMath is an operation, with value 6. The
// same text can therefore come from two enumerations, and a text alone does not tell which one is
// meant.
constexpr auto kBoundary = base::enum_names<synth::SampleEdge>("Clamp", "Periodic");
constexpr auto kNumericLaw = base::enum_names<synth::RecurrenceLaw>("LegacyF32", "Accurate");
constexpr auto kTrigger = base::enum_names<synth::FunctionGeneratorMode>("OneShot", "Gated");
constexpr auto kPhaseSource =
    base::enum_names<synth::PhaseSourceLaw>("LegacyPoint", "Reconstructed20", "Moment20");
constexpr auto kMath = base::enum_names<synth::MathOperation>(
    "Add", "Subtract", "Multiply", "Minimum", "Maximum", "Absolute", "Clamp");
// Shares many words with kParameterUnit but not their order: Milliseconds is 9 here and 1 there,
// Decibels 4 here and 8 there. Keep the two tables apart even where a unit appears in both.
constexpr auto kPortUnit = base::enum_names<synth::SignalKind>(
    "Audio", "Hertz", "Semitones", "Cents", "Decibels", "Gate", "Unipolar", "Bipolar", "Scalar",
    "Milliseconds", "SignalPerSecond", "DecibelsPerOctave", "QualityFactor");
// Semitones and Cents happen to be 2 and 3 in both unit tables, so a mix-up between the tables can
// go unnoticed with those values and show only with others, such as Hertz, which is 0 here and 1
// in kPortUnit.
constexpr auto kParameterUnit = base::enum_names<synth::ParameterUnit>(
    "Hertz", "Milliseconds", "Semitones", "Cents", "Linear", "Cycles", "Radians", "Count",
    "Decibels", "DecibelsPerOctave", "QualityFactor", "SignalPerSecond");
constexpr auto kPartials = base::enum_names<synth::SpectralInterpolation>("Polar", "Cartesian");
// The effect parameter keys by ordinal, as the enumeration names them (the
// effect documents write the same words in snake case).
constexpr auto kEffectKeys = base::enum_names<fx::EffectParameterId>(
    "Level", "Pan", "Frequency", "GainDb", "Q", "DelayMs", "Feedback", "Mix", "DampingHz", "SlewMs",
    "PingPong", "Decay", "Damping", "PredelayMs", "Width", "CompressorEnabled", "ThresholdDb",
    "Ratio", "AttackMs", "ReleaseMs", "KneeDb", "MakeupDb", "Ceiling", "PeakReleaseMs", "DriveDb",
    "LfoRateHz", "Depth", "Spread", "Voices", "BaseDelayMs", "MaxDepthMs", "LeftDelayMs",
    "RightDelayMs", "Crossfeed", "LowCutHz", "HighCutHz", "ModDepthMs", "StereoPhase", "DuckDb",
    "DuckReleaseMs", "DecaySeconds", "RoomSize", "Diffusion", "LateMix", "HighDecayRatio",
    "RangeDb", "DetectorMs", "StereoLink", "ListenKey", "SplitMix", "AttackGainDb", "SustainGainDb",
    "WaveShape", "PulseWidth", "InvertWet", "Bias", "SaturationShape", "DriveCompensation",
    "LeftBeats", "RightBeats", "CycleBeats", "StereoOffsetMs", "TankDiffusion", "RmsBlend",
    "HoldMs", "ProgramRelease", "TapSpreadMs", "Drift", "InputTrimDb", "CeilingDbtp", "ReleaseLink",
    "GainContour", "LowCrossoverHz", "HighCrossoverHz", "ListenBand", "LowThresholdDb", "LowRatio",
    "LowAttackMs", "LowReleaseMs", "LowKneeDb", "LowRangeDb", "LowMakeupDb", "LowRmsBlend",
    "LowDetectorMs", "MidThresholdDb", "MidRatio", "MidAttackMs", "MidReleaseMs", "MidKneeDb",
    "MidRangeDb", "MidMakeupDb", "MidRmsBlend", "MidDetectorMs", "HighThresholdDb", "HighRatio",
    "HighAttackMs", "HighReleaseMs", "HighKneeDb", "HighRangeDb", "HighMakeupDb", "HighRmsBlend",
    "HighDetectorMs", "HysteresisDb", "RotaryMode", "RotorBalance", "RotaryDoppler", "HornSlowHz",
    "HornFastHz", "HornAccelerationMs", "HornDecelerationMs", "DrumSlowHz", "DrumFastHz",
    "DrumAccelerationMs", "DrumDecelerationMs", "MicDistanceM", "MicAngleDegrees",
    "RotaryDirectivity", "PhaserStages", "PhaserSpread", "PhaserStereoOffset", "PhaserEnvelope",
    "EarlyWidth", "LowDecayRatio", "PatternDivision", "PatternFeedbackTap", "PatternFeedbackLowHz",
    "TapATime", "TapALevel", "TapAPan", "TapBTime", "TapBLevel", "TapBPan", "TapCTime", "TapCLevel",
    "TapCPan", "TapDTime", "TapDLevel", "TapDPan", "TapETime", "TapELevel", "TapEPan", "TapFTime",
    "TapFLevel", "TapFPan", "TapGTime", "TapGLevel", "TapGPan", "TapHTime", "TapHLevel", "TapHPan",
    "DriveMonitor", "LowDriveDb", "LowDriveCurve", "LowDriveMix", "LowDriveLevelDb",
    "LowTransientProtect", "MidDriveDb", "MidDriveCurve", "MidDriveMix", "MidDriveLevelDb",
    "MidTransientProtect", "HighDriveDb", "HighDriveCurve", "HighDriveMix", "HighDriveLevelDb",
    "HighTransientProtect", "ResonanceLowHz", "ResonanceHighHz", "ResonanceProminenceDb",
    "ResonancePersistenceMs", "ResonanceDifference", "OctaveDry", "OctaveDownOne", "OctaveDownTwo",
    "OctaveUp", "OctaveSubColor", "OctaveUpperColor", "OctaveSubCutHz", "OctaveWetCutoffHz",
    "TrackingLowHz", "TrackingHighHz", "TrackingConfidence", "TrackingFloorDb", "OctaveGlideMs",
    "DetuneDry", "DetuneWet", "VoiceADetune", "VoiceBDetune", "VoiceADelayMs", "VoiceALevel",
    "VoiceAPan", "VoiceBDelayMs", "VoiceBLevel", "VoiceBPan", "DetuneDriftCents",
    "DetuneProtection", "DetuneSource", "TremoloLowDepth", "TremoloHighDepth", "TremoloDivision",
    "TremoloLampMs", "TremoloBandPhase", "TremoloLowTrimDb", "TremoloHighTrimDb",
    "TremoloProtection", "EnvelopeSpan", "EnvelopeMorph", "EnvelopeDirection", "EnvelopeBodyHz",
    "EnvelopeContour", "ImageBassHz", "ImageBassSlope", "MidTrimDb", "SideShelfHz", "SideShelfDb",
    "ImageMonitor");

}  // namespace

// The spans point into the constant tables above, so callers may keep them, and nothing is
// allocated or copied. The length of a span is also the number of options the enumeration offers,
// for example 3 for FilterMode.
std::span<const std::string_view> choice_variant_names(ChoiceEnumeration enumeration) noexcept {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new one that has no table here.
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
  // Reached only by a number cast to the enumeration without being one of its enumerators, such as
  // 20. The empty span makes choice_label answer none for every value.
  return {};
}

std::optional<std::string_view> choice_label(ChoiceEnumeration enumeration,
                                             std::uint32_t value) noexcept {
  Names names = choice_variant_names(enumeration);
  // The check has to come before the indexing, since a span does not promise to check its index.
  // For FilterMode, 2 gives "Highpass" and 3 gives none. A negative number converted to the
  // unsigned parameter becomes huge and also gives none.
  if (value >= names.size()) return std::nullopt;
  return names[value];
}

}  // namespace veltrane::app
