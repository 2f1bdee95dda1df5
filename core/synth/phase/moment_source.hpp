// The "moment20" read of a wavetable source: each output sample pushes one
// control record into a copy of the source's window, rebuilds the phase path
// around the sample, integrates the wavetable's moments over the 32 dense
// intervals, runs the moment prefilter, the dense alignment and the return
// stage, and gives the output value with an enclosure and a radius. A read
// never writes the source: its successor states land in the caller's
// scratch block and are committed only when the whole read succeeded, so a
// failed sample leaves the source exactly as it was.
//
// States are built and dropped on the control side; reads, commits and
// resets run on the thread rendering the voice and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/decimator_bounds.hpp"
#include "core/synth/phase/dense_alignment.hpp"
#include "core/synth/phase/integration_controls.hpp"
#include "core/synth/phase/moment_prefilter.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "core/synth/phase/phase_source_plan.hpp"
#include "core/synth/phase/return_stage.hpp"

namespace veltrane::synth {

struct MixtureRateBinding;

// The fixed controls a wavetable source integrates with.
inline constexpr double kMomentAccuracyTarget = 3.75e-7;
inline constexpr double kMomentBoundaryFraction = 0.25;
inline constexpr std::uint32_t kMomentWorkBudget = 16384;
inline constexpr std::uint32_t kMomentComponentBudget = 81920;
inline constexpr std::uint32_t kMomentBoundaryBudget = 64;
inline constexpr std::uint32_t kMomentDepthLimit = 32;

struct Moment20SourceState {
  ReconstructedPhaseSourcePlan plan;
  MomentPrefilterRef prefilter;
  MomentPrefilterHistory history;
  std::unique_ptr<DecimatorBoundState> bounds;
  // The dense alignment block: every built source carries it, which puts
  // the prefilter's output centre on the reconstructed law's sample point.
  bool staged = true;
  DenseAlignmentBlock stage;
};

// Everything one read writes: the window copy, the trajectory, the
// integration's records and every stage's output with its successors. It
// lives in a block of the source's own (host threads may have small
// stacks), and a successful read leaves the successor states here.
struct Moment20Scratch {
  PhaseControlWindow window;
  PhaseTrajectory trajectory;
  MomentPrefilterOutput prefilter;
  DenseAlignmentOutput alignment;
  PhaseReturnOutput output;
  MixtureIntegrationScratch integration;
};

// One successful read.
struct Moment20Sample {
  // The dense alignment stage took part.
  bool staged = false;
  PhaseMixtureWork work;
  double value = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  // [min(value, lower), max(value, upper)].
  interval::Enclosure hull{0.0, 0.0};
  double sample = 0.0;
  double radius = 0.0;
};

// The integration controls with the fixed values and the AVX2 byte.
MixtureIntegrationControls moment_source_controls(std::uint8_t avx2_kernels) noexcept;

// A zeroed source: the plan (owning `tables`, taking a second reference for
// its decimator), the prefilter reference and a zeroed bound history.
Moment20SourceState new_moment20_source(float sample_rate, double start_phase,
                                        std::uint64_t representation, PhaseTablesRef tables,
                                        MomentPrefilterRef prefilter);

// The sanctioned arithmetic: of the SSE control register, the bits above
// the exception flags (mask 0xFFC0) equal 0x1F80: every exception masked,
// round to nearest, neither flush-to-zero nor denormals-are-zero. The flags
// themselves are ignored.
bool moment_arithmetic_supported() noexcept;

// The radius of v against [lower, upper]: exactly 0 when both ends equal v,
// else the magnitude of [v, v] - [lower, upper] rounded outward.
double moment_output_radius(double v, double lower, double upper) noexcept;

// One output sample. The caller has checked the lookup rate and the
// arithmetic; `state` is only read, the successors land in `scratch`.
tl::expected<Moment20Sample, MomentSourceError> render_moment20_sample_checked(
    const Moment20SourceState& state, const PhaseControlSample& sample,
    const MixtureIntegrationControls& controls, const MixtureRateBinding& bank,
    Moment20Scratch& scratch);

// Copies the successor states of the last successful read into the source.
void commit_moment20_sample(Moment20SourceState& state, const Moment20Scratch& scratch) noexcept;

// A restarted voice: the accumulator at the wrapped start phase, the window
// unprimed and every history zeroed.
void reset_moment20_source(Moment20SourceState& state, double start_phase) noexcept;

// The histories of `from` into `to`'s own blocks (no allocation); both must
// read tables of the same rate (an internal error otherwise).
void copy_moment20_source(Moment20SourceState& to, const Moment20SourceState& from);

}  // namespace veltrane::synth
