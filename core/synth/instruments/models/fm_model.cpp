/*
 * Computes four sine operators per sample, from the fourth down to the first, so that each
 * modulator is ready before the operator it bends. The settings are turned into routing masks,
 * carrier flags, phase steps and levels ahead of rendering, and start_key refreshes the last two
 * for its note. Only carrier envelopes decide whether the voice sounds; modulators may still be
 * running when it ends, which is why clear idles all four envelopes together.
 */
#include "core/synth/instruments/models/fm_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

// One word per algorithm: bytes 0..3 the modulator masks of operators 0..3
// (bit k: operator k modulates it), bytes 4..7 their carrier flags.
constexpr std::uint64_t fm_word(std::array<std::uint8_t, 4> masks,
                                std::array<std::uint8_t, 4> carriers) noexcept {
  // Stack4, for instance, packs to 0x0000000100080402: masks 02, 04, 08, 00 from the lowest byte
  // up, then the carrier flag of operator 0.
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    word |= std::uint64_t{masks[i]} << (8 * i);
    word |= std::uint64_t{carriers[i]} << (8 * (i + 4));
  }
  return word;
}

// In Stack4, mask 0x02 on operator 0 has bit 1 set, so operator 1 modulates it. A mask may name
// only higher operators: render looks at no others, and their outputs would not be ready yet.
constexpr std::array<std::uint64_t, 6> kFmAlgorithms = {
    fm_word({0x02, 0x04, 0x08, 0x00}, {1, 0, 0, 0}),  // Stack4
    fm_word({0x06, 0x00, 0x08, 0x00}, {1, 0, 0, 0}),  // DualMod
    fm_word({0x02, 0x00, 0x08, 0x00}, {1, 0, 1, 0}),  // TwoPairs
    fm_word({0x0e, 0x00, 0x00, 0x00}, {1, 0, 0, 0}),  // TripleMod
    fm_word({0x00, 0x00, 0x08, 0x00}, {1, 1, 1, 0}),  // PairPlusTwo
    fm_word({0x00, 0x00, 0x00, 0x00}, {1, 1, 1, 1}),  // FourVoices
};

// Readers refuse bytes beyond the table, but a value made in code is not
// read: anything beyond it plays as the first algorithm.
std::uint64_t fm_algorithm_word(FmAlgorithm algorithm) noexcept {
  const auto index = static_cast<std::size_t>(algorithm);
  return index < kFmAlgorithms.size() ? kFmAlgorithms[index] : kFmAlgorithms[0];
}

// The finite test has to come first, since std::clamp lets a NaN through.
float fm_clamped(float value, float fallback, float low, float high) noexcept {
  return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

bool envelope_gated(const AdsrEnvelope& envelope) noexcept {
  return envelope.stage == EnvelopeStage::Attack || envelope.stage == EnvelopeStage::Decay ||
         envelope.stage == EnvelopeStage::Sustain;
}

}  // namespace

FmConfig sanitise_fm_settings(const FmConfig& settings) noexcept {
  FmConfig out = settings;
  for (FmOpConfig& op : out.ops) {
    op.ratio = fm_clamped(op.ratio, 1.0f, 0.25f, 16.0f);
    op.detune_cents = fm_clamped(op.detune_cents, 0.0f, -100.0f, 100.0f);
    op.level = fm_clamped(op.level, 1.0f, 0.0f, 1.0f);
    op.velocity_sensitivity = fm_clamped(op.velocity_sensitivity, 0.0f, 0.0f, 1.0f);
    op.env = sanitise_model_envelope(op.env);
  }
  out.feedback = fm_clamped(settings.feedback, 0.0f, 0.0f, 1.0f);
  out.gain = fm_clamped(settings.gain, 1.0f, 0.0f, 4.0f);
  return out;
}

