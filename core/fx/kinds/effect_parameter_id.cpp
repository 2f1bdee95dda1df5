/*
 * Converts effect parameter ids to and from their text names and their one-byte codes. The
 * enumerator's ordinal is the hub: it indexes the name table directly, and code_of computes its
 * code. Two derived tables serve the opposite direction, a name-sorted list of ordinals for binary
 * search and a 256-entry inverse of code_of. Both are built from the same sources as the forward
 * direction, so a changed name or code carries through to its lookup.
 */
#include "core/fx/kinds/effect_parameter_id.hpp"

#include <algorithm>
#include <array>

namespace veltrane::fx {
namespace {

// Each row's position must equal its enumerator's value. Too few rows would still compile and
// leave empty names at the end, and a repeated name would make one of its ids unreachable by name.
constexpr std::array<std::string_view, kEffectParameterCount> kParameterNames = {
    "level",
    "pan",
    "frequency",
    "gain_db",
    "q",
    "delay_ms",
    "feedback",
    "mix",
    "damping_hz",
    "slew_ms",
    "ping_pong",
    "decay",
    "damping",
    "predelay_ms",
    "width",
    "compressor_enabled",
    "threshold_db",
    "ratio",
    "attack_ms",
    "release_ms",
    "knee_db",
    "makeup_db",
    "ceiling",
    "peak_release_ms",
    "drive_db",
    "lfo_rate_hz",
    "depth",
    "spread",
    "voices",
    "base_delay_ms",
    "max_depth_ms",
    "left_delay_ms",
    "right_delay_ms",
    "crossfeed",
    "low_cut_hz",
    "high_cut_hz",
    "mod_depth_ms",
    "stereo_phase",
    "duck_db",
    "duck_release_ms",
    "decay_seconds",
    "room_size",
    "diffusion",
    "late_mix",
    "high_decay_ratio",
    "range_db",
    "detector_ms",
    "stereo_link",
    "listen_key",
    "split_mix",
    "attack_gain_db",
    "sustain_gain_db",
    "wave_shape",
    "pulse_width",
    "invert_wet",
    "bias",
    "saturation_shape",
    "drive_compensation",
    "left_beats",
    "right_beats",
    "cycle_beats",
    "stereo_offset_ms",
    "tank_diffusion",
    "rms_blend",
    "hold_ms",
    "program_release",
    "tap_spread_ms",
    "drift",
    "input_trim_db",
    "ceiling_dbtp",
    "release_link",
    "gain_contour",
    "low_crossover_hz",
    "high_crossover_hz",
    "listen_band",
    "low_threshold_db",
    "low_ratio",
    "low_attack_ms",
    "low_release_ms",
    "low_knee_db",
    "low_range_db",
    "low_makeup_db",
    "low_rms_blend",
    "low_detector_ms",
    "mid_threshold_db",
    "mid_ratio",
    "mid_attack_ms",
    "mid_release_ms",
    "mid_knee_db",
    "mid_range_db",
    "mid_makeup_db",
    "mid_rms_blend",
    "mid_detector_ms",
    "high_threshold_db",
    "high_ratio",
    "high_attack_ms",
    "high_release_ms",
    "high_knee_db",
    "high_range_db",
    "high_makeup_db",
    "high_rms_blend",
    "high_detector_ms",
    "hysteresis_db",
    "rotary_mode",
    "rotor_balance",
    "rotary_doppler",
    "horn_slow_hz",
    "horn_fast_hz",
    "horn_acceleration_ms",
    "horn_deceleration_ms",
    "drum_slow_hz",
    "drum_fast_hz",
    "drum_acceleration_ms",
    "drum_deceleration_ms",
    "mic_distance_m",
    "mic_angle_degrees",
    "rotary_directivity",
    "phaser_stages",
    "phaser_spread",
    "phaser_stereo_offset",
    "phaser_envelope",
    "early_width",
    "low_decay_ratio",
    "pattern_division",
    "pattern_feedback_tap",
    "pattern_feedback_low_hz",
    "tap_a_time",
    "tap_a_level",
    "tap_a_pan",
    "tap_b_time",
    "tap_b_level",
    "tap_b_pan",
    "tap_c_time",
    "tap_c_level",
    "tap_c_pan",
    "tap_d_time",
    "tap_d_level",
    "tap_d_pan",
    "tap_e_time",
    "tap_e_level",
    "tap_e_pan",
    "tap_f_time",
    "tap_f_level",
    "tap_f_pan",
    "tap_g_time",
    "tap_g_level",
    "tap_g_pan",
    "tap_h_time",
    "tap_h_level",
    "tap_h_pan",
    "drive_monitor",
    "low_drive_db",
    "low_drive_curve",
    "low_drive_mix",
    "low_drive_level_db",
    "low_transient_protect",
    "mid_drive_db",
    "mid_drive_curve",
    "mid_drive_mix",
    "mid_drive_level_db",
    "mid_transient_protect",
    "high_drive_db",
    "high_drive_curve",
    "high_drive_mix",
    "high_drive_level_db",
    "high_transient_protect",
    "resonance_low_hz",
    "resonance_high_hz",
    "resonance_prominence_db",
    "resonance_persistence_ms",
    "resonance_difference",
    "octave_dry",
    "octave_down_one",
    "octave_down_two",
    "octave_up",
    "octave_sub_color",
    "octave_upper_color",
    "octave_sub_cut_hz",
    "octave_wet_cutoff_hz",
    "tracking_low_hz",
    "tracking_high_hz",
    "tracking_confidence",
    "tracking_floor_db",
    "octave_glide_ms",
    "detune_dry",
    "detune_wet",
    "voice_a_detune",
    "voice_b_detune",
    "voice_a_delay_ms",
    "voice_a_level",
    "voice_a_pan",
    "voice_b_delay_ms",
    "voice_b_level",
    "voice_b_pan",
    "detune_drift_cents",
    "detune_protection",
    "detune_source",
    "tremolo_low_depth",
    "tremolo_high_depth",
    "tremolo_division",
    "tremolo_lamp_ms",
    "tremolo_band_phase",
    "tremolo_low_trim_db",
    "tremolo_high_trim_db",
    "tremolo_protection",
    "envelope_span",
    "envelope_morph",
    "envelope_direction",
    "envelope_body_hz",
    "envelope_contour",
    "image_bass_hz",
    "image_bass_slope",
    "mid_trim_db",
    "side_shelf_hz",
    "side_shelf_db",
    "image_monitor",
};

// Codes 0 to 30 equal the ordinals; beyond them the codes are a fixed
// permutation with unassigned gaps, stored documents depend on every entry.
constexpr std::uint8_t code_of(std::size_t ordinal) {
  if (ordinal <= 30) return static_cast<std::uint8_t>(ordinal);
  // Ordinal 31, "left_delay_ms", becomes 48 and ordinal 44 becomes 61.
  if (ordinal <= 44) return static_cast<std::uint8_t>(ordinal + 17);
  // These four ordinals fill single codes in the gap between 30 and 48; for example "range_db",
  // ordinal 45, has code 31.
  switch (ordinal) {
    case 45:
      return 31;
    case 46:
      return 34;
    case 47:
      return 38;
    case 48:
      return 39;
    default:
      // Ordinal 49 becomes 62, directly after the block that ends at 61. The largest ordinal whose
      // code fits a byte is 242, which gives 255; beyond it the cast would wrap onto codes already
      // in use.
      return static_cast<std::uint8_t>(ordinal + 13);
  }
}

// Ordinals sorted by name, so that documents with many parameters read fast.
const std::array<std::uint8_t, kEffectParameterCount> kByName = [] {
  std::array<std::uint8_t, kEffectParameterCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  // Only the ordinals move, while the names stay in enumerator order. Of "level", "pan" and
  // "frequency", ordinals 0, 1 and 2, the sorted order is 2, 0, 1. The name search must compare in
  // this same order.
  std::sort(order.begin(), order.end(),
            [](std::uint8_t a, std::uint8_t b) { return kParameterNames[a] < kParameterNames[b]; });
  return order;
}();

// 0 marks an unassigned code; entries hold ordinal + 1.
constexpr std::array<std::uint8_t, 256> kKeyOfCode = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t ordinal = 0; ordinal < kEffectParameterCount; ++ordinal) {
    // The added 1 keeps "level", whose ordinal and code are both 0, apart from an unassigned code.
    // Codes must be distinct, because a later ordinal would silently overwrite an earlier one.
    table[code_of(ordinal)] = static_cast<std::uint8_t>(ordinal + 1);
  }
  return table;
}();

}  // namespace

