/*
 * Packs the global controls into a fixed row of words and rebuilds them from it. Encoding writes
 * values as they stand and checks nothing; decoding does the checking, first of the choices, flags
 * and unused words, then of the finished state as a whole. Slots that do not apply stay zero, and
 * decoding insists on that, so stray data in them is refused rather than ignored. The two
 * directions must change together, because the position of a value is its only label.
 */
#include "core/synth/performance/published_global_controls.hpp"

#include <bit>

#include "core/synth/patch/patch.hpp"

namespace veltrane::synth {
namespace {

// Word layout: 0..2 voice (two binary32 values a word), 3 the active play
// mode's choices, 4 its glide rates, 5 transpose and fine, 6 the reference
// override, 7 the inherited reference, 8 the remembered mono choices, 9 its
// glide rates, 10 and 11 the remembered linear and exponential glides, 12
// the remembered reference, 13 the presence flags.
std::uint64_t pair(float low, float high) noexcept {
  // Moves bit patterns rather than converting numbers, so each value comes back exactly as it was
  // stored.
  return std::uint64_t{std::bit_cast<std::uint32_t>(low)} |
         (std::uint64_t{std::bit_cast<std::uint32_t>(high)} << 32);
}
float low_of(std::uint64_t word) noexcept {
  return std::bit_cast<float>(static_cast<std::uint32_t>(word));
}
float high_of(std::uint64_t word) noexcept {
  return std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
}

std::uint64_t mono_choices(const MonoConfig& mono) noexcept {
  // One byte per choice, lowest first. Priority 2 with legato on, velocity 0, application 1 and a
  // linear glide gives 0x101000102. The top byte in use is the variant's index, so reordering the
  // alternatives of the glide law would change what decode_mono reads.
  return std::uint64_t{static_cast<std::uint8_t>(mono.priority)} |
         (std::uint64_t{mono.legato ? 1u : 0u} << 8) |
         (std::uint64_t{static_cast<std::uint8_t>(mono.velocity)} << 16) |
         (std::uint64_t{static_cast<std::uint8_t>(mono.glide_application)} << 24) |
         (std::uint64_t{mono.glide.law.index()} << 32);
}
std::uint64_t glide_rates(const Glide& glide) noexcept {
  if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
    return pair(linear->rise_semitones_per_second, linear->fall_semitones_per_second);
  }
  if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
    return pair(exponential->rise_ms, exponential->fall_ms);
  }
  return 0;
}

std::optional<MonoConfig> decode_mono(std::uint64_t choices, std::uint64_t rates) noexcept {
  const auto byte = [&](int shift) { return static_cast<std::uint8_t>(choices >> shift); };
  // Ranges are tested before the casts below, which would otherwise produce enum values without a
  // name. Bits 40 and up carry nothing and must be zero.
  if (byte(0) > 2 || byte(8) > 1 || byte(16) > 1 || byte(24) > 1 || byte(32) > 2 ||
      (choices >> 40) != 0) {
    return std::nullopt;
  }
  MonoConfig mono;
  mono.priority = static_cast<NotePriority>(byte(0));
  mono.legato = byte(8) != 0;
  mono.velocity = static_cast<LegatoVelocity>(byte(16));
  mono.glide_application = static_cast<GlideApplication>(byte(24));
  switch (byte(32)) {
    case 0:
      // glide_rates writes 0 for a glide that is off, so other rates here contradict the choice.
      if (rates != 0) return std::nullopt;
      mono.glide.law = Glide::Off{};
      break;
    case 1:
      mono.glide.law = Glide::Linear{low_of(rates), high_of(rates)};
      break;
    default:
      mono.glide.law = Glide::Exponential{low_of(rates), high_of(rates)};
      break;
  }
  return mono;
}

constexpr std::uint64_t kMonophonicFlag = 1;
constexpr std::uint64_t kReferenceFlag = 2;

}  // namespace

