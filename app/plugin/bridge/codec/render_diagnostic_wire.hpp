// The render-diagnostic stream between processor and editor: the window of
// the eight newest fault events the processor keeps, the snapshot it answers
// with (status, channel health, window, output scope), the rules a snapshot
// must satisfy at both ends, and the request and response payloads. Every
// payload failure is the stream's one text; the size limit is 65536 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/plugin/bridge/codec/scope_frame_wire.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "core/synth_host/runtime/render_diagnostics.hpp"

namespace veltrane::plugin::bridge {

inline constexpr std::string_view kInvalidRenderDiagnosticText =
    "invalid render diagnostic payload";
inline constexpr std::string_view kIncoherentStatusText =
    "incoherent session status transport observation";
inline constexpr std::string_view kDiagnosticLockPoisonedText = "host diagnostic lock poisoned";

inline constexpr std::size_t kRenderDiagnosticWindowSlots = 8;
using RenderDiagnosticSlots =
    std::array<std::optional<synth_host::RenderDiagnosticRecord>, kRenderDiagnosticWindowSlots>;

// Filled slots are always 0 .. retained - 1, oldest first.
struct RenderDiagnosticWindow {
  RenderDiagnosticSlots slots;
  std::uint64_t retained = 0;
  std::uint64_t evicted = 0;  // saturating
};

struct RenderDiagnosticSnapshot {
  synth_host::SessionStatus status;
  synth_host::RenderDiagnosticHealth health;
  RenderDiagnosticSlots events;
  std::uint64_t retained = 0;
  std::uint64_t evicted = 0;
  // Disconnected until the processor reads its scope.
  ScopeWire output_scope{false, 0, std::nullopt};
  friend bool operator==(const RenderDiagnosticSnapshot&,
                         const RenderDiagnosticSnapshot&) = default;
};

struct RenderDiagnosticFailure {
  std::string_view text = kInvalidRenderDiagnosticText;
  std::string_view message() const noexcept { return text; }
};

template <class T>
using RenderDiagnosticResult = tl::expected<T, RenderDiagnosticFailure>;

// Merges records drained from the ring (oldest first) into the window: a
// record not newer than the newest retained one is skipped, and the oldest
// retained record leaves when all eight slots are full.
void render_diagnostic_window_merge(RenderDiagnosticWindow& window,
                                    std::span<const synth_host::RenderDiagnosticRecord> drained);

// The snapshot after merging `drained`: the caller holds the diagnostic lock
// and gives the health and status read at the same poll.
RenderDiagnosticSnapshot render_diagnostic_collect(
    RenderDiagnosticWindow& window, std::span<const synth_host::RenderDiagnosticRecord> drained,
    const synth_host::RenderDiagnosticHealth& health, const synth_host::SessionStatus& status,
    const ScopeWire& output_scope);

RenderDiagnosticResult<void> render_diagnostic_snapshot_check(
    const RenderDiagnosticSnapshot& snapshot);

RenderDiagnosticResult<std::string> render_diagnostic_request_encode();
bool render_diagnostic_request_recognise(std::string_view payload);

RenderDiagnosticResult<std::string> render_diagnostic_answer(
    const RenderDiagnosticSnapshot& snapshot);
RenderDiagnosticResult<RenderDiagnosticSnapshot> render_diagnostic_payload_decode(
    std::string_view payload);

}  // namespace veltrane::plugin::bridge
