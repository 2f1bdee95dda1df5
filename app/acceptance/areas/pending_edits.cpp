#include "app/acceptance/areas/pending_edits.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "app/workbench/panels/cold_number.hpp"

namespace veltrane::app {
namespace {

// An exact field's draft is pending while it holds a value other than the
// one it was shown with and that value has not been committed.
bool pending_edits_drafts(const workbench::ColdNumberDrafts& drafts) {
  return std::any_of(drafts.drafts.begin(), drafts.drafts.end(), [](const auto& entry) {
    const workbench::ColdNumberDraft& draft = entry.second;
    return !draft.committed &&
           std::bit_cast<std::uint64_t>(draft.draft) != std::bit_cast<std::uint64_t>(draft.shown);
  });
}

}  // namespace

bool acceptance_pending_edits(const AppState& state) {
  return state.authoring_job.has_value() ||
         pending_edits_drafts(state.sound_editor->view.parameter_drafts) ||
         pending_edits_drafts(state.effects_editor->parameter_drafts) ||
         state.sound_editor->view.name_draft.has_value();
}

}  // namespace veltrane::app
