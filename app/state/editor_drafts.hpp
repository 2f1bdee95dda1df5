// The values editor views hold while the user types or drags them and has
// not applied them yet. Each view that keeps such drafts registers a store
// here; when the sound changes underneath them the application empties the
// stores, so every view shows the document's value again in the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace veltrane::app {

// Which clearing a store takes part in. Parameter and panel drafts are also
// dropped when a synchronous edit fails; the others only when the document
// changed under them.
enum class DraftStoreReach : std::uint8_t { ParameterOrPanel = 0, DocumentOnly = 1 };

struct DraftStore {
  std::string name;
  DraftStoreReach reach = DraftStoreReach::DocumentOnly;
  std::function<void()> clear;
};

struct EditorDrafts {
  std::vector<DraftStore> stores;
  // Advances on every clearing, so views can tell their drafts went away.
  std::uint64_t generation = 0;
  // Reset to none by every clearing.
  bool has_selection = false;
};

void register_draft_store(EditorDrafts& drafts, DraftStore store);
// Empties every store and the draft selection.
void clear_all_editor_drafts(EditorDrafts& drafts);
// Empties the parameter and panel stores only.
void clear_parameter_and_panel_drafts(EditorDrafts& drafts);

}  // namespace veltrane::app
