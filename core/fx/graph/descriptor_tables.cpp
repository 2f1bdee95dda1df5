// The effect kind rows, and the descriptor tables they point at, rows in
// slot order. A maximum of 172800 Hz is 0.45 x 384000 Hz: rate adaptation
// always caps it.
#include <array>
#include <variant>

#include "core/fx/graph/effect_kind_row.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

constexpr EffectParameterDescriptor kGain[] = {
    {"Level", "linear", 0.0, 4.0, 1.0, 10.0, P::Level, false},
    {"Stereo balance", "linear", -1.0, 1.0, 0.0, 10.0, P::Pan, false},
};
constexpr EffectParameterDescriptor kMixer[] = {
    {"Level", "linear", 0.0, 4.0, 1.0, 10.0, P::Level, false},
};
constexpr EffectParameterDescriptor kEqualizer[] = {
    {"Frequency", "Hz", 20.0, 172800.0, 1000.0, 5.0, P::Frequency, false},
    {"Gain", "dB", -24.0, 24.0, 0.0, 5.0, P::GainDb, false},
    {"Q", "Q", 0.1, 24.0, 0.707, 5.0, P::Q, false},
};
constexpr EffectParameterDescriptor kEcho[] = {
    {"Delay", "ms", 0.0, 5000.0, 350.0, 0.0, P::DelayMs, false},
    {"Feedback", "linear", 0.0, 0.98, 0.35, 15.0, P::Feedback, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, P::Mix, false},
    {"Feedback lowpass", "Hz", 200.0, 172800.0, 4500.0, 5.0, P::DampingHz, false},
    {"Delay time constant", "ms", 0.0, 5000.0, 80.0, 0.0, P::SlewMs, false},
    {"Ping pong", "boolean", 0.0, 1.0, 0.0, 0.0, P::PingPong, true},
    {"L/R offset", "ms", -100.0, 100.0, 0.0, 0.0, P::StereoOffsetMs, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 0.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
};
constexpr EffectParameterDescriptor kReverb[] = {
    {"Feedback decay", "linear", 0.0, 0.999, 0.8, 10.0, P::Decay, false},
    {"Damping", "linear", 0.0, 0.999, 0.4, 10.0, P::Damping, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.3, 10.0, P::Mix, false},
    {"Predelay", "ms", 0.0, 200.0, 20.0, 10.0, P::PredelayMs, false},
    {"Input diffusion", "linear", 0.0, 1.0, 1.0, 0.0, P::Diffusion, false},
    {"Tank diffusion", "linear", 0.0, 1.0, 1.0, 0.0, P::TankDiffusion, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 0.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
};
constexpr EffectParameterDescriptor kStereoWidth[] = {
    {"Stereo width", "linear", 0.0, 2.0, 1.0, 10.0, P::Width, false},
    {"Bass mono cutoff", "Hz", 0.0, 600.0, 0.0, 14.0, P::ImageBassHz, false},
    {"Bass mono slope", "", 0.0, 1.0, 0.0, 0.0, P::ImageBassSlope, true},
    {"Mid trim", "dB", -24.0, 12.0, 0.0, 12.0, P::MidTrimDb, false},
    {"Side shelf frequency", "Hz", 500.0, 12000.0, 3500.0, 14.0, P::SideShelfHz, false},
    {"Side shelf gain", "dB", -12.0, 12.0, 0.0, 12.0, P::SideShelfDb, false},
    {"Image monitor", "", 0.0, 2.0, 0.0, 0.0, P::ImageMonitor, true},
    {"Output trim", "dB", -24.0, 12.0, 0.0, 12.0, P::GainDb, false},
};
constexpr EffectParameterDescriptor kLinkedBusDynamics[] = {
    {"Compressor", "boolean", 0.0, 1.0, 0.0, 0.0, P::CompressorEnabled, true},
    {"Threshold", "dBFS", -120.0, 0.0, -20.0, 0.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 100.0, 4.0, 0.0, P::Ratio, false},
    {"Attack", "ms", 0.01, 1000.0, 10.0, 0.0, P::AttackMs, false},
    {"Compressor release", "ms", 1.0, 5000.0, 120.0, 0.0, P::ReleaseMs, false},
    {"Knee", "dB", 0.0, 48.0, 6.0, 0.0, P::KneeDb, false},
    {"Makeup", "dB", -24.0, 48.0, 0.0, 0.0, P::MakeupDb, false},
    {"Sample ceiling", "linear", 0.01, 1.0, 0.95, 0.0, P::Ceiling, false},
    {"Peak-guard release", "ms", 1.0, 5000.0, 60.0, 0.0, P::PeakReleaseMs, false},
};
constexpr EffectParameterDescriptor kCompressor[] = {
    {"Threshold", "dBFS", -120.0, 0.0, -20.0, 0.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 100.0, 4.0, 0.0, P::Ratio, false},
    {"Attack", "ms", 0.01, 1000.0, 10.0, 0.0, P::AttackMs, false},
    {"Compressor release", "ms", 1.0, 5000.0, 120.0, 0.0, P::ReleaseMs, false},
    {"Knee", "dB", 0.0, 48.0, 6.0, 0.0, P::KneeDb, false},
    {"Makeup", "dB", -24.0, 48.0, 0.0, 0.0, P::MakeupDb, false},
    {"Parallel dry/wet", "linear", 0.0, 1.0, 1.0, 10.0, P::Mix, false},
    {"Sidechain low cut", "Hz", 0.0, 3000.0, 0.0, 0.0, P::LowCutHz, false},
    {"Sidechain high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"RMS average", "ms", 1.0, 80.0, 12.0, 0.0, P::DetectorMs, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.0, 0.0, P::RmsBlend, false},
    {"Reduction limit (0 = off)", "dB", 0.0, 72.0, 0.0, 0.0, P::RangeDb, false},
    {"Gain hold", "ms", 0.0, 500.0, 0.0, 0.0, P::HoldMs, false},
    {"Program release", "linear", 0.0, 1.0, 0.0, 0.0, P::ProgramRelease, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 0.0, P::StereoLink, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, P::ListenKey, true},
};
constexpr EffectParameterDescriptor kSoftClipper[] = {
    {"Drive", "dB", -24.0, 60.0, 0.0, 0.0, P::DriveDb, false},
    {"Output gain", "linear", 0.0, 4.0, 1.0, 0.0, P::Level, false},
};
constexpr EffectParameterDescriptor kChorus[] = {
    {"Voices", "voices", 1.0, 4.0, 3.0, 0.0, P::Voices, true},
    {"LFO rate", "Hz", 0.01, 16.0, 0.8, 0.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.5, 0.0, P::Depth, false},
    {"Voice phase spread", "linear", 0.0, 1.0, 0.7, 0.0, P::Spread, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.35, 0.0, P::Mix, false},
    {"Base delay", "ms", 1.0, 30.0, 14.0, 0.0, P::BaseDelayMs, false},
    {"Maximum excursion", "ms", 0.0, 12.0, 6.0, 0.0, P::MaxDepthMs, false},
};
constexpr EffectParameterDescriptor kPhaser[] = {
    {"LFO rate", "Hz", 0.01, 16.0, 0.3, 0.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.8, 0.0, P::Depth, false},
    {"Feedback", "linear", -0.95, 0.95, 0.5, 0.0, P::Feedback, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.6, 0.0, P::Mix, false},
};
constexpr EffectParameterDescriptor kStereoDelay[] = {
    {"Left delay", "ms", 1.0, 2000.0, 340.0, 0.0, P::LeftDelayMs, false},
    {"Right delay", "ms", 1.0, 2000.0, 435.0, 0.0, P::RightDelayMs, false},
    {"Feedback", "linear", 0.0, 0.97, 0.38, 15.0, P::Feedback, false},
    {"Feedback crossfeed", "linear", 0.0, 1.0, 0.35, 15.0, P::Crossfeed, false},
    {"Feedback low cut", "Hz", 0.0, 3000.0, 95.0, 15.0, P::LowCutHz, false},
    {"Feedback high cut", "Hz", 200.0, 172800.0, 6500.0, 15.0, P::HighCutHz, false},
    {"Modulation rate", "Hz", 0.02, 8.0, 0.4, 25.0, P::LfoRateHz, false},
    {"Modulation depth", "ms", 0.0, 6.0, 0.22, 25.0, P::ModDepthMs, false},
    {"Right modulation phase", "°", 0.0, 180.0, 90.0, 25.0, P::StereoPhase, false},
    {"Ducking depth", "dB", 0.0, 30.0, 0.0, 15.0, P::DuckDb, false},
    {"Ducking recovery", "ms", 20.0, 2000.0, 250.0, 15.0, P::DuckReleaseMs, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 15.0, P::Width, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, P::Mix, false},
    {"Left time in beats (0 = ms)", "beats", 0.0, 4.0, 0.0, 0.0, P::LeftBeats, false},
    {"Right time in beats (0 = ms)", "beats", 0.0, 4.0, 0.0, 0.0, P::RightBeats, false},
};
constexpr EffectParameterDescriptor kRoomReverb[] = {
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, P::Mix, false},
    {"Predelay", "ms", 0.0, 250.0, 16.0, 45.0, P::PredelayMs, false},
    {"Decay time (RT60)", "s", 0.15, 20.0, 2.1, 45.0, P::DecaySeconds, false},
    {"Room size", "ratio", 0.5, 2.0, 1.0, 90.0, P::RoomSize, false},
    {"Diffusion", "linear", 0.0, 1.0, 0.78, 30.0, P::Diffusion, false},
    {"Early/late balance", "linear", 0.0, 1.0, 0.76, 25.0, P::LateMix, false},
    {"High-band decay ratio", "ratio", 0.1, 1.0, 0.48, 45.0, P::HighDecayRatio, false},
    {"Decay crossover", "Hz", 200.0, 172800.0, 3900.0, 45.0, P::DampingHz, false},
    {"Wet low cut", "Hz", 0.0, 3000.0, 80.0, 25.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 200.0, 172800.0, 10500.0, 25.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 15.0, P::Width, false},
    {"Modulation rate", "Hz", 0.02, 4.0, 0.62, 25.0, P::LfoRateHz, false},
    {"Modulation depth", "ms", 0.0, 2.0, 0.15, 30.0, P::ModDepthMs, false},
};
constexpr EffectParameterDescriptor kDeEsser[] = {
    {"Sibilance frequency", "Hz", 650.0, 172800.0, 7000.0, 18.0, P::Frequency, false},
    {"Sibilance Q", "Q", 0.25, 10.0, 1.8, 18.0, P::Q, false},
    {"Threshold", "dBFS", -90.0, 0.0, -25.0, 12.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 40.0, 5.0, 12.0, P::Ratio, false},
    {"Maximum reduction", "dB", 0.0, 36.0, 10.0, 12.0, P::RangeDb, false},
    {"Attack", "ms", 0.1, 100.0, 1.5, 12.0, P::AttackMs, false},
    {"Release", "ms", 5.0, 1000.0, 60.0, 15.0, P::ReleaseMs, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, P::KneeDb, false},
    {"RMS detector time", "ms", 0.3, 40.0, 3.0, 12.0, P::DetectorMs, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Split-band blend", "linear", 0.0, 1.0, 1.0, 12.0, P::SplitMix, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 5.0, P::ListenKey, true},
};
constexpr EffectParameterDescriptor kTransientShaper[] = {
    {"Attack gain", "dB", -18.0, 18.0, 4.0, 15.0, P::AttackGainDb, false},
    {"Sustain gain", "dB", -18.0, 18.0, 0.0, 15.0, P::SustainGainDb, false},
    {"Fast detector time", "ms", 0.15, 15.0, 1.8, 15.0, P::AttackMs, false},
    {"Slow detector time", "ms", 20.0, 350.0, 45.0, 15.0, P::ReleaseMs, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 15.0, P::StereoLink, false},
    {"Detector low cut", "Hz", 0.0, 3000.0, 0.0, 15.0, P::LowCutHz, false},
    {"Output gain", "dB", -24.0, 12.0, 0.0, 15.0, P::GainDb, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
};
constexpr EffectParameterDescriptor kStereoTremolo[] = {
    {"Modulation rate", "Hz", 0.02, 30.0, 3.8, 20.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.55, 20.0, P::Depth, false},
    {"Waveform shape", "linear", 0.0, 1.0, 0.0, 20.0, P::WaveShape, false},
    {"Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20.0, P::PulseWidth, false},
    {"Right modulation phase", "°", 0.0, 180.0, 0.0, 20.0, P::StereoPhase, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 8.0, 0.0, 0.0, P::CycleBeats, false},
};
constexpr EffectParameterDescriptor kAutoPan[] = {
    {"Modulation rate", "Hz", 0.02, 30.0, 0.8, 20.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.55, 20.0, P::Depth, false},
    {"Waveform shape", "linear", 0.0, 1.0, 0.0, 20.0, P::WaveShape, false},
    {"Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20.0, P::PulseWidth, false},
    {"Stereo balance", "linear", -1.0, 1.0, 0.0, 10.0, P::Pan, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 8.0, 0.0, 0.0, P::CycleBeats, false},
};
constexpr EffectParameterDescriptor kFlanger[] = {
    {"Modulation rate", "Hz", 0.02, 8.0, 0.24, 25.0, P::LfoRateHz, false},
    {"Base delay", "ms", 0.4, 12.0, 3.8, 50.0, P::BaseDelayMs, false},
    {"Modulation depth", "ms", 0.0, 8.0, 2.9, 50.0, P::ModDepthMs, false},
    {"Feedback", "linear", -0.95, 0.95, 0.5, 25.0, P::Feedback, false},
    {"Feedback lowpass", "Hz", 200.0, 172800.0, 7000.0, 25.0, P::DampingHz, false},
    {"Right modulation phase", "°", 0.0, 180.0, 90.0, 25.0, P::StereoPhase, false},
    {"Invert wet signal", "boolean", 0.0, 1.0, 0.0, 15.0, P::InvertWet, true},
    {"Dry/wet", "linear", 0.0, 1.0, 0.5, 15.0, P::Mix, false},
};
constexpr EffectParameterDescriptor kSaturation[] = {
    {"Drive", "dB", -12.0, 36.0, 7.0, 12.0, P::DriveDb, false},
    {"Bias", "linear", -0.65, 0.65, 0.0, 15.0, P::Bias, false},
    {"Saturation curve", "linear", 0.0, 1.0, 0.25, 15.0, P::SaturationShape, false},
    {"Wet low cut", "Hz", 0.0, 3000.0, 15.0, 20.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 1000.0, 172800.0, 18000.0, 20.0, P::HighCutHz, false},
    {"Drive compensation", "linear", 0.0, 1.0, 0.45, 12.0, P::DriveCompensation, false},
    {"Output gain", "dB", -30.0, 18.0, 0.0, 12.0, P::GainDb, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
};
constexpr EffectParameterDescriptor kStereoChorus[] = {
    {"Voices", "voices", 1.0, 4.0, 3.0, 0.0, P::Voices, true},
    {"Modulation rate", "Hz", 0.02, 12.0, 0.65, 0.0, P::LfoRateHz, false},
    {"Modulation excursion", "ms", 0.0, 12.0, 3.2, 0.0, P::ModDepthMs, false},
    {"Base delay", "ms", 2.0, 48.0, 9.0, 0.0, P::BaseDelayMs, false},
    {"Tap spread", "ms", 0.0, 18.0, 7.0, 0.0, P::TapSpreadMs, false},
    {"Voice phase spread", "linear", 0.0, 1.0, 0.9, 0.0, P::Spread, false},
    {"Right modulation phase", "°", 0.0, 180.0, 110.0, 0.0, P::StereoPhase, false},
    {"Sine/triangle blend", "linear", 0.0, 1.0, 0.0, 0.0, P::WaveShape, false},
    {"Modulation drift", "linear", 0.0, 1.0, 0.18, 0.0, P::Drift, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 120.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 9600.0, 0.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
    {"Wet gain", "dB", -18.0, 12.0, 0.0, 0.0, P::GainDb, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.36, 0.0, P::Mix, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 16.0, 0.0, 0.0, P::CycleBeats, false},
};
constexpr EffectParameterDescriptor kTruePeakLimiter[] = {
    {"Input trim", "dB", -24.0, 24.0, 0.0, 0.0, P::InputTrimDb, false},
    {"True-peak ceiling", "dBTP", -24.0, 0.0, -1.0, 0.0, P::CeilingDbtp, false},
    {"Limiter release", "ms", 5.0, 500.0, 75.0, 15.0, P::ReleaseMs, false},
    {"Gain hold", "ms", 0.0, 200.0, 0.0, 0.0, P::HoldMs, false},
    {"Program release", "linear", 0.0, 1.0, 0.35, 15.0, P::ProgramRelease, false},
    {"Gain contour", "linear", 0.0, 1.0, 0.65, 15.0, P::GainContour, false},
    {"Transient link", "linear", 0.0, 1.0, 1.0, 15.0, P::StereoLink, false},
    {"Release link", "linear", 0.0, 1.0, 1.0, 15.0, P::ReleaseLink, false},
};
constexpr EffectParameterDescriptor kDynamicEqualizer[] = {
    {"Frequency", "Hz", 20.0, 20000.0, 2800.0, 12.0, P::Frequency, false},
    {"Q", "Q", 0.35, 24.0, 2.0, 12.0, P::Q, false},
    {"Static gain", "dB", -18.0, 18.0, 0.0, 12.0, P::GainDb, false},
    {"Dynamic range", "dB", -18.0, 18.0, -6.0, 12.0, P::RangeDb, false},
    {"Threshold", "dBFS", -84.0, 0.0, -24.0, 12.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 20.0, 2.5, 12.0, P::Ratio, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, P::KneeDb, false},
    {"Attack time", "ms", 0.1, 200.0, 8.0, 12.0, P::AttackMs, false},
    {"Release time", "ms", 5.0, 2000.0, 110.0, 12.0, P::ReleaseMs, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 1.0, 12.0, P::RmsBlend, false},
    {"RMS detector time", "ms", 0.5, 100.0, 12.0, 12.0, P::DetectorMs, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 5.0, P::ListenKey, true},
};
constexpr EffectParameterDescriptor kMultibandCompressor[] = {
    {"Low crossover", "Hz", 30.0, 18000.0, 180.0, 24.0, P::LowCrossoverHz, false},
    {"High crossover", "Hz", 80.0, 20000.0, 2800.0, 24.0, P::HighCrossoverHz, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Solo band", "band", 0.0, 3.0, 0.0, 0.0, P::ListenBand, true},
    {"Low threshold", "dBFS", -80.0, 0.0, -24.0, 12.0, P::LowThresholdDb, false},
    {"Low ratio", "ratio", 1.0, 20.0, 2.5, 12.0, P::LowRatio, false},
    {"Low attack", "ms", 0.1, 250.0, 24.0, 12.0, P::LowAttackMs, false},
    {"Low release", "ms", 5.0, 2500.0, 160.0, 12.0, P::LowReleaseMs, false},
    {"Low knee", "dB", 0.0, 24.0, 6.0, 12.0, P::LowKneeDb, false},
    {"Low reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, P::LowRangeDb, false},
    {"Low makeup", "dB", -18.0, 18.0, 0.0, 12.0, P::LowMakeupDb, false},
    {"Low RMS blend", "linear", 0.0, 1.0, 0.8, 12.0, P::LowRmsBlend, false},
    {"Low RMS time", "ms", 0.5, 100.0, 18.0, 12.0, P::LowDetectorMs, false},
    {"Mid threshold", "dBFS", -80.0, 0.0, -22.0, 12.0, P::MidThresholdDb, false},
    {"Mid ratio", "ratio", 1.0, 20.0, 2.0, 12.0, P::MidRatio, false},
    {"Mid attack", "ms", 0.1, 250.0, 12.0, 12.0, P::MidAttackMs, false},
    {"Mid release", "ms", 5.0, 2500.0, 110.0, 12.0, P::MidReleaseMs, false},
    {"Mid knee", "dB", 0.0, 24.0, 6.0, 12.0, P::MidKneeDb, false},
    {"Mid reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, P::MidRangeDb, false},
    {"Mid makeup", "dB", -18.0, 18.0, 0.0, 12.0, P::MidMakeupDb, false},
    {"Mid RMS blend", "linear", 0.0, 1.0, 0.8, 12.0, P::MidRmsBlend, false},
    {"Mid RMS time", "ms", 0.5, 100.0, 12.0, 12.0, P::MidDetectorMs, false},
    {"High threshold", "dBFS", -80.0, 0.0, -26.0, 12.0, P::HighThresholdDb, false},
    {"High ratio", "ratio", 1.0, 20.0, 2.5, 12.0, P::HighRatio, false},
    {"High attack", "ms", 0.1, 250.0, 4.0, 12.0, P::HighAttackMs, false},
    {"High release", "ms", 5.0, 2500.0, 75.0, 12.0, P::HighReleaseMs, false},
    {"High knee", "dB", 0.0, 24.0, 6.0, 12.0, P::HighKneeDb, false},
    {"High reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, P::HighRangeDb, false},
    {"High makeup", "dB", -18.0, 18.0, 0.0, 12.0, P::HighMakeupDb, false},
    {"High RMS blend", "linear", 0.0, 1.0, 0.65, 12.0, P::HighRmsBlend, false},
    {"High RMS time", "ms", 0.5, 100.0, 6.0, 12.0, P::HighDetectorMs, false},
};
constexpr EffectParameterDescriptor kExpander[] = {
    {"Threshold", "dBFS", -96.0, 0.0, -40.0, 12.0, P::ThresholdDb, false},
    {"Expansion ratio", "ratio", 1.0, 20.0, 3.0, 12.0, P::Ratio, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, P::KneeDb, false},
    {"Max attenuation", "dB", 0.0, 96.0, 30.0, 12.0, P::RangeDb, false},
    {"Hysteresis", "dB", 0.0, 24.0, 4.0, 12.0, P::HysteresisDb, false},
    {"Attack time", "ms", 0.0, 120.0, 0.8, 12.0, P::AttackMs, false},
    {"Hold", "ms", 0.0, 1000.0, 25.0, 0.0, P::HoldMs, false},
    {"Release time", "ms", 5.0, 2000.0, 90.0, 12.0, P::ReleaseMs, false},
    {"Peak decay", "ms", 0.5, 180.0, 12.0, 12.0, P::PeakReleaseMs, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.25, 12.0, P::RmsBlend, false},
    {"RMS detector time", "ms", 0.5, 150.0, 10.0, 12.0, P::DetectorMs, false},
    {"Sidechain low cut", "Hz", 0.0, 18000.0, 80.0, 0.0, P::LowCutHz, false},
    {"Sidechain high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, P::ListenKey, true},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
};
constexpr EffectParameterDescriptor kRotarySpeaker[] = {
    {"Rotor speed", "mode", 0.0, 2.0, 0.0, 0.0, P::RotaryMode, true},
    {"Drum / horn balance", "linear", -1.0, 1.0, 0.0, 16.0, P::RotorBalance, false},
    {"Doppler", "linear", 0.0, 1.0, 1.0, 25.0, P::RotaryDoppler, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 18.0, P::Mix, false},
    {"Horn slow speed", "Hz", 0.1, 2.5, 0.88, 0.0, P::HornSlowHz, false},
    {"Horn fast speed", "Hz", 2.5, 12.0, 6.65, 0.0, P::HornFastHz, false},
    {"Horn acceleration", "ms", 30.0, 6000.0, 270.0, 0.0, P::HornAccelerationMs, false},
    {"Horn deceleration", "ms", 30.0, 6000.0, 480.0, 0.0, P::HornDecelerationMs, false},
    {"Drum slow speed", "Hz", 0.1, 2.5, 0.68, 0.0, P::DrumSlowHz, false},
    {"Drum fast speed", "Hz", 2.5, 12.0, 5.95, 0.0, P::DrumFastHz, false},
    {"Drum acceleration", "ms", 30.0, 8000.0, 1250.0, 0.0, P::DrumAccelerationMs, false},
    {"Drum deceleration", "ms", 30.0, 8000.0, 1900.0, 0.0, P::DrumDecelerationMs, false},
    {"Cabinet crossover", "Hz", 250.0, 2400.0, 800.0, 18.0, P::LowCrossoverHz, false},
    {"Mic distance", "m", 0.28, 2.4, 0.62, 38.0, P::MicDistanceM, false},
    {"Mic angle", "degrees", 0.0, 180.0, 100.0, 24.0, P::MicAngleDegrees, false},
    {"Directivity", "linear", 0.0, 1.0, 0.82, 20.0, P::RotaryDirectivity, false},
    {"Cabinet high cut", "Hz", 1600.0, 20000.0, 14000.0, 18.0, P::HighCutHz, false},
    {"Wet trim", "dB", -18.0, 12.0, 0.0, 16.0, P::GainDb, false},
};
constexpr EffectParameterDescriptor kStereoPhaser[] = {
    {"Modulation rate", "Hz", 0.05, 12.0, 0.45, 24.0, P::LfoRateHz, false},
    {"Sweep depth", "linear", 0.0, 1.0, 0.65, 24.0, P::Depth, false},
    {"Regeneration", "linear", -0.88, 0.88, 0.35, 16.0, P::Feedback, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.5, 16.0, P::Mix, false},
    {"Stages", "count", 0.0, 3.0, 1.0, 0.0, P::PhaserStages, true},
    {"Sweep center", "Hz", 80.0, 6000.0, 870.0, 22.0, P::Frequency, false},
    {"Sine–triangle", "linear", 0.0, 1.0, 0.18, 22.0, P::WaveShape, false},
    {"Cycle in beats", "beats", 0.0, 16.0, 0.0, 0.0, P::CycleBeats, false},
    {"Stage spread", "octaves", 0.0, 3.0, 0.45, 24.0, P::PhaserSpread, false},
    {"Stereo phase", "degrees", 0.0, 180.0, 78.0, 24.0, P::StereoPhase, false},
    {"Stereo offset", "semitones", -12.0, 12.0, 0.0, 24.0, P::PhaserStereoOffset, false},
    {"Feedback damping", "Hz", 180.0, 18000.0, 6400.0, 20.0, P::DampingHz, false},
    {"Bass protection", "Hz", 0.0, 800.0, 0.0, 18.0, P::LowCutHz, false},
    {"Wet trim", "dB", -12.0, 12.0, 0.0, 18.0, P::GainDb, false},
    {"Envelope blend", "linear", -1.0, 1.0, 0.0, 24.0, P::PhaserEnvelope, false},
    {"Envelope release", "ms", 25.0, 900.0, 165.0, 24.0, P::ReleaseMs, false},
};
constexpr EffectParameterDescriptor kAcousticRoom[] = {
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 18.0, P::Mix, false},
    {"Mid decay (RT60)", "s", 0.15, 16.0, 1.5, 38.0, P::DecaySeconds, false},
    {"Predelay", "ms", 0.0, 250.0, 18.0, 0.0, P::PredelayMs, false},
    {"Room size", "linear", 0.5, 2.0, 0.92, 0.0, P::RoomSize, false},
    {"Reflection width", "linear", 0.0, 2.0, 0.72, 22.0, P::EarlyWidth, false},
    {"Early/late balance", "linear", 0.0, 1.0, 0.68, 22.0, P::LateMix, false},
    {"Diffusion", "linear", 0.0, 1.0, 0.75, 24.0, P::Diffusion, false},
    {"Tail width", "linear", 0.0, 2.0, 1.18, 22.0, P::Width, false},
    {"Modulation rate", "Hz", 0.02, 4.0, 0.46, 24.0, P::LfoRateHz, false},
    {"Modulation depth", "ms", 0.0, 2.0, 0.2, 24.0, P::ModDepthMs, false},
    {"Bass decay ratio", "linear", 0.2, 2.0, 0.82, 38.0, P::LowDecayRatio, false},
    {"Bass crossover", "Hz", 60.0, 700.0, 225.0, 32.0, P::LowCrossoverHz, false},
    {"Treble decay ratio", "linear", 0.2, 2.0, 0.55, 38.0, P::HighDecayRatio, false},
    {"Treble crossover", "Hz", 1100.0, 14000.0, 4100.0, 32.0, P::HighCrossoverHz, false},
    {"Wet low cut", "Hz", 0.0, 1800.0, 95.0, 22.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 900.0, 20000.0, 9800.0, 22.0, P::HighCutHz, false},
    {"Ducking depth", "dB", 0.0, 24.0, 4.0, 22.0, P::DuckDb, false},
    {"Ducking recovery", "ms", 30.0, 1800.0, 230.0, 24.0, P::DuckReleaseMs, false},
};
constexpr EffectParameterDescriptor kPatternDelay[] = {
    {"Dry/wet", "linear", 0.0, 1.0, 0.3, 18.0, P::Mix, false},
    {"Base time", "ms", 20.0, 1500.0, 360.0, 0.0, P::BaseDelayMs, false},
    {"Timing division", "count", 0.0, 7.0, 0.0, 0.0, P::PatternDivision, true},
    {"Feedback", "linear", 0.0, 0.94, 0.28, 22.0, P::Feedback, false},
    {"Feedback tap", "count", 0.0, 7.0, 2.0, 0.0, P::PatternFeedbackTap, true},
    {"Crossfeed", "linear", 0.0, 1.0, 0.25, 22.0, P::Crossfeed, false},
    {"Feedback low cut", "Hz", 0.0, 1500.0, 90.0, 0.0, P::PatternFeedbackLowHz, false},
    {"Feedback high cut", "Hz", 0.0, 20000.0, 6600.0, 0.0, P::DampingHz, false},
    {"Wet low cut", "Hz", 0.0, 1800.0, 70.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Ducking depth", "dB", 0.0, 24.0, 3.0, 22.0, P::DuckDb, false},
    {"Ducking recovery", "ms", 30.0, 1800.0, 190.0, 24.0, P::DuckReleaseMs, false},
    {"Stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
    {"Wet trim", "dB", -18.0, 6.0, -1.5, 18.0, P::GainDb, false},
    {"A time factor", "×", 0.125, 4.0, 0.5, 0.0, P::TapATime, false},
    {"A level", "linear", 0.0, 1.0, 0.84, 18.0, P::TapALevel, false},
    {"A pan", "linear", -1.0, 1.0, -0.6, 18.0, P::TapAPan, false},
    {"B time factor", "×", 0.125, 4.0, 0.75, 0.0, P::TapBTime, false},
    {"B level", "linear", 0.0, 1.0, 0.39, 18.0, P::TapBLevel, false},
    {"B pan", "linear", -1.0, 1.0, 0.65, 18.0, P::TapBPan, false},
    {"C time factor", "×", 0.125, 4.0, 1.0, 0.0, P::TapCTime, false},
    {"C level", "linear", 0.0, 1.0, 0.53, 18.0, P::TapCLevel, false},
    {"C pan", "linear", -1.0, 1.0, 0.0, 18.0, P::TapCPan, false},
    {"D time factor", "×", 0.125, 4.0, 1.5, 0.0, P::TapDTime, false},
    {"D level", "linear", 0.0, 1.0, 0.26, 18.0, P::TapDLevel, false},
    {"D pan", "linear", -1.0, 1.0, 0.8, 18.0, P::TapDPan, false},
    {"E time factor", "×", 0.125, 4.0, 2.0, 0.0, P::TapETime, false},
    {"E level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapELevel, false},
    {"E pan", "linear", -1.0, 1.0, -0.7, 18.0, P::TapEPan, false},
    {"F time factor", "×", 0.125, 4.0, 2.5, 0.0, P::TapFTime, false},
    {"F level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapFLevel, false},
    {"F pan", "linear", -1.0, 1.0, 0.65, 18.0, P::TapFPan, false},
    {"G time factor", "×", 0.125, 4.0, 3.0, 0.0, P::TapGTime, false},
    {"G level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapGLevel, false},
    {"G pan", "linear", -1.0, 1.0, -0.45, 18.0, P::TapGPan, false},
    {"H time factor", "×", 0.125, 4.0, 4.0, 0.0, P::TapHTime, false},
    {"H level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapHLevel, false},
    {"H pan", "linear", -1.0, 1.0, 0.35, 18.0, P::TapHPan, false},
};
constexpr EffectParameterDescriptor kHarmonicDrive[] = {
    {"Low crossover", "Hz", 30.0, 18000.0, 180.0, 24.0, P::LowCrossoverHz, false},
    {"High crossover", "Hz", 80.0, 20000.0, 2800.0, 24.0, P::HighCrossoverHz, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Output gain", "dB", -18.0, 18.0, 0.0, 12.0, P::GainDb, false},
    {"Drive compensation", "linear", 0.0, 1.0, 0.55, 18.0, P::DriveCompensation, false},
    {"Drive monitor", "choice", 0.0, 4.0, 0.0, 0.0, P::DriveMonitor, true},
    {"Low drive", "dB", 0.0, 36.0, 3.0, 14.0, P::LowDriveDb, false},
    {"Low drive curve", "choice", 0.0, 2.0, 0.0, 0.0, P::LowDriveCurve, true},
    {"Low drive mix", "linear", 0.0, 1.0, 0.22, 12.0, P::LowDriveMix, false},
    {"Low band level", "dB", -18.0, 18.0, 0.0, 12.0, P::LowDriveLevelDb, false},
    {"Low transient protection", "linear", 0.0, 1.0, 0.3, 16.0, P::LowTransientProtect, false},
    {"Mid drive", "dB", 0.0, 36.0, 8.0, 14.0, P::MidDriveDb, false},
    {"Mid drive curve", "choice", 0.0, 2.0, 1.0, 0.0, P::MidDriveCurve, true},
    {"Mid drive mix", "linear", 0.0, 1.0, 0.45, 12.0, P::MidDriveMix, false},
    {"Mid band level", "dB", -18.0, 18.0, 0.0, 12.0, P::MidDriveLevelDb, false},
    {"Mid transient protection", "linear", 0.0, 1.0, 0.4, 16.0, P::MidTransientProtect, false},
    {"High drive", "dB", 0.0, 36.0, 4.0, 14.0, P::HighDriveDb, false},
    {"High drive curve", "choice", 0.0, 2.0, 2.0, 0.0, P::HighDriveCurve, true},
    {"High drive mix", "linear", 0.0, 1.0, 0.2, 12.0, P::HighDriveMix, false},
    {"High band level", "dB", -18.0, 18.0, 0.0, 12.0, P::HighDriveLevelDb, false},
    {"High transient protection", "linear", 0.0, 1.0, 0.2, 16.0, P::HighTransientProtect, false},
};
constexpr EffectParameterDescriptor kResonanceSuppressor[] = {
    {"Detection low", "Hz", 90.0, 10000.0, 1400.0, 24.0, P::ResonanceLowHz, false},
    {"Detection high", "Hz", 300.0, 12500.0, 5800.0, 24.0, P::ResonanceHighHz, false},
    {"Maximum cut", "dB", 0.0, 18.0, 10.0, 10.0, P::RangeDb, false},
    {"Peak prominence", "dB", 3.0, 30.0, 9.0, 14.0, P::ResonanceProminenceDb, false},
    {"Detector floor", "dBFS", -75.0, -12.0, -48.0, 14.0, P::ThresholdDb, false},
    {"Notch Q", "Q", 3.0, 26.0, 14.0, 18.0, P::Q, false},
    {"Peak persistence", "ms", 0.0, 100.0, 18.0, 14.0, P::ResonancePersistenceMs, false},
    {"Attack", "ms", 1.0, 120.0, 7.0, 18.0, P::AttackMs, false},
    {"Release", "ms", 8.0, 1200.0, 100.0, 18.0, P::ReleaseMs, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Difference listen", "boolean", 0.0, 1.0, 0.0, 0.0, P::ResonanceDifference, true},
};
constexpr EffectParameterDescriptor kOctaveSynth[] = {
    {"Dry level", "linear", 0.0, 1.5, 1.0, 8.0, P::OctaveDry, false},
    {"One octave down", "linear", 0.0, 1.5, 0.55, 8.0, P::OctaveDownOne, false},
    {"Two octaves down", "linear", 0.0, 1.5, 0.2, 8.0, P::OctaveDownTwo, false},
    {"One octave up", "linear", 0.0, 1.5, 0.0, 8.0, P::OctaveUp, false},
    {"Sub color", "linear", 0.0, 1.0, 0.28, 12.0, P::OctaveSubColor, false},
    {"Upper color", "linear", 0.0, 1.0, 0.38, 12.0, P::OctaveUpperColor, false},
    {"Subsonic cut", "Hz", 0.0, 60.0, 18.0, 18.0, P::OctaveSubCutHz, false},
    {"Voice cutoff", "Hz", 80.0, 8000.0, 2400.0, 18.0, P::OctaveWetCutoffHz, false},
    {"Tracking low", "Hz", 24.0, 210.0, 27.0, 14.0, P::TrackingLowHz, false},
    {"Tracking high", "Hz", 65.0, 440.0, 350.0, 14.0, P::TrackingHighHz, false},
    {"Lock confidence", "linear", 0.6, 0.98, 0.88, 14.0, P::TrackingConfidence, false},
    {"Note floor", "dBFS", -75.0, -12.0, -48.0, 14.0, P::TrackingFloorDb, false},
    {"Attack time", "ms", 1.0, 120.0, 8.0, 12.0, P::AttackMs, false},
    {"Release time", "ms", 10.0, 750.0, 100.0, 12.0, P::ReleaseMs, false},
    {"Pitch glide", "ms", 0.0, 140.0, 14.0, 12.0, P::OctaveGlideMs, false},
};
constexpr EffectParameterDescriptor kStereoDetune[] = {
    {"Dry level", "linear", 0.0, 1.5, 1.0, 12.0, P::DetuneDry, false},
    {"Wet level", "linear", 0.0, 1.5, 1.0, 12.0, P::DetuneWet, false},
    {"Voice A detune", "cent", -50.0, 50.0, -9.0, 16.0, P::VoiceADetune, false},
    {"Voice B detune", "cent", -50.0, 50.0, 12.0, 16.0, P::VoiceBDetune, false},
    {"Voice A delay", "ms", 6.0, 120.0, 17.0, 0.0, P::VoiceADelayMs, false},
    {"Voice A level", "linear", 0.0, 1.0, 0.28, 12.0, P::VoiceALevel, false},
    {"Voice A pan", "linear", -1.0, 1.0, -0.84, 12.0, P::VoiceAPan, false},
    {"Voice B delay", "ms", 6.0, 120.0, 28.0, 0.0, P::VoiceBDelayMs, false},
    {"Voice B level", "linear", 0.0, 1.0, 0.28, 12.0, P::VoiceBLevel, false},
    {"Voice B pan", "linear", -1.0, 1.0, 0.84, 12.0, P::VoiceBPan, false},
    {"Wet low cut", "Hz", 0.0, 900.0, 130.0, 20.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 1200.0, 18000.0, 8800.0, 20.0, P::HighCutHz, false},
    {"Drift depth", "cent", 0.0, 12.0, 1.5, 18.0, P::DetuneDriftCents, false},
    {"Drift rate", "Hz", 0.05, 2.5, 0.31, 18.0, P::LfoRateHz, false},
    {"Transient protection", "linear", 0.0, 1.0, 0.45, 18.0, P::DetuneProtection, false},
    {"Transient recovery", "ms", 12.0, 240.0, 68.0, 18.0, P::DuckReleaseMs, false},
    {"Voice input", "index", 0.0, 1.0, 0.0, 0.0, P::DetuneSource, true},
};
constexpr EffectParameterDescriptor kHarmonicTremolo[] = {
    {"Rate", "Hz", 0.05, 24.0, 3.2, 16.0, P::LfoRateHz, false},
    {"Low depth", "linear", 0.0, 1.0, 0.64, 14.0, P::TremoloLowDepth, false},
    {"High depth", "linear", 0.0, 1.0, 0.76, 14.0, P::TremoloHighDepth, false},
    {"Mix", "linear", 0.0, 1.0, 1.0, 14.0, P::Mix, false},
    {"Timing division", "index", 0.0, 7.0, 0.0, 0.0, P::TremoloDivision, true},
    {"Wave shape", "linear", 0.0, 1.0, 0.18, 18.0, P::WaveShape, false},
    {"Symmetry", "linear", 0.15, 0.85, 0.5, 18.0, P::PulseWidth, false},
    {"Optical response", "ms", 0.0, 45.0, 4.0, 18.0, P::TremoloLampMs, false},
    {"Band phase", "°", 0.0, 360.0, 180.0, 18.0, P::TremoloBandPhase, false},
    {"Stereo phase", "°", -180.0, 180.0, 52.0, 18.0, P::StereoPhase, false},
    {"Crossover", "Hz", 180.0, 3200.0, 630.0, 22.0, P::LowCrossoverHz, false},
    {"Low trim", "dB", -12.0, 6.0, 0.0, 18.0, P::TremoloLowTrimDb, false},
    {"High trim", "dB", -12.0, 6.0, 0.0, 18.0, P::TremoloHighTrimDb, false},
    {"Wet trim", "dB", -12.0, 9.0, 0.0, 18.0, P::GainDb, false},
    {"Pick protection", "linear", 0.0, 1.0, 0.35, 18.0, P::TremoloProtection, false},
    {"Pick floor", "dBFS", -60.0, -8.0, -40.0, 18.0, P::ThresholdDb, false},
    {"Pick recovery", "ms", 12.0, 320.0, 95.0, 18.0, P::ReleaseMs, false},
};
constexpr EffectParameterDescriptor kEnvelopeFilter[] = {
    {"Base cutoff", "Hz", 45.0, 1800.0, 115.0, 14.0, P::Frequency, false},
    {"Sweep span", "oct", 0.0, 5.0, 3.75, 14.0, P::EnvelopeSpan, false},
    {"Resonance", "Q", 0.5, 7.5, 1.9, 12.0, P::Q, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.84, 10.0, P::Mix, false},
    {"Filter morph", "linear", -1.0, 1.0, -0.3, 12.0, P::EnvelopeMorph, false},
    {"Sweep direction", "index", 0.0, 1.0, 0.0, 0.0, P::EnvelopeDirection, true},
    {"Low-end protection", "Hz", 0.0, 380.0, 145.0, 16.0, P::EnvelopeBodyHz, false},
    {"Wet trim", "dB", -18.0, 9.0, -1.0, 12.0, P::GainDb, false},
    {"Sensitivity", "dBFS", -54.0, 0.0, -24.0, 14.0, P::ThresholdDb, false},
    {"Attack", "ms", 0.5, 100.0, 3.2, 14.0, P::AttackMs, false},
    {"Release", "ms", 18.0, 850.0, 160.0, 14.0, P::ReleaseMs, false},
    {"Envelope shape", "linear", 0.0, 1.0, 0.6, 14.0, P::EnvelopeContour, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 10.0, P::StereoLink, false},
    {"Sidechain low cut", "Hz", 0.0, 1200.0, 45.0, 0.0, P::LowCutHz, false},
    {"Sidechain high cut", "Hz", 0.0, 12000.0, 3600.0, 0.0, P::HighCutHz, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.26, 14.0, P::RmsBlend, false},
    {"RMS average", "ms", 2.0, 100.0, 16.0, 14.0, P::DetectorMs, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, P::ListenKey, true},
};

// Settings compare by value, field by field.
template <EffectKindId kId>
bool same_settings(const EffectKind& a, const EffectKind& b) noexcept {
  constexpr auto kIndex = static_cast<std::size_t>(kId);
  return std::get<kIndex>(a.payload) == std::get<kIndex>(b.payload);
}

using K = EffectKindId;

// The rows with each kind's name in documents, from the list of kinds.
constexpr std::array<EffectKindRow, kEffectKindCount> with_names(
    std::array<EffectKindRow, kEffectKindCount> rows) {
  for (EffectKindRow& row : rows) {
    row.name = kEffectKindDocumentNames[static_cast<std::size_t>(row.id)];
  }
  return rows;
}

// clang-format off
constexpr std::array<EffectKindRow, kEffectKindCount> kRows = with_names({{
//   kind                    since parameters            settings                            unit     state
    {K::Input,               1,    {},                   same_settings<K::Input>,               nullptr, 0},
    {K::Gain,                1,    kGain,                same_settings<K::Gain>,                nullptr, 0},
    {K::Mixer,               1,    kMixer,               same_settings<K::Mixer>,               nullptr, 0},
    {K::Equalizer,           1,    kEqualizer,           same_settings<K::Equalizer>,           nullptr, 0},
    {K::Echo,                1,    kEcho,                same_settings<K::Echo>,                nullptr, 0},
    {K::Reverb,              1,    kReverb,              same_settings<K::Reverb>,              nullptr, 0},
    {K::StereoWidth,         2,    kStereoWidth,         same_settings<K::StereoWidth>,         nullptr, 0},
    {K::LinkedBusDynamics,   2,    kLinkedBusDynamics,   same_settings<K::LinkedBusDynamics>,   nullptr, 0},
    {K::Compressor,          3,    kCompressor,          same_settings<K::Compressor>,          nullptr, 0},
    {K::SoftClipper,         2,    kSoftClipper,         same_settings<K::SoftClipper>,         nullptr, 0},
    {K::Chorus,              2,    kChorus,              same_settings<K::Chorus>,              nullptr, 0},
    {K::Phaser,              2,    kPhaser,              same_settings<K::Phaser>,              nullptr, 0},
    {K::StereoDelay,         5,    kStereoDelay,         same_settings<K::StereoDelay>,         nullptr, 0},
    {K::RoomReverb,          5,    kRoomReverb,          same_settings<K::RoomReverb>,          nullptr, 0},
    {K::DeEsser,             5,    kDeEsser,             same_settings<K::DeEsser>,             nullptr, 0},
    {K::TransientShaper,     5,    kTransientShaper,     same_settings<K::TransientShaper>,     nullptr, 0},
    {K::StereoTremolo,       5,    kStereoTremolo,       same_settings<K::StereoTremolo>,       nullptr, 0},
    {K::AutoPan,             5,    kAutoPan,             same_settings<K::AutoPan>,             nullptr, 0},
    {K::Flanger,             5,    kFlanger,             same_settings<K::Flanger>,             nullptr, 0},
    {K::Saturation,          5,    kSaturation,          same_settings<K::Saturation>,          nullptr, 0},
    {K::StereoChorus,        5,    kStereoChorus,        same_settings<K::StereoChorus>,        nullptr, 0},
    {K::TruePeakLimiter,     5,    kTruePeakLimiter,     same_settings<K::TruePeakLimiter>,     nullptr, 0},
    {K::DynamicEqualizer,    5,    kDynamicEqualizer,    same_settings<K::DynamicEqualizer>,    nullptr, 0},
    {K::MultibandCompressor, 6,    kMultibandCompressor, same_settings<K::MultibandCompressor>, nullptr, 0},
    {K::Expander,            7,    kExpander,            same_settings<K::Expander>,            nullptr, 0},
    {K::RotarySpeaker,       8,    kRotarySpeaker,       same_settings<K::RotarySpeaker>,       nullptr, 0},
    {K::StereoPhaser,        9,    kStereoPhaser,        same_settings<K::StereoPhaser>,        nullptr, 0},
    {K::AcousticRoom,        10,   kAcousticRoom,        same_settings<K::AcousticRoom>,        nullptr, 0},
    {K::PatternDelay,        11,   kPatternDelay,        same_settings<K::PatternDelay>,        nullptr, 0},
    {K::HarmonicDrive,       12,   kHarmonicDrive,       same_settings<K::HarmonicDrive>,       nullptr, 0},
    {K::ResonanceSuppressor, 13,   kResonanceSuppressor, same_settings<K::ResonanceSuppressor>, nullptr, 0},
    {K::OctaveSynth,         14,   kOctaveSynth,         same_settings<K::OctaveSynth>,         nullptr, 0},
    {K::StereoDetune,        15,   kStereoDetune,        same_settings<K::StereoDetune>,        nullptr, 0},
    {K::HarmonicTremolo,     16,   kHarmonicTremolo,     same_settings<K::HarmonicTremolo>,     nullptr, 0},
    {K::EnvelopeFilter,      17,   kEnvelopeFilter,      same_settings<K::EnvelopeFilter>,      nullptr, 0},
}});
// clang-format on

constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].id) != i || kRows[i].name.empty()) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());
static_assert(std::variant_size_v<EffectKindPayload> == kEffectKindCount);

constexpr std::array<std::string_view, kEffectKindCount> kNames = [] {
  std::array<std::string_view, kEffectKindCount> names{};
  for (std::size_t i = 0; i < kRows.size(); ++i) names[i] = kRows[i].name;
  return names;
}();

}  // namespace

std::span<const EffectKindRow> effect_kind_rows() noexcept { return kRows; }

const EffectKindRow& effect_kind_row(EffectKindId id) noexcept {
  return kRows[static_cast<std::size_t>(id)];
}

bool effect_kind_settings_equal(const EffectKind& a, const EffectKind& b) noexcept {
  return a.id() == b.id() && effect_kind_row(a.id()).settings_equal(a, b);
}

std::string_view effect_kind_name(EffectKindId id) noexcept { return effect_kind_row(id).name; }

std::span<const std::string_view> effect_kind_names() noexcept { return kNames; }

std::uint32_t effect_kind_minimal_schema_version(EffectKindId kind) noexcept {
  return effect_kind_row(kind).since;
}

std::span<const EffectParameterDescriptor> effect_kind_descriptor_table(
    EffectKindId kind) noexcept {
  return effect_kind_row(kind).parameters;
}

}  // namespace veltrane::fx
