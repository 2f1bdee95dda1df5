/*
 * Turns instrument settings and parameter changes into bytes and back. Plain records go through
 * one pair of templates that walk a type's field list and pass each field to a type-based encoder,
 * which recurses for arrays and nested records. Glides, macro changes and the global-control state
 * are coded by hand because their layout depends on their value. Variants are stored as a tag byte
 * and then the chosen record. No field is named in the bytes, so each reader must take fields in
 * exactly the order its writer put them. The first failure ends the work and is passed up, and
 * nothing here takes back bytes already written.
 */
#include "core/synth/instruments/settings/settings_records.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "core/base/enum_names.hpp"
#include "core/base/overloaded.hpp"
#include "core/base/record_fields.hpp"
#include "core/binary/codec_try.hpp"
#include "core/synth/instruments/settings/model_config_fields.hpp"

// GCC 12 at -O2 reports the unused storage of empty optionals and inactive
// variant alternatives, copied whole into results, as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace veltrane::synth {

using namespace binary;
namespace {

// The bound is inclusive and is checked on the raw byte, so the cast can't produce a value past
// the last enumerator. This relies on enumerators that run from zero without gaps.
template <typename Enum>
CodecResult<Enum> take_enum(DocumentCursor& in, Enum last) noexcept {
  VT_CODEC_TAKE(const std::uint8_t byte, binary_take_enum(in, static_cast<std::uint8_t>(last)));
  return static_cast<Enum>(byte);
}

// Writing does no range check: an out-of-range value is stored as it is and refused only when
// read. Enumerators must fit in one byte, since the cast drops higher bits.
template <typename Enum>
CodecStatus put_enum(DocumentBuffer& out, Enum value) {
  return binary_put_u8(out, static_cast<std::uint8_t>(value));
}

// The key is built in a temporary vector first, so a key that can't be encoded adds nothing to the
// output. Whatever the cause, that failure is reported as TooLarge.
CodecStatus write_parameter_key(const ParameterKey& key, DocumentBuffer& out) {
  std::vector<std::uint8_t> bytes;
  if (!write_parameter_key_binary(key, bytes)) return tl::make_unexpected(CodecError::TooLarge);
  return binary_put_bytes(out, bytes);
}

CodecResult<ParameterKey> read_parameter_key(DocumentCursor& in) noexcept {
  // The key reader works on a span and not on the cursor. It shortens the span as it reads, so the
  // difference in size is the key's length: 40 bytes before and 33 after means the cursor must
  // move by 7. Without that step the next field would be read from the start of the key. An
  // invalid key leaves the cursor where it was.
  std::span<const std::uint8_t> rest(in.position(), in.remaining());
  const std::size_t before = rest.size();
  const std::optional<ParameterKey> key = read_parameter_key_binary(rest);
  if (!key) return tl::make_unexpected(CodecError::Invalid);
  VT_CODEC_TRY(in.take(before - rest.size()));
  return *key;
}

CodecResult<std::optional<std::pair<float, float>>> take_option_f32_pair(
    DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::optional<U32Pair> bits, binary_take_option_i32_pair(in));
  // Absence is a successful result that holds an empty optional. Callers must therefore test
  // twice: once for a codec failure, which the macro does, and once for the value.
  if (!bits) return std::optional<std::pair<float, float>>{};
  return std::optional<std::pair<float, float>>{
      std::pair{std::bit_cast<float>(bits->first), std::bit_cast<float>(bits->second)}};
}

// Bit patterns are stored, not converted numbers, so negative zero and NaN come back as they were.
// The order of the two arguments is the stored order, and the reader relies on it.
U32Pair f32_pair_bits(float first, float second) {
  return {std::bit_cast<std::uint32_t>(first), std::bit_cast<std::uint32_t>(second)};
}

// Keeps presence and value apart: an empty optional stays empty, while a present 0.0 becomes a
// present word of zero bits.
std::optional<std::uint64_t> f64_option_bits(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return std::bit_cast<std::uint64_t>(*value);
}

