/*
 * Checks an authored tempo map and bakes it into a copy of a performance as musical-time commands.
 * The bake walks the recorded commands: it advances a cursor to each usable musical-time command,
 * emitting commands for the tempo points and moving stretches passed, then anchors the cursor at
 * that command's position and replaces the command with one that has the map's tempo. A last
 * advance covers the tail up to the take's end, and then the composer, which the cursor shares
 * with the loop, is turned into the new project. The first error ends the bake.
 */
#include "core/synth/tempo_map/tempo_automation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace veltrane::synth {
namespace {

using rhythm::TempoMap;
using rhythm::TempoResult;

tl::unexpected<MusicalTimeError> tempo_failure(rhythm::TempoMapError error) {
  return musical_time_failure({MusicalTimeError::Tempo{error}});
}

// The composer reports a bare RecordingError, so it is wrapped as a project error first and its
// text comes from the project formatter.
tl::unexpected<MusicalTimeError> recording_failure(RecordingError error) {
  return musical_time_failure({MusicalTimeError::Project{
      PerformanceProjectError{PerformanceProjectError::Recording{error}}}});
}

// Both limits are included, so -2^53 and 2^53 pass; NaN and infinities fail.
bool position_in_range(double quarter_notes) noexcept {
  return std::isfinite(quarter_notes) && std::fabs(quarter_notes) <= kMaxQuarterNotes;
}

// Zero is excluded and the upper limit included: 0 fails, 0.5 and 1000000 pass.
bool tempo_in_range(double bpm) noexcept {
  return std::isfinite(bpm) && bpm > 0.0 && bpm <= kMaxTempoBpm;
}

// The position check, then the tempo check.
tl::expected<void, MusicalTimeError> check_position_and_tempo(double quarter_notes, double bpm) {
  // When both values are bad, the caller sees the position's message.
  if (!position_in_range(quarter_notes)) {
    return musical_time_failure({MusicalTimeError::Invalid{kQuarterNotesOutOfRange}});
  }
  if (!tempo_in_range(bpm)) {
    return musical_time_failure({MusicalTimeError::Invalid{kTempoOutOfRange}});
  }
  return {};
}

// Carries a map library result over to this module's error type, so it can be returned beside the
// other failures.
template <class T>
MusicalTimeResult<T> from_map(TempoResult<T> result) {
  if (!result) return tempo_failure(result.error());
  return std::move(*result);
}

// The working state of one bake: the map anchored to frames at the last
// musical-time command, and the composer that collects the new commands.
class TempoBake {
 public:
  // The bake keeps references to the map and composer, and the clock a pointer to the map, so both
  // must outlive it. `quantum` must not be zero, because sample_between divides by it. Call anchor
  // before using the cursor, as the clock's anchor is not set here.
  TempoBake(const TempoMap& map, std::uint32_t quantum, std::uint32_t sample_rate,
            PerformanceComposer& composer)
      : map_(map), quantum_(quantum), composer_(composer) {
    clock_.map = &map_;
    clock_.sample_rate = sample_rate;
  }

  // The frame, position and seconds must describe the same instant, since later positions are
  // counted from it. Emitting a command does not move the anchor, so sampled positions are each
  // computed from the last anchor and not from the previous sample.
  void anchor(std::uint64_t frame, double position, double seconds, bool playing) noexcept {
    clock_.anchor_frame = frame;
    clock_.anchor_beat = position;
    clock_.anchor_seconds = seconds;
    last_anchor_frame_ = frame;
    position_ = position;
    playing_ = playing;
  }

  // A stopped cursor has the same position at every frame, so the clock is not asked.
  MusicalTimeResult<double> position_at(std::uint64_t frame) const {
    if (!playing_) return position_;
    return from_map(rhythm::musical_clock_beat_at_frame(clock_, frame));
  }

  // Position and tempo are derived from the frame and checked before they reach the composer: a
  // running clock can carry the position past the range even when every tempo point lies inside
  // it.
  MusicalTimeResult<void> emit(std::uint64_t frame) {
    const auto x = position_at(frame);
    if (!x) return tl::unexpected(x.error());
    const auto bpm = from_map(rhythm::tempo_map_bpm_at_beat(map_, *x));
    if (!bpm) return tl::unexpected(bpm.error());
    if (auto checked = check_position_and_tempo(*x, *bpm); !checked) return checked;
    const EngineCommand command = MusicalTime{*x, *bpm, playing_};
    if (auto added = composer_add_command(composer_, frame, command); !added) {
      return recording_failure(added.error());
    }
    return {};
  }

  // Clamped to zero, because the unsigned difference would wrap to a huge value once the limit is
  // passed.
  std::uint64_t room_left() const noexcept {
    const std::uint64_t held = composer_.added.size() + composer_.live_base_count;
    return held >= kMaxTakeCommands ? 0 : kMaxTakeCommands - held;
  }

