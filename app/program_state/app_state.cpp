/*
 * Builds the application state, makes its starting sound and works out the name shown for the open
 * sound. A factory load records the rail title together with the document's name, and the shown
 * name is later worked out from that record and the name the document has by then.
 */
#include "app/program_state/app_state.hpp"

#include <algorithm>
#include <utility>

#include "app/program_state/authoring_library.hpp"
#include "app/program_state/bundle_export/bundle_export.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/engine_service.hpp"
#include "engine/worker/service_start.hpp"

namespace veltrane::app {

// Gives each Held member its value in place; the shared pointers, budget and lanes among them,
// stay null until assigned.
AppState::AppState(sound::SoundEditSession first_sound)
    : engine(std::in_place),
      sound(std::in_place, std::move(first_sound)),
      sound_file(std::in_place),
      sound_editor(std::in_place),
      effects_editor(std::in_place),
      library(std::in_place),
      variations(std::in_place),
      performance(std::in_place),
      shell(std::in_place) {}

// Defined here because the header only forward-declares the types held through Held.
AppState::~AppState() = default;

engine::EngineClient AppState::client() noexcept { return engine::EngineClient(*engine); }

sound::SoundEditSession build_first_sound(const std::shared_ptr<storage::SynthesisBudget>& budget) {
  synth::Patch patch = sound::build_factory_sound_document(kFirstFactorySound, std::nullopt);
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.kind.tag() == synth::NodeKindTag::Envelope) {
      node.envelope_law = synth::RecurrenceLaw::Accurate;
    }
  }
  // Raises the schema but never lowers it: 30 would become 36, while 40 would stay 40.
  patch.schema_version = std::max(patch.schema_version, kFirstSoundMinimumSchema);
  auto session = sound::admit_patch_as_sound_document(patch, sound::kSessionHistoryEntries,
                                                      sound::kSessionHistoryBytes,
                                                      sound::default_reservations(), budget);
  if (!session) base::internal_error("the first sound was refused");
  return std::move(*session);
}

std::string open_sound_document_name(const AppState& state) {
  // A session without a compiled program yields an empty name.
  const synth::Program* program = state.sound->current.patch().get();
  if (program == nullptr) return {};
  // Copied out, so the returned name does not depend on the program staying alive.
  const auto name = program->document.name.span();
  return std::string(name.begin(), name.end());
}

std::string open_sound_shown_name(const AppState& state) {
  return shown_sound_name(state.views.library.loaded, open_sound_document_name(state));
}

// Call this only once the new sound is installed, as load_factory_sound does: the document name is
// read from the current session, and an earlier call would pair the new title with the old name.
void mark_factory_sound_loaded(AppState& state, std::uint32_t index) {
  // An index past the table clears the record, so the previous sound's title is not kept for this
  // one.
  if (index >= workbench::kFactorySoundEntries.size()) {
    state.views.library.loaded.reset();
    return;
  }
  state.views.library.loaded =
      LoadedSound{std::string(workbench::kFactorySoundEntries[index].display_name),
                  open_sound_document_name(state), static_cast<std::uint8_t>(index), std::nullopt};
}

}  // namespace veltrane::app