CodecResult<std::optional<double>> take_option_f64(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::optional<std::uint64_t> bits, binary_take_option_i64(in));
  if (!bits) return std::optional<double>{};
  return std::optional<double>{std::bit_cast<double>(*bits)};
}

// Lets the field encoders recognise std::array of any length at compile time. Other types, C
// arrays included, stay false.
template <class T>
inline constexpr bool kIsArray = false;
template <class T, std::size_t N>
inline constexpr bool kIsArray<std::array<T, N>> = true;

// These are declared ahead because the field encoders and the record encoders call each other: a
// record holds fields, and a field may itself be a record or a glide.
template <base::FieldRecord R>
CodecStatus put_record(const R& record, DocumentBuffer& out);
template <base::FieldRecord R>
CodecResult<R> take_record(DocumentCursor& in) noexcept;
CodecStatus write_glide(const Glide& glide, DocumentBuffer& out);
CodecResult<Glide> read_glide(DocumentCursor& in) noexcept;

// A field's stored form follows from its type alone: f32 and f64 as their
// bits, a truth value and an enumeration in one byte each, an 8-bit integer
// in one byte, a 32-bit one in four, an optional f64 as an optional 64-bit
// word, a fixed array element by element, a record field by field.
template <class T>
CodecStatus put_field(const T& value, DocumentBuffer& out) {
  if constexpr (std::is_same_v<T, float>) {
    return binary_put_f32(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return binary_put_f64(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return binary_put_bool(out, value);
  } else if constexpr (std::is_enum_v<T>) {
    return put_enum(out, value);
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
    // A signed value keeps its bit pattern: an octave of -1 is stored as 255, and the cast in
    // take_field turns it back into -1.
    return binary_put_u8(out, static_cast<std::uint8_t>(value));
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return binary_put_i32(out, value);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    return binary_put_option_i64(out, f64_option_bits(value));
  } else if constexpr (std::is_same_v<T, Glide>) {
    return write_glide(value, out);
  } else if constexpr (std::is_same_v<T, ParameterKey>) {
    return write_parameter_key(value, out);
  } else if constexpr (kIsArray<T>) {
    // No element count is stored, since the length is part of the type. Changing an array's length
    // therefore moves every byte that follows it.
    for (const auto& element : value) VT_CODEC_TRY(put_field(element, out));
    return {};
  } else {
    // A type with no branch of its own ends up here, and the FieldRecord constraint stops the
    // build if it isn't a record. A new kind of field thus needs a branch in both put_field and
    // take_field.
    return put_record(value, out);
  }
}

template <class T>
CodecResult<T> take_field(DocumentCursor& in) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return binary_take_f32(in);
  } else if constexpr (std::is_same_v<T, double>) {
    return binary_take_f64(in);
  } else if constexpr (std::is_same_v<T, bool>) {
    return binary_take_bool(in);
  } else if constexpr (std::is_enum_v<T>) {
    // The highest accepted byte is the count minus one, so a count of zero would leave no valid
    // bound. FmAlgorithm has six enumerators and accepts 0 to 5; LoopMode has two and accepts 0
    // and 1.
    static_assert(base::kEnumCount<T> > 0);
    return take_enum(in, static_cast<T>(base::kEnumCount<T> - 1));
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
    VT_CODEC_TAKE(const std::uint8_t byte, binary_take_u8(in));
    return static_cast<T>(byte);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return binary_take_i32(in);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    return take_option_f64(in);
  } else if constexpr (std::is_same_v<T, Glide>) {
    return read_glide(in);
  } else if constexpr (std::is_same_v<T, ParameterKey>) {
    return read_parameter_key(in);
  } else if constexpr (kIsArray<T>) {
    T array{};
    for (auto& element : array) {
      // A failing element leaves the function at once with its error, and the elements read so far
      // are dropped.
      VT_CODEC_TAKE(element, take_field<typename T::value_type>(in));
    }
    return array;
  } else {
    return take_record<T>(in);
  }
}

