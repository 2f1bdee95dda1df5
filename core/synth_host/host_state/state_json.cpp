/*
 * Maps a host state to compact JSON and back. Field tables tie keys to the members of each record,
 * and hand-written codecs cover the fixed-size rows of bit patterns and the effect parameter
 * names. Decoding checks the length, parses by shape, raises an outdated effects schema version
 * and then validates, in that order. Encoding goes to a string or in pieces to a sink with the
 * same options, so counting bytes through a sink measures the text that the string form would
 * hold.
 */
#include "core/synth_host/host_state/state_json.hpp"

#include <utility>

#include "core/base/enum_names.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::json {

using synth_host::NormalizationLaw;
using synth_host::Target;

// Refers to the synth module's own name table instead of a copy, so a control renamed there is
// renamed in saved states too.
template <>
struct Choice<synth::GlobalControlId> {
  static constexpr const auto& kNames = synth::kGlobalControlNames;
};

// The names stand in enumerator order, Automatic then Manual. They are part of the saved text, so
// changing one makes states that hold the old name unreadable.
template <>
struct Choice<synth_host::NewTargetPolicy> {
  static constexpr base::EnumNames<synth_host::NewTargetPolicy> kNames =
      base::enum_names<synth_host::NewTargetPolicy>("automatic", "manual");
};

// An output-effect parameter is named by its key name.
template <>
struct Codec<fx::EffectParameterId> {
  // Looks a name up without knowing where it stood in the text. An unknown name gives an error
  // that carries the list of known names; adding a position is left to the caller.
  static Result<fx::EffectParameterId> from_name(std::string_view name) {
    if (const auto id = fx::effect_parameter_from_name(name)) return *id;
    const auto names = fx::effect_parameter_names();
    return tl::unexpected(unknown_variant(name, names.data(), names.size()));
  }
  static Result<fx::EffectParameterId> read(Reader& reader) {
    auto name = reader.read_string();
    if (!name) return tl::unexpected(std::move(name.error()));
    auto id = from_name(*name);
    // The lookup error has no position yet, so the reader adds its own. Errors of read_string
    // above come from the reader itself and pass through unchanged.
    if (!id) return tl::unexpected(reader.place(std::move(id.error())));
    return id;
  }
  // The same lookup for a value that is already parsed. Here the type must be tested first, and no
  // reader is at hand to place the error.
  static Result<fx::EffectParameterId> read_value(const Value& value) {
    if (value.type() != Value::Type::String) {
      return tl::unexpected(invalid_type(found_text(value), "a string"));
    }
    return from_name(value.as_string());
  }
  static void write(Writer& writer, fx::EffectParameterId id) {
    writer.string(fx::effect_parameter_name(id));
  }
};

template <>
struct Record<fx::EffectParameterKey> {
  static constexpr std::string_view kName = "EffectParameterKey";
  static constexpr auto kFields = fields(field("node", &fx::EffectParameterKey::node),
                                         field("parameter", &fx::EffectParameterKey::parameter));
};

// Each alternative of Target::kind has one entry here, in the variant's order. A new alternative
// needs an entry as well, and the tags must stay as they are for saved bindings to read back.
template <>
struct Tagged<Target> {
  static constexpr std::string_view kName = "Target";
  static constexpr auto kPayload = &Target::kind;
  static constexpr auto kVariants = variants(
      struct_variant<Target::Parameter>("parameter", "Parameter",
                                        field("key", &Target::Parameter::key)),
      struct_variant<Target::Macro>("macro", "Macro", field("id", &Target::Macro::id)),
      struct_variant<Target::OutputEffect>("output_effect", "OutputEffect",
                                           field("key", &Target::OutputEffect::key)),
      struct_variant<Target::Global>("global", "Global", field("id", &Target::Global::id)));
};

// The six parameter laws have the same three fields and differ only by their template number. In
// the text the tag alone tells them apart, so each tag must stay paired with its own type.
template <class Law>
constexpr auto parameter_law(std::string_view tag, std::string_view name) {
  return struct_variant<Law>(tag, name, field("minimum_bits", &Law::minimum_bits),
                             field("maximum_bits", &Law::maximum_bits),
                             field("authoring_maximum_bits", &Law::authoring_maximum_bits));
}

