/*
 * Maps each control revision error to a fixed English text. The views point at string literals, so
 * they stay valid for the whole run and need no owner.
 */
#include "engine/saved_controls/saved_control_source.hpp"

namespace veltrane::engine {

std::string_view fmt_control_revision_error(ControlRevisionError error) noexcept {
  switch (error) {
    case ControlRevisionError::SourceClosed:
      return "the saved source no longer accepts control revisions";
    case ControlRevisionError::RequestPending:
      return "the previous control request must be reclaimed first";
    case ControlRevisionError::ForeignStream:
      return "control request or plan belongs to another saved source stream";
    case ControlRevisionError::IdentifiersExhausted:
      return "control request identifiers are exhausted";
    case ControlRevisionError::BlockSize:
      return "control preparation must reserve the actual source block size";
    case ControlRevisionError::UnknownApplication:
      return "source claimed this request without completing an owner receipt; application is "
             "unknown";
  }
  // Reached only by a value outside the cases above; the switch has no default, and such a value
  // yields an empty text.
  return "";
}

}  // namespace veltrane::engine
