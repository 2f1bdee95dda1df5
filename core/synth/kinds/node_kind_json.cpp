// The JSON declaration of the node kinds, taken from the kind rows: their
// names, payload shapes and payload fields.
#include "core/synth/kinds/node_kind_json.hpp"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/json/binding.hpp"
#include "core/synth/kinds/node_kind_table.hpp"

namespace veltrane::json {

namespace {

// The declaration of one kind, its names and payload shape taken from the
// kind's row and its fields from the row's field list.
template <class Alternative>
constexpr auto kind() {
  constexpr std::size_t kIndex = synth::node_kind_table::kAlternativeIndex<Alternative>;
  constexpr const synth::NodeKindInfo& kRow = synth::node_kind_table::kRows[kIndex];
  constexpr std::string_view kTag = kRow.tag_name;
  constexpr std::string_view kVariantName = synth::node_kind_table::kVariantNames[kIndex];
  constexpr auto kFields =
      synth::node_kind_table::payload_fields(std::type_identity<Alternative>{});
  static_assert(
      (kRow.payload == synth::PayloadShape::Fields) == (std::tuple_size_v<decltype(kFields)> > 0),
      "a kind with fields lists them beside its row");
  if constexpr (kRow.payload == synth::PayloadShape::Bare) {
    return unit_variant<Alternative>(kTag, kVariantName);
  } else {
    return std::apply(
        [&](const auto&... declared) {
          return struct_variant<Alternative>(kTag, kVariantName,
                                             field(declared.name, declared.member)...);
        },
        kFields);
  }
}

template <std::size_t... I>
constexpr auto all_kinds(std::index_sequence<I...>) {
  return variants(kind<std::variant_alternative_t<I, synth::NodeKind::Payload>>()...);
}

}  // namespace

// Declared on the payload variant itself, so that the only way in from other
// records is `Codec<NodeKind>`.
template <>
struct Tagged<synth::NodeKind::Payload> {
  static constexpr std::string_view kName = "NodeKind";
  static constexpr auto kVariants = all_kinds(std::make_index_sequence<synth::kNodeKindCount>());
};

namespace {

Result<synth::NodeKind> wrap(Result<synth::NodeKind::Payload> payload) {
  if (!payload) return tl::unexpected(std::move(payload.error()));
  return synth::NodeKind{std::move(*payload)};
}

}  // namespace

Result<synth::NodeKind> Codec<synth::NodeKind>::read(Reader& reader) {
  return wrap(json::read<synth::NodeKind::Payload>(reader));
}

Result<synth::NodeKind> Codec<synth::NodeKind>::read_value(const Value& value) {
  return wrap(json::read_value<synth::NodeKind::Payload>(value));
}

Status Codec<synth::NodeKind>::write(Writer& writer, const synth::NodeKind& kind) {
  return json::write(writer, kind.payload);
}

}  // namespace veltrane::json

namespace veltrane::synth {

json::Result<NodeKind> read_node_kind_json(std::string_view text) {
  return json::read_document<NodeKind>(text);
}

std::string write_node_kind_json(const NodeKind& kind) {
  auto text = json::write_document(kind);
  base::ensure(text.has_value(), "node kind writer failed");
  return std::move(*text);
}

}  // namespace veltrane::synth
