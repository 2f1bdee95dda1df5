/*
 * Binds the effect document's types to JSON and provides checked reading and writing of whole
 * documents. Declarative field and variant tables describe the records and kinds, while the
 * parameter map has a hand-written codec because its keys are parameter names. Reading goes from
 * the size limit through parsing to the document check; writing checks first, then serialises,
 * then applies the same size limit. A document nested in another text uses the codec directly and
 * skips those outer steps.
 */
#include "core/fx/graph/effect_document_json.hpp"

#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/enum_names.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/json/binding.hpp"

namespace veltrane::json {

// Names pair with enumerators by position, so a new mode needs its name at the matching place. The
// same holds for the two tables below.
template <>
struct Choice<fx::EqualizerMode> {
  static constexpr base::EnumNames<fx::EqualizerMode> kNames =
      base::enum_names<fx::EqualizerMode>("peak", "low_shelf", "high_shelf", "lowpass", "highpass");
};
template <>
struct Choice<fx::SoftClipperMode> {
  static constexpr base::EnumNames<fx::SoftClipperMode> kNames =
      base::enum_names<fx::SoftClipperMode>("cubic", "tanh", "hard", "asymmetric");
};
template <>
struct Choice<fx::ExpanderLookahead> {
  static constexpr base::EnumNames<fx::ExpanderLookahead> kNames =
      base::enum_names<fx::ExpanderLookahead>("off", "short", "medium", "long");
};

namespace {

// The fields of the kinds with settings; every other kind is a unit variant.
template <class Settings>
struct SettingsFields;
// The primary template has no definition, so a kind with settings but no specialisation here stops
// the build in effect_kind_variant instead of losing its settings in the text.
template <>
struct SettingsFields<fx::EqualizerKind> {
  static constexpr auto kFields = std::tuple(field("mode", &fx::EqualizerKind::mode));
};
template <>
struct SettingsFields<fx::EchoKind> {
  static constexpr auto kFields =
      std::tuple(field("maximum_delay_ms", &fx::EchoKind::maximum_delay_ms));
};
template <>
struct SettingsFields<fx::SoftClipperKind> {
  static constexpr auto kFields = std::tuple(field("mode", &fx::SoftClipperKind::mode));
};
template <>
struct SettingsFields<fx::PhaserKind> {
  static constexpr auto kFields = std::tuple(field("stages", &fx::PhaserKind::stages));
};
template <>
struct SettingsFields<fx::ExpanderKind> {
  static constexpr auto kFields = std::tuple(field("lookahead", &fx::ExpanderKind::lookahead));
};

// The declaration of the kind with id `kIndex`, named from the list of kinds.
template <std::size_t kIndex>
constexpr auto effect_kind_variant() {
  using Alternative = std::variant_alternative_t<kIndex, fx::EffectKindPayload>;
  constexpr std::string_view kTag = fx::kEffectKindDocumentNames[kIndex];
  constexpr std::string_view kVariantName = fx::kEffectKindVariantNames[kIndex];
  // A kind whose payload type is the PlainKind of its own id has no settings to write, so it
  // becomes a bare tag; the others unpack their field tuple into a struct variant.
  if constexpr (std::is_same_v<Alternative, fx::PlainKind<static_cast<fx::EffectKindId>(kIndex)>>) {
    return unit_variant<Alternative>(kTag, kVariantName);
  } else {
    // The names are read inside the lambda: a local constant would have to
    // be captured there.
    return std::apply(
        [](auto... fields) {
          return struct_variant<Alternative>(fx::kEffectKindDocumentNames[kIndex],
                                             fx::kEffectKindVariantNames[kIndex], fields...);
        },
        SettingsFields<Alternative>::kFields);
  }
}

// Expands in index order, so the declarations line up with the alternatives of EffectKindPayload.
template <std::size_t... kIndex>
constexpr auto effect_kind_variants(std::index_sequence<kIndex...>) {
  return variants(effect_kind_variant<kIndex>()...);
}

}  // namespace

template <>
struct Tagged<fx::EffectKind> {
  static constexpr std::string_view kName = "EffectKind";
  static constexpr TagForm kForm = TagForm::External;
  static constexpr auto kPayload = &fx::EffectKind::payload;
  static constexpr auto kVariants =
      effect_kind_variants(std::make_index_sequence<fx::kEffectKindCount>());
};

// Names are keys; a key given twice keeps its later value.
template <>
struct Codec<fx::EffectParameters> {
  static Result<fx::EffectParameters> read(Reader& reader) {
    if (auto begun = reader.begin_object("a map"); !begun) return tl::unexpected(begun.error());
    fx::EffectParameters out;
    // The loop runs in a lambda so that each exit, good or bad, yields one status. That status is
    // handed to end_object below, which therefore sees errors from inside the map too.
    auto status = [&]() -> Status {
      for (;;) {
        auto name = reader.next_key();
        if (!name) return tl::unexpected(std::move(name.error()));
        // A successful result without a name marks the end of the object, which is different from
        // a failed read above.
        if (!*name) return {};
        const auto key = fx::effect_parameter_from_name(**name);
        // An unknown name fails the whole read instead of being skipped. The error gets the full
        // list of known names, and reader.place ties it to the reader's position.
        if (!key) {
          const auto names = fx::effect_parameter_names();
          return tl::unexpected(reader.place(unknown_variant(**name, names.data(), names.size())));
        }
        auto value = reader.read_binary64("f64");
        if (!value) return tl::unexpected(std::move(value.error()));
        out.insert_or_assign(*key, *value);
      }
    }();
    if (auto ended = reader.end_object(std::move(status)); !ended) {
      return tl::unexpected(std::move(ended.error()));
    }
    return out;
  }
  // The same rules applied to an already parsed value. There is no reader here, so errors carry no
  // position from one.
  static Result<fx::EffectParameters> read_value(const Value& value) {
    if (value.type() != Value::Type::Object) {
      return tl::unexpected(invalid_type(found_text(value), "a map"));
    }
    fx::EffectParameters out;
    for (const Member& member : value.members()) {
      const auto key = fx::effect_parameter_from_name(member.key.as_string());
      if (!key) {
        const auto names = fx::effect_parameter_names();
        return tl::unexpected(unknown_variant(member.key.as_string(), names.data(), names.size()));
      }
      auto number = Codec<double>::read_value(member.value);
      if (!number) return tl::unexpected(std::move(number.error()));
      // Assigning rather than inserting matters for repeated names: a key given as 1 and then 2
      // ends as 2, whereas insert would keep the 1.
      out.insert_or_assign(*key, *number);
    }
    return out;
  }
  // The map iterates in key order whatever order the parameters were set in, so equal maps write
  // their members in the same order.
  static void write(Writer& writer, const fx::EffectParameters& parameters) {
    writer.begin_object();
    for (const auto& [key, value] : parameters) {
      writer.key(fx::effect_parameter_name(key));
      writer.binary64(value);
    }
    writer.end_object();
  }
};

template <>
struct Record<fx::EffectConnection> {
  static constexpr std::string_view kName = "EffectConnection";
  static constexpr auto kFields = fields(field("source", &fx::EffectConnection::source),
                                         field("gain", &fx::EffectConnection::gain));
};

template <>
struct Record<fx::EffectNodeSpec> {
  // Parameters and inputs are marked Optional, id and kind are not.
  static constexpr std::string_view kName = "EffectNodeSpec";
  static constexpr auto kFields =
      fields(field("id", &fx::EffectNodeSpec::id), field("kind", &fx::EffectNodeSpec::kind),
             field("parameters", &fx::EffectNodeSpec::parameters, Presence::Optional),
             field("inputs", &fx::EffectNodeSpec::inputs, Presence::Optional));
};

template <>
struct Record<fx::EffectDocument> {
  static constexpr std::string_view kName = "EffectDocument";
  static constexpr auto kFields = fields(
      field("schema_version", &fx::EffectDocument::schema_version),
      field("nodes", &fx::EffectDocument::nodes), field("output", &fx::EffectDocument::output));
};

}  // namespace veltrane::json

