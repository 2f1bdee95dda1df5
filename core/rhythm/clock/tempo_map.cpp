/*
 * Converts between beats, seconds and sample frames over a piecewise tempo curve. Building the map
 * checks the points and adds up the segment durations, so that segment i holds the start time and
 * rate of the stretch that begins at point i. Lookups find the segment by binary search, which
 * needs both parallel arrays in ascending order, and then solve within it in closed form. The
 * frame clock goes from frames to seconds to beats, and inverts that by bisection.
 */
#include "core/rhythm/clock/tempo_map.hpp"

#include <algorithm>
#include <cmath>

#include "core/math/exact_math.hpp"

namespace veltrane::rhythm {
namespace {

tl::unexpected<TempoMapError> unrepresentable() {
  return tl::unexpected(TempoMapError::PositionUnrepresentable);
}

// Number of entries with key(entry) <= value, less one, never below 0.
template <class Range, class Key>
std::size_t last_at_or_before(const Range& range, double value, Key key) {
  const auto after = std::upper_bound(range.begin(), range.end(), value,
                                      [&](double v, const auto& entry) { return v < key(entry); });
  const auto count = static_cast<std::size_t>(after - range.begin());
  // With starts 0, 4 and 8, the value 4 counts 2 entries and gives index 1. A value before the
  // first start also gives index 0, so callers handle negative positions themselves.
  return count == 0 ? 0 : count - 1;
}

std::size_t segment_at_seconds(const TempoMap& map, double seconds) {
  return last_at_or_before(map.segments, seconds,
                           [](const TempoSegment& segment) { return segment.start_seconds; });
}

}  // namespace

std::string_view fmt_tempo_map_error(TempoMapError error) noexcept {
  switch (error) {
    case TempoMapError::TempoPointsInvalid:
      return "tempo points must start at beat zero, be ordered, bounded and representable";
    case TempoMapError::TempoInvalid:
      return "tempo must be positive and finite";
    case TempoMapError::BeatDivisionInvalid:
      return "beat division must be a representable positive rational";
    case TempoMapError::PositionUnrepresentable:
      return "musical position cannot be represented";
    case TempoMapError::SampleRateInvalid:
      return "musical frame clock sample rate must be 8..=384kHz";
  }
  return "musical position cannot be represented";
}

// Integrates 60 / tempo over the beats. A step at 120 bpm takes 2 s for 4 beats; a linear ramp
// from 60 to 120 bpm over 4 beats has rate 15 and takes 4 * ln 2, about 2.77 s. A zero rate is
// handled first because the ramp formulas divide by it.
double tempo_segment_seconds(TempoCurve curve, double bpm, double rate, double beats) noexcept {
  if (rate == 0.0 || curve == TempoCurve::Step) return (60.0 / bpm) * beats;
  if (curve == TempoCurve::Linear) return (60.0 / rate) * math::exact::log1p((beats * rate) / bpm);
  // The tempo here is bpm * exp(rate * beat). The same ramp from 60 to 120 bpm has rate ln 2 / 4
  // and takes about 2.89 s.
  return ((-60.0 / bpm) * math::exact::expm1(beats * (-rate))) / rate;
}

TempoResult<TempoMap> build_tempo_map(std::vector<TempoPoint> points) {
  const auto invalid = tl::unexpected(TempoMapError::TempoPointsInvalid);
  const std::size_t n = points.size();
  if (n < 1 || n > kMaxTempoPoints) return invalid;
  if (points[0].beat != 0.0) return invalid;
  for (const TempoPoint& point : points) {
    if (!std::isfinite(point.beat) || !std::isfinite(point.bpm) || !(point.bpm > 0.0)) {
      return invalid;
    }
  }
  for (std::size_t i = 1; i < n; ++i) {
    // Beats must strictly increase, so the spans divided by below are never zero.
    if (!(points[i].beat > points[i - 1].beat)) return invalid;
  }
  std::vector<TempoSegment> segments(n);
  // The last point is left out: it has no successor to ramp towards, and its tempo holds from
  // there on.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const TempoPoint& point = points[i];
    const double span = points[i + 1].beat - point.beat;
    double rate = 0.0;
    if (point.curve == TempoCurve::Linear) {
      // A linear rate is in bpm per beat; the exponential one below is the natural log of the
      // tempo ratio, per beat.
      rate = (points[i + 1].bpm - point.bpm) / span;
    } else if (point.curve == TempoCurve::Exponential) {
      rate = math::exact::log1p((points[i + 1].bpm - point.bpm) / point.bpm) / span;
    }
    if (!std::isfinite(rate)) return invalid;
    segments[i].rate = rate;
    const double next_start =
        segments[i].start_seconds + tempo_segment_seconds(point.curve, point.bpm, rate, span);
    // A segment too short to move the running sum is refused as well as an overflow, which keeps
    // the start times strictly ascending for the search by seconds.
    if (!std::isfinite(next_start) || !(next_start > segments[i].start_seconds)) return invalid;
    segments[i + 1].start_seconds = next_start;
  }
  return TempoMap{std::move(points), std::move(segments)};
}

TempoResult<std::size_t> tempo_map_segment_at_beat(const TempoMap& map, double beat) {
  if (!std::isfinite(beat)) return unrepresentable();
  return last_at_or_before(map.points, beat, [](const TempoPoint& point) { return point.beat; });
}

