/*
 * Splits one input into parallel section outputs: a low-pass first, a high-pass last and
 * band-passes between, each made of two state-variable stages in series. Settings are sanitised
 * and compared with the stored ones, and only sections whose frequency or Q is affected are
 * redesigned. The bank can run directly or through a packed copy that holds one section per vector
 * lane. A packed copy has its own filter states, so after filter_bank_update returns true its
 * coefficients must be refreshed with filter_bank_pack_design.
 */
#include "core/filter/filter_bank.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/filter/clamp.hpp"
#include "core/filter/filter_bank_lanes.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::filter {
namespace {

// sqrt(sqrt(2) - 1): both band stages at this fraction of the band Q keep the
// cascade's bandwidth at the band Q.
constexpr float kBandStageQFactor = 0.64359426f;
// The two second-order sections of a fourth-order Butterworth response.
constexpr float kButterworthQ1 = 0.5411961f;
// The product of the two Qs is about 0.7071, which puts the cascade 3 dB down at its cutoff.
constexpr float kButterworthQ2 = 1.306563f;
// Decaying states are flushed before they turn subnormal.
constexpr float kFlushBelow = 1e-30f;

// Each band is treated on its own; nothing here sorts the frequencies or keeps them apart. Callers
// pass the bank's already limited sample rate, at least 8000, so top is 3600 Hz or more and stays
// above the lower bound.
FilterBankSettings sanitized(const FilterBankSettings& raw, float sample_rate) noexcept {
  const float top = 0.45f * sample_rate;
  FilterBankSettings out;
  for (std::size_t band = 0; band < kFilterBankBands; ++band) {
    out.band_frequencies[band] = sanitize_setting(
        raw.band_frequencies[band], kFilterBankDefaults.band_frequencies[band], 20.0f, top);
  }
  out.tuning = sanitize_setting(raw.tuning, kFilterBankDefaults.tuning, -192.0f, 192.0f);
  out.band_q = sanitize_setting(raw.band_q, kFilterBankDefaults.band_q, 0.5f, 32.0f);
  out.spacing = sanitize_setting(raw.spacing, kFilterBankDefaults.spacing, 0.25f, 4.0f);
  out.low_band_cutoff =
      sanitize_setting(raw.low_band_cutoff, kFilterBankDefaults.low_band_cutoff, 20.0f, top);
  out.high_band_cutoff =
      sanitize_setting(raw.high_band_cutoff, kFilterBankDefaults.high_band_cutoff, 20.0f, top);
  return out;
}

// Bands sit one place after their index, behind the low-pass: band 0 is section 1.
float nominal_frequency(const FilterBankSettings& settings, std::size_t section) noexcept {
  if (section == 0) return settings.low_band_cutoff;
  if (section == kFilterBankSections - 1) return settings.high_band_cutoff;
  return settings.band_frequencies[section - 1];
}

bool is_band(std::size_t section) noexcept {
  return section != 0 && section != kFilterBankSections - 1;
}

float effective_frequency(float nominal, const FilterBankSettings& settings,
                          float sample_rate) noexcept {
  double frequency = nominal;
  // Stretches distances from 1000 Hz on a logarithmic scale: a spacing of 2 moves 2000 Hz to 4000
  // and 500 Hz to 250. At exactly 1 the power is skipped and the nominal value stays untouched.
  if (settings.spacing != 1.0f) {
    frequency = 1000.0 * math::pow(frequency / 1000.0, double{settings.spacing});
  }
  frequency *= math::pow(2.0, double{settings.tuning} / 12.0);
  // Clamped after both shifts, since tuning alone can move a valid nominal frequency by up to 16
  // octaves.
  return clamp_to(static_cast<float>(frequency), 20.0f, 0.45f * sample_rate);
}

// Takes sanitised settings and redesigns what differs from the stored ones, or everything when
// forced.
void apply(FilterBank& bank, const FilterBankSettings& settings, bool forced) noexcept {
  const FilterBankSettings& previous = bank.settings;
  // Tuning and spacing enter each section's effective frequency, the low-pass and high-pass
  // cutoffs included, so a change in either moves all sections.
  const bool all =
      forced || settings.tuning != previous.tuning || settings.spacing != previous.spacing;
  const bool q_changed = settings.band_q != previous.band_q;
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    const float nominal = nominal_frequency(settings, i);
    const bool moved = all || nominal != nominal_frequency(previous, i);
    if (moved) {
      bank.effective_frequencies[i] = effective_frequency(nominal, settings, bank.sample_rate);
    }
    // Band Q matters to the band sections alone, as the outer two use fixed Qs. When only Q
    // changed, the frequency stored earlier is reused below.
    if (!moved && !(is_band(i) && q_changed)) continue;
    FilterBankSection& section = bank.sections[i];
    const float frequency = bank.effective_frequencies[i];
    if (is_band(i)) {
      const float stage_q = kBandStageQFactor * settings.band_q;
      tpt_svf_f32_update_q(section.stages[0], frequency, stage_q);
      tpt_svf_f32_update_q(section.stages[1], frequency, stage_q);
      // Offsets the stage Q in the band-pass output and is applied once per stage. A band_q of 4
      // gives a stage Q of about 2.574 and a gain of about 0.388.
      section.gain = 1.0f / stage_q;
    } else {
      tpt_svf_f32_update_q(section.stages[0], frequency, kButterworthQ1);
      tpt_svf_f32_update_q(section.stages[1], frequency, kButterworthQ2);
    }
  }
  // Must come last: previous refers to this same object, and an earlier assignment would make
  // later sections look unchanged.
  bank.settings = settings;
}

float flushed(float state) noexcept { return std::fabs(state) < kFlushBelow ? 0.0f : state; }

