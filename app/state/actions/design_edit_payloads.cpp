/*
 * Compares the guarded payloads field by field, leaving the transactions to
 * same_sound_transaction, which app_action.cpp defines.
 */
#include "app/state/actions/design_edit_payloads.hpp"

#include "core/sound/edit/design_edit.hpp"

namespace veltrane::app {

bool operator==(const GuardedEditBatchPayload& a, const GuardedEditBatchPayload& b) {
  // The revision is tested first, so the edit lists are compared only when revision and label
  // agree.
  return a.base_revision == b.base_revision && a.label == b.label && a.edits == b.edits &&
         same_sound_transaction(a.transaction, b.transaction);
}

bool operator==(const GuardedControlValuesPayload& a, const GuardedControlValuesPayload& b) {
  return a.base_revision == b.base_revision && a.label == b.label && a.values == b.values &&
         same_sound_transaction(a.transaction, b.transaction);
}

}  // namespace veltrane::app
