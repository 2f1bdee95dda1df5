// What the saved-control owner needs of a buffered replay's control
// endpoint: the source's stream identity, its closed flag, plans handed out
// for a control state, the single pending-request slot and the response
// return slots. The replay output implements it over its endpoint; the
// owner never sees the audio side's records, only these values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/synth/control_replay/control_revision_error.hpp"

namespace veltrane::engine {

// Why the source refused a plan or a request, or how a response failed:
// the control replay's own codes and texts.
using synth::ControlRevisionError;

// The control state the source last confirmed: the stream that plans and
// requests must carry, and the source's own record of the controls.
struct SavedControlState {
  std::uint64_t stream = 0;
  std::shared_ptr<const void> content;
};
using SavedControlsRef = std::shared_ptr<const SavedControlState>;

// Compared by identity: the application presents the owner identity it got
// with the last answer; new controls become it once applied.
using SavedControlIdentity = std::shared_ptr<const void>;

// A prepared request, admitted into the source's pending slot.
struct PreparedSavedControl {
  std::uint64_t stream = 0;
  std::uint64_t request = 0;
  // The source's own revision record.
  std::shared_ptr<const void> revision;
};
using PreparedSavedControlRef = std::shared_ptr<const PreparedSavedControl>;

struct SavedControlResponse {
  struct Completed {
    // The values the source's reply carries.
    std::vector<double> values;
  };
  struct Failed {
    ControlRevisionError reason = ControlRevisionError::Unknown;
  };

  std::uint64_t stream = 0;
  std::uint64_t request = 0;
  // A new control state, when the response carries one.
  SavedControlsRef controls;
  // Still marked as claimed by the audio side.
  bool in_flight = false;
  std::variant<Completed, Failed> state;
};

class SavedControlSource {
 public:
  virtual ~SavedControlSource() = default;

  virtual std::uint64_t stream_identity() const noexcept = 0;
  virtual bool closed() const noexcept = 0;
  // The next plan number for `controls`: ForeignStream when they belong to
  // another stream, SourceClosed once closed, IdentifiersExhausted when the
  // plan counter is spent.
  virtual tl::expected<std::uint64_t, ControlRevisionError> reserve_plan(
      const SavedControlState& controls) = 0;
  // Places the request into the pending slot by exchange: ForeignStream,
  // SourceClosed or RequestPending refuse it; a source that closes at that
  // moment takes it back and refuses it as closed.
  virtual tl::expected<void, ControlRevisionError> admit(PreparedSavedControlRef request) = 0;
  // Empties every response return slot, clearing the slots' lease bits.
  virtual void take_returned(std::vector<SavedControlResponse>& into) = 0;
  // Takes the request out of the pending slot; used once the source closed.
  virtual PreparedSavedControlRef take_pending() = 0;
};

}  // namespace veltrane::engine
