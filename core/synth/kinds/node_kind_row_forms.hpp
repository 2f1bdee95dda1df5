// The forms a kind's port and parameter lists and its primary field are
// written in, for the list rows in each kind's folder (<kind>/<kind>_lists.hpp).
// Internal, like the port and parameter tables these name: only the node kind
// rows include this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "core/base/record_fields.hpp"
#include "core/synth/kinds/catalogue_tables.hpp"
#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/kinds/node_option_names.hpp"
#include "core/synth/kinds/port_tables.hpp"

namespace veltrane::synth::node_kind_table {

// Internal linkage, so that the tables export no symbols; node_kind.cpp
// alone emits them, through `kNodeKindRows`.
namespace {

template <class Pointer>
struct MemberOf;
template <class Class, class Type>
struct MemberOf<Type Class::*> {
  using Payload = Class;
  using Field = Type;
};

template <auto Field>
std::uint8_t read_primary(const NodeKind::Payload& payload) noexcept {
  using Payload = typename MemberOf<decltype(Field)>::Payload;
  return static_cast<std::uint8_t>(std::get_if<Payload>(&payload)->*Field);
}

// An option field: its position is the byte.
template <auto Field>
constexpr PrimaryField option() {
  using Option = typename MemberOf<decltype(Field)>::Field;
  return {.meaning = PrimaryMeaning::Option,
          .limit = static_cast<std::uint8_t>(OptionNames<Option>::kNames.size()),
          .read = &read_primary<Field>};
}

// A count field, valid from 1 to `limit`.
template <auto Field>
constexpr PrimaryField count(std::uint8_t limit, std::string_view message) {
  return {.meaning = PrimaryMeaning::Count,
          .limit = limit,
          .count_message = message,
          .read = &read_primary<Field>};
}

template <class Entry, std::size_t N>
constexpr ListSpec<Entry> one(const std::array<Entry, N>& list) {
  return {.list = list};
}

template <class Entry, std::size_t N, std::size_t M>
constexpr ListSpec<Entry> by_mode(const std::array<Entry, N>& first,
                                  const std::array<Entry, M>& others, ModeRule rule) {
  return {.form = ListForm::ByMode, .list = first, .other_mode = others, .rule = rule};
}

using K = NodeKind;
using T = NodeKindTag;
namespace pt = port_tables;
namespace ct = catalogue_tables;

// The fields of the kinds that carry any, in their stored order; the JSON
// form declares each kind's payload from these and its row.
template <class Payload>
constexpr std::tuple<> payload_fields(std::type_identity<Payload>) {
  return {};
}
// The structural check's messages that several kinds share.
constexpr std::string_view kPartialsMessage = "additive source requires 1..=64 partials";
constexpr std::string_view kSectionsMessage = "colored noise requires 1..=32 spectrum sections";

}  // namespace
}  // namespace veltrane::synth::node_kind_table