FmVoice::FmVoice(float sample_rate, const FmConfig& settings) noexcept
    : sample_rate_(model_sample_rate(sample_rate)),
      settings_(settings),
      fade_coefficient_(model_fade_coefficient(sample_rate_)) {
  // The envelopes must be prepared before apply_settings, which updates them in place and derives
  // everything else.
  for (std::size_t op = 0; op < 4; ++op) {
    envelopes_[op] = model_envelope(sample_rate_, settings.ops[op].env);
  }
  apply_settings(settings);
}

// Takes the flags of one algorithm and ignores its modulators, which make no sound by themselves.
bool FmVoice::sounding_under(const std::array<std::uint8_t, 4>& carriers) const noexcept {
  for (std::size_t op = 0; op < 4; ++op) {
    if (carriers[op] != 0 && envelopes_[op].stage != EnvelopeStage::Idle) return true;
  }
  return false;
}

bool FmVoice::is_sounding() const noexcept { return sounding_under(carriers_); }

// One held carrier is enough, so with several carriers the voice stays gated until the last has
// left Sustain, or until a fade begins.
bool FmVoice::is_gated() const noexcept {
  if (fading_) return false;
  for (std::size_t op = 0; op < 4; ++op) {
    if (carriers_[op] != 0 && envelope_gated(envelopes_[op])) return true;
  }
  return false;
}

// Phases are left alone; only reset returns them to zero.
void FmVoice::clear() noexcept {
  for (AdsrEnvelope& envelope : envelopes_) model_envelope_clear(envelope);
  feedback_memory_ = {};
  fading_ = false;
  fade_gain_ = 1.0f;
}

void FmVoice::derive_algorithm() noexcept {
  const std::uint64_t word = fm_algorithm_word(settings_.algorithm);
  int carriers = 0;
  for (std::size_t op = 0; op < 4; ++op) {
    modulators_[op] = static_cast<std::uint8_t>(word >> (8 * op));
    carriers_[op] = static_cast<std::uint8_t>(word >> (8 * (op + 4)));
    carriers += carriers_[op] != 0 ? 1 : 0;
  }
  // Dividing by the carrier count keeps the mix within the range of one operator: TwoPairs has two
  // carriers and scales by 0.5.
  carrier_normalisation_ = 1.0f / static_cast<float>(std::max(carriers, 1));
  // Feedback of 1 gives a phase swing of up to pi radians.
  feedback_phase_ = settings_.feedback * 3.1415927f;
}

void FmVoice::derive_pitch_and_levels() noexcept {
  const float fundamental = model_note_frequency(note_);
  const float limit = 0.45f * sample_rate_;
  for (std::size_t op = 0; op < 4; ++op) {
    const FmOpConfig& config = settings_.ops[op];
    float frequency = config.ratio * fundamental * math::exp2(config.detune_cents / 1200.0f);
    // A too high operator is held at 0.45 of the sample rate instead of being muted, so it still
    // modulates. This also keeps each increment below 1, which the single wrap in render relies
    // on.
    frequency = std::isnan(frequency) ? limit : std::min(frequency, limit);
    increments_[op] = static_cast<double>(frequency) / static_cast<double>(sample_rate_);
    // Sensitivity blends between a fixed level and one that follows velocity: at sensitivity 0.5
    // and velocity 0.4 the factor is 0.2 + 0.5 = 0.7.
    output_levels_[op] =
        (config.velocity_sensitivity * velocity_ + (1.0f - config.velocity_sensitivity)) *
        config.level;
  }
}

void FmVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  // Once the carriers are Idle a modulator may still hold some level, so a silent voice is cleared
  // as well as a fading one. A voice that still sounds keeps its levels and is retriggered from
  // there.
  if (!is_sounding() || fading_) clear();
  note_ = model_note(key, detune_cents);
  velocity_ = model_velocity(velocity);
  velocity_squared_ = velocity_ * velocity_;
  // Needs note_ and velocity_ to be set first.
  derive_pitch_and_levels();
  for (AdsrEnvelope& envelope : envelopes_) model_envelope_attack(envelope);
}