template <base::FieldRecord R>
CodecStatus put_record(const R& record, DocumentBuffer& out) {
  // A default status means success, so a record with no fields succeeds.
  CodecStatus status;
  base::for_each_field<R>([&](const auto& field) {
    // The field walk can't be broken off, so after a failure the remaining fields are visited but
    // skipped. This keeps the first error and stops later fields from being written after a gap.
    if (status) status = put_field(record.*field.member, out);
  });
  return status;
}

template <base::FieldRecord R>
CodecResult<R> take_record(DocumentCursor& in) noexcept {
  // Starts from the type's defaults and overwrites the listed fields. A member left out of the
  // field list is neither written nor read, and comes back with its default.
  R record;
  CodecStatus status;
  base::for_each_field<R>([&](const auto& field) {
    // Once a field has failed, the cursor no longer stands at a known field boundary, so nothing
    // more may be read from it.
    if (!status) return;
    using T = typename std::remove_cvref_t<decltype(field)>::Type;
    CodecResult<T> value = take_field<T>(in);
    if (value) {
      record.*field.member = std::move(*value);
    } else {
      status = tl::make_unexpected(value.error());
    }
  });
  // The partly filled record is never returned: the caller gets either all fields or the error.
  if (!status) return tl::make_unexpected(status.error());
  return record;
}

CodecStatus write_glide(const Glide& glide, DocumentBuffer& out) {
  // The tag is the variant's own index, so the order of the alternatives in Glide is part of the
  // stored format. It must stay Off, Linear, Exponential to match the tags 0, 1 and 2 that
  // read_glide expects.
  VT_CODEC_TRY(binary_put_u8(out, static_cast<std::uint8_t>(glide.law.index())));
  return std::visit(base::Overloaded{
                        [](const Glide::Off&) -> CodecStatus { return {}; },
                        [&](const auto& law) { return put_record(law, out); },
                    },
                    glide.law);
}

CodecResult<Glide> read_glide(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::uint8_t tag, binary_take_enum(in, 2));
  if (tag == 0) return Glide{Glide::Off{}};
  if (tag == 1) {
    VT_CODEC_TAKE(const Glide::Linear law, take_record<Glide::Linear>(in));
    return Glide{law};
  }
  // The tag was limited to 2 and both lower values have returned, so only the exponential law is
  // left.
  VT_CODEC_TAKE(const Glide::Exponential law, take_record<Glide::Exponential>(in));
  return Glide{law};
}

// Macro ids up to this value have the one-byte record.
constexpr std::uint32_t kShortMacroIdLast = 255;

// These values are stored, so existing ones must keep their numbers and a new one goes at the end.
// The bound passed to take_enum in binary_decode_engine_command names the last entry and must move
// with it.
enum class ChangeTag : std::uint8_t {
  Parameter,
  Macro,
  Voice,
  Expression,
  Tuning,
  Mono,
  WideMacro,
  GlobalControl,
  GlobalControls,
  Parameter64,
  Macro64,
};

// The tags are chosen by type in the writer and not taken from the variant's index, so reordering
// the alternatives of InstrumentParams leaves the bytes unchanged. Renumbering these entries would
// not.
enum class KindTag : std::uint8_t {
  Modular,
  Subtractive,
  Additive,
  Fm,
  Pluck,
  Sampler,
  Piano,
  Guitar,
  GuitarString,
};

// Each record reader returns its own result type. This moves a success into the variant and
// carries the error code over unchanged, so that every case of the decoder can return the same
// type.
template <typename T>
CodecResult<ModularParamChange> as_change(CodecResult<T> value) {
  if (!value) return tl::make_unexpected(value.error());
  return ModularParamChange{std::move(*value)};
}

// Does the same one level up. A decoded modular change, itself a variant, becomes a single
// alternative of the outer one.
template <typename T>
CodecResult<InstrumentParams> as_params(CodecResult<T> value) {
  if (!value) return tl::make_unexpected(value.error());
  return InstrumentParams{std::move(*value)};
}

}  // namespace

