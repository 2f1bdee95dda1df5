// The error of the whole effect graph: reading, validation, storage sizing
// and compilation report through it, each variant with its fixed text.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "core/storage/storage_error.hpp"

namespace veltrane::fx {

class EffectGraphError {
 public:
  enum class Kind : std::uint8_t {
    Storage,
    Resource,
    Invalid,
    TooLarge,
    UnsupportedVersion,
    InvalidSampleRate,
    UnequalChannels,
  };

  static EffectGraphError storage(storage::StorageLayoutError error);
  static EffectGraphError resource(storage::SynthesisReservationError error);
  // The message follows "invalid effect graph: " in the error's text.
  static EffectGraphError invalid(std::string message);
  static EffectGraphError too_large();
  static EffectGraphError unsupported_version();
  static EffectGraphError invalid_sample_rate();
  static EffectGraphError unequal_channels();

  Kind kind() const noexcept { return kind_; }
  // The storage error of `Storage`.
  storage::StorageLayoutError storage_error() const noexcept { return storage_; }
  // The budget error of `Resource`.
  const storage::SynthesisReservationError& resource_error() const noexcept { return resource_; }
  // The message of `Invalid` (empty for the other kinds).
  const std::string& message() const noexcept { return message_; }

  friend bool operator==(const EffectGraphError&, const EffectGraphError&) = default;

 private:
  explicit EffectGraphError(Kind kind) : kind_(kind) {}

  Kind kind_;
  storage::StorageLayoutError storage_ = storage::StorageLayoutError::InvalidShape;
  storage::SynthesisReservationError resource_{storage::StorageLayoutError::InvalidShape};
  std::string message_;
};

// The error's display text.
std::string fmt_effect_graph_error(const EffectGraphError& error);

template <class T>
using EffectResult = tl::expected<T, EffectGraphError>;

// Messages of `Invalid` shared by several operations.
inline constexpr const char* kNonFiniteParameter = "non-finite physical effect parameter";
inline constexpr const char* kInvalidParameterRange = "invalid physical parameter range";

}  // namespace veltrane::fx
