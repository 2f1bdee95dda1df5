/*
 * Turns storage errors into two kinds of text. The error_text overloads return views of string
 * literals, which allocate nothing and outlive the error; the debug_text overloads build strings
 * that show the error's case and its numbers. Both visit the error's variant and leave nested
 * values to the overload for their own type.
 */
#include "core/storage/storage_error.hpp"

#include <fmt/format.h>

#include "core/base/overloaded.hpp"

namespace veltrane::storage {

using base::Overloaded;

namespace {

// Shared by both error types, so a limit failure reads the same before and after conversion to the
// wider one.
constexpr std::string_view kLimitExceededText = "synthesis memory budget exceeded";

}  // namespace

// Every alternative of the narrower variant must also convert to the wider one. The lambda names
// the wider variant as its return type because std::visit needs one result type from all branches.
SynthesisStorageError::SynthesisStorageError(const SynthesisReservationError& error)
    : kind(std::visit([](const auto& inner) -> decltype(kind) { return inner; }, error.kind)) {}

std::string_view error_text(StorageLayoutError error) noexcept {
  switch (error) {
    case StorageLayoutError::InvalidShape:
      return "synthesis storage does not match a valid construction shape";
    case StorageLayoutError::CapacityOverflow:
      return "synthesis storage exceeds an addressable allocation layout";
  }
  // Reached only by a value outside the enumerators, which then reads as an invalid shape.
  return "synthesis storage does not match a valid construction shape";
}

std::string_view error_text(const SynthesisReservationError& error) noexcept {
  return std::visit(Overloaded{
                        [](StorageLayoutError layout) { return error_text(layout); },
                        [](const LimitExceeded&) { return kLimitExceededText; },
                    },
                    error.kind);
}

std::string_view error_text(const SynthesisStorageError& error) noexcept {
  return std::visit(
      Overloaded{
          [](StorageLayoutError layout) { return error_text(layout); },
          [](const LimitExceeded&) { return kLimitExceededText; },
          [](UnsupportedInstrument) -> std::string_view {
            // Without the spelled-out return type this literal would deduce as a character
            // pointer, and the visitor's branches would disagree on their result.
            return "this instrument has no admitted synthesis storage layout";
          },
          [](UnadmittedAssets) -> std::string_view {
            return "prepared source payloads have not been admitted to this resource pool";
          },
          [](UnadmittedPreparation) -> std::string_view {
            return "compiled patch and document have not been admitted to this resource pool";
          },
      },
      error.kind);
}

std::string debug_text(StorageSize size) {
  // Doubled braces print as single ones: 64 bytes in 1 allocation gives StorageSize { bytes: 64,
  // allocations: 1 }.
  return fmt::format("StorageSize {{ bytes: {}, allocations: {} }}", size.bytes, size.allocations);
}

std::string debug_text(ResourceLimits limits) {
  return fmt::format("ResourceLimits {{ maximum_bytes: {}, maximum_allocations: {} }}",
                     limits.maximum_bytes, limits.maximum_allocations);
}

std::string debug_text(StorageLayoutError error) {
  switch (error) {
    case StorageLayoutError::InvalidShape:
      return "InvalidShape";
    case StorageLayoutError::CapacityOverflow:
      return "CapacityOverflow";
  }
  return "InvalidShape";
}

std::string debug_text(const LimitExceeded& error) {
  return fmt::format("LimitExceeded {{ required: {}, retained: {}, limits: {} }}",
                     debug_text(error.required), debug_text(error.retained),
                     debug_text(error.limits));
}

std::string debug_text(const SynthesisReservationError& error) {
  // Converting first lets one visitor render both error types.
  return debug_text(SynthesisStorageError(error));
}

std::string debug_text(const SynthesisStorageError& error) {
  // A layout error is wrapped, as in Layout(CapacityOverflow), while a limit error's text already
  // carries its own name.
  return std::visit(
      Overloaded{
          [](StorageLayoutError layout) { return fmt::format("Layout({})", debug_text(layout)); },
          [](const LimitExceeded& limit) { return debug_text(limit); },
          [](UnsupportedInstrument) -> std::string { return "UnsupportedInstrument"; },
          [](UnadmittedAssets) -> std::string { return "UnadmittedAssets"; },
          [](UnadmittedPreparation) -> std::string { return "UnadmittedPreparation"; },
      },
      error.kind);
}

}  // namespace veltrane::storage