void FmVoice::release() noexcept {
  for (AdsrEnvelope& envelope : envelopes_) model_envelope_release(envelope);
}

void FmVoice::render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  for (std::size_t i = 0; i < frames; ++i) {
    if (!is_sounding()) {
      clear();
      return;
    }
    std::array<float, 4> outputs{};
    for (std::size_t step = 0; step < 4; ++step) {
      // Runs 3, 2, 1, 0, matching the masks, which point only to higher operators.
      const std::size_t op = 3 - step;
      const float level = adsr_envelope_step(envelopes_[op]);
      float modulation = 0.0f;
      if (op == 3) {
        // Averaging the last two outputs of operator 3 damps the sample-to-sample oscillation that
        // strong feedback can cause.
        modulation = feedback_phase_ * 0.5f * (feedback_memory_[0] + feedback_memory_[1]);
      } else {
        float sum = 0.0f;
        for (std::size_t source = op + 1; source < 4; ++source) {
          if ((modulators_[op] >> source) & 1U) sum += outputs[source];
        }
        // A modulator at full output shifts the phase by up to 8 radians.
        modulation = 8.0f * sum;
      }
      outputs[op] =
          static_cast<float>(math::sin(kTwoPi * phases_[op] + static_cast<double>(modulation)) *
                             static_cast<double>(level * output_levels_[op]));
      phases_[op] += increments_[op];
      if (phases_[op] >= 1.0) phases_[op] -= 1.0;
      // The memory moves on only after the new output exists, so feedback always lags by at least
      // one sample.
      if (op == 3) {
        feedback_memory_[1] = feedback_memory_[0];
        feedback_memory_[0] = outputs[3];
      }
    }
    float sum = 0.0f;
    for (std::size_t op = 0; op < 4; ++op) {
      if (carriers_[op] != 0) sum += outputs[op];
    }
    // Velocity squared scales the whole mix, on top of the sensitivity of each operator.
    float sample = sum * carrier_normalisation_ * velocity_squared_;
    bool faded = false;
    if (fading_) {
      sample *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // The end of the fade is only noted here, so that this sample is still written before clear
      // resets the gain.
      faded = fade_gain_ < 0.001f;
    }
    left[i] += sample;
    right[i] += sample;
    // Checked after the envelopes have stepped, so a finished voice is cleared at once and stale
    // modulators do not wait for the next call.
    if (faded || !is_sounding()) {
      clear();
      return;
    }
  }
}

void FmVoice::apply_settings(const FmConfig& settings) noexcept {
  // Must be read before derive_algorithm replaces the carrier flags.
  const bool was_sounding = is_sounding();
  settings_ = settings;
  for (std::size_t op = 0; op < 4; ++op) {
    model_envelope_settings(envelopes_[op], settings.ops[op].env);
  }
  derive_algorithm();
  // A note survives only if it sounds under both the old and the new routing. Going from
  // FourVoices to Stack4 with only operator 3 still active clears the voice; a former modulator
  // that becomes a carrier cannot wake a silent one.
  if (!(was_sounding && is_sounding())) clear();
  derive_pitch_and_levels();
}

void FmVoice::reset() noexcept {
  clear();
  phases_ = {};
  note_ = 60.0f;
  velocity_ = 0.0f;
  velocity_squared_ = 0.0f;
  // The routing depends on the settings alone, so only pitch and levels need deriving again.
  derive_pitch_and_levels();
}

// One prepared voice is copied into every slot of the pool.
FmModel::FmModel(float sample_rate, std::uint64_t voice_count, const FmConfig& settings)
    : InstrumentModel<FmVoice>(
          model_sample_rate(sample_rate),
          std::vector<FmVoice>(model_voice_count(voice_count),
                               FmVoice(sample_rate, sanitise_fm_settings(settings))),
          sanitise_fm_settings(settings)) {}

}  // namespace veltrane::synth