  // Emits samples strictly between the two frames; both ends belong to the caller. Steadiness is
  // tested only at `from`, so the caller must split the way at tempo points first.
  MusicalTimeResult<void> sample_between(std::uint64_t from, std::uint64_t to) {
    if (from >= to) return {};
    const auto x = position_at(from);
    if (!x) return tl::unexpected(x.error());
    const auto steady = from_map(rhythm::tempo_map_is_steady_at_beat(map_, *x));
    if (!steady) return tl::unexpected(steady.error());
    if (*steady) return {};
    // Subtracting one keeps a sample from landing on `to`: with a quantum of 256, frames 0 to 1000
    // give 999 / 256 = 3 samples at 256, 512 and 768, and 0 to 1024 give the same three. The test
    // below uses >= so that one place stays free for the command the caller emits at `to`; with no
    // room left it refuses even a count of zero.
    const std::uint64_t count = (to - from - 1) / quantum_;
    // Refused before any of the run is emitted.
    if (count >= room_left()) return musical_time_failure({MusicalTimeError::LimitExceeded{}});
    for (std::uint64_t k = 1; k <= count; ++k) {
      if (auto emitted = emit(from + k * quantum_); !emitted) return emitted;
    }
    return {};
  }

  // Marks every tempo point passed on the way to `frame` and samples the
  // moving stretches; a stopped cursor keeps its place.
  MusicalTimeResult<void> advance(std::uint64_t frame) {
    if (!playing_) return {};
    // This local tracks how far commands have been emitted, while the anchor stays put. The caller
    // must anchor again before the next advance, or the same stretch would be emitted twice.
    std::uint64_t from = last_anchor_frame_;
    if (from >= frame) return {};
    // The far end is checked before anything is emitted.
    const auto reached = position_at(frame);
    if (!reached) return tl::unexpected(reached.error());
    const auto bpm = from_map(rhythm::tempo_map_bpm_at_beat(map_, *reached));
    if (!bpm) return tl::unexpected(bpm.error());
    if (auto checked = check_position_and_tempo(*reached, *bpm); !checked) return checked;

    const auto& points = map_.points;
    // Starts at the first point strictly after the anchor, since the command at the anchor already
    // has the tempo there. With points at beats 0, 4 and 8 and an anchor at 4, the first one is 8.
    auto point =
        std::upper_bound(points.begin(), points.end(), position_,
                         [](double value, const rhythm::TempoPoint& p) { return value < p.beat; });
    for (; point != points.end() && point->beat <= *reached; ++point) {
      const auto hit =
          from_map(rhythm::musical_clock_frame_at_beat(clock_, point->beat, from, frame));
      if (!hit) return tl::unexpected(hit.error());
      // A point that falls on a frame already handled gets no second command. Otherwise the
      // stretch before it is sampled first, then the point itself is marked.
      if (*hit && **hit > from) {
        if (auto sampled = sample_between(from, **hit); !sampled) return sampled;
        if (auto emitted = emit(**hit); !emitted) return emitted;
        from = **hit;
      }
    }
    if (auto sampled = sample_between(from, frame); !sampled) return sampled;
    // sample_between leaves out `frame`, so a stretch that is still moving is closed here with its
    // end value. If the last point fell on `frame` itself, `from` equals it and nothing more is
    // emitted.
    if (from < frame) {
      const auto at_from = position_at(from);
      if (!at_from) return tl::unexpected(at_from.error());
      const auto steady = from_map(rhythm::tempo_map_is_steady_at_beat(map_, *at_from));
      if (!steady) return tl::unexpected(steady.error());
      if (!*steady) return emit(frame);
    }
    return {};
  }

 private:
  const TempoMap& map_;
  std::uint32_t quantum_;
  PerformanceComposer& composer_;
  rhythm::MusicalFrameClock clock_;
  std::uint64_t last_anchor_frame_ = 0;
  double position_ = 0.0;
  bool playing_ = true;
};

// Whether a recorded musical-time command is one the engine would apply; the
// bake leaves the others as they stand.
bool applicable(const MusicalTime& time) noexcept {
  // An absent field passes, as there is no value to refuse.
  if (time.quarter_notes && !position_in_range(*time.quarter_notes)) return false;
  if (time.tempo_bpm && !tempo_in_range(*time.tempo_bpm)) return false;
  return true;
}

// Take commands plus saved replacements at or before take command `index`:
// the place the composer gives that command.
std::uint64_t command_ordinal(const PerformanceProject& project, std::size_t index) {
  if (!project.timeline) return index;
  const auto& entries = project.timeline->entries;
  // The entries must be sorted by command_index. For index 5 and entries at 2, 5 and 7, two lie at
  // or before it, so the ordinal is 5 + 2 = 7.
  const auto after = std::upper_bound(
      entries.begin(), entries.end(), static_cast<std::uint64_t>(index),
      [](std::uint64_t i, const SavedGraphReplacement& entry) { return i < entry.command_index; });
  return index + static_cast<std::uint64_t>(after - entries.begin());
}

}  // namespace