// Runs one stage for one sample. The output is taken before the states are flushed, so flushing
// affects only the samples that follow.
float stage_output(TptStateVariableFilter& stage, const FilterBankSection& section,
                   float x) noexcept {
  const SvfOutputs<float> out = tpt_svf_tick(stage, x);
  stage.ic1eq = flushed(stage.ic1eq);
  stage.ic2eq = flushed(stage.ic2eq);
  switch (section.kind) {
    case SvfMode::Lowpass:
      return out.lp;
    case SvfMode::Bandpass:
      return out.bp * section.gain;
    case SvfMode::Highpass:
      return out.hp;
  }
  return out.lp;
}

}  // namespace

FilterBank filter_bank_new(float sample_rate) noexcept {
  FilterBank bank;
  bank.sample_rate =
      std::isfinite(sample_rate) ? clamp_to(sample_rate, 8000.0f, 1536000.0f) : 48000.0f;
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    FilterBankSection& section = bank.sections[i];
    section.gain = 1.0f;
    section.stages = {tpt_svf_f32_new(bank.sample_rate), tpt_svf_f32_new(bank.sample_rate)};
    section.kind = i == 0                         ? SvfMode::Lowpass
                   : i == kFilterBankSections - 1 ? SvfMode::Highpass
                                                  : SvfMode::Bandpass;
  }
  // Forced so that each section gets its coefficients however a fresh bank's settings happen to
  // compare.
  apply(bank, sanitized(kFilterBankDefaults, bank.sample_rate), /*forced=*/true);
  return bank;
}

bool filter_bank_update(FilterBank& bank, const FilterBankSettings& settings) noexcept {
  // Returns early for repeated settings without sanitising them. The second comparison catches raw
  // values that clamp to what is already stored, such as a band_q of 50 when 32 is in use.
  if (settings == bank.settings) return false;
  const FilterBankSettings clean = sanitized(settings, bank.sample_rate);
  if (clean == bank.settings) return false;
  apply(bank, clean, /*forced=*/false);
  return true;
}

std::array<float, kFilterBankSections> filter_bank_process(FilterBank& bank, float x) noexcept {
  // The stages feed back on themselves, so a NaN let in here would stay in their states for later
  // samples.
  const float input = sanitize_signal(x);
  std::array<float, kFilterBankSections> outputs;
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    FilterBankSection& section = bank.sections[i];
    const float first = stage_output(section.stages[0], section, input);
    outputs[i] = sanitize_signal(stage_output(section.stages[1], section, first));
  }
  return outputs;
}

// Clears only the memory of past input; coefficients, gains and settings remain, and no redesign
// is needed.
void filter_bank_reset(FilterBank& bank) noexcept {
  for (FilterBankSection& section : bank.sections) {
    for (TptStateVariableFilter& stage : section.stages) {
      stage.ic1eq = 0.0f;
      stage.ic2eq = 0.0f;
    }
  }
}

namespace {

// Turns the layout from per section to per coefficient: the k of section 2, stage 1 lands in
// packed.stages[1].k[2]. Filter states are left alone, so both packing functions can share this.
void pack_design(PackedFilterBank& packed, const FilterBank& bank) noexcept {
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    const FilterBankSection& section = bank.sections[i];
    for (std::size_t s = 0; s < 2; ++s) {
      const TptStateVariableFilter& stage = section.stages[s];
      PackedFilterBankStage& lanes = packed.stages[s];
      lanes.a1[i] = stage.a1;
      lanes.a2[i] = stage.a2;
      lanes.a3[i] = stage.a3;
      lanes.k[i] = stage.k;
    }
    packed.gain[i] = section.gain;
  }
}

}  // namespace

PackedFilterBank filter_bank_pack(const FilterBank& bank) noexcept {
  // The vector level is detected once per process: here, where banks are
  // packed, so the step on the audio thread meets no first detection.
  (void)cpu::active_vector_level();
  PackedFilterBank packed;
  pack_design(packed, bank);
  // A new packed copy continues from the bank's current states; from then on the two advance
  // separately.
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    for (std::size_t s = 0; s < 2; ++s) {
      packed.stages[s].ic1eq[i] = bank.sections[i].stages[s].ic1eq;
      packed.stages[s].ic2eq[i] = bank.sections[i].stages[s].ic2eq;
    }
  }
  return packed;
}

// Keeps the packed states, so a settings change during playback does not restart the filters.
void filter_bank_pack_design(PackedFilterBank& packed, const FilterBank& bank) noexcept {
  pack_design(packed, bank);
}

std::array<float, kFilterBankSections> filter_bank_process_packed(PackedFilterBank& packed,
                                                                  float x) noexcept {
  const float input = sanitize_signal(x);
  std::array<float, kFilterBankLanes> lanes;
  // Levels are ordered, so anything from Avx upward takes the AVX step and the rest the four-wide
  // one. Both work on the same packed data.
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    filter_bank_step_lanes_avx(packed, input, lanes.data());
  } else {
    bank_lanes::step<bank_lanes::Vector4, bank_lanes::Mask4>(packed, input, lanes.data());
  }
  std::array<float, kFilterBankSections> outputs;
  // The step fills whole vectors; lanes beyond the section count are dropped here.
  for (std::size_t i = 0; i < kFilterBankSections; ++i) outputs[i] = lanes[i];
  return outputs;
}

// Fills whole arrays, so lanes that belong to no section are cleared as well.
void filter_bank_reset_packed(PackedFilterBank& packed) noexcept {
  for (PackedFilterBankStage& stage : packed.stages) {
    stage.ic1eq.fill(0.0f);
    stage.ic2eq.fill(0.0f);
  }
}

}  // namespace veltrane::filter