TempoResult<double> tempo_map_bpm_at_beat(const TempoMap& map, double beat) {
  const auto index = tempo_map_segment_at_beat(map, beat);
  if (!index) return tl::unexpected(index.error());
  const TempoPoint& point = map.points[*index];
  double bpm = point.bpm;
  // Before beat zero and from the last point onwards the tempo is constant, so no growth applies.
  if (beat >= 0.0 && *index + 1 < map.points.size()) {
    const double growth = (beat - point.beat) * map.segments[*index].rate;
    if (point.curve == TempoCurve::Linear) bpm = point.bpm + growth;
    if (point.curve == TempoCurve::Exponential) bpm = point.bpm * math::exact::exp(growth);
  }
  if (!std::isfinite(bpm) || !(bpm > 0.0)) return unrepresentable();
  return bpm;
}

TempoResult<double> tempo_map_seconds_at_beat(const TempoMap& map, double beat) {
  const auto index = tempo_map_segment_at_beat(map, beat);
  if (!index) return tl::unexpected(index.error());
  const TempoPoint& point = map.points[*index];
  const TempoSegment& segment = map.segments[*index];
  // Negative beats run at the first point's tempo: at 120 bpm, beat -4 lies at -2 s.
  const double seconds =
      beat < 0.0 ? beat * (60.0 / point.bpm)
                 : tempo_segment_seconds(point.curve, point.bpm, segment.rate, beat - point.beat) +
                       segment.start_seconds;
  if (!std::isfinite(seconds)) return unrepresentable();
  return seconds;
}

TempoResult<double> tempo_map_beat_at_seconds(const TempoMap& map, double seconds) {
  if (!std::isfinite(seconds)) return unrepresentable();
  const std::size_t index = segment_at_seconds(map, seconds);
  const TempoPoint& point = map.points[index];
  const TempoSegment& segment = map.segments[index];
  double beat = 0.0;
  if (seconds < 0.0) {
    beat = seconds * (point.bpm / 60.0);
  } else {
    const double elapsed = seconds - segment.start_seconds;
    const double v = point.bpm;
    const double k = segment.rate;
    if (k == 0.0 || point.curve == TempoCurve::Step) {
      beat = point.beat + (v / 60.0) * elapsed;
    } else if (point.curve == TempoCurve::Linear) {
      // Solves the linear duration for beats. For the ramp from 60 to 120 bpm at rate 15, an
      // elapsed 4 * ln 2 seconds makes expm1 return 1, which gives 60 / 15 = 4 beats.
      beat = point.beat + (v / k) * math::exact::expm1((elapsed * k) / 60.0);
    } else {
      // The exponential duration solved for beats; a logarithm without a finite result is caught
      // by the check below.
      beat = point.beat + (-math::exact::log1p((v * (elapsed * k)) / (-60.0))) / k;
    }
  }
  if (!std::isfinite(beat)) return unrepresentable();
  return beat;
}

TempoResult<bool> tempo_map_is_steady_at_beat(const TempoMap& map, double beat) {
  const auto index = tempo_map_segment_at_beat(map, beat);
  if (!index) return tl::unexpected(index.error());
  if (beat < 0.0 || *index + 1 == map.points.size()) return true;
  if (map.points[*index].curve == TempoCurve::Step) return true;
  // A ramp between two equal tempos has rate 0 and counts as steady.
  return map.segments[*index].rate == 0.0;
}

TempoResult<double> musical_clock_beat_at_frame(const MusicalFrameClock& clock,
                                                std::uint64_t frame) {
  // The anchor frame returns its stored beat unchanged, without rounding from the trip through
  // seconds.
  if (frame == clock.anchor_frame) return clock.anchor_beat;
  // The smaller frame is subtracted from the larger and the sign applied afterwards, as the
  // unsigned difference would wrap for frames before the anchor. At 48 kHz, frame 0 against an
  // anchor at 48000 is -1 s.
  double distance = frame > clock.anchor_frame ? static_cast<double>(frame - clock.anchor_frame)
                                               : -static_cast<double>(clock.anchor_frame - frame);
  return tempo_map_beat_at_seconds(
      *clock.map, (distance / static_cast<double>(clock.sample_rate)) + clock.anchor_seconds);
}

// Finds the first frame in lowest..=highest whose beat is at or after the given one, relying on
// beats not falling as frames rise. At a constant 120 bpm and 48 kHz, with beat 0 at frame 0, beat
// 1 gives frame 24000. A beat already reached at lowest gives lowest.
TempoResult<std::optional<std::uint64_t>> musical_clock_frame_at_beat(
    const MusicalFrameClock& clock, double beat, std::uint64_t lowest, std::uint64_t highest) {
  if (!std::isfinite(beat) || highest < lowest) return unrepresentable();
  const auto at_highest = musical_clock_beat_at_frame(clock, highest);
  if (!at_highest) return tl::unexpected(at_highest.error());
  // A beat past the end of the range is an empty result, not an error. Passing this test means the
  // search below has a frame to find.
  if (beat > *at_highest) return std::optional<std::uint64_t>{};
  while (lowest < highest) {
    // Halving the distance avoids the overflow that adding two large frame numbers could cause.
    const std::uint64_t middle = lowest + (highest - lowest) / 2;
    const auto at_middle = musical_clock_beat_at_frame(clock, middle);
    if (!at_middle) return tl::unexpected(at_middle.error());
    if (beat > *at_middle) {
      lowest = middle + 1;
    } else {
      // The middle frame stays in the range because it may be the answer. It is always below
      // highest, so the range still shrinks.
      highest = middle;
    }
  }
  return std::optional<std::uint64_t>{lowest};
}

}  // namespace veltrane::rhythm
