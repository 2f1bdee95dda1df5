/*
 * Keeps the draft stores in registration order and empties them through their callbacks. A
 * callback must not register another store, since growing the vector would invalidate the loop
 * that is calling it.
 */
#include "app/state/editor_drafts.hpp"

#include <utility>

namespace veltrane::app {

void register_draft_store(EditorDrafts& drafts, DraftStore store) {
  drafts.stores.push_back(std::move(store));
}

void clear_all_editor_drafts(EditorDrafts& drafts) {
  for (const DraftStore& store : drafts.stores) {
    // Calling an empty std::function would throw.
    if (store.clear) store.clear();
  }
  drafts.has_selection = false;
  ++drafts.generation;
}

void clear_parameter_and_panel_drafts(EditorDrafts& drafts) {
  for (const DraftStore& store : drafts.stores) {
    if (store.reach == DraftStoreReach::ParameterOrPanel && store.clear) store.clear();
  }
  ++drafts.generation;
}

}  // namespace veltrane::app
