// The records that the stages of one moment read of an output sample hand to
// one another: the sample's control trajectory, the integration controls, the
// control channels with their product tables, the validated source, its
// interval runs and cells, the affine carrier and the moments of one dense
// interval. Plain data: the readers and builders say how they are filled.
// Every record lives on the stack of one read on the rendering thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/interval/enclosure.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kTrajectoryPoints = 20;
// The output sample lies between these two points of the window.
inline constexpr std::size_t kSampleStartPoint = 9;
inline constexpr std::size_t kTrajectoryChannels = 5;
inline constexpr std::size_t kControlChannels = 4;
// Coefficients of a control channel: degree at most 19.
inline constexpr std::size_t kChannelCoefficients = 20;
inline constexpr std::size_t kDenseIntervals = 32;

// The five values of a trajectory point, in stored order.
enum class TrajectoryChannel : std::uint8_t {
  UnwrappedPhase,  // cycles
  PhaseOffset,     // radians
  Level,
  Position,
  Frequency,  // Hz
};

// The four lanes of the trajectory model and its expansion.
enum class TrajectoryLane : std::uint8_t { TotalPhase, Frequency, Level, Position };

// The unit roundoff and the smallest subnormal of binary64.
inline constexpr double kUnitRoundoff = 0x1p-53;
inline constexpr double kSmallestSubnormal = 0x1p-1074;

// Neither end infinite nor NaN.
inline bool bounds_are_finite(const interval::Enclosure& x) noexcept {
  return x.lower - x.lower == 0.0 && x.upper - x.upper == 0.0;
}

// The four control channels the integration reads (a different order from
// the lanes: level is channel 1, frequency channel 2).
enum class ControlChannel : std::uint8_t { TotalPhase, Level, Frequency, Position };

constexpr std::size_t index_of(TrajectoryChannel c) noexcept { return static_cast<std::size_t>(c); }
constexpr std::size_t index_of(TrajectoryLane l) noexcept { return static_cast<std::size_t>(l); }
constexpr std::size_t index_of(ControlChannel c) noexcept { return static_cast<std::size_t>(c); }

constexpr TrajectoryLane lane_of(ControlChannel channel) noexcept {
  switch (channel) {
    case ControlChannel::TotalPhase:
      return TrajectoryLane::TotalPhase;
    case ControlChannel::Level:
      return TrajectoryLane::Level;
    case ControlChannel::Frequency:
      return TrajectoryLane::Frequency;
    case ControlChannel::Position:
      break;
  }
  return TrajectoryLane::Position;
}

struct TrajectoryPoint {
  double unwrapped_phase = 0.0;
  double phase_offset = 0.0;
  double level = 0.0;
  double position = 0.0;
  double frequency = 0.0;
  friend bool operator==(const TrajectoryPoint&, const TrajectoryPoint&) = default;
};

constexpr double trajectory_value(const TrajectoryPoint& point, TrajectoryChannel c) noexcept {
  switch (c) {
    case TrajectoryChannel::UnwrappedPhase:
      return point.unwrapped_phase;
    case TrajectoryChannel::PhaseOffset:
      return point.phase_offset;
    case TrajectoryChannel::Level:
      return point.level;
    case TrajectoryChannel::Position:
      return point.position;
    case TrajectoryChannel::Frequency:
      break;
  }
  return point.frequency;
}

// The control window of one output sample, points in window order.
struct PhaseTrajectory {
  // All 20 increments equal the newest one.
  bool uniform = false;
  double increment = 0.0;
  std::array<TrajectoryPoint, kTrajectoryPoints> points{};
};

// Channel c (point order) of point p.
inline double trajectory_value(const PhaseTrajectory& trajectory, std::size_t p,
                               std::size_t c) noexcept {
  return trajectory_value(trajectory.points[p], static_cast<TrajectoryChannel>(c));
}

struct MixtureIntegrationControls {
  double accuracy_target = 0.0;
  // Share of the accuracy given to boundary panels, in (0, 1).
  double boundary_fraction = 0.0;
  // Both budgets bound the counters of the whole read (zeroed once per
  // output sample, so the affine attempt's work counts too), not those of
  // one interval: the most candidate panels, and the most component
  // attempts plus reader hull calls.
  std::uint32_t work_budget = 0;
  std::uint32_t component_budget = 0;
  // The most boundary panels of one interval; also the divisor of the
  // boundary tolerance.
  std::uint32_t boundary_budget = 0;
  // Only the low byte is compared: depths are bytes. A low byte above 52
  // is refused (the panel stack holds 53 panels).
  std::uint32_t depth_limit = 0;
  // 1 selects the packed AVX2 kernels, 0 the generic forms; both give the
  // same enclosures.
  std::uint8_t avx2_kernels = 0;
};

// One dense interval's result; all zeros when nobody wrote it.
struct IntervalMoments {
  // Integral over s in [0, 1] of the signal times C(7, k) s^k (1 - s)^(7 - k).
  std::array<interval::Enclosure, 8> moments{};
  std::array<double, 8> midpoints{};
  std::array<double, 8> radii{};
  std::uint32_t panel_candidates = 0;
};