template <>
struct Tagged<NormalizationLaw> {
  static constexpr std::string_view kName = "NormalizationLaw";
  static constexpr auto kPayload = &NormalizationLaw::kind;
  static constexpr auto kVariants = variants(
      parameter_law<NormalizationLaw::LinearParameter>("linear_parameter", "LinearParameter"),
      parameter_law<NormalizationLaw::LogarithmicParameter>("logarithmic_parameter",
                                                            "LogarithmicParameter"),
      parameter_law<NormalizationLaw::IntegerParameter>("integer_parameter", "IntegerParameter"),
      parameter_law<NormalizationLaw::LinearParameter64>("linear_parameter64", "LinearParameter64"),
      parameter_law<NormalizationLaw::LogarithmicParameter64>("logarithmic_parameter64",
                                                              "LogarithmicParameter64"),
      parameter_law<NormalizationLaw::IntegerParameter64>("integer_parameter64",
                                                          "IntegerParameter64"),
      struct_variant<NormalizationLaw::OutputEffect>(
          "output_effect", "OutputEffect",
          field("minimum_bits", &NormalizationLaw::OutputEffect::minimum_bits),
          field("maximum_bits", &NormalizationLaw::OutputEffect::maximum_bits),
          field("discrete", &NormalizationLaw::OutputEffect::discrete)),
      // No fields: any further key is refused.
      struct_variant<NormalizationLaw::Macro>("macro", "Macro"),
      struct_variant<NormalizationLaw::Macro64>("macro64", "Macro64"),
      struct_variant<NormalizationLaw::Global>("global", "Global",
                                               field("id", &NormalizationLaw::Global::id)));
};

// Serves both the retired and the dormant list. The record does not say which of the two it
// belongs to; only the key of the list in the state does.
template <>
struct Record<synth_host::RetiredBinding> {
  using R = synth_host::RetiredBinding;
  static constexpr std::string_view kName = "RetiredBinding";
  static constexpr auto kFields =
      fields(field("slot", &R::slot), field("target", &R::target),
             field("last_active_physical_bits", &R::last_active_physical_bits),
             field("last_active_normalized_bits", &R::last_active_normalized_bits),
             field("normalization", &R::normalization));
};

// The first two watermarks are Optional without an omission test, the last four
// OptionalOmitDefault, and macros has no presence mode, so its key must be given even for an empty
// list. Swapping the modes can change the text written for an absent watermark.
template <>
struct Record<synth_host::AllocationHistory> {
  using H = synth_host::AllocationHistory;
  static constexpr std::string_view kName = "AllocationHistory";
  static constexpr auto kFields = fields(
      field("maximum_node", &H::maximum_node, Presence::Optional),
      field("maximum_effect", &H::maximum_effect, Presence::Optional), field("macros", &H::macros),
      field("maximum_sample", &H::maximum_sample, Presence::OptionalOmitDefault),
      field("maximum_wavetable", &H::maximum_wavetable, Presence::OptionalOmitDefault),
      field("maximum_spectrum", &H::maximum_spectrum, Presence::OptionalOmitDefault),
      field("maximum_macro", &H::maximum_macro, Presence::OptionalOmitDefault));
};