// The exported functions for plain records only pick the type for the templates above. Their
// layout is the type's field list, so editing that list changes the stored bytes with no change
// here.
CodecStatus write_expression(const Expression& expression, DocumentBuffer& out) {
  return put_record(expression, out);
}

CodecResult<Expression> read_expression(DocumentCursor& in) noexcept {
  return take_record<Expression>(in);
}

CodecStatus write_voice_config(const VoiceConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<VoiceConfig> read_voice_config(DocumentCursor& in) noexcept {
  return take_record<VoiceConfig>(in);
}

CodecStatus write_tuning_controls(const TuningControls& controls, DocumentBuffer& out) {
  return put_record(controls, out);
}

CodecResult<TuningControls> read_tuning_controls(DocumentCursor& in) noexcept {
  return take_record<TuningControls>(in);
}

CodecStatus write_mono_config_record(const MonoConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<MonoConfig> read_mono_config_record(DocumentCursor& in) noexcept {
  return take_record<MonoConfig>(in);
}

// The shortest record is polyphonic, with no reference frequency and no memory: 24 bytes of voice,
// 1 of play mode, 9 of tuning, 1 memory flag and 8 of inherited reference make 43. With everything
// present and both mono records carrying a glide, the parts are 24, 14, 17, 1, 14, three options
// of 9 and the final 8, which make 105.
CodecStatus write_global_controls_record(const GlobalControlState& state, DocumentBuffer& out) {
  VT_CODEC_TRY(write_voice_config(state.voice, out));
  // The mode byte tells the reader whether a mono record follows. A mode other than Monophonic is
  // written as 0 and read back as Polyphonic.
  if (const auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode)) {
    VT_CODEC_TRY(binary_put_u8(out, 1));
    VT_CODEC_TRY(write_mono_config_record(mono->config, out));
  } else {
    VT_CODEC_TRY(binary_put_u8(out, 0));
  }
  VT_CODEC_TRY(write_tuning_controls(state.tuning, out));
  const GlobalControlState::Memory& memory = state.memory;
  const auto has = [&](std::uint8_t bit) { return (memory.flags & bit) != 0; };
  VT_CODEC_TRY(binary_put_bool(out, has(kMemoryExists)));
  // The exists flag governs the rest: when it is clear, the other flags and their values are not
  // written, even if they are set in memory.
  if (has(kMemoryExists)) {
    VT_CODEC_TRY(binary_put_bool(out, has(kMemoryMono)));
    if (has(kMemoryMono)) VT_CODEC_TRY(write_mono_config_record(memory.mono, out));
    // The glide parts carry their presence inside the option encoding, unlike the mono part, which
    // has a separate flag before it. Both pairs are written rise first, then fall.
    VT_CODEC_TRY(binary_put_option_i32_pair(
        out, has(kMemoryLinear)
                 ? std::optional{f32_pair_bits(memory.linear.rise_semitones_per_second,
                                               memory.linear.fall_semitones_per_second)}
                 : std::nullopt));
    VT_CODEC_TRY(binary_put_option_i32_pair(
        out, has(kMemoryExponential) ? std::optional{f32_pair_bits(memory.exponential.rise_ms,
                                                                   memory.exponential.fall_ms)}
                                     : std::nullopt));
    VT_CODEC_TRY(binary_put_option_i64(
        out, has(kMemoryReference) ? std::optional{std::bit_cast<std::uint64_t>(memory.reference)}
                                   : std::nullopt));
  }
  // Written whether or not there is a memory, so it always forms the last 8 bytes.
  return binary_put_f64(out, state.inherited_reference);
}

CodecResult<GlobalControlState> read_global_controls_record(DocumentCursor& in) noexcept {
  GlobalControlState state;
  VT_CODEC_TAKE(state.voice, read_voice_config(in));
  // A bound of 1 allows just the two play modes. A larger byte fails here and is not taken for
  // polyphonic.
  VT_CODEC_TAKE(const std::uint8_t play_mode, binary_take_enum(in, 1));
  if (play_mode == 1) {
    VT_CODEC_TAKE(const MonoConfig config, read_mono_config_record(in));
    state.play_mode.mode = PlayMode::Monophonic{config};
  } else {
    state.play_mode.mode = PlayMode::Polyphonic{};
  }
  VT_CODEC_TAKE(state.tuning, read_tuning_controls(in));
  VT_CODEC_TAKE(const bool has_memory, binary_take_bool(in));
  if (has_memory) {
    GlobalControlState::Memory& memory = state.memory;
    // The flag word itself isn't stored. It is rebuilt from the presence markers, each flag being
    // set only after its part has been read, so a flag never vouches for a value that is missing.
    memory.flags = kMemoryExists;
    VT_CODEC_TAKE(const bool has_mono, binary_take_bool(in));
    if (has_mono) {
      VT_CODEC_TAKE(memory.mono, read_mono_config_record(in));
      memory.flags |= kMemoryMono;
    }
    VT_CODEC_TAKE(const auto linear, take_option_f32_pair(in));
    if (linear) {
      // Filled by position: the first float is the rise and the second the fall, as the writer
      // laid them out.
      memory.linear = LinearGlideControls{linear->first, linear->second};
      memory.flags |= kMemoryLinear;
    }
    VT_CODEC_TAKE(const auto exponential, take_option_f32_pair(in));
    if (exponential) {
      memory.exponential = ExponentialGlideControls{exponential->first, exponential->second};
      memory.flags |= kMemoryExponential;
    }
    VT_CODEC_TAKE(const std::optional<double> reference, take_option_f64(in));
    if (reference) {
      memory.reference = *reference;
      memory.flags |= kMemoryReference;
    }
  }
  VT_CODEC_TAKE(state.inherited_reference, binary_take_f64(in));
  return state;
}

// The 96 bytes are two oscillators of 14 (two single bytes and three floats), noise 4, filter 20,
// two envelopes of 16, vibrato 8 and gain 4.
CodecStatus document_codec_write_record_d(const SubtractiveConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<SubtractiveConfig> document_codec_read_record_d(DocumentCursor& in) noexcept {
  return take_record<SubtractiveConfig>(in);
}

CodecStatus document_codec_write_record_c(const AdditiveConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<AdditiveConfig> document_codec_read_record_c(DocumentCursor& in) noexcept {
  return take_record<AdditiveConfig>(in);
}

// Each operator takes 32 bytes, four floats and a four-float envelope. Four of them with the
// algorithm byte, feedback and gain give 1 + 128 + 8 = 137.
CodecStatus binary_put_fm_config(const FmConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<FmConfig> binary_take_fm_config(DocumentCursor& in) noexcept {
  return take_record<FmConfig>(in);
}

// Forwards to the FM pair so that both names share one layout; a change to only one of them would
// split the format.
CodecStatus binary_put_band_block(const FmConfig& config, DocumentBuffer& out) {
  return binary_put_fm_config(config, out);
}

CodecResult<FmConfig> binary_take_band_block(DocumentCursor& in) noexcept {
  return binary_take_fm_config(in);
}

CodecStatus write_pluck_settings(const PluckConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<PluckConfig> read_pluck_settings(DocumentCursor& in) noexcept {
  return take_record<PluckConfig>(in);
}

CodecStatus document_codec_write_f32_record11(const GuitarConfig& c, DocumentBuffer& out) {
  return put_record(c, out);
}

CodecResult<GuitarConfig> document_codec_read_f32_record11(DocumentCursor& in) noexcept {
  return take_record<GuitarConfig>(in);
}

// Loop frames are stored without checking them against each other or a sample length, which isn't
// known here. That check belongs to sanitise_sampler_settings.
CodecStatus document_codec_write_record_b(const SamplerConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<SamplerConfig> document_codec_read_record_b(DocumentCursor& in) noexcept {
  return take_record<SamplerConfig>(in);
}

CodecStatus binary_encode_seven_field_record(const PianoConfig& c, DocumentBuffer& out) {
  return put_record(c, out);
}

CodecResult<PianoConfig> binary_decode_seven_field_record(DocumentCursor& in) noexcept {
  return take_record<PianoConfig>(in);
}

// The nested guitar settings are written inline with no tag or length, so a field added to
// GuitarConfig also lengthens this record.
CodecStatus binary_put_state_record_flags(const GuitarStringConfig& config, DocumentBuffer& out) {
  return put_record(config, out);
}

CodecResult<GuitarStringConfig> binary_take_state_record_flags(DocumentCursor& in) noexcept {
  return take_record<GuitarStringConfig>(in);
}

CodecStatus binary_encode_engine_command(const ModularParamChange& change, DocumentBuffer& out) {
  const auto tag = [&](ChangeTag t) { return put_enum(out, t); };
  // There is no catch-all handler, so a new alternative in the variant won't compile until it is
  // given a tag and a record here.
  return std::visit(base::Overloaded{
                        [&](const ParameterChange& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Parameter));
                          return put_record(c, out);
                        },
                        [&](const ParameterChange64& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Parameter64));
                          return put_record(c, out);
                        },
                        [&](const MacroChange& c) -> CodecStatus {
                          // Macro 255 takes 6 bytes: tag, one-byte id and float. Macro 256 takes
                          // 9, because its id needs four bytes. The decoder enforces the same
                          // limit, so both sides must keep using the shared constant.
                          if (c.id <= kShortMacroIdLast) {
                            VT_CODEC_TRY(tag(ChangeTag::Macro));
                            VT_CODEC_TRY(binary_put_u8(out, static_cast<std::uint8_t>(c.id)));
                          } else {
                            VT_CODEC_TRY(tag(ChangeTag::WideMacro));
                            VT_CODEC_TRY(binary_put_i32(out, c.id));
                          }
                          return binary_put_f32(out, c.value);
                        },
                        [&](const MacroChange64& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Macro64));
                          // The id takes four bytes whatever its size, so this form has no short
                          // variant and its reader needs no check for small ids.
                          VT_CODEC_TRY(binary_put_i32(out, c.id));
                          return binary_put_f64(out, c.value);
                        },
                        [&](const VoiceConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Voice));
                          return write_voice_config(c, out);
                        },
                        [&](const Expression& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Expression));
                          return write_expression(c, out);
                        },
                        [&](const TuningControls& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Tuning));
                          return write_tuning_controls(c, out);
                        },
                        [&](const MonoConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::Mono));
                          return write_mono_config_record(c, out);
                        },
                        [&](const GlobalControlChange& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::GlobalControl));
                          return put_record(c, out);
                        },
                        [&](const GlobalControlState& c) -> CodecStatus {
                          VT_CODEC_TRY(tag(ChangeTag::GlobalControls));
                          return write_global_controls_record(c, out);
                        },
                    },
                    change);
}

