// Pins the output bits of every kind this build runs: 0.5 s of a fixed
// stereo input at 48 kHz through input -> kind, at the kind's defaults and at
// one other setting, as the SHA-256 of the binary32 output (left, right,
// little-endian). A unit that lands adds its rows to the fixture.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "tests/support/sanitizers.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// One case of the table. A bare name such as "gain" stands for the kind at its defaults and must
// equal effect_kind_name(kind), because the last loop of the test looks that spelling up. A name
// with a slash, such as "mixer/level_1.75", labels a case with other settings and is free text
// after the slash.
struct Row {
  // Key into the fixture file. It can't hold a blank, since fixture() reads it with >> and would
  // cut the name there and take the rest as the digest.
  const char* name;
  EffectKindId kind;
  // Parameter overrides placed on the node; an empty list leaves the kind at its defaults.
  EffectParameters settings;
  // The kind's own settings, where its defaults do not validate.
  std::optional<EffectKind> kind_settings = std::nullopt;
};

// A tone pair with a deterministic noise floor, louder on the left.
std::pair<float, float> input_frame(std::uint32_t n, std::uint32_t& seed) {
  // The product wraps modulo 2^32, which is well defined for unsigned values, so the sequence
  // depends on the starting seed alone. Seed 1 becomes 1664525 + 1013904223 = 1015568748. The seed
  // is passed by reference and must advance exactly once per frame, or every later sample changes.
  seed = seed * 1664525u + 1013904223u;
  // Dropping the low 8 bits leaves a 24-bit value, and dividing by 2^24 puts it in [0, 1), so the
  // noise lies in [-0.025, 0.025). For the seed 1015568748 that is 3967065 / 16777216 = 0.23646,
  // giving about -0.01318.
  const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
  const double t = static_cast<double>(n) / 48000.0;
  // 220 Hz on the left, 3300 Hz on the right. The noise is added here and subtracted on the right,
  // so it cancels in a left plus right sum and lives wholly in the difference. At n = 0 both sines
  // are zero, and the frame is about (-0.01318, 0.01318). Peaks stay within 0.525 and 0.325.
  const double left = 0.5 * std::sin(2 * 3.141592653589793 * 220 * t) + noise;
  const double right = 0.3 * std::sin(2 * 3.141592653589793 * 3300 * t) - noise;
  return {static_cast<float>(left), static_cast<float>(right)};
}

// Builds a new graph for the row, runs the whole input through it and hashes what comes out.
// Nothing carries over between calls, so a row's digest doesn't depend on its place in the table.
std::string digest_of(const Row& row) {
  // Node 0 is the input and the last field makes node 1 the output, although node 1 is only added
  // by the next statement.
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back(
      {1, row.kind_settings.value_or(effect_kind(row.kind)), row.settings, {{0, 1.0}}});
  // The input kind is its own subject, so the second node is dropped and the output moves to node
  // 0. Both steps belong together: an output of 1 would name a node that is no longer in the list.
  if (row.kind == EffectKindId::Input) {
    doc.nodes.pop_back();
    doc.output = 0;
  }
  // The rate matches the 48000 that input_frame() divides by; changing one without the other
  // shifts the tones against every frequency and time setting in the table.
  auto compiled = compile_effect_graph(doc, 48000);
  EXPECT_TRUE(compiled.has_value()) << row.name;
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << row.name;
  digest::Sha256 hash;
  // Restarting from 1 gives each row the same noise, sample for sample.
  std::uint32_t seed = 1;
  // 24000 frames are 0.5 s at 48 kHz, or 24000 * 2 * 4 = 192000 hashed bytes. Hashing starts with
  // the first output frame, so a unit's initial latency is part of the digest, and the run stops
  // with the input, so a tail that outlasts it is not.
  for (std::uint32_t n = 0; n < 24000; ++n) {
    const auto [l, r] = input_frame(n, seed);
    const StereoFrame out = effect_graph_process_frame(*runtime, l, r);
    for (const float sample : out) {
      // Works on the bit pattern instead of the value, so a change in the last mantissa bit, or
      // 0.0 turning into -0.0, gives another digest.
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(sample);
      // Shifts pick the bytes by significance, which keeps the order the same on any host. 0.5f
      // has the bits 0x3F000000 and is hashed as 00 00 00 3F.
      const std::uint8_t bytes[4] = {
          static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
      hash.update(std::span<const std::uint8_t>(bytes, 4));
    }
  }
  return digest::to_hex(hash.finish());
}

// Reads the expected digests as name and hex pairs. If the file can't be opened, getline fails at
// once and the map stays empty, so each row of the table then reports a missing entry.
std::map<std::string, std::string> fixture() {
  // The macro has to expand to a string literal, because the path is joined to it by literal
  // concatenation at compile time.
  std::ifstream in(VT_FX_RUNTIME_FIXTURES "/kind_digests.txt");
  std::map<std::string, std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    // A comment is recognised only by a '#' in the first column; an indented one would be read as
    // a row.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, hex;
    // Extraction splits on whitespace, so the columns may be padded freely, and anything after the
    // second field is ignored.
    fields >> name >> hex;
    // A name that occurs twice keeps the digest of its later line.
    rows[name] = hex;
  }
  return rows;
}

