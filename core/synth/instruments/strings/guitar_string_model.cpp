/*
 * A single string plays one note at a time, and each new note takes over from the last. An
 * accepted note-on finds the key's place on the neck, moves a different ringing note into the
 * handover buffer, sets the timbre and excites the string. Render adds the buffered tail to the
 * string's attacked sample and sends the sum through body, gate, gain and pan. Key-up, pedal-up
 * and all_notes_off end a note by a shorter decay, while all_sound_off closes the gate; render
 * clears the state once the gate is shut or the sound is spent.
 */
#include "core/synth/instruments/strings/guitar_string_model.hpp"

#include <algorithm>
#include <cmath>

#include "core/math/math.hpp"
#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/strings/guitar_model.hpp"
#include "core/synth/nodes/strings/string_fret.hpp"

namespace veltrane::synth {
namespace {

struct NeckRow {
  float position;
  StringTimbre timbre;
};

// Positions count from the nut, capo included, and must ascend. The limits in guitar_string_timbre
// depend on these rows.
constexpr NeckRow kNeck[] = {
    {1.0f, {0.88f, 0.065f, 1.22f}},
    {7.0f, {1.08f, -0.025f, 0.92f}},
    {12.0f, {1.02f, 0.01f, 1.04f}},
    {24.0f, {0.92f, 0.045f, 1.14f}},
};

// Rounding up turns 4 ms at 44100 Hz, 176.4 samples, into 177. The minimum of 1 keeps later
// divisions and modulo operations away from zero.
std::size_t samples_at_least_one(double seconds, float rate) noexcept {
  return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(seconds * double{rate})), 1);
}

float smoothstep(float t) noexcept { return t * t * (3.0f - 2.0f * t); }

GuitarStringConfig sanitise_guitar_string(const GuitarStringConfig& settings) noexcept {
  GuitarStringConfig clean = settings;
  clean.tone = sanitise_guitar_settings(settings.tone);
  return clean;
}

}  // namespace

FretPlace guitar_fret_place(std::uint8_t base_open_midi, std::uint8_t capo,
                            std::uint8_t key) noexcept {
  // The cast below carries the code over by number, so both enums must keep the same order.
  static_assert(static_cast<int>(StringPosition::None) ==
                static_cast<int>(StringFretCode::Unplayable));
  const StringFret place = string_fret_for_note(base_open_midi, capo, key);
  return {static_cast<StringPosition>(place.code), place.fret};
}

StringTimbre guitar_string_timbre(StringPosition position, std::uint8_t capo,
                                  std::uint8_t fret) noexcept {
  switch (position) {
    case StringPosition::OpenAtCapo:
      return {1.04f, 0.025f, 1.08f};
    case StringPosition::Fretted:
      break;
    case StringPosition::Open:
    case StringPosition::None:
      return {};
  }
  const float p = static_cast<float>(capo) + static_cast<float>(fret);
  // p is a whole number, so "below 8" takes in fret 7, the upper end of the first segment.
  const std::size_t low = p < 8.0f ? 0 : p < 13.0f ? 1 : 2;
  const NeckRow& a = kNeck[low];
  const NeckRow& b = kNeck[low + 1];
  // Capo 2 and fret 3 give p = 5 and t = 4/6, so the decay factor is 0.88 + 0.2 x 0.667, about
  // 1.01. The clamp holds places beyond 24 at the last row.
  const float t = std::clamp((p - a.position) / (b.position - a.position), 0.0f, 1.0f);
  const auto mix = [t](float x, float y) { return x + (y - x) * t; };
  return {mix(a.timbre.decay_factor, b.timbre.decay_factor),
          mix(a.timbre.damping_offset, b.timbre.damping_offset),
          mix(a.timbre.attack_factor, b.timbre.attack_factor)};
}