// A fixed number of exact unsigned 64-bit integers.
template <std::size_t kCount>
Result<std::array<std::uint64_t, kCount>> read_bits_row(Reader& reader) {
  if (auto begun = reader.begin_array("a sequence"); !begun) {
    return tl::unexpected(std::move(begun.error()));
  }
  std::array<std::uint64_t, kCount> out{};
  std::size_t given = 0;
  // The loop runs in a lambda so that success and every failure end in one status, which end_array
  // below receives on each path.
  auto status = [&]() -> Status {
    for (;;) {
      auto more = reader.next_element();
      if (!more) return tl::unexpected(std::move(more.error()));
      if (!*more) break;
      // Tested before the value is read, so out is never indexed past its end. With kCount 16, a
      // seventeenth element is refused as length 17, however many more follow.
      if (given == kCount)
        return tl::unexpected(invalid_length(given + 1, elements_in_sequence(kCount)));
      // Takes the full unsigned 64-bit range, since a bit pattern may have its top bit set.
      // Whether the pattern is a sensible number is not judged here.
      auto value = reader.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
      if (!value) return tl::unexpected(std::move(value.error()));
      out[given++] = *value;
    }
    // A short row is refused too, not filled up with zeros: 15 elements for a count of 16 give an
    // error with length 15.
    if (given != kCount) return tl::unexpected(invalid_length(given, elements_in_sequence(kCount)));
    return {};
  }();
  if (auto ended = reader.end_array(std::move(status)); !ended) {
    return tl::unexpected(std::move(ended.error()));
  }
  return out;
}

// Writes exactly kCount elements, zeros included, because read_bits_row accepts no other length.
template <std::size_t kCount>
void write_bits_row(Writer& writer, const std::array<std::uint64_t, kCount>& row) {
  writer.begin_array();
  for (const std::uint64_t bits : row) writer.unsigned_integer(bits);
  writer.end_array();
}

// The pedals are a bare array of 16 integers, one for each channel, without an object or a "bits"
// key around it.
template <>
struct Codec<synth_host::Pedals> {
  static Result<synth_host::Pedals> read(Reader& reader) {
    auto row = read_bits_row<synth_host::kChannelCount>(reader);
    if (!row) return tl::unexpected(std::move(row.error()));
    return synth_host::Pedals{*row};
  }
  static void write(Writer& writer, const synth_host::Pedals& pedals) {
    write_bits_row(writer, pedals.bits);
  }
};

// An array of 16 channel rows with 5 integers each. The outer loop follows the pattern of
// read_bits_row, with a nested row in place of each integer.
template <>
struct Codec<synth_host::ChannelControls> {
  static Result<synth_host::ChannelControls> read(Reader& reader) {
    if (auto begun = reader.begin_array("a sequence"); !begun) {
      return tl::unexpected(std::move(begun.error()));
    }
    // Starts with zero patterns, not with channel_controls_default. This never shows, because the
    // value is returned only after all 16 rows have been overwritten.
    synth_host::ChannelControls out;
    std::size_t given = 0;
    constexpr std::size_t kRows = synth_host::kChannelCount;
    auto status = [&]() -> Status {
      for (;;) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(std::move(more.error()));
        if (!*more) break;
        // Refuses a seventeenth row before parsing it, which also keeps the index into out.bits in
        // range.
        if (given == kRows) {
          return tl::unexpected(invalid_length(given + 1, elements_in_sequence(kRows)));
        }
        auto row = read_bits_row<synth_host::kChannelControlKinds>(reader);
        if (!row) return tl::unexpected(std::move(row.error()));
        out.bits[given++] = *row;
      }
      if (given != kRows) return tl::unexpected(invalid_length(given, elements_in_sequence(kRows)));
      return {};
    }();
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return out;
  }
  static void write(Writer& writer, const synth_host::ChannelControls& channels) {
    writer.begin_array();
    for (const auto& row : channels.bits) write_bits_row(writer, row);
    writer.end_array();
  }
};

}  // namespace veltrane::json

namespace veltrane::synth_host {
namespace {

// Compares all channels as one value: a single changed control makes the whole table of 16 rows
// appear in the text. State initializes its member from the same function, so leaving the key out
// loses nothing.
bool channels_omitted(const ChannelControls& channels) {
  return channels == channel_controls_default();
}
// Bit patterns are compared, not numbers, so one pattern other than zero is enough to write all 16
// pedals.
bool pedals_omitted(const Pedals& pedals) { return pedals == Pedals{}; }
bool effects_omitted(const std::optional<fx::EffectDocument>& effects) { return !effects; }
// Used for both the retired and the dormant bindings.
bool retired_omitted(const std::vector<RetiredBinding>& list) { return list.empty(); }
bool targets_omitted(const std::vector<Target>& list) { return list.empty(); }
bool allocations_omitted(const std::optional<AllocationHistory>& history) { return !history; }
bool policy_omitted(const NewTargetPolicy& policy) { return policy == NewTargetPolicy::Automatic; }

}  // namespace
}  // namespace veltrane::synth_host

