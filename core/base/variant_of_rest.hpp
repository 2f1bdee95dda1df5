// The variant of every type of a list but the first, so that a list made by
// a macro can put a comma before each entry: `VariantOfRest<void, A, B>` is
// `std::variant<A, B>`.
#pragma once

#include <variant>

namespace veltrane::base {

template <class First, class... Types>
struct VariantOfRest {
  using type = std::variant<Types...>;
};

}  // namespace veltrane::base
