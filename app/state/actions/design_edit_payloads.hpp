// The app-action payloads that carry design edits or a sound-edit
// transaction (kinds 21, 22, 25, 26 and 28), kept apart from the kind
// table's light records. The edit is only named: a unit that builds, copies
// or compares these payloads includes core/sound/edit/design_edit.hpp, so one
// that only queues another kind does not parse every edit kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/actions/control_values.hpp"
#include "core/sound/session/sound_edit_transaction.hpp"

namespace veltrane::sound {
struct DesignEdit;
}

namespace veltrane::app {

// Kind 21: edits run as one background job under their label.
struct DesignEditBatchPayload {
  std::string label;
  std::vector<sound::DesignEdit> edits;
  friend bool operator==(const DesignEditBatchPayload&, const DesignEditBatchPayload&) = default;
};

// Kind 25: edits applied as one step; the stamp ties the steps of one
// pointer gesture together.
struct LabelledEditListPayload {
  std::string label;
  std::vector<sound::DesignEdit> edits;
  std::optional<std::uint64_t> gesture_stamp;
  friend bool operator==(const LabelledEditListPayload&, const LabelledEditListPayload&) = default;
};

// Whether two transactions start from the same session state under the same
// label: what makes two queued guarded actions the same action.
bool same_sound_transaction(const sound::SoundEditTransaction& a,
                            const sound::SoundEditTransaction& b) noexcept;

// Kinds 22 and 26: applied only while the document revision still equals
// `base_revision` and `transaction` is current. Compared in
// design_edit_payloads.cpp, so that only one unit compiles the comparison of
// every edit kind.
struct GuardedEditBatchPayload {
  std::uint64_t base_revision = 0;
  std::string label;
  std::vector<sound::DesignEdit> edits;
  sound::SoundEditTransaction transaction;
  friend bool operator==(const GuardedEditBatchPayload& a, const GuardedEditBatchPayload& b);
};

// Kind 28: the values under their own label, without a merge key, guarded
// as kinds 22 and 26 are (and compared beside them).
struct GuardedControlValuesPayload {
  std::uint64_t base_revision = 0;
  std::string label;
  std::vector<ControlValue> values;
  sound::SoundEditTransaction transaction;
  friend bool operator==(const GuardedControlValuesPayload& a,
                         const GuardedControlValuesPayload& b);
};

}  // namespace veltrane::app