// The id indexes the table without a range check, so it must be a real enumerator. The view refers
// to static text and stays valid.
std::string_view effect_parameter_name(EffectParameterId id) noexcept {
  return kParameterNames[static_cast<std::size_t>(id)];
}

// An element's index in the span is its parameter's ordinal.
std::span<const std::string_view> effect_parameter_names() noexcept { return kParameterNames; }

std::optional<EffectParameterId> effect_parameter_from_name(std::string_view name) noexcept {
  const auto found = std::lower_bound(kByName.begin(), kByName.end(), name,
                                      [](std::uint8_t ordinal, std::string_view wanted) {
                                        return kParameterNames[ordinal] < wanted;
                                      });
  // The search yields the first name not less than the wanted one, which need not be equal: "gain"
  // lands on "gain_contour" and is rejected here. The end test comes first because a name after
  // the last one leaves nothing to dereference.
  if (found == kByName.end() || kParameterNames[*found] != name) return std::nullopt;
  return static_cast<EffectParameterId>(*found);
}

std::uint8_t effect_parameter_code(EffectParameterId id) noexcept {
  return code_of(static_cast<std::size_t>(id));
}

std::optional<EffectParameterId> effect_parameter_from_code(std::uint8_t code) noexcept {
  // The table has an entry for each value of a byte, so no code can index outside it. Code 31
  // finds 46 and returns ordinal 45, while code 32 finds 0 and returns no parameter.
  const std::uint8_t entry = kKeyOfCode[code];
  if (entry == 0) return std::nullopt;
  return static_cast<EffectParameterId>(entry - 1);
}

}  // namespace veltrane::fx