namespace veltrane::json {

// The first four keys are required; the others may be missing. Each omission test must agree with
// the default of its member in State, otherwise a key left out on writing would come back as a
// different value. A new member needs a field here, or it is lost when a state is saved.
template <>
struct Record<synth_host::State> {
  using S = synth_host::State;
  static constexpr std::string_view kName = "State";
  static constexpr auto kFields = fields(
      field("version", &S::version), field("patch", &S::patch), field("bindings", &S::bindings),
      field("normalized_bits", &S::normalized_bits),
      field("channels", &S::channels, Presence::Optional, &synth_host::channels_omitted),
      field("pedals", &S::pedals, Presence::Optional, &synth_host::pedals_omitted),
      field("output_effects", &S::output_effects, Presence::Optional, &synth_host::effects_omitted),
      field("retired_bindings", &S::retired_bindings, Presence::Optional,
            &synth_host::retired_omitted),
      field("dormant_bindings", &S::dormant_bindings, Presence::Optional,
            &synth_host::retired_omitted),
      field("absent_omissions", &S::absent_omissions, Presence::Optional,
            &synth_host::targets_omitted),
      field("allocations", &S::allocations, Presence::Optional, &synth_host::allocations_omitted),
      field("new_target_policy", &S::new_target_policy, Presence::Optional,
            &synth_host::policy_omitted));
};

}  // namespace veltrane::json

namespace veltrane::synth_host {

namespace {

// Shared by the string and the sink writers. If they used different options, the counted size
// would no longer match the encoded text.
constexpr json::WriterOptions kCompact{true, json::NumberLayout{}};
// Only a first reservation to spare small reallocations; longer text still grows the string.
constexpr std::size_t kInitialEncodeCapacity = 128;

}  // namespace

HostResult<State> host_state_read_json(std::string_view text, std::size_t limit) {
  // The limit is inclusive: a text of exactly `limit` bytes is still parsed. This refusal is an
  // invalid-state error, while a parse failure below is a JSON error.
  if (text.size() > limit) return tl::unexpected(HostError::invalid(texts::kStateTooLarge));
  auto state = json::read_document<State>(text);
  if (!state) return tl::unexpected(HostError::json(std::move(state.error())));
  return std::move(*state);
}

namespace {

// Earlier builds saved output effects whose parameters were set by the host
// or the editor's controls without raising the document's schema version
// (an Echo's width at schema 1, say). Such a document, whose only fault is
// that version, is read at the lowest version that holds it, so the sound
// it saved comes back; any other fault is still refused.
void raise_saved_effects_schema(State& state) {
  if (!state.output_effects) return;
  fx::EffectDocument& effects = *state.output_effects;
  // A version that is not supported at all is left alone, so validation judges the document as it
  // was saved.
  if (!fx::effect_schema_version_supported(effects.schema_version)) return;
  const std::uint32_t needed = fx::effect_document_minimal_schema_version(effects);
  // The version is only ever raised, and only to a supported one. A document at 1 whose content
  // needs 3 moves to 3 if 3 is supported; one at 3 that needs only 1 stays at 3.
  if (needed <= effects.schema_version || !fx::effect_schema_version_supported(needed)) return;
  // The new version is tried on a copy. If the check still finds a fault, the state keeps its
  // saved version and goes to validation unchanged.
  fx::EffectDocument raised = effects;
  raised.schema_version = needed;
  if (!fx::check_effect_document(raised)) return;
  effects = std::move(raised);
}

}  // namespace

// The schema must be raised before validation, which would otherwise see the content under its too
// low version. Callers of host_state_read_json get the version exactly as saved.
HostResult<State> host_state_decode_json(std::string_view text, std::size_t limit) {
  auto state = host_state_read_json(text, limit);
  if (!state) return state;
  raise_saved_effects_schema(*state);
  if (auto valid = host_state_validate(*state); !valid) return tl::unexpected(valid.error());
  return state;
}

HostResult<std::string> host_state_encode_json(const State& state, std::size_t limit) {
  std::string out;
  out.reserve(kInitialEncodeCapacity);
  json::Writer writer(out, kCompact);
  if (auto written = json::write(writer, state); !written) {
    return tl::unexpected(HostError::json(std::move(written.error())));
  }
  // Measured after the whole text has been built, so an oversized state costs its full memory
  // first. host_state_encoded_size finds the length without that.
  if (out.size() > limit) return tl::unexpected(HostError::invalid(texts::kStateTooLarge));
  return out;
}

// Encodes with the default limit, so a valid state can still fail here for its length.
HostResult<std::string> host_state_validate_and_encode(const State& state) {
  if (auto valid = host_state_validate(state); !valid) return tl::unexpected(valid.error());
  return host_state_encode_json(state);
}

HostStatus host_state_write_json(const State& state, json::WriterSink& sink) {
  std::string buffer;
  // Room for one sink piece and a little more, since the buffer holds text only until the writer
  // passes it on.
  buffer.reserve(json::Writer::kSinkPiece + kInitialEncodeCapacity);
  json::Writer writer(buffer, kCompact, &sink);
  if (auto written = json::write(writer, state); !written) {
    return tl::unexpected(HostError::json(std::move(written.error())));
  }
  // Hands over what is left in the buffer; without it the sink would miss the end of the text. A
  // refusal by the sink is not reported in the returned status, so a caller has to ask the sink
  // itself.
  writer.flush();
  return {};
}

namespace {

// Adds up the lengths of the pieces and keeps none of the text.
class CountingSink final : public json::WriterSink {
 public:
  explicit CountingSink(std::size_t limit) : limit_(limit) {}
  bool take(std::string_view piece) override {
    // The refused piece is counted too, which is how size() later knows that the limit was passed.
    // With a limit of 100 and two pieces of 60, the count becomes 120, take returns false and
    // size() is empty. A count of exactly 100 is still accepted.
    counted_ += piece.size();
    return counted_ <= limit_;
  }
  std::optional<std::size_t> size() const {
    return counted_ <= limit_ ? std::optional<std::size_t>(counted_) : std::nullopt;
  }

