// The wavetable node on the "moment20" law: the source state built from the
// program's reconstruction tables, its moment prefilter and the wavetable's
// mixture bound at the lookup rate, with the block the read works in. It
// renders only through the checked node step, one certified sample at a
// time: a sample that cannot be certified fails with the moment source's
// error and leaves the source as it was.
//
// Construction on the control side (four allocations: the source record, the
// decimator history, the bound history and the scratch block); steps, resets
// and copies on the audio thread of the owning voice, allocation-free.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/shared_backing.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/phase/moment_source.hpp"
#include "core/synth/phase/phase_failures.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kMomentPlanText = "prepared source reconstruction";
inline constexpr std::string_view kMomentPrefilterText = "prepared moment prefilter";
inline constexpr std::string_view kMomentBankText = "compiled moment bank";

struct WavetableMomentSource {
  Moment20SourceState source;
  // The wavetable's mixture bound at the lookup rate, or its failure code.
  storage::SharedBacking<MixtureGeometry> bank;
  std::optional<WavetablePreparationFailure> preparation;
  MixtureIntegrationControls controls;
  TuningCacheF32 tuning;
  std::unique_ptr<Moment20Scratch> scratch;
};

// The wavetable node's state: the point law's fields, and on the moment law
// the moment source (the point fields then stay unused).
struct WavetableSourceState : WavetablePointState {
  std::unique_ptr<WavetableMomentSource> moment;
};

// What one checked render asks for.
struct MomentRenderRequest {
  float frequency = 440.0f;
  // Radians.
  double phase_modulation = 0.0;
  float amplitude = 1.0f;
  float position = 0.0f;
};

// One successful render: the report and the sample (not yet narrowed).
struct MomentRender {
  PhaseMixtureWork report;
  double sample = 0.0;
};

// A failed render: the moment source's error and the counters it carries
// (empty where no report exists).
struct MomentRenderFailure {
  MomentSourceError error;
  PhaseMixtureWork report;
};

// What a built source allocates beyond the node's state record.
storage::StorageSize wavetable_moment_storage() noexcept;

// `tables`, `prefilter` and `bank` may be null: each missing one is an
// internal error naming it. The bank's failure code is kept for the render.
std::unique_ptr<WavetableMomentSource> wavetable_moment_source_new(
    float rate, double start_phase, const PhaseTablesRef* tables,
    const MomentPrefilterRef* prefilter, const storage::SharedBacking<MixtureGeometry>* bank,
    std::uint8_t avx2_kernels);

// The lookup rate, then the arithmetic, then the read; commits the read's
// successor states on success only.
tl::expected<MomentRender, MomentRenderFailure> render_moment_source_checked(
    WavetableMomentSource& source, const MomentRenderRequest& request);

// Phase to the wrapped start phase, every history zeroed.
void reset_moment_source_phase(WavetableMomentSource& source, double start_phase) noexcept;

// Histories, window and tuning of `from` into `to`'s own blocks.
void copy_wavetable_moment_source(WavetableMomentSource& to, const WavetableMomentSource& from);

}  // namespace veltrane::synth
