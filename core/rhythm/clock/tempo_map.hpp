// Tempo maps: points whose tempo holds, or moves linearly or exponentially
// in beats, to the next point; conversions between beats (quarter notes),
// seconds and device frames in closed form. Built maps are immutable; every
// function is pure and allocates nothing after the map is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::rhythm {

enum class TempoCurve : std::uint8_t { Step, Linear, Exponential };

struct TempoPoint {
  double beat = 0.0;
  double bpm = 120.0;
  // Governs the tempo from this point to the next; the last point's is unused.
  TempoCurve curve = TempoCurve::Step;
  friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

struct TempoSegment {
  double start_seconds = 0.0;  // when the point's beat is reached, from beat 0
  // bpm per beat for a linear segment, natural log of the tempo ratio per
  // beat for an exponential one, 0 for a step and for the last point.
  double rate = 0.0;
};

inline constexpr std::size_t kMaxTempoPoints = 4096;

struct TempoMap {
  std::vector<TempoPoint> points;
  std::vector<TempoSegment> segments;  // one per point
};

enum class TempoMapError : std::uint8_t {
  TempoPointsInvalid,
  TempoInvalid,
  BeatDivisionInvalid,
  PositionUnrepresentable,
  SampleRateInvalid,
};

std::string_view fmt_tempo_map_error(TempoMapError error) noexcept;

template <class T>
using TempoResult = tl::expected<T, TempoMapError>;

TempoResult<TempoMap> build_tempo_map(std::vector<TempoPoint> points);

// Seconds taken by `beats` beats from a point with tempo `bpm` and `rate`.
// Not checked: callers judge the result.
double tempo_segment_seconds(TempoCurve curve, double bpm, double rate, double beats) noexcept;

// The last point at or before `beat`; point 0 for beats before 0.
TempoResult<std::size_t> tempo_map_segment_at_beat(const TempoMap& map, double beat);
TempoResult<double> tempo_map_bpm_at_beat(const TempoMap& map, double beat);
TempoResult<double> tempo_map_seconds_at_beat(const TempoMap& map, double beat);
TempoResult<double> tempo_map_beat_at_seconds(const TempoMap& map, double seconds);
TempoResult<bool> tempo_map_is_steady_at_beat(const TempoMap& map, double beat);

// A map anchored to device frames; users keep the anchor's beat and seconds
// consistent with the map.
struct MusicalFrameClock {
  const TempoMap* map = nullptr;
  std::uint64_t anchor_frame = 0;
  double anchor_beat = 0.0;
  double anchor_seconds = 0.0;
  std::uint32_t sample_rate = 48000;  // 8000..=384000
};

// The beat position at `frame`; the anchor frame gives `anchor_beat` exactly.
TempoResult<double> musical_clock_beat_at_frame(const MusicalFrameClock& clock,
                                                std::uint64_t frame);

// The first frame in `lowest..=highest` whose beat is at least `beat`, or
// nothing when even `highest` falls short.
TempoResult<std::optional<std::uint64_t>> musical_clock_frame_at_beat(
    const MusicalFrameClock& clock, double beat, std::uint64_t lowest, std::uint64_t highest);

}  // namespace veltrane::rhythm