using CoefficientArray = std::array<interval::Enclosure, kChannelCoefficients>;

// p(t) = sum c_n t^n in the centred sample time.
struct ChannelPolynomial {
  CoefficientArray coefficients{};
  // Slot n - 1 holds n c_n as the slope products computed it, [0, 0] when
  // none was produced.
  std::array<interval::Enclosure, kChannelCoefficients - 1> derivatives{};
  // Highest k in 1..19 whose coefficient is not exactly zero; coefficients
  // above it are never read.
  std::uint64_t order = 0;
};

// Filled at most once; the value never changes afterwards.
struct ProductCell {
  interval::Enclosure value{};
  bool filled = false;
};

// C(n, k) c_n at n (n + 1) / 2 + k, 0 <= k <= n <= 19.
struct DerivativeProductTable {
  static constexpr std::size_t kCells = 210;
  std::array<ProductCell, kCells> cells{};
};

// c_n at n (k is always 0).
struct ValueProductTable {
  static constexpr std::size_t kCells = 20;
  std::array<ProductCell, kCells> cells{};
};

// n c_n at n - 1 (k is always 1).
struct SlopeProductTable {
  static constexpr std::size_t kCells = 19;
  std::array<ProductCell, kCells> cells{};
};

// A borrowed channel read through one kind of product table. The order must
// be at most 19: a larger one fails at the first table access.
template <class Table>
struct ChannelViewOver {
  const ChannelPolynomial* polynomial = nullptr;
  Table* table = nullptr;
  std::uint64_t order = 0;
};

using ChannelView = ChannelViewOver<DerivativeProductTable>;
using ValueChannelView = ChannelViewOver<ValueProductTable>;
using SlopeChannelView = ChannelViewOver<SlopeProductTable>;

using ChannelViews = std::array<ChannelView, kControlChannels>;

// The 8 x 24 Taylor projection of a panel onto the Bernstein moments.
using ProjectionMatrix = std::array<std::array<interval::Enclosure, 24>, 8>;

// The projection of a whole interval (cell bounds 0 and 1), built on first
// need and shared by every panel of the sample's 32 interval runs. Written
// once; its address is the source's identity.
struct WholeIntervalProjectionSlot {
  enum class State : std::uint8_t { Empty, Failed, Ready };
  State state = State::Empty;
  ProjectionMatrix matrix{};
};

// Both raise an internal error unless the slot is still empty.
void store_whole_interval_projection(WholeIntervalProjectionSlot& slot,
                                     const ProjectionMatrix& matrix);
void mark_whole_interval_projection_failed(WholeIntervalProjectionSlot& slot);

// The first mixture component's derivative bounds and the rate binding of a
// wavetable mixture belong to the mixture plan.
struct MixtureComponentProfile;
struct MixtureRateBinding;

// One output sample's validated controls for its 32 interval runs.
struct ValidatedMixtureSource {
  ChannelViews channels{};
  std::array<interval::Enclosure, kControlChannels> bases{};
  const MixtureComponentProfile* first_component = nullptr;
  WholeIntervalProjectionSlot* projection = nullptr;
  std::uint8_t avx2_kernels = 0;
};

struct MixtureIntegrationRun {
  const MixtureRateBinding* plan = nullptr;
  const ValidatedMixtureSource* source = nullptr;
  MixtureIntegrationControls controls{};
};

// One candidate panel's controls, re-expanded about its midpoint.
struct IntervalCell {
  ChannelViews channels{};
  std::array<interval::Enclosure, kControlChannels> bases{};
  WholeIntervalProjectionSlot* projection = nullptr;
  std::uint64_t interval_index = 0;
  // 0 <= lower < upper <= 1 in the interval's local coordinate.
  double lower = 0.0;
  double upper = 0.0;
  double midpoint = 0.0;
  double half_width = 0.0;
  std::array<CoefficientArray, kControlChannels> expansions{};
  interval::Enclosure lower_normalized{};
  interval::Enclosure upper_normalized{};
  // The panel's eight mass weights.
  std::array<interval::Enclosure, 8> mass_weights{};
  std::uint8_t avx2_kernels = 0;
};

enum class IntervalCellFailure : std::uint8_t {
  IndexOutOfRange,
  InvalidBounds,
  ExpansionFailed,
  DegenerateCell,
};

// A cell made from another source is refused by whoever is given it.
inline bool cell_belongs_to(const IntervalCell& cell,
                            const ValidatedMixtureSource& source) noexcept {
  return cell.projection == source.projection;
}

// The carrier of a sample whose phase moves as a straight ramp.
struct AffinePhaseCarrier {
  // Total phase in cycles at the start of the sample.
  interval::Enclosure phase{};
  // Cycles per output sample; each dense interval advances a 32nd of it.
  double increment = 0.0;
  double level = 0.0;
  double position = 0.0;
  double frequency = 0.0;
};

}  // namespace veltrane::synth