CodecResult<ModularParamChange> binary_decode_engine_command(DocumentCursor& in) {
  // Macro64 is the highest tag, 10. A larger byte fails before any of the payload is read.
  VT_CODEC_TAKE(const ChangeTag tag, take_enum(in, ChangeTag::Macro64));
  switch (tag) {
    case ChangeTag::Parameter:
      return as_change(take_record<ParameterChange>(in));
    case ChangeTag::Parameter64:
      return as_change(take_record<ParameterChange64>(in));
    case ChangeTag::Macro: {
      VT_CODEC_TAKE(const std::uint8_t id, binary_take_u8(in));
      VT_CODEC_TAKE(const float value, binary_take_f32(in));
      return ModularParamChange{MacroChange{id, value}};
    }
    case ChangeTag::WideMacro: {
      // The id is checked before the value is read, so a wide record with an id such as 200 is
      // refused with its float still unread.
      VT_CODEC_TAKE(const std::uint32_t id, binary_take_i32(in));
      // The short record is the only form of a small id.
      if (id <= kShortMacroIdLast) return tl::make_unexpected(CodecError::Invalid);
      VT_CODEC_TAKE(const float value, binary_take_f32(in));
      return ModularParamChange{MacroChange{id, value}};
    }
    case ChangeTag::Macro64: {
      VT_CODEC_TAKE(const std::uint32_t id, binary_take_i32(in));
      VT_CODEC_TAKE(const double value, binary_take_f64(in));
      return ModularParamChange{MacroChange64{id, value}};
    }
    case ChangeTag::Voice:
      return as_change(read_voice_config(in));
    case ChangeTag::Expression:
      return as_change(read_expression(in));
    case ChangeTag::Tuning:
      return as_change(read_tuning_controls(in));
    case ChangeTag::Mono:
      return as_change(read_mono_config_record(in));
    case ChangeTag::GlobalControl:
      return as_change(take_record<GlobalControlChange>(in));
    case ChangeTag::GlobalControls:
      return as_change(read_global_controls_record(in));
  }
  // The cases cover every tag that take_enum lets through. This return closes the path after the
  // switch, which has no default so that a compiler can warn about an unhandled tag.
  return tl::make_unexpected(CodecError::Invalid);
}