GuitarStringModel::GuitarStringModel(float sample_rate, const GuitarStringConfig& settings)
    : settings_(sanitise_guitar_string(settings)),
      sample_rate_(string_sample_rate(sample_rate)),
      string_(sample_rate_, 20.0f, guitar_string_seed(settings_.string_index, settings_.tone.seed)),
      body_(sample_rate_, settings_.tone.body_size),
      handover_length_(samples_at_least_one(0.004, sample_rate_)),
      energy_coefficient_(1.0f - math::exp(-1.0f / (0.02f * sample_rate_))),
      gate_ramp_length_(samples_at_least_one(0.003, sample_rate_)),
      smoothing_coefficient_(model_gain_coefficient(sample_rate_)) {
  // handover_ is declared before handover_length_, so it is allocated here, when the length is
  // known. make_unique zeroes the array, which hand_over needs because it adds to the slots.
  handover_ = std::make_unique<float[]>(handover_length_);
  follow_settings();
  // Starting each current value at its target keeps the first note from gliding up from zero.
  gain_.current = gain_.target;
  left_pan_.current = left_pan_.target;
  right_pan_.current = right_pan_.target;
  body_amount_.current = body_amount_.target;
  string_.set_damping(settings_.tone.damping * 0.6f);
  string_.set_decay_time(settings_.tone.decay_s);
  string_.tune();
  attack_increment_ = guitar_attack_increment(settings_.tone.attack_ms, sample_rate_);
}

std::uint32_t GuitarStringModel::string_seed() const noexcept {
  return guitar_string_seed(settings_.string_index, settings_.tone.seed);
}

// The body size changes at once, while body amount, gain and pan only get new targets for render
// to approach.
void GuitarStringModel::follow_settings() noexcept {
  const GuitarConfig& tone = settings_.tone;
  body_.set_size(tone.body_size);
  body_amount_.target = tone.body;
  gain_.target = tone.gain;
  left_pan_.target = guitar_left_pan(tone.pan);
  right_pan_.target = guitar_right_pan(tone.pan);
}

float GuitarStringModel::attack_step(float s) noexcept {
  const float c = attack_level_;
  attack_level_ = std::min(c + attack_increment_, 1.0f);
  return (3.0f - 2.0f * c) * c * c * s;
}

void GuitarStringModel::apply_timbre() noexcept {
  const GuitarConfig& tone = settings_.tone;
  const StringTimbre timbre = guitar_string_timbre(position_, settings_.capo, fret_);
  const float damping = tone.damping + timbre.damping_offset;
  // Damping 0.3 at position 7 gives 0.275 x 0.6 = 0.165. The offset can push the sum outside 0 to
  // 1, for instance damping 0 at that position, hence the clamp.
  string_.set_damping(std::isfinite(damping) ? std::clamp(damping, 0.0f, 1.0f) * 0.6f : 0.21f);
  string_.tune();
  // The release time is used as set, without the fret's factor, so a settings change during a
  // release does not lengthen it again.
  string_.set_decay_time(string_decay_seconds(releasing_ ? tone.release_ms / 1000.0f
                                                         : timbre.decay_factor * tone.decay_s));
  string_.tune();
  attack_increment_ =
      1.0f / std::max(timbre.attack_factor * tone.attack_ms * sample_rate_ / 1000.0f, 1.0f);
}

void GuitarStringModel::start_release() noexcept {
  string_.set_decay_time(string_decay_seconds(settings_.tone.release_ms / 1000.0f));
  string_.tune();
  releasing_ = true;
}

void GuitarStringModel::let_go_of_key() noexcept {
  // The key-up is remembered even while the pedal holds the note, so that lifting the pedal can
  // start the release.
  key_released_ = true;
  if (!pedal_down_ && !releasing_) start_release();
}

void GuitarStringModel::hand_over() noexcept {
  // The old vibration fades out over the buffer while the new pluck starts.
  const std::size_t h = handover_length_;
  // The old string is run ahead by h frames with its own attack. The fade keeps the first slot
  // whole and brings the last to zero.
  for (std::size_t i = 0; i < h; ++i) {
    const float s = string_.energy() > 1e-9f ? attack_step(string_.tick().sample) : 0.0f;
    const float t = h > 1 ? static_cast<float>(i) / static_cast<float>(h - 1) : 1.0f;
    // Slots count from the read position, so render plays slot i in the i-th coming frame. Adding
    // to the slot keeps the rest of an earlier tail when notes follow each other quickly.
    float& slot = handover_[(handover_read_ + i) % h];
    slot = (slot + s) * (1.0f - smoothstep(t));
  }
  handover_remaining_ = h;
  // With its tail stored, the string is emptied and the attack restarted for the next pluck.
  string_.clear();
  attack_level_ = 0.0f;
}

