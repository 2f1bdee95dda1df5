// The one error of reading, writing and admitting a patch document, and the
// source-transport error it can carry; each kind displays as one fixed
// English message. Errors own their texts: control side only.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <variant>

#include "core/json/error.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::synth {

struct SourceTransportError {
  struct Overflow {
    friend bool operator==(const Overflow&, const Overflow&) = default;
  };
  struct InvalidEpochOrder {
    friend bool operator==(const InvalidEpochOrder&, const InvalidEpochOrder&) = default;
  };
  struct UnsupportedFractional {
    std::uint32_t ticks = 0;  // internal phase ticks
    friend bool operator==(const UnsupportedFractional&, const UnsupportedFractional&) = default;
  };
  struct FrameCapacityExceeded {
    friend bool operator==(const FrameCapacityExceeded&, const FrameCapacityExceeded&) = default;
  };

  std::variant<Overflow, InvalidEpochOrder, UnsupportedFractional, FrameCapacityExceeded> kind;
  friend bool operator==(const SourceTransportError&, const SourceTransportError&) = default;
};

std::string fmt_source_transport_error(const SourceTransportError& error);

enum class SpectralPartialField : std::uint8_t { Ratio, Level, Phase };

struct PatchDocumentError {
  struct InvalidPatch {
    std::string message;
    friend bool operator==(const InvalidPatch&, const InvalidPatch&) = default;
  };
  struct InvalidParameter {
    ParameterKey key;
    float value = 0.0f;
    friend bool operator==(const InvalidParameter&, const InvalidParameter&) = default;
  };
  struct InvalidParameterWide {
    ParameterKey key;
    double value = 0.0;
    friend bool operator==(const InvalidParameterWide&, const InvalidParameterWide&) = default;
  };
  struct Json {
    json::Error error;
    friend bool operator==(const Json&, const Json&) = default;
  };
  struct InvalidTuning {
    std::string message;
    friend bool operator==(const InvalidTuning&, const InvalidTuning&) = default;
  };
  // Either a shape message, or the field, frame and partial of a bad partial.
  struct InvalidSpectralFrame {
    struct Partial {
      SpectralPartialField field = SpectralPartialField::Ratio;
      std::size_t frame = 0;
      std::size_t partial = 0;
      friend bool operator==(const Partial&, const Partial&) = default;
    };
    std::variant<std::string, Partial> fault;
    friend bool operator==(const InvalidSpectralFrame&, const InvalidSpectralFrame&) = default;
  };
  struct InvalidSampledSource {
    std::string message;
    friend bool operator==(const InvalidSampledSource&, const InvalidSampledSource&) = default;
  };
  struct SourceTransport {
    SourceTransportError error;
    friend bool operator==(const SourceTransport&, const SourceTransport&) = default;
  };
  struct Storage {
    storage::SynthesisStorageError error;
    friend bool operator==(const Storage&, const Storage&) = default;
  };

  std::variant<InvalidPatch, InvalidParameter, InvalidParameterWide, Json, InvalidTuning,
               InvalidSpectralFrame, InvalidSampledSource, SourceTransport, Storage>
      kind;

  static PatchDocumentError invalid_patch(std::string message) {
    return {InvalidPatch{std::move(message)}};
  }
  static PatchDocumentError invalid_tuning(std::string message) {
    return {InvalidTuning{std::move(message)}};
  }
  static PatchDocumentError json_error(json::Error error) { return {Json{std::move(error)}}; }

  friend bool operator==(const PatchDocumentError&, const PatchDocumentError&) = default;
};

// "invalid modular patch: ...", "modular patch JSON: ... at line 4 column 2", ...
std::string fmt_patch_document_error(const PatchDocumentError& error);

}  // namespace veltrane::synth

// `fmt::format("{}", error)` gives the display text.
template <>
struct fmt::formatter<veltrane::synth::PatchDocumentError> {
  constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
  // A template, so that only a unit that formats the error compiles the call.
  template <class Context>
  auto format(const veltrane::synth::PatchDocumentError& error, Context& context) const {
    return fmt::format_to(context.out(), "{}", veltrane::synth::fmt_patch_document_error(error));
  }
};
template <>
struct fmt::formatter<veltrane::synth::SourceTransportError> {
  constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
  // A template, so that only a unit that formats the error compiles the call.
  template <class Context>
  auto format(const veltrane::synth::SourceTransportError& error, Context& context) const {
    return fmt::format_to(context.out(), "{}", veltrane::synth::fmt_source_transport_error(error));
  }
};
