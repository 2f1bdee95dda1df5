/*
 * Builds the display text of document and transport errors by visiting the variant each error
 * holds. Every alternative has its own lambda, and a document error that wraps a transport error
 * passes it on to the transport formatter.
 */
#include "core/synth/patch/patch_document_error.hpp"

#include <fmt/format.h>

#include "core/base/overloaded.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::synth {

using base::Overloaded;

namespace {

std::string_view partial_field_name(SpectralPartialField field) {
  switch (field) {
    case SpectralPartialField::Ratio:
      return "ratio";
    case SpectralPartialField::Level:
      return "level";
    case SpectralPartialField::Phase:
      return "phase";
  }
  // Reached only when the value is none of the three enumerators, for example after a cast from an
  // integer.
  return "ratio";
}

}  // namespace

std::string fmt_source_transport_error(const SourceTransportError& error) {
  // std::visit needs one return type from all handlers, so the fixed texts are wrapped in
  // std::string. There is no catch-all lambda, so a new alternative needs a handler here.
  return std::visit(
      Overloaded{
          [](const SourceTransportError::Overflow&) {
            return std::string("source transport tick arithmetic overflow");
          },
          [](const SourceTransportError::InvalidEpochOrder&) {
            return std::string("source transport epoch precedes an aligned input");
          },
          [](const SourceTransportError::UnsupportedFractional& fractional) {
            return fmt::format(
                "fractional source transport {} is unsupported by the "
                "whole-frame runtime",
                fractional.ticks);
          },
          [](const SourceTransportError::FrameCapacityExceeded&) {
            return std::string("source transport exceeds the whole-frame runtime capacity");
          },
      },
      error.kind);
}

std::string fmt_patch_document_error(const PatchDocumentError& error) {
  using E = PatchDocumentError;
  return std::visit(
      Overloaded{
          [](const E::InvalidPatch& e) { return "invalid modular patch: " + e.message; },
          [](const E::InvalidParameter& e) {
            // The float is wrapped as binary32 and the wide case below as binary64, so the
            // formatter receives each value in the width the error stored.
            return fmt::format("invalid parameter {}: {}", parameter_key_debug(e.key),
                               fmt_parameter_value(ParameterValue::binary32(e.value)));
          },
          [](const E::InvalidParameterWide& e) {
            return fmt::format("invalid parameter {}: {}", parameter_key_debug(e.key),
                               fmt_parameter_value(ParameterValue::binary64(e.value)));
          },
          [](const E::Json& e) { return "modular patch JSON: " + e.error.text(); },
          [](const E::InvalidTuning& e) { return "invalid tuning: " + e.message; },
          [](const E::InvalidSpectralFrame& e) {
            // get_if gives null when the fault holds a Partial, which is the only other
            // alternative, so the std::get below matches.
            if (const auto* shape = std::get_if<std::string>(&e.fault)) {
              return "invalid spectral frame shape: " + *shape;
            }
            const auto& partial = std::get<E::InvalidSpectralFrame::Partial>(e.fault);
            // Level at frame 2, partial 7 reads "invalid spectral level at frame 2, partial 7".
            return fmt::format("invalid spectral {} at frame {}, partial {}",
                               partial_field_name(partial.field), partial.frame, partial.partial);
          },
          [](const E::InvalidSampledSource& e) { return "invalid sampled source: " + e.message; },
          [](const E::SourceTransport& e) { return fmt_source_transport_error(e.error); },
          [](const E::Storage& e) { return std::string(storage::error_text(e.error)); },
      },
      error.kind);
}

}  // namespace veltrane::synth
