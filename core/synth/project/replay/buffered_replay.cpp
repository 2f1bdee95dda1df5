/*
 * Prepares a project as a replay source, optionally attaches an observation reader and voice
 * workers, then hands the source to a render-ahead worker and returns the consuming side. Whatever
 * needs direct access to the replay has to happen before that hand-over, because the source is
 * moved away. Settings are checked before the project is consumed, and errors of the buffered
 * output are turned into text inside a project error. The observed variants follow the same path
 * and then split the reader off the output.
 */
#include "core/synth/project/replay/buffered_replay.hpp"

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"

namespace veltrane::synth {
namespace buffered_replay_detail {

using E = PerformanceProjectError;
using audio_device::RenderAheadError;
using audio_device::RenderAheadErrorKind;

tl::unexpected<E> background(BufferedOutputError error) {
  return tl::unexpected(E{E::Background{fmt_buffered_output_error(error)}});
}

// Accepts 1 to 4096 frames per block and 2 to 16 blocks ahead, both ends included. The worker
// count is checked only when one is given.
std::optional<BufferedOutputError> check_settings(const BufferedOutputSettings& settings) {
  if (settings.block_frames < 1 || settings.block_frames > 4096 || settings.ahead_blocks < 2 ||
      settings.ahead_blocks > 16) {
    return BufferedOutputError{RenderAheadError{RenderAheadErrorKind::InvalidPolicy, {}, 0, 0}};
  }
  if (settings.voice_workers && *settings.voice_workers > kOfflineThreadLimit) {
    return BufferedOutputError{OfflineError{OfflineError::Kind::InvalidThreads, {}}};
  }
  return std::nullopt;
}

ProjectResult<std::pair<BufferedReplayOutput, ObservationHandle>> observed(
    ProjectResult<BufferedReplayOutput> opened) {
  if (!opened) return tl::unexpected(std::move(opened.error()));
  // The observed openers always pass a request, and preparation either fails or stores a handle,
  // so an empty optional here is an internal error and not a user's mistake.
  base::ensure(opened->observation.has_value(), "observed preparation returns its unique reader");
  ObservationHandle reader = std::move(*opened->observation);
  // Moving the handle out leaves the optional engaged with a moved-from value; the reset makes the
  // output report that it has no reader.
  opened->observation.reset();
  return std::pair<BufferedReplayOutput, ObservationHandle>(std::move(*opened), std::move(reader));
}

}  // namespace buffered_replay_detail

using namespace buffered_replay_detail;

std::string fmt_buffered_output_error(const BufferedOutputError& error) {
  // There is one handler per alternative and no catch-all, so a new kind of error fails to compile
  // until it is given a text.
  return std::visit(base::Overloaded{[](const RenderAheadError& e) {
                                       return audio_device::fmt_render_ahead_error(e);
                                     },
                                     [](const OfflineError& e) { return fmt_offline_error(e); }},
                    error.kind);
}

ProjectResult<PreparedBufferedReplay> prepare_buffered_replay_output(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings,
    const std::optional<BufferedObservationRequest>& observation,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (auto bad = check_settings(settings)) return background(std::move(*bad));
  // Refused before the source is prepared, so a bad policy costs no preparation: 64 packets pass,
  // 0 and 65 do not.
  if (observation && (observation->packets < 1 || observation->packets > 64 ||
                      observation->interval_us < 1 || observation->interval_us > 1000000)) {
    return tl::unexpected(E{E::Observation{ObservationError{ObservationError::InvalidPolicy{}}}});
  }
  auto source = prepare_graph_replay_render_source(std::move(project), sample_rate,
                                                   settings.block_frames, capacity, pool);
  if (!source) return tl::unexpected(std::move(source.error()));
  PreparedBufferedReplay prepared;
  prepared.source = std::move(*source);
  if (observation) {
    // Attached while the replay can still be reached through `prepared.source`; starting moves the
    // source into the worker.
    auto handle = attach_graph_replay_observation(*prepared.source.replay, observation->packets,
                                                  observation->interval_us);
    if (!handle) return tl::unexpected(E{E::Observation{handle.error()}});
    // An initial selection is requested before rendering starts. If it is refused, the whole
    // preparation fails, and the source and the new handle are released on return.
    if (observation->selection) {
      if (auto requested = request_observation(*handle, *observation->selection); !requested) {
        return tl::unexpected(E{E::Observation{requested.error()}});
      }
    }
    prepared.observation.emplace(std::move(*handle));
  }
  if (auto bad = check_settings(settings)) return background(std::move(*bad));
  // Without a count no workers are provisioned here. A failure is reported as a buffered output
  // error, like the settings refusals.
  if (settings.voice_workers) {
    auto provisioned =
        provision_graph_replay_voice_workers(*prepared.source.replay, *settings.voice_workers);
    if (!provisioned) return background(BufferedOutputError{provisioned.error()});
  }
  return prepared;
}

ProjectResult<BufferedReplayOutput> start_buffered_replay_render_ahead(
    PreparedBufferedReplay prepared, const BufferedOutputSettings& settings,
    std::chrono::nanoseconds startup_wait) {
  BufferedReplayStart start;
  // Demand and status must be read before `prepared.source` is moved from a few lines down;
  // reading the demand afterwards would go through a source that has given its replay away.
  start.demand = graph_replay_voice_worker_demand(*prepared.source.replay);
  start.status = prepared.source.status;
  start.observation = std::move(prepared.observation);
  start.source = std::make_unique<GraphReplayAheadSource>(std::move(prepared.source));
  return start_buffered_replay_source(std::move(start), settings, startup_wait);
}

ProjectResult<BufferedReplayOutput> start_buffered_replay_source(
    BufferedReplayStart start, const BufferedOutputSettings& settings,
    std::chrono::nanoseconds startup_wait) {
  // The worker takes the source (and with it the replay); ring and status
  // are shared, so a worker left running after a timeout touches nothing
  // this side lets go of.
  auto started = audio_device::render_ahead_start(std::move(start.source),
                                                  {settings.block_frames, settings.ahead_blocks},
                                                  std::nullopt, startup_wait);
  // The moved-in source does not come back on failure, so another attempt has to begin with a new
  // preparation.
  if (!started) return background(BufferedOutputError{std::move(started.error())});
  // The status was kept apart from the source in `start`, so it can still be handed to the caller
  // after the worker has taken the source.
  return BufferedReplayOutput{std::move(started->consumer), std::move(started->worker),
                              std::move(start.status), start.demand, std::move(start.observation)};
}

ProjectResult<BufferedReplayOutput> open_buffered_graph_replay(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings,
    const std::optional<BufferedObservationRequest>& observation,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  // Takes the project by value and moves it on, so it is used up even when preparation fails. The
  // start below relies on the declared default for the startup wait.
  auto prepared = prepare_buffered_replay_output(std::move(project), sample_rate, capacity,
                                                 settings, observation, pool);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  return start_buffered_replay_render_ahead(std::move(*prepared), settings);
}

ProjectResult<std::pair<BufferedReplayOutput, ObservationHandle>> open_observed_buffered_replay(
    PerformanceProject project, std::uint32_t sample_rate, std::uint64_t capacity,
    const BufferedOutputSettings& settings, const BufferedObservationRequest& observation) {
  // Passes no pool and so uses the default argument; the variant below differs only in forwarding
  // the caller's.
  return observed(
      open_buffered_graph_replay(std::move(project), sample_rate, capacity, settings, observation));
}

ProjectResult<std::pair<BufferedReplayOutput, ObservationHandle>>
open_observed_buffered_replay_with_assets(PerformanceProject project, std::uint32_t sample_rate,
                                          std::uint64_t capacity,
                                          const BufferedOutputSettings& settings,
                                          const BufferedObservationRequest& observation,
                                          const std::shared_ptr<storage::SynthesisBudget>& pool) {
  return observed(open_buffered_graph_replay(std::move(project), sample_rate, capacity, settings,
                                             observation, pool));
}

}  // namespace veltrane::synth