MusicalTimeResult<TempoMap> validate_tempo_automation(const TempoAutomation& automation) {
  if (automation.schema_version != kTempoAutomationVersion) {
    return musical_time_failure({MusicalTimeError::UnsupportedVersion{}});
  }
  // A zero quantum would become a division by zero in the bake's sampling.
  if (automation.sampling.quantum_frames == 0) {
    return musical_time_failure({MusicalTimeError::InvalidSampling{}});
  }
  auto map = rhythm::build_tempo_map(automation.points);
  if (!map) return tempo_failure(map.error());
  for (const rhythm::TempoPoint& point : automation.points) {
    if (auto checked = check_position_and_tempo(point.beat, point.bpm); !checked) {
      return tl::unexpected(checked.error());
    }
  }
  return std::move(*map);
}

MusicalTimeResult<TempoAutomation> tempo_automation_validated(TempoAutomation automation) {
  if (auto map = validate_tempo_automation(automation); !map) return tl::unexpected(map.error());
  return automation;
}

MusicalTimeResult<PerformanceProject> tempo_bake_musical_time(const TempoAutomation& automation,
                                                              const PerformanceProject& project) {
  auto validated = validate_tempo_automation(automation);
  if (!validated) return tl::unexpected(validated.error());
  const TempoMap& map = *validated;

  // Without a saved musical start the clock runs from position 0. A saved start gives its position
  // and running flag; its tempo is not read, because the map decides that.
  double position = 0.0;
  bool playing = true;
  if (const auto& start = project.cold_scene->timeline.musical_start) {
    position = start->quarter_notes.value_or(0.0);
    playing = start->running;
  }
  const auto bpm = from_map(rhythm::tempo_map_bpm_at_beat(map, position));
  if (!bpm) return tl::unexpected(bpm.error());
  if (auto checked = check_position_and_tempo(position, *bpm); !checked) {
    return tl::unexpected(checked.error());
  }
  const std::uint32_t rate = project.cold_scene->sample_rate;
  if (rate < kMinTempoSampleRate || rate > kMaxTempoSampleRate) {
    return tempo_failure(rhythm::TempoMapError::SampleRateInvalid);
  }
  const auto seconds = from_map(rhythm::tempo_map_seconds_at_beat(map, position));
  if (!seconds) return tl::unexpected(seconds.error());

  PerformanceComposer composer =
      open_performance_composer(std::make_shared<const PerformanceProject>(project));
  TempoBake bake(map, automation.sampling.quantum_frames, rate, composer);
  bake.anchor(0, position, *seconds, playing);
  // Needs the anchor set just above. This puts the map's tempo in force from frame 0, also when
  // the clock starts stopped.
  if (auto emitted = bake.emit(0); !emitted) return tl::unexpected(emitted.error());

  const auto& commands = project.take->commands();
  // The loop reads the original take, not the composer, so removing and adding commands does not
  // shift `i`.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto* time = std::get_if<MusicalTime>(&commands[i].command);
    if (time == nullptr || !applicable(*time)) continue;
    const std::uint64_t frame = commands[i].frame;
    // Must run before the anchor moves, because the frames up to this command are still timed from
    // the old one.
    if (auto advanced = bake.advance(frame); !advanced) return tl::unexpected(advanced.error());
    const auto old_position = bake.position_at(frame);
    if (!old_position) return tl::unexpected(old_position.error());
    // A command without a position keeps the one reached. If it sets only 90 BPM at beat 12, where
    // the map says 120, it is rewritten as beat 12 at 120 BPM.
    const double new_position = time->quarter_notes.value_or(*old_position);
    const auto new_bpm = from_map(rhythm::tempo_map_bpm_at_beat(map, new_position));
    if (!new_bpm) return tl::unexpected(new_bpm.error());
    if (auto checked = check_position_and_tempo(new_position, *new_bpm); !checked) {
      return tl::unexpected(checked.error());
    }
    const auto new_seconds = from_map(rhythm::tempo_map_seconds_at_beat(map, new_position));
    if (!new_seconds) return tl::unexpected(new_seconds.error());
    bake.anchor(frame, new_position, *new_seconds, time->playing);

    // The command keeps its place, its position and its playing flag; its
    // tempo becomes the map's.
    composer_remove_command(composer, i);
    const EngineCommand rewritten = MusicalTime{new_position, *new_bpm, time->playing};
    if (auto added =
            composer_add_keyed_command(composer, frame, command_ordinal(project, i), rewritten);
        !added) {
      return recording_failure(added.error());
    }
  }
  // Covers the frames after the last usable command, or the whole take when there is none.
  if (auto advanced = bake.advance(project.take->metadata().end_frame); !advanced) {
    return tl::unexpected(advanced.error());
  }
  auto composed = compose_performance_timeline(composer);
  if (!composed) return musical_time_failure({MusicalTimeError::Project{composed.error()}});
  return std::move(*composed);
}

}  // namespace veltrane::synth