namespace veltrane::fx {
namespace {

// The document text's numbers: "1e+16", and binary32 values plain from
// 1e-6 on.
constexpr json::WriterOptions kDocumentText{true, json::NumberLayout{-5, 15, -6, 12, true}};

}  // namespace
}  // namespace veltrane::fx

namespace veltrane::json {

Result<fx::EffectDocument> Codec<fx::EffectDocument>::read(Reader& reader) {
  return RecordCodec<fx::EffectDocument>::read(reader);
}

Status Codec<fx::EffectDocument>::write(Writer& writer, const fx::EffectDocument& document) {
  // The enclosing writer has its own number layout, so it is saved here and put back after the
  // document. The result is held in a variable first, so the layout is restored even when writing
  // failed. Only the numbers part of kDocumentText is applied; the enclosing writer's other
  // options stay in force.
  const NumberLayout enclosing = writer.number_layout();
  writer.set_number_layout(fx::kDocumentText.numbers);
  auto written = RecordCodec<fx::EffectDocument>::write(writer, document);
  writer.set_number_layout(enclosing);
  return written;
}

}  // namespace veltrane::json

namespace veltrane::fx {

EffectResult<EffectDocument> read_effect_document_json(std::string_view bytes) {
  // Tested before parsing, so an oversized text costs no parsing work. A text of exactly 1048576
  // bytes is still accepted.
  if (bytes.size() > kMaxEffectDocumentBytes) {
    return tl::unexpected(EffectGraphError::too_large());
  }
  auto document = json::read_document<EffectDocument>(bytes);
  if (!document) return tl::unexpected(EffectGraphError::invalid(document.error().text()));
  // Text that parses can still describe a document that breaks the graph's rules, so the check's
  // own error is passed on unchanged.
  if (auto checked = check_effect_document(*document); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  // Moves the document out of the result, sparing a copy of its nodes, parameter maps and input
  // lists.
  return std::move(*document);
}

EffectResult<std::string> write_effect_document_json(const EffectDocument& document) {
  // Checking before writing means a document refused here produces no text at all.
  if (auto checked = check_effect_document(document); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  std::string out;
  // Only a starting capacity; the string grows past it for longer documents.
  out.reserve(128);
  json::Writer writer(out, kDocumentText);
  if (auto written = json::write(writer, document); !written) {
    return tl::unexpected(EffectGraphError::invalid(written.error().text()));
  }
  // The length is known only once the text exists. Applying the reader's limit here keeps the
  // writer from returning a text that the reader would refuse for its size.
  if (out.size() > kMaxEffectDocumentBytes) return tl::unexpected(EffectGraphError::too_large());
  return out;
}

}  // namespace veltrane::fx
