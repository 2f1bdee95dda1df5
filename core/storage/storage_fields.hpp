// The field lists of the storage records (sizes, limits, an exceeded limit),
// declared once beside them for every form that writes them field by field.
#pragma once

#include <string_view>
#include <tuple>

#include "core/base/record_fields.hpp"
#include "core/storage/storage_error.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::base {

template <>
struct RecordFields<storage::StorageSize> {
  using S = storage::StorageSize;
  static constexpr std::string_view kName = "StorageSize";
  static constexpr auto kFields =
      std::tuple{Field{"bytes", &S::bytes}, Field{"allocations", &S::allocations}};
};

template <>
struct RecordFields<storage::ResourceLimits> {
  using L = storage::ResourceLimits;
  static constexpr std::string_view kName = "ResourceLimits";
  static constexpr auto kFields = std::tuple{Field{"maximum_bytes", &L::maximum_bytes},
                                             Field{"maximum_allocations", &L::maximum_allocations}};
};

template <>
struct RecordFields<storage::LimitExceeded> {
  using E = storage::LimitExceeded;
  static constexpr std::string_view kName = "LimitExceeded";
  static constexpr auto kFields =
      std::tuple{Field{"required", &E::required}, Field{"retained", &E::retained},
                 Field{"limits", &E::limits}};
};

}  // namespace veltrane::base
