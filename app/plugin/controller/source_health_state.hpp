// The source health body's reading of a validated render diagnostics
// snapshot: the latest failure and whether it is current, the retained
// events with their texts and counts, and the two sound identities of the
// status. UI thread; plain data.
#pragma once

#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"

namespace veltrane::plugin {

workbench::SourceHealthState source_health_state(const bridge::RenderDiagnosticSnapshot& snapshot);

// One event as the list shows it.
workbench::RenderEventView render_event_view(const synth_host::RenderDiagnosticRecord& event);

}  // namespace veltrane::plugin
