// The output of a replaying performance: a second output worker plays the
// ring that the replay's render-ahead worker fills, and the replay source
// owner that the output worker opened for the negotiated rate comes back to
// the engine worker, which polls, describes and closes it. Only the engine
// worker touches one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "engine/replay/replay_source_owner.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/service/pending_replay.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

inline constexpr std::uint32_t kReplayBufferFrames = 512;
inline constexpr std::string_view kReplayTelemetryMissingText =
    "Performance output telemetry was not returned";

class ReplayOutput;
struct ReplayOutputDeleter {
  void operator()(ReplayOutput* output) const noexcept;
};
using ReplayOutputPtr = std::unique_ptr<ReplayOutput, ReplayOutputDeleter>;

// Given a pool, the performance's scene assets must belong to it. The
// device runs at the performance's rate when it can.
tl::expected<ReplayOutputPtr, std::string> open_replay_output(
    const PendingReplay& pending, const std::shared_ptr<storage::SynthesisBudget>& pool,
    const EngineOutputChoice& output);

// The device stream's failure text first, then the replay's; otherwise
// whether the replay has finished: its end frame rendered and every
// rendered frame played.
tl::expected<bool, std::string> replay_output_failure(const ReplayOutput& output);

// Stops the device, then joins the render worker and the saved-control
// owner (which answers a request still admitted).
void close_replay_output(ReplayOutputPtr output);

// The replay fields of the session with the newest output scope snapshot.
PlaybackSessionState describe_replay_session(ReplayOutput& output);

ReplaySourceOwner& replay_output_owner(ReplayOutput& output);

}  // namespace veltrane::engine
