// Control recurrences: the per-node record of a voice that holds a node's
// control values and the one-pole smoothers that move them towards the
// targets the host sets, with activity bits so that settled controls cost
// nothing. Smoothers run in binary32, binary64 or compensated (double-double,
// scaled by 2^512) precision, fixed per node by the voice storage plan.
//
// Building a recurrence allocates and runs off the audio thread; every other
// operation allocates nothing and runs on the audio thread of the voice that
// owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_value.hpp"

namespace veltrane::synth {

struct EffectiveOverlay;

// Internal-error texts; each is an invariant of the compiler and the voice
// storage plan.
inline constexpr std::string_view kCompleteControlCatalog = "complete control catalog";
inline constexpr std::string_view kCompleteSmootherCatalog = "complete smoother catalog";
inline constexpr std::string_view kCompiledWideParameters = "compiled wide parameters";
inline constexpr std::string_view kBinary32TargetValue =
    "assertion failed: matches!(value, ParameterValue::Binary32(_))";
inline constexpr std::string_view kCheckpointConstructionPrecision =
    "internal error: entered unreachable code: checkpoint construction precision";
inline constexpr std::string_view kCheckpointTargetPrecision =
    "internal error: entered unreachable code: checkpoint target precision";
inline constexpr std::string_view kCheckpointParameterDomain =
    "internal error: entered unreachable code: checkpoint parameter domain";

enum class SmootherPrecision : std::uint8_t { Binary32 = 0, Binary64 = 1, Compensated = 2 };

struct Binary32Smoother {
  float current = 0.0f;
  float target = 0.0f;
  float coefficient = 1.0f;
};

// The one-pole smoother of the effect units and the voice.
struct OnePoleSmoother {
  double value = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
};

// (value, time in ms, sample rate): coefficient 1 unless time and rate are
// finite and the time spans more than 2^-52 samples; a non-finite value
// starts at 0.
OnePoleSmoother one_pole_smoother_new(double value, double time_ms, double sample_rate_hz) noexcept;
// One step towards the target.
void one_pole_smoother_step(OnePoleSmoother& smoother) noexcept;

// The current value is high + low times 2^512; the target is unscaled.
struct CompensatedSmoother {
  double current_high = 0.0;
  double current_low = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
};

// The value a compensated current (high, low) stands for.
double compensated_read_out(double high, double low) noexcept;

// One entry per smoother, catalogue order, in the node's precision.
using SmootherStorage =
    std::variant<storage::ExactArray<Binary32Smoother>, storage::ExactArray<OnePoleSmoother>,
                 storage::ExactArray<CompensatedSmoother>>;

SmootherPrecision smoother_precision(const SmootherStorage& smoothers) noexcept;
std::size_t smoother_count(const SmootherStorage& smoothers) noexcept;

// What the voice storage plan fixes for one node's controls.
struct ControlStorageRow {
  bool wide_slots = false;
  std::uint64_t wide_slot_count = 0;
  SmootherPrecision precision = SmootherPrecision::Binary32;
  std::uint64_t smoother_count = 0;
  // Single-precision slots: as many as smoothers, or none for a kind that
  // reads only binary64 controls.
  std::uint64_t value_count = 0;
  // Activity words beyond the first 64 smoothers.
  std::uint64_t extra_active_words = 0;

  friend bool operator==(const ControlStorageRow&, const ControlStorageRow&) = default;
};

// At most 64 extra words of 64 smoothers each beyond the low word.
inline constexpr std::uint64_t kMaximumSmoothers = 64 + 64 * 64;

// ceil((smoothers - 64) / 64), 0 for 64 smoothers or fewer.
constexpr std::uint64_t control_activity_words(std::uint64_t smoothers) noexcept {
  return smoothers <= 64 ? 0 : (smoothers - 64 + 63) / 64;
}

// Heap storage of the recurrence built from `row`: construction allocates
// exactly this.
storage::StorageSize control_recurrence_storage(const ControlStorageRow& row);

struct ControlRecurrence {
  SmootherStorage smoothers;
  // Single-precision control slots, catalogue order.
  storage::ExactArray<float> values;
  // Activity of smoothers 64 and up: word w covers 64 (w + 1) .. 64 (w + 1) + 63.
  storage::ExactArray<std::uint64_t> active_words;
  std::optional<storage::ExactArray<double>> wide_values;
  // Activity of smoothers 0 to 63.
  std::uint64_t active_low = 0;
  // Bit w while active_words[w] is non-zero.
  std::uint64_t active_summary = 0;

  bool any_active() const noexcept { return (active_low | active_summary) != 0; }
};

// The authored parameter values of a node, catalogue order, in one domain.
using AuthoredControls = std::variant<std::span<const float>, std::span<const double>>;

ControlRecurrence build_control_recurrence(ParameterCatalogue catalogue, float sample_rate_hz,
                                           AuthoredControls authored, const ControlStorageRow& row);
ControlRecurrence build_control_recurrence(const NodeKind& kind, float sample_rate_hz,
                                           AuthoredControls authored, const ControlStorageRow& row);

// Steps every active smoother once into `values`.
void control_recurrence_refresh(ControlRecurrence& recurrence);

// Take the overlay off, step the active smoothers, lay the overlay back on,
// with this sample's voice signal slots as modulation sources.
void control_recurrence_apply_f32(ControlRecurrence& recurrence, EffectiveOverlay& overlay,
                                  std::span<const float> signals);
void control_recurrence_apply_f32_wide_sources(ControlRecurrence& recurrence,
                                               EffectiveOverlay& overlay,
                                               std::span<const double> signals);
// For a node with wide slots; `overlay` may be null.
void control_recurrence_apply_wide(ControlRecurrence& recurrence, EffectiveOverlay* overlay,
                                   std::span<const double> signals);

void control_recurrence_remove_overlay(ControlRecurrence& recurrence, EffectiveOverlay& overlay);

void control_recurrence_set_target(ControlRecurrence& recurrence, std::size_t index,
                                   ParameterValue value);
void control_recurrence_snap_to_targets(ControlRecurrence& recurrence);
ParameterValue control_recurrence_target_value(const ControlRecurrence& recurrence,
                                               std::size_t index);
float control_target_f32(const ControlRecurrence& recurrence, std::size_t index);

// Checkpoint copy from a recurrence of the same shape.
void control_recurrence_copy_from(ControlRecurrence& recurrence, const ControlRecurrence& other);

// --- Target runs ---------------------------------------------------------------

struct TargetRun {
  std::uint64_t first_control = 0;
  std::uint64_t length = 0;
  friend bool operator==(const TargetRun&, const TargetRun&) = default;
};

// Runs of consecutive controls among a node's modulation targets (control
// indices in plan order), or none when the flat layout suits them better:
// fewer than four targets per run on average, or no targets.
std::vector<TargetRun> group_target_runs(std::span<const std::uint64_t> target_controls);

}  // namespace veltrane::synth
