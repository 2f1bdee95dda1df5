// A running effect graph's node and the unit that holds its kind's state:
// what the runtime's own sources, and tests that look inside a unit, need
// beyond the runtime's public header.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
// Each kind's unit, from the kind list, in kind order.
#include "core/fx/runtime/bindings/effect_kind_units.inc"

namespace veltrane::fx {

namespace detail {

// `Units` with `Unit` after the rest, unless it holds it already.
template <class Units, class Unit>
struct WithUnit;
template <class... Held, class Unit>
struct WithUnit<std::variant<Held...>, Unit> {
  using type = std::conditional_t<(std::is_same_v<Held, Unit> || ...), std::variant<Held...>,
                                  std::variant<Held..., Unit>>;
};

template <class Units, std::size_t... kKinds>
struct KindUnits {
  using type = Units;
};
template <class Units, std::size_t kFirst, std::size_t... kRest>
struct KindUnits<Units, kFirst, kRest...>
    : KindUnits<typename WithUnit<
                    Units, typename EffectKindUnit<static_cast<EffectKindId>(kFirst)>::Unit>::type,
                kRest...> {};

template <std::size_t... kKinds>
auto kind_units(std::index_sequence<kKinds...>) ->
    typename KindUnits<std::variant<std::monostate>, kKinds...>::type;

}  // namespace detail

// Every kind's unit, each type once, in the order the kinds first name them
// after the empty unit that a node holds before its build (and that kinds
// without unit state keep). Nothing stored or compared depends on the order:
// units are reached by type.
using EffectUnit = decltype(detail::kind_units(std::make_index_sequence<kEffectKindCount>{}));

struct EffectRuntimeNode {
  EffectKind kind;
  std::uint32_t id = 0;
  EffectProcessorLayout layout;
  EffectUnit unit;
  std::vector<EffectParameterState> parameters;
  // One per input in input order, or none when no input is delayed.
  std::vector<CompensationRing> lines;
  std::vector<EffectRuntimeInput> inputs;
  // The unit has taken the smoothers' present values since its build, reset
  // or hand-over, so while they stay settled it needs them no more.
  bool values_delivered = false;
};

}  // namespace veltrane::fx