// A modular change carries two tags, the kind and then the change. Setting macro 7 gives the bytes
// 0, 1 and 7 followed by the float, 7 bytes in all, while a piano entry is the byte 6 and its
// 28-byte record.
CodecStatus write_nested_control_entry(const InstrumentParams& params, DocumentBuffer& out) {
  const auto kind = [&](KindTag t) { return put_enum(out, t); };
  return std::visit(base::Overloaded{
                        [&](const ModularParamChange& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Modular));
                          return binary_encode_engine_command(c, out);
                        },
                        [&](const SubtractiveConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Subtractive));
                          return document_codec_write_record_d(c, out);
                        },
                        [&](const AdditiveConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Additive));
                          return document_codec_write_record_c(c, out);
                        },
                        [&](const FmConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Fm));
                          return binary_put_band_block(c, out);
                        },
                        [&](const PluckConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Pluck));
                          return write_pluck_settings(c, out);
                        },
                        [&](const GuitarConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Guitar));
                          return document_codec_write_f32_record11(c, out);
                        },
                        [&](const SamplerConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Sampler));
                          return document_codec_write_record_b(c, out);
                        },
                        [&](const PianoConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::Piano));
                          return binary_encode_seven_field_record(c, out);
                        },
                        [&](const GuitarStringConfig& c) -> CodecStatus {
                          VT_CODEC_TRY(kind(KindTag::GuitarString));
                          return binary_put_state_record_flags(c, out);
                        },
                    },
                    params);
}

CodecResult<InstrumentParams> read_nested_control_entry(DocumentCursor& in) {
  // The bound must name the last KindTag, or entries of a newly added kind could be written but
  // not read.
  VT_CODEC_TAKE(const KindTag kind, take_enum(in, KindTag::GuitarString));
  switch (kind) {
    case KindTag::Modular:
      // The cursor already stands past the kind byte, so the inner decoder finds its own tag next.
      return as_params(binary_decode_engine_command(in));
    case KindTag::Subtractive:
      return as_params(document_codec_read_record_d(in));
    case KindTag::Additive:
      return as_params(document_codec_read_record_c(in));
    case KindTag::Fm:
      return as_params(binary_take_band_block(in));
    case KindTag::Pluck:
      return as_params(read_pluck_settings(in));
    case KindTag::Sampler:
      return as_params(document_codec_read_record_b(in));
    case KindTag::Piano:
      return as_params(binary_decode_seven_field_record(in));
    case KindTag::Guitar:
      return as_params(document_codec_read_f32_record11(in));
    case KindTag::GuitarString:
      return as_params(binary_take_state_record_flags(in));
  }
  return tl::make_unexpected(CodecError::Invalid);
}

}  // namespace veltrane::synth