void GuitarStringModel::ramp_gate(float target) noexcept {
  gate_target_ = target;
  gate_remaining_ = gate_ramp_length_;
  // The ramp starts from the present gate value, so turning round halfway causes no jump.
  gate_step_ = (target - gate_current_) / static_cast<float>(gate_ramp_length_);
}

void GuitarStringModel::note_on(std::uint8_t key, float detune_cents, float velocity) {
  if (!std::isfinite(velocity)) return;
  key = std::min<std::uint8_t>(key, 127);
  // A velocity of zero or less acts as a key-up for the held key.
  if (velocity <= 0.0f) {
    if (holding_ && key == held_key_) let_go_of_key();
    return;
  }
  // These checks all come before any state changes, so a rejected note leaves the ringing one as
  // it was.
  const FretPlace place = guitar_fret_place(settings_.base_open_midi, settings_.capo, key);
  if (place.position == StringPosition::None || !std::isfinite(detune_cents)) return;
  // Key 57 without detune is twelve semitones below 69 and gives 220 Hz.
  const float frequency =
      440.0f * math::exp2((static_cast<float>(key) + detune_cents / 100.0f - 69.0f) / 12.0f);
  // The negated comparisons also turn away NaN. At 48000 Hz the highest accepted pitch is 6000 Hz.
  if (!(frequency >= 20.0f) || !(frequency <= sample_rate_ / 8.0f)) return;

  // An idle string starts clean, and a different key or detune hands the old note over. The same
  // key at the same detune is excited again on the ringing string, keeping its attack level; this
  // also holds after key-up, because holding_ stays set until clear or a moved string.
  if (!active_) {
    string_.clear();
    attack_level_ = 0.0f;
  } else if (!holding_ || key != held_key_ || detune_cents != held_detune_) {
    hand_over();
  }
  holding_ = true;
  held_key_ = key;
  held_detune_ = detune_cents;
  position_ = place.position;
  fret_ = place.fret;
  // apply_timbre reads releasing_ to choose the decay, so the flag must be reset before that call.
  releasing_ = false;
  key_released_ = false;
  apply_timbre();

  const float v = std::min(velocity, 1.0f);
  const float brightness = std::clamp((0.45f * v + 0.65f) * settings_.tone.brightness, 0.0f, 1.0f);
  string_.excite(frequency, v * v, brightness, settings_.tone.pick_position);
  // A note that arrives while all_sound_off is closing the gate opens it again.
  if (gate_target_ == 0.0f) ramp_gate(1.0f);
  // Even a very weak pluck keeps the model active while the old tail or the body still sounds.
  active_ = output_energy_ >= 1e-10f || handover_remaining_ > 0 || string_.energy() > 1e-9f;
}

void GuitarStringModel::note_off(std::uint8_t key) {
  key = std::min<std::uint8_t>(key, 127);
  // A late key-up for an earlier note is ignored, so it cannot cut the note that replaced it.
  if (holding_ && key == held_key_) let_go_of_key();
}

void GuitarStringModel::set_sustain_pedal(bool down) {
  pedal_down_ = down;
  if (!down && key_released_ && !releasing_) start_release();
}

void GuitarStringModel::all_notes_off() {
  pedal_down_ = false;
  key_released_ = true;
  if (!releasing_) start_release();
}

void GuitarStringModel::all_sound_off() {
  pedal_down_ = false;
  key_released_ = true;
  // The gate closes over a short ramp, and render clears the state at its end. A ramp already
  // closing is not restarted, and an idle model starts none, since render would not advance it.
  if (active_ && gate_target_ != 0.0f) ramp_gate(0.0f);
}