PublishedGlobalControls published_global_controls_encode(const GlobalControlState& state) noexcept {
  PublishedGlobalControls out;
  auto& w = out.words;
  const AdsrConfig& envelope = state.voice.envelope;
  w[0] = pair(envelope.attack_ms, envelope.decay_ms);
  w[1] = pair(envelope.sustain, envelope.release_ms);
  w[2] = pair(state.voice.velocity_amount, state.voice.gain);
  // The remembered flags take bits 8 to 15, clear of the two presence flags. With remembered flags
  // 0x1F, a monophonic mode and a reference override, the word is 0x1F03.
  std::uint64_t flags = std::uint64_t{state.memory.flags} << 8;
  if (const auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode)) {
    flags |= kMonophonicFlag;
    w[3] = mono_choices(mono->config);
    w[4] = glide_rates(mono->config.glide);
  }
  w[5] = pair(state.tuning.transpose_semitones, state.tuning.fine_cents);
  // The flag, not the word, tells whether an override exists, since a word of zero is also the
  // pattern of the number 0.0.
  if (state.tuning.reference_hz) {
    flags |= kReferenceFlag;
    w[6] = std::bit_cast<std::uint64_t>(*state.tuning.reference_hz);
  }
  w[7] = std::bit_cast<std::uint64_t>(state.inherited_reference);
  w[8] = mono_choices(state.memory.mono);
  w[9] = glide_rates(state.memory.mono.glide);
  w[10] = pair(state.memory.linear.rise_semitones_per_second,
               state.memory.linear.fall_semitones_per_second);
  w[11] = pair(state.memory.exponential.rise_ms, state.memory.exponential.fall_ms);
  w[12] = std::bit_cast<std::uint64_t>(state.memory.reference);
  w[13] = flags;
  return out;
}

std::optional<GlobalControlState> published_global_controls_decode(
    const PublishedGlobalControls& published) noexcept {
  const auto& w = published.words;
  const std::uint64_t flags = w[13];
  // Accepts only the two presence bits and the byte of remembered flags; that byte is narrowed to
  // its five low bits further down.
  if ((flags & ~std::uint64_t{0xFF03}) != 0) return std::nullopt;
  GlobalControlState state;
  state.voice.envelope = AdsrConfig{low_of(w[0]), high_of(w[0]), low_of(w[1]), high_of(w[1])};
  state.voice.velocity_amount = low_of(w[2]);
  state.voice.gain = high_of(w[2]);
  if ((flags & kMonophonicFlag) != 0) {
    const auto mono = decode_mono(w[3], w[4]);
    if (!mono) return std::nullopt;
    state.play_mode.mode = PlayMode::Monophonic{*mono};
  } else {
    // A polyphonic state leaves both words at their initial zero, so anything else means flag and
    // words disagree.
    if (w[3] != 0 || w[4] != 0) return std::nullopt;
    state.play_mode.mode = PlayMode::Polyphonic{};
  }
  state.tuning.transpose_semitones = low_of(w[5]);
  state.tuning.fine_cents = high_of(w[5]);
  if ((flags & kReferenceFlag) != 0) {
    state.tuning.reference_hz = std::bit_cast<double>(w[6]);
  } else if (w[6] != 0) {
    return std::nullopt;
  }
  state.inherited_reference = std::bit_cast<double>(w[7]);
  // The remembered mono settings are decoded whatever the active mode is, because encoding writes
  // them for polyphonic states too.
  const auto memory_mono = decode_mono(w[8], w[9]);
  if (!memory_mono) return std::nullopt;
  state.memory.mono = *memory_mono;
  state.memory.linear = LinearGlideControls{low_of(w[10]), high_of(w[10])};
  state.memory.exponential = ExponentialGlideControls{low_of(w[11]), high_of(w[11])};
  state.memory.reference = std::bit_cast<double>(w[12]);
  const auto memory_flags = static_cast<std::uint8_t>(flags >> 8);
  if ((memory_flags & ~std::uint8_t{0x1F}) != 0) return std::nullopt;
  state.memory.flags = memory_flags;
  // Comes last because it judges the whole state. The floats and doubles above were unpacked
  // without a range check of their own.
  if (!global_controls_are_valid(state)) return std::nullopt;
  return state;
}

bool published_global_controls_store(const PublishedGlobalControls& published, Patch& patch) {
  // The patch is written only after the complete state has decoded, so a failure cannot leave it
  // half changed.
  const auto state = published_global_controls_decode(published);
  if (!state) return false;
  store_global_controls(*state, patch);
  return true;
}

}  // namespace veltrane::synth