 private:
  std::size_t limit_;
  std::size_t counted_ = 0;
};

}  // namespace

// Has three outcomes: an error if a value could not be written, an empty optional if the text is
// longer than the limit, and otherwise the exact byte count.
HostResult<std::optional<std::size_t>> host_state_encoded_size(const State& state,
                                                               std::size_t limit) {
  CountingSink sink(limit);
  if (auto written = host_state_write_json(state, sink); !written) {
    return tl::unexpected(std::move(written.error()));
  }
  return sink.size();
}

HostResult<std::size_t> host_state_encoded_size_check(const State& state, std::size_t limit) {
  auto size = host_state_encoded_size(state, limit);
  if (!size) return tl::unexpected(std::move(size.error()));
  // The outer result is known to hold a value here, so this tests the inner optional. The too-long
  // outcome becomes the same error that host_state_encode_json gives.
  if (!*size) return tl::unexpected(HostError::invalid(texts::kStateTooLarge));
  return **size;
}

// This and the functions below use the same tables as the state text, so a change to a key or tag
// there changes separate messages and saved states together.
json::Result<Target> target_read_json(json::Reader& reader) { return json::read<Target>(reader); }

json::Status target_write_json(json::Writer& writer, const Target& target) {
  return json::write(writer, target);
}

json::Result<fx::EffectParameterKey> effect_parameter_key_read_json(json::Reader& reader) {
  return json::read<fx::EffectParameterKey>(reader);
}

json::Status effect_parameter_key_write_json(json::Writer& writer,
                                             const fx::EffectParameterKey& key) {
  return json::write(writer, key);
}

json::Result<AllocationHistory> allocation_history_read_json(json::Reader& reader) {
  return json::read<AllocationHistory>(reader);
}

json::Status allocation_history_write_json(json::Writer& writer, const AllocationHistory& history) {
  return json::write(writer, history);
}

}  // namespace veltrane::synth_host