void GuitarStringModel::apply_settings(const InstrumentSettings& settings) {
  const auto* own = std::get_if<GuitarStringConfig>(&settings);
  if (own == nullptr) return;
  const GuitarStringConfig clean = sanitise_guitar_string(*own);
  // Both comparisons need the old settings, so they come before the assignment.
  const bool moved = clean.base_open_midi != settings_.base_open_midi ||
                     clean.capo != settings_.capo || clean.string_index != settings_.string_index;
  const bool reseeded =
      clean.tone.seed != settings_.tone.seed || clean.string_index != settings_.string_index;
  settings_ = clean;
  if (moved) {
    // After a change of open note, capo or string the held key's place no longer applies, so the
    // sound is reduced to its handover tail and the note is dropped.
    if (active_) hand_over();
    holding_ = false;
    position_ = StringPosition::None;
    releasing_ = false;
    key_released_ = false;
  }
  if (reseeded) string_.set_seed(string_seed());
  // A note still held takes the new tone at once, at its present fret.
  if (holding_ && position_ != StringPosition::None) apply_timbre();
  follow_settings();
}

// pedal_down_ is kept, since the pedal may still be down when a note dies away. Attack level,
// release flag and position also stay; the next accepted note-on sets them.
void GuitarStringModel::clear() noexcept {
  string_.clear();
  body_.clear();
  std::fill_n(handover_.get(), handover_length_, 0.0f);
  handover_read_ = 0;
  handover_remaining_ = 0;
  holding_ = false;
  key_released_ = false;
  active_ = false;
  output_energy_ = 0.0f;
  gate_current_ = 1.0f;
  gate_target_ = 1.0f;
  gate_step_ = 0.0f;
  gate_remaining_ = 0;
}

void GuitarStringModel::render(std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  std::size_t i = 0;
  for (; i < frames && active_; ++i) {
    float s = string_.energy() > 1e-9f ? string_.tick().sample : 0.0f;
    s = attack_step(s);
    if (handover_remaining_ > 0) {
      // The tail already carries the old note's attack, so it joins after attack_step. It still
      // passes through the shared body.
      s += handover_[handover_read_];
      // A played slot is zeroed because a later hand_over adds to it.
      handover_[handover_read_] = 0.0f;
      handover_read_ = handover_read_ + 1 == handover_length_ ? 0 : handover_read_ + 1;
      --handover_remaining_;
    }
    body_amount_.advance(smoothing_coefficient_);
    const float y = body_.tick(s, body_amount_.current);
    // Energy is measured before gate and gain, so a note at gain 0 is not taken for a finished
    // one.
    output_energy_ += (y * y - output_energy_) * energy_coefficient_;
    gain_.advance(smoothing_coefficient_);
    left_pan_.advance(smoothing_coefficient_);
    right_pan_.advance(smoothing_coefficient_);
    const float out = y * gate_current_ * gain_.current;
    left[i] += left_pan_.current * out;
    right[i] += right_pan_.current * out;
    if (gate_remaining_ > 0) {
      --gate_remaining_;
      // The last step assigns the target itself, so rounding cannot keep the gate from being
      // exactly 0 in the test below.
      gate_current_ = gate_remaining_ == 0 ? gate_target_ : gate_current_ + gate_step_;
    }
    if (gate_current_ == 0.0f ||
        (output_energy_ < 1e-10f && !(string_.energy() > 1e-9f) && handover_remaining_ == 0)) {
      // clear also reopens the gate for the next note and ends the loop, this frame having been
      // written already.
      clear();
    }
  }
  // Gain and pan keep moving through the silent rest of the block, in one step.
  if (i < frames) {
    const std::size_t rest = frames - i;
    const float c = smoothing_coefficient_;
    gain_.current = model_smoother_advance(gain_.current, gain_.target, c, rest);
    left_pan_.current = model_smoother_advance(left_pan_.current, left_pan_.target, c, rest);
    right_pan_.current = model_smoother_advance(right_pan_.current, right_pan_.target, c, rest);
  }
}

bool GuitarStringModel::is_key_sounding(std::uint8_t key) const {
  // This stays true after key-up for as long as the note rings.
  return active_ && holding_ && std::min<std::uint8_t>(key, 127) == held_key_;
}

void GuitarStringModel::reset_voices() {
  // clear comes first, and the lines after it reset what it keeps, the pedal included.
  clear();
  attack_level_ = 0.0f;
  releasing_ = false;
  pedal_down_ = false;
  position_ = StringPosition::None;
  string_.set_seed(string_seed());
  gain_.current = gain_.target;
  left_pan_.current = left_pan_.target;
  right_pan_.current = right_pan_.target;
  body_amount_.current = body_amount_.target;
}

}  // namespace veltrane::synth
