/*
 * Converts a render diagnostics snapshot into the plain state that the source health body shows.
 * Each occupied event slot becomes a view with its texts and work counts, and the same pass finds
 * out whether the latest failure is still among the retained events.
 */
#include "app/plugin/controller/source_health_state.hpp"

#include <cstddef>
#include <limits>
#include <string>

#include "app/plugin/controller/render_diagnostic_texts.hpp"
#include "core/synth/instruments/source/staged_block_render.hpp"

namespace veltrane::plugin {
namespace {

// Counter 0 counts the renders of checked sources, 1 and 4 are the
// integration's candidate panels and component attempts.
constexpr std::size_t kSourceFramesCounter = 0;
constexpr std::size_t kCandidatePanelsCounter = 1;
constexpr std::size_t kComponentAttemptsCounter = 4;

}  // namespace

workbench::RenderEventView render_event_view(const synth_host::RenderDiagnosticRecord& event) {
  workbench::RenderEventView view;
  view.number = event.ordinal;
  view.sound = event.scope;
  view.receipt_text = diagnostic_source_receipt_text(event);
  view.fault_kind_text = std::string(diagnostic_failure_text(event));
  // The full fault message needs a source fault; without one the short failure text stands in.
  view.display_text = event.fault ? synth::source_fault_message(event.fault->source)
                                  : std::string(diagnostic_failure_text(event));
  const auto& counters = event.work.values;
  view.source_frames = counters[kSourceFramesCounter];
  view.candidates = counters[kCandidatePanelsCounter];
  view.components = counters[kComponentAttemptsCounter];
  view.accepted = event.completed;
  view.requested = event.requested;
  std::uint64_t sum = 0;
  for (const std::uint64_t counter : counters) {
    // The sum saturates instead of wrapping. If sum is the maximum minus 2 and the counter is 5,
    // then 5 exceeds the remaining 2 and the sum becomes the maximum.
    sum = counter > std::numeric_limits<std::uint64_t>::max() - sum
              ? std::numeric_limits<std::uint64_t>::max()
              : sum + counter;
  }
  view.attempted_work = sum;
  view.work_overflowed = event.work.overflowed;
  return view;
}

workbench::SourceHealthState source_health_state(const bridge::RenderDiagnosticSnapshot& snapshot) {
  workbench::SourceHealthState state;
  state.latest_failure = snapshot.health.ordinal;
  state.stopped = snapshot.health.active;
  state.event_count = snapshot.retained;
  state.polled = snapshot.status.latest_admitted;
  state.installed = snapshot.status.installed;
  bool retained_failure = false;
  for (std::size_t i = 0; i < state.events.size(); ++i) {
    const auto& slot = snapshot.events[i];
    // An empty slot leaves the default view at that index, so positions match the snapshot's.
    if (!slot) continue;
    state.events[i] = render_event_view(*slot);
    // A slot at or past the retained count is still converted, but it cannot vouch for the latest
    // failure.
    if (i < snapshot.retained && slot->ordinal == state.latest_failure) retained_failure = true;
  }
  // Stale means that rendering is marked stopped while the event that explains it is no longer
  // retained.
  state.stale = state.stopped && !retained_failure;
  return state;
}

}  // namespace veltrane::plugin
