/*
 * Builds each kind of graph error through a named factory and turns an error into display text. A
 * factory sets the kind plus the one payload that belongs to it, and the text function switches on
 * the kind to read only that payload.
 */
#include "core/fx/graph/effect_graph_error.hpp"

#include <utility>

namespace veltrane::fx {

// The payloads of other kinds keep their header defaults. Equality compares all fields, so this is
// what makes two errors with the same kind and payload equal.
EffectGraphError EffectGraphError::storage(storage::StorageLayoutError error) {
  EffectGraphError out(Kind::Storage);
  out.storage_ = error;
  return out;
}

EffectGraphError EffectGraphError::resource(storage::SynthesisReservationError error) {
  EffectGraphError out(Kind::Resource);
  out.resource_ = std::move(error);
  return out;
}

EffectGraphError EffectGraphError::invalid(std::string message) {
  EffectGraphError out(Kind::Invalid);
  out.message_ = std::move(message);
  return out;
}

EffectGraphError EffectGraphError::too_large() { return EffectGraphError(Kind::TooLarge); }
EffectGraphError EffectGraphError::unsupported_version() {
  return EffectGraphError(Kind::UnsupportedVersion);
}
EffectGraphError EffectGraphError::invalid_sample_rate() {
  return EffectGraphError(Kind::InvalidSampleRate);
}
EffectGraphError EffectGraphError::unequal_channels() {
  return EffectGraphError(Kind::UnequalChannels);
}

// Storage and resource errors take their wording from the storage layer; the other kinds are
// worded here.
std::string fmt_effect_graph_error(const EffectGraphError& error) {
  switch (error.kind()) {
    case EffectGraphError::Kind::Storage:
      return std::string(storage::error_text(error.storage_error()));
    case EffectGraphError::Kind::Resource:
      return std::string(storage::error_text(error.resource_error()));
    case EffectGraphError::Kind::Invalid:
      return "invalid effect graph: " + error.message();
    case EffectGraphError::Kind::TooLarge:
      return "effect graph exceeds its document/node/connection/history limit";
    case EffectGraphError::Kind::UnsupportedVersion:
      return "unsupported effect graph schema";
    case EffectGraphError::Kind::InvalidSampleRate:
      return "effect graph sample rate must be finite8..=384kHz";
    case EffectGraphError::Kind::UnequalChannels:
      return "effect block has unequal stereo lengths";
  }
  // Reached only by a kind value outside the enumerators, since each of them returns above.
  return {};
}

}  // namespace veltrane::fx
