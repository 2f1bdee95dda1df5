// The errors of reserving and admitting synthesis storage, with their display
// texts (what users see) and debug forms (for logs and test failures).
#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <variant>

#include "core/storage/storage_size.hpp"

namespace veltrane::storage {

// A reservation that does not fit its budget.
struct LimitExceeded {
  // The amount asked for.
  StorageSize required;
  // The budget's retained totals just before the request.
  StorageSize retained;
  ResourceLimits limits;

  friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
};

// Why a reservation was refused: a layout failure (`Layout`) or an
// exhausted budget.
struct SynthesisReservationError {
  std::variant<StorageLayoutError, LimitExceeded> kind;

  friend bool operator==(const SynthesisReservationError&,
                         const SynthesisReservationError&) = default;
};

// Admission failures of instruments and prepared material.
struct UnsupportedInstrument {
  friend bool operator==(UnsupportedInstrument, UnsupportedInstrument) = default;
};
struct UnadmittedAssets {
  friend bool operator==(UnadmittedAssets, UnadmittedAssets) = default;
};
struct UnadmittedPreparation {
  friend bool operator==(UnadmittedPreparation, UnadmittedPreparation) = default;
};

// The storage and admission error that reaches users; a reservation error
// converts into it unchanged.
struct SynthesisStorageError {
  std::variant<StorageLayoutError, LimitExceeded, UnsupportedInstrument, UnadmittedAssets,
               UnadmittedPreparation>
      kind;

  // Implicit, so that each variant and a reservation error convert where a
  // storage error is expected.
  SynthesisStorageError(StorageLayoutError error) : kind(error) {}
  SynthesisStorageError(LimitExceeded error) : kind(error) {}
  SynthesisStorageError(UnsupportedInstrument error) : kind(error) {}
  SynthesisStorageError(UnadmittedAssets error) : kind(error) {}
  SynthesisStorageError(UnadmittedPreparation error) : kind(error) {}
  SynthesisStorageError(const SynthesisReservationError& error);

  friend bool operator==(const SynthesisStorageError&, const SynthesisStorageError&) = default;
};

// Display texts.
std::string_view error_text(StorageLayoutError error) noexcept;
std::string_view error_text(const SynthesisReservationError& error) noexcept;
std::string_view error_text(const SynthesisStorageError& error) noexcept;

// Debug forms: `StorageSize { bytes: 1, allocations: 2 }`, `Layout(InvalidShape)`, ...
std::string debug_text(StorageSize size);
std::string debug_text(ResourceLimits limits);
std::string debug_text(StorageLayoutError error);
std::string debug_text(const LimitExceeded& error);
std::string debug_text(const SynthesisReservationError& error);
std::string debug_text(const SynthesisStorageError& error);

}  // namespace veltrane::storage

// `fmt::format("{}", error)` gives the display text.
template <>
struct fmt::formatter<veltrane::storage::StorageLayoutError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(veltrane::storage::StorageLayoutError error, Context& context) const {
    return fmt::formatter<std::string_view>::format(veltrane::storage::error_text(error), context);
  }
};
template <>
struct fmt::formatter<veltrane::storage::SynthesisReservationError>
    : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const veltrane::storage::SynthesisReservationError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(veltrane::storage::error_text(error), context);
  }
};
template <>
struct fmt::formatter<veltrane::storage::SynthesisStorageError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const veltrane::storage::SynthesisStorageError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(veltrane::storage::error_text(error), context);
  }
};
