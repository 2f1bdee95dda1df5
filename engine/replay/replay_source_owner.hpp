// The replay source owner: the engine worker's handle on a performance that
// replays on the device. It starts the buffered replay output of the
// project (a render-ahead worker fills a ring that the device callback
// reads), holds the saved-control owner when the replay offers a control
// endpoint and the observation follower of the observed form, reports the
// replay's health, describes the session while it plays and closes
// everything in order. Runs on the engine worker; the consumer it hands out
// runs on the device callback.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/replay/replay_render_source.hpp"
#include "engine/saved_controls/saved_control_owner.hpp"
#include "engine/session/observation_follower.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

inline constexpr std::string_view kReplayingStatusText =
    "Replaying performance; design edits apply next time audio starts";
inline constexpr std::string_view kReplayWorkerFailedText = "Performance render worker failed";

// The buffered output's fixed settings.
inline constexpr std::uint64_t kReplayCommandCapacity = 16384;
inline constexpr std::uint64_t kReplayBlockFrames = 512;
inline constexpr std::uint64_t kReplayAheadBlocks = 2;
inline constexpr std::uint64_t kReplayObservationPackets = 64;
inline constexpr std::uint32_t kReplayObservationIntervalUs = 10000;

struct ReplaySourceRequest {
  synth::PerformanceProject project;
  // The replay stream identity the session publishes.
  std::uint64_t stream = 0;
  // The observed form also opens an observation reader.
  bool observed = false;
  // The observed form starts out observing the first node's outputs.
  bool default_taps = false;
  // The saved document the replay plays, as its control endpoint answers
  // for it, and the owner identity the first command presents.
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  SavedControlIdentity owner;
};

// The replay's musical clock reading and voice count.
struct ReplaySourceClock {
  ClockPosition position;
  std::uint32_t voices = 0;
};

struct ReplaySourceOwner {
  std::optional<ObservationFollower> observation;
  // The sound documents each track plays, naming the document of a packet.
  std::shared_ptr<const BoundObservationSource> track_documents;
  // None when the replay has no bound control endpoint.
  std::optional<SavedControlOwner> controls;
  std::shared_ptr<synth::GraphReplaySourceStatus> source;
  ReplaySourceClock clock;
  // Present until the owner closes; releasing it stops and joins the render
  // worker.
  std::optional<audio_device::RenderAheadWorker> worker;
  // The device callback's end, until the output takes it.
  std::optional<audio_device::RenderAheadConsumer> consumer;
  std::uint64_t stream = 0;
  // The take's first and end frames; the length is their distance.
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;
  std::uint64_t length = 0;
};

// Starts the buffered replay output at `rate`; given a pool, the project's
// scene assets must have been admitted to it. The error is the text to show.
tl::expected<ReplaySourceOwner, std::string> open_replay_source_owner(
    ReplaySourceRequest request, std::uint32_t rate,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

// Per engine track of the performance, in track order: the sound the track
// starts with (none when its source is not a modular patch).
BoundObservationSource collect_replay_track_documents(const synth::PerformanceProject& project);

// Once per worker pass: the follower takes the observed-output selection.
void tick_replay_source_owner(ReplaySourceOwner& owner,
                              const std::optional<ObservedOutput>& selection,
                              ObservationClock::time_point now);

// The target the replay observes now, as an observed-output selection; none
// without one (or without the observed form).
std::optional<ObservedOutput> snapshot_replay_observation(const ReplaySourceOwner& owner);

// The follower's published snapshot; the idle one without the observed
// form.
ObservationSnapshot replay_observation_snapshot(const ReplaySourceOwner& owner);

// Binds the saved-control owner of the replay's control endpoint.
void bind_replay_saved_controls(ReplaySourceOwner& owner, SavedControlOwner controls);

// Routes a saved-control command to the replay's owner; a replay without a
// bound control endpoint answers it at once.
void dispatch_replay_saved_control_command(ReplaySourceOwner& owner, SavedControlCommand command);

// True once the source rendered its end frame and the device has played
// every frame the worker produced; false while it plays; the failure's text
// when the replay cannot go on.
tl::expected<bool, std::string> replay_source_health(const ReplaySourceOwner& owner);

// The replay fields of the published session; the scope is the output's.
PlaybackSessionState describe_replay_session_state(const ReplaySourceOwner& owner);

// The microseconds one 512-frame block lasts at `rate`, rounded.
std::uint32_t replay_block_budget_us(std::uint32_t rate) noexcept;

// Joins the render worker (a failure it reports is dropped), then the
// saved-control owner, which answers a request still admitted.
void close_replay_source_owner(ReplaySourceOwner& owner);

}  // namespace veltrane::engine
