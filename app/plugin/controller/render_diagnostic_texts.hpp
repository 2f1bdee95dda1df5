// What the hosted editor's source-health area says about render
// diagnostics: whether the section shows, its header lines and the two
// texts of each retained fault event. Only validated snapshots come here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kRenderDiagnosticsSectionId = "host-render-diagnostics";
inline constexpr std::string_view kRenderDiagnosticsUnavailableText =
    "Host render diagnostics unavailable";
inline constexpr std::string_view kDiagnosticIdentityExhaustedText =
    "Diagnostic identity exhausted; exact current attribution is unavailable.";

enum class RenderDiagnosticsSection : std::uint8_t { hidden, shown, unavailable_label };

// Without a snapshot only the unavailable label can show; with one the
// section shows once anything happened or the last poll failed.
RenderDiagnosticsSection render_diagnostics_section_state(
    const bridge::RenderDiagnosticSnapshot* snapshot, bool unavailable);

// The header: the poll line, then the lines for missing receipts, evicted
// events and exhaustion, each only when it applies.
std::vector<std::string> render_diagnostics_header_lines(
    const bridge::RenderDiagnosticSnapshot& snapshot);

std::string diagnostic_source_receipt_text(const synth_host::RenderDiagnosticRecord& event);
std::string_view diagnostic_failure_text(const synth_host::RenderDiagnosticRecord& event);

}  // namespace veltrane::plugin