// Checks in two directions: each table row must reproduce its stored digest, then each kind
// available in this build must have a stored row under its bare name. The second pass is what
// notices a kind that was added without extending the fixture.
TEST(EffectKindDigests, EveryRunningKindKeepsItsBits) {
  // Settings are tuned to the fixed input. The 3300 Hz bands sit on the right channel's tone, and
  // thresholds of -30 and -40 dB lie well below the tone peaks of about -6 dB left and -10.5 dB
  // right. Times have to fit in 500 ms: a 120 ms echo still repeats at 240, 360 and 480 ms.
  // Editing any value here changes that row's digest, so its fixture line must change too.
  const Row rows[] = {
      {"input", EffectKindId::Input, {}},
      {"gain", EffectKindId::Gain, {}},
      {"gain/level_0.5_pan_-0.75", EffectKindId::Gain, {{P::Level, 0.5}, {P::Pan, -0.75}}},
      {"mixer", EffectKindId::Mixer, {}},
      {"mixer/level_1.75", EffectKindId::Mixer, {{P::Level, 1.75}}},
      {"stereo_width", EffectKindId::StereoWidth, {}},
      {"stereo_width/width_1.6_bass_120",
       EffectKindId::StereoWidth,
       {{P::Width, 1.6}, {P::ImageBassHz, 120}, {P::SideShelfDb, 4}}},
      {"echo", EffectKindId::Echo, {}, EffectKind{EchoKind{1000}}},
      {"echo/ping_pong_offset_wet_filters",
       EffectKindId::Echo,
       {{P::DelayMs, 120},
        {P::Feedback, 0.6},
        {P::Mix, 0.5},
        {P::PingPong, 1},
        {P::StereoOffsetMs, -7},
        {P::LowCutHz, 150},
        {P::HighCutHz, 5000},
        {P::Width, 1.4}},
       EffectKind{EchoKind{1000}}},
      {"stereo_delay", EffectKindId::StereoDelay, {}},
      {"stereo_delay/synced_ducked_wide",
       EffectKindId::StereoDelay,
       {{P::LeftBeats, 0.25},
        {P::RightDelayMs, 90},
        {P::Feedback, 0.7},
        {P::Crossfeed, 0.8},
        {P::DuckDb, 12},
        {P::Width, 1.6},
        {P::Mix, 0.6},
        {P::ModDepthMs, 2}}},
      {"flanger", EffectKindId::Flanger, {}},
      {"flanger/inverted_negative_feedback",
       EffectKindId::Flanger,
       {{P::LfoRateHz, 1.5}, {P::Feedback, -0.8}, {P::InvertWet, 1}, {P::StereoPhase, 180}}},
      {"pattern_delay", EffectKindId::PatternDelay, {}},
      {"pattern_delay/synced_fed_back_tap_h",
       EffectKindId::PatternDelay,
       {{P::PatternDivision, 7},
        {P::PatternFeedbackTap, 7},
        {P::Feedback, 0.8},
        {P::Crossfeed, 0.9},
        {P::TapELevel, 0.7},
        {P::TapHLevel, 0.5},
        {P::TapAPan, -1},
        {P::HighCutHz, 4000},
        {P::Width, 1.7},
        {P::Mix, 0.8}}},
      {"stereo_chorus", EffectKindId::StereoChorus, {}},
      {"stereo_chorus/four_voices_triangle_synced",
       EffectKindId::StereoChorus,
       {{P::Voices, 4},
        {P::WaveShape, 1},
        {P::CycleBeats, 0.5},
        {P::Drift, 1},
        {P::GainDb, 4},
        {P::Width, 0.4},
        {P::Mix, 0.7}}},
      {"true_peak_limiter", EffectKindId::TruePeakLimiter, {}},
      {"true_peak_limiter/trimmed_loose_links",
       EffectKindId::TruePeakLimiter,
       {{P::InputTrimDb, 9},
        {P::CeilingDbtp, -3},
        {P::ReleaseMs, 20},
        {P::HoldMs, 15},
        {P::ProgramRelease, 0.9},
        {P::GainContour, 0},
        {P::StereoLink, 0.2},
        {P::ReleaseLink, 0}}},
      {"stereo_detune", EffectKindId::StereoDetune, {}},
      {"stereo_detune/mono_input_wide_detune",
       EffectKindId::StereoDetune,
       {{P::VoiceADetune, -40},
        {P::VoiceBDetune, 35},
        {P::VoiceADelayMs, 6},
        {P::DetuneSource, 1},
        {P::DetuneDriftCents, 12},
        {P::LfoRateHz, 2.5},
        {P::DetuneProtection, 1},
        {P::LowCutHz, 0}}},
      {"octave_synth", EffectKindId::OctaveSynth, {}},
      {"octave_synth/all_voices_no_glide",
       EffectKindId::OctaveSynth,
       {{P::OctaveDry, 0.5},
        {P::OctaveUp, 0.6},
        {P::OctaveSubColor, 0.9},
        {P::OctaveSubCutHz, 40},
        {P::OctaveWetCutoffHz, 900},
        {P::TrackingConfidence, 0.7},
        {P::OctaveGlideMs, 0}}},
      {"resonance_suppressor", EffectKindId::ResonanceSuppressor, {}},
      {"resonance_suppressor/wide_band_fast_deep",
       EffectKindId::ResonanceSuppressor,
       {{P::ResonanceLowHz, 150},
        {P::ResonanceHighHz, 9000},
        {P::RangeDb, 18},
        {P::ResonanceProminenceDb, 4},
        {P::ResonancePersistenceMs, 0},
        {P::AttackMs, 2},
        {P::Mix, 0.8}}},
      {"chorus", EffectKindId::Chorus, {}},
      {"chorus/four_voices_deep",
       EffectKindId::Chorus,
       {{P::Voices, 4}, {P::Depth, 1}, {P::Spread, 1}, {P::Mix, 0.7}, {P::MaxDepthMs, 12}}},
      // Dynamics and equalisation.
      {"equalizer", EffectKindId::Equalizer, {}},
      {"equalizer/high_shelf_3000_plus_6",
       EffectKindId::Equalizer,
       {{P::Frequency, 3000}, {P::GainDb, 6}, {P::Q, 0.9}},
       EffectKind{EqualizerKind{EqualizerMode::HighShelf}}},
      {"equalizer/lowpass_800_q4",
       EffectKindId::Equalizer,
       {{P::Frequency, 800}, {P::Q, 4}},
       EffectKind{EqualizerKind{EqualizerMode::Lowpass}}},
      {"linked_bus_dynamics", EffectKindId::LinkedBusDynamics, {}},
      {"linked_bus_dynamics/enabled_low_ceiling",
       EffectKindId::LinkedBusDynamics,
       {{P::CompressorEnabled, 1}, {P::ThresholdDb, -30}, {P::Ratio, 8}, {P::Ceiling, 0.4}}},
      {"compressor", EffectKindId::Compressor, {}},
      {"compressor/filtered_rms_unlinked_held",
       EffectKindId::Compressor,
       {{P::ThresholdDb, -30},
        {P::LowCutHz, 150},
        {P::HighCutHz, 5000},
        {P::RmsBlend, 0.7},
        {P::StereoLink, 0.3},
        {P::HoldMs, 20},
        {P::ProgramRelease, 0.8},
        {P::RangeDb, 12},
        {P::Mix, 0.7}}},
      {"de_esser", EffectKindId::DeEsser, {}},
      {"de_esser/whole_signal_at_3300",
       EffectKindId::DeEsser,
       {{P::Frequency, 3300}, {P::ThresholdDb, -40}, {P::SplitMix, 0}, {P::StereoLink, 0}}},
      {"transient_shaper", EffectKindId::TransientShaper, {}},
      {"transient_shaper/sustain_cut_low_cut",
       EffectKindId::TransientShaper,
       {{P::SustainGainDb, -12}, {P::LowCutHz, 200}, {P::StereoLink, 0.5}}},
      {"dynamic_equalizer", EffectKindId::DynamicEqualizer, {}},
      {"dynamic_equalizer/boost_at_3300",
       EffectKindId::DynamicEqualizer,
       {{P::Frequency, 3300}, {P::RangeDb, 9}, {P::ThresholdDb, -40}, {P::GainDb, -3}}},
      {"expander", EffectKindId::Expander, {}},
      {"expander/long_lookahead_high_threshold",
       EffectKindId::Expander,
       {{P::ThresholdDb, -10}, {P::HoldMs, 5}, {P::StereoLink, 0}},
       EffectKind{ExpanderKind{ExpanderLookahead::Long}}},
      {"envelope_filter", EffectKindId::EnvelopeFilter, {}},
      {"envelope_filter/downward_high_pass",
       EffectKindId::EnvelopeFilter,
       {{P::EnvelopeDirection, 1}, {P::EnvelopeMorph, 0.8}, {P::EnvelopeBodyHz, 0}}},
      {"reverb", EffectKindId::Reverb, {}},
      {"reverb/long_dark_wide",
       EffectKindId::Reverb,
       {{P::Decay, 0.95},
        {P::Damping, 0.7},
        {P::Mix, 0.6},
        {P::PredelayMs, 45},
        {P::Diffusion, 0.6},
        {P::TankDiffusion, 0.5},
        {P::LowCutHz, 120},
        {P::HighCutHz, 6000},
        {P::Width, 1.5}}},
      {"room_reverb", EffectKindId::RoomReverb, {}},
      {"room_reverb/large_bright_moving",
       EffectKindId::RoomReverb,
       {{P::DecaySeconds, 6},
        {P::RoomSize, 1.6},
        {P::HighDecayRatio, 0.9},
        {P::ModDepthMs, 1.2},
        {P::LfoRateHz, 1.5},
        {P::LowCutHz, 0},
        {P::Width, 1.6},
        {P::Mix, 0.5}}},
      {"acoustic_room", EffectKindId::AcousticRoom, {}},
      {"acoustic_room/small_ducked_bassy",
       EffectKindId::AcousticRoom,
       {{P::RoomSize, 0.6},
        {P::DuckDb, 12},
        {P::EarlyWidth, 1.5},
        {P::LowDecayRatio, 1.6},
        {P::PredelayMs, 5},
        {P::ModDepthMs, 0},
        {P::Mix, 0.5}}},
      {"stereo_tremolo", EffectKindId::StereoTremolo, {}},
      {"stereo_tremolo/synced_square_opposed",
       EffectKindId::StereoTremolo,
       {{P::CycleBeats, 0.5},
        {P::WaveShape, 1},
        {P::StereoPhase, 180},
        {P::Depth, 1},
        {P::PulseWidth, 0.3}}},
      {"auto_pan", EffectKindId::AutoPan, {}},
      {"auto_pan/left_of_centre_deep",
       EffectKindId::AutoPan,
       {{P::Pan, -0.5}, {P::Depth, 1}, {P::WaveShape, 0.6}, {P::LfoRateHz, 5}}},
      {"phaser", EffectKindId::Phaser, {}, EffectKind{PhaserKind{6}}},
      {"phaser/twelve_stages_fast_full_wet",
       EffectKindId::Phaser,
       {{P::LfoRateHz, 2}, {P::Depth, 1}, {P::Feedback, -0.7}, {P::Mix, 1}},
       EffectKind{PhaserKind{12}}},
      {"stereo_phaser", EffectKindId::StereoPhaser, {}},
      {"stereo_phaser/twelve_stages_envelope_bass",
       EffectKindId::StereoPhaser,
       {{P::PhaserStages, 3},
        {P::PhaserEnvelope, 0.6},
        {P::LowCutHz, 300},
        {P::PhaserStereoOffset, 7},
        {P::CycleBeats, 2},
        {P::Feedback, -0.6},
        {P::Mix, 0.8}}},
      {"harmonic_tremolo", EffectKindId::HarmonicTremolo, {}},
      {"harmonic_tremolo/eighths_trimmed_protected",
       EffectKindId::HarmonicTremolo,
       {{P::TremoloDivision, 4},
        {P::TremoloLowTrimDb, -4},
        {P::TremoloHighTrimDb, 3},
        {P::GainDb, 2},
        {P::TremoloLampMs, 0},
        {P::TremoloBandPhase, 90},
        {P::TremoloProtection, 1},
        {P::ThresholdDb, -30}}},
      // Drive, multiband and rotary.
      {"saturation", EffectKindId::Saturation, {}},
      {"saturation/biased_cubic_filtered_half_wet",
       EffectKindId::Saturation,
       {{P::DriveDb, 24},
        {P::Bias, 0.4},
        {P::SaturationShape, 0.9},
        {P::LowCutHz, 120},
        {P::HighCutHz, 6000},
        {P::GainDb, -3},
        {P::Mix, 0.5}}},
      {"soft_clipper", EffectKindId::SoftClipper, {}},
      {"soft_clipper/asymmetric_driven_12",
       EffectKindId::SoftClipper,
       {{P::DriveDb, 12}, {P::Level, 0.8}},
       EffectKind{SoftClipperKind{SoftClipperMode::Asymmetric}}},
      {"rotary_speaker", EffectKindId::RotarySpeaker, {}},
      {"rotary_speaker/fast_far_horn_heavy",
       EffectKindId::RotarySpeaker,
       {{P::RotaryMode, 1},
        {P::RotorBalance, 0.5},
        {P::MicDistanceM, 1.5},
        {P::MicAngleDegrees, 160},
        {P::RotaryDirectivity, 0.4},
        {P::LowCrossoverHz, 500},
        {P::GainDb, 3}}},
      {"harmonic_drive", EffectKindId::HarmonicDrive, {}},
      {"harmonic_drive/hot_mid_cubic_high_monitor_mid",
       EffectKindId::HarmonicDrive,
       {{P::LowCrossoverHz, 300},
        {P::HighCrossoverHz, 4000},
        {P::Mix, 0.7},
        {P::DriveMonitor, 3},
        {P::MidDriveDb, 30},
        {P::MidDriveMix, 0.9},
        {P::HighDriveCurve, 1},
        {P::LowTransientProtect, 1}}},
      {"multiband_compressor", EffectKindId::MultibandCompressor, {}},
      {"multiband_compressor/deep_unlinked_half_mix",
       EffectKindId::MultibandCompressor,
       {{P::Mix, 0.5},
        {P::StereoLink, 0},
        {P::LowThresholdDb, -40},
        {P::MidRatio, 8},
        {P::MidRangeDb, 24},
        {P::HighMakeupDb, 4},
        {P::HighCrossoverHz, 5000}}},
  };
  const std::map<std::string, std::string> expected = fixture();
  for (const Row& row : rows) {
    const auto found = expected.find(row.name);
    // Computed even when the fixture has no such row, because the failure message below prints it.
    // The end of that message, name then digest, is already in the form of a fixture line.
    const std::string actual = digest_of(row);
    if (found == expected.end()) {
      ADD_FAILURE() << "no row for " << row.name << " " << actual;
      // The failure is recorded without leaving the test, so one run lists every missing or
      // changed row.
      continue;
    }
    // Compares text, so the fixture must spell the hex digits, letter case included, just as
    // to_hex() does.
    EXPECT_EQ(actual, found->second) << row.name;
  }
  // Every kind with a unit in this build has its rows.
  for (std::size_t k = 0; k < kEffectKindCount; ++k) {
    // The cast relies on the enumerators running from 0 to kEffectKindCount - 1 without gaps.
    const auto kind = static_cast<EffectKindId>(k);
    // A one-node document that is only asked about availability; it is never compiled or run, so
    // it needs no inputs or settings.
    EffectDocument doc{18, {{0, effect_kind(kind), {}, {}}}, 0};
    if (!check_effect_kinds_available(doc)) continue;
    // The count in a map is 0 or 1, so this asks for presence. It covers the bare name only; a
    // kind's slashed rows are not demanded here.
    EXPECT_EQ(expected.count(std::string(effect_kind_name(kind))), 1u) << effect_kind_name(kind);
  }
}

}  // namespace
}  // namespace veltrane::fx
