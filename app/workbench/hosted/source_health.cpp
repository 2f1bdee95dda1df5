// Whether the processor still renders the current sound, from the last
// render diagnostics the editor collected: a note when the last poll
// failed, a stopped or recovered line, and the retained render events in a
// menu, each with details to copy.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/hosted/hosted_support.hpp"
#include "core/base/internal_error.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/menu/menu.hpp"

namespace veltrane::workbench {
namespace {

using namespace hosted_detail;

constexpr std::string_view kHealthLineHover =
    "Source health from the last host poll. Accepted sound edits remain committed; this is not "
    "an edit rejection.";

// Each loop over the events starts from this count, so the check runs before the array is indexed.
// A count above the slot total stops here instead of reading past the end.
std::size_t health_retained_slots(const SourceHealthState& state) {
  base::ensure(state.event_count <= kRenderEventSlots,
               "render diagnostics retain at most eight events");
  return static_cast<std::size_t>(state.event_count);
}

// The event's sound must be the current, the last polled and the installed one at the same time.
// With no current sound nothing matches, and an event for the current sound does not match either
// while another one is installed.
bool health_event_matches(const SourceHealthState& state, const RenderEventView& event,
                          std::optional<SoundIdentity> current) {
  return current && event.sound == *current && event.sound == state.polled &&
         event.sound == state.installed;
}

// Returns a pointer into state.events, valid only as long as the state is. It is null when there
// is no failure, when the state is stale, or when the failing event is no longer among the
// retained slots.
const RenderEventView* health_failing_event(const SourceHealthState& state) {
  if (state.latest_failure == 0 || state.stale) return nullptr;
  // The test comes before the decrement, so the unsigned index is safe to run down to zero: three
  // slots visit 2, 1, 0, and none skips the loop.
  for (std::size_t i = health_retained_slots(state); i-- > 0;) {
    const std::optional<RenderEventView>& slot = state.events[i];
    if (slot && slot->number == state.latest_failure) return &*slot;
  }
  return nullptr;
}

}  // namespace

// An empty result means rendering has not stopped. Once it has, there is always a line: if the
// failing event cannot be found, a fixed text stands in for its details.
std::optional<std::string> source_health_stopped_line(const SourceHealthState& state,
                                                      std::optional<SoundIdentity> current) {
  if (!state.stopped) return std::nullopt;
  const RenderEventView* failing = health_failing_event(state);
  if (failing == nullptr) return std::string(kStoppedReceiptUnavailableText);
  const std::string_view title = health_event_matches(state, *failing, current)
                                     ? "Rendering stopped"
                                     : "Previous sound stopped";
  return fmt::format("{}: {} · {}", title, failing->receipt_text, failing->fault_kind_text);
}

// An overflowed work count of 900 ends as "900 (overflowed)", so the copied text shows that the
// number is not exact.
std::string render_event_copy_text(const RenderEventView& event) {
  return fmt::format(
      "Render event {}\nSession: {}:{}\nAccepted/requested: {}/{}\n{}\nAttempted work: {}{}",
      event.number, event.sound.owner, event.sound.number, event.accepted, event.requested,
      event.display_text, event.attempted_work, event.work_overflowed ? " (overflowed)" : "");
}

void render_event_list_show(ui::Ui& ui, const SourceHealthState& state,
                            std::optional<SoundIdentity> current) {
  ui::Context& context = ui.ctx();
  // Runs from the last retained slot to the first, passing over empty ones.
  for (std::size_t i = health_retained_slots(state); i-- > 0;) {
    const std::optional<RenderEventView>& slot = state.events[i];
    if (!slot) continue;
    const RenderEventView& event = *slot;
    const bool matches = health_event_matches(state, event, current);
    std::string_view classification = "history";
    // Only the latest failure, and only while rendering is stopped and the state is fresh, gets
    // its own wording. After a recovery the same event is listed as history.
    if (state.stopped && !state.stale && event.number == state.latest_failure) {
      classification = matches ? "current sound" : "previous sound, latest failure";
    }
    hosted_separator(ui);
    ui.scope([&](ui::Ui& entry) {
      hosted_label(entry, fmt::format("#{}, session {} ({}) · {}", event.number, event.sound.number,
                                      classification, event.receipt_text));
      hosted_label(entry, event.display_text);
      hosted_label(entry,
                   fmt::format("Attempted source frames: {} · candidates: {} · components: {}",
                               event.source_frames, event.candidates, event.components),
                   HostedTone::Muted);
      // Depends on the match alone, not on the classification, so with no current sound every
      // listed event carries this note.
      if (!matches) {
        hosted_label(
            entry,
            "This event belongs to a different sound session; its node address is historical.",
            HostedTone::Muted);
      }
      kit::KitButton copy;
      copy.label = "Copy event details";
      copy.variant = kit::ButtonVariant::Secondary;
      const ui::Response response = kit::kit_button_show(entry, copy);
      if (response.clicked) context.copy_text(render_event_copy_text(event));
    });
  }
}

void source_health_body_show(ui::Ui& ui, bool unavailable, const SourceHealthState& state,
                             std::optional<SoundIdentity> current) {
  ui::Context& context = ui.ctx();
  // Added above the last known state, not in place of it, so a failed poll does not hide an
  // earlier stop.
  if (unavailable) hosted_label(ui, kSourceHealthUnavailableText, HostedTone::Muted);
  if (const std::optional<std::string> line = source_health_stopped_line(state, current)) {
    const ui::Response shown = hosted_label_colored(ui, *line, kStoppedLineColor);
    kit::detail::hover_text_show(context, shown, kHealthLineHover);
  } else if (state.latest_failure != 0) {
    hosted_label(ui, kSourceRecoveredText, HostedTone::Muted);
  }
  const std::string menu = fmt::format("Render events ({})", state.event_count);
  kit::kit_menu_button_show(ui, menu, [&](ui::Ui& inner, const kit::MenuBodyContext&) {
    render_event_list_show(inner, state, current);
  });
}

}  // namespace veltrane::workbench
