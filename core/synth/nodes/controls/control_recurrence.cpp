/*
 * Builds, steps and copies the smoothers behind a node's control slots, in one of three precisions
 * chosen by the storage row. Setting a target marks its smoother active; each later step moves the
 * active ones, writes their slots and retires those whose state no longer changes. Modulation is
 * laid over the same slots, so it is taken off before a step and put back afterwards. Nodes with
 * wide slots are stepped in binary64 there, and their single-precision slots are then refreshed
 * from the wide ones. The activity bits, smoother states and slots describe one moment together,
 * which is why snapping and checkpoint copies update all of them.
 */
#include "core/synth/nodes/controls/control_recurrence.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/internal_error_format.hpp"
#include "core/synth/nodes/controls/smoother_steps.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"

namespace veltrane::synth {

using base::ensure;
using base::internal_error;

namespace {

using controls::kCompensatedScale;
using controls::kLargestBinary32;
using storage::ExactArray;
using storage::StorageSize;

using base::check_index;

// An empty array counts as no bytes and no allocation; three doubles count as 24 bytes and one
// allocation.
template <class Element>
StorageSize array_storage(std::uint64_t count) {
  return count == 0 ? StorageSize{} : StorageSize{count * sizeof(Element), 1};
}

void add(StorageSize& total, StorageSize more) {
  total.bytes += more.bytes;
  total.allocations += more.allocations;
}

// Rejects NaN, infinities and magnitudes above the largest binary32. Callers differ in what they
// do on rejection: construction starts at 0, a new target is ignored, and a snap leaves the
// current value alone.
bool held_by_compensated(double value) noexcept {
  return std::isfinite(value) && std::fabs(value) <= kLargestBinary32;
}

// Low min(count, 64) bits.
constexpr std::uint64_t low_bits(std::uint64_t count) noexcept {
  // The branch is needed because shifting a 64-bit value by 64 is undefined. A count of 3 gives
  // binary 111.
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Every smoother active, as at construction.
void mark_all_active(ControlRecurrence& recurrence) {
  // With 130 smoothers and two extra words, active_low and word 0 are all ones, word 1 starts at
  // smoother 128 and gets low_bits(2) = 3, and the summary is 3.
  const std::uint64_t n = smoother_count(recurrence.smoothers);
  recurrence.active_low = low_bits(n);
  const std::uint64_t words = recurrence.active_words.size();
  for (std::uint64_t w = 0; w < words; ++w) {
    const std::uint64_t first = 64 * (w + 1);
    // The comparison keeps the unsigned subtraction from wrapping when a word starts at or past
    // the last smoother.
    recurrence.active_words[w] = n > first ? low_bits(n - first) : 0;
  }
  recurrence.active_summary = low_bits(std::min<std::uint64_t>(words, 64));
}

double authored_at(const AuthoredControls& authored, std::size_t index) {
  return std::visit(
      [&](auto values) {
        check_index(index, values.size());
        return static_cast<double>(values[index]);
      },
      authored);
}

// Binary64 authored values are rounded to single precision here, whereas authored_at widens
// binary32 ones without loss.
float authored_f32_at(const AuthoredControls& authored, std::size_t index) {
  return std::visit(
      [&](auto values) {
        check_index(index, values.size());
        return static_cast<float>(values[index]);
      },
      authored);
}

std::size_t authored_count(const AuthoredControls& authored) {
  return std::visit([](auto values) { return values.size(); }, authored);
}

// Steps smoother i of the storage and returns the value it produces, with
// whether its stored state moved.
struct StepResult {
  double value;
  bool moved;
};

// Movement is judged on bit patterns, not with ==. A NaN that keeps its pattern therefore counts
// as still and can leave the active set, where == would keep it there for good; a change from -0
// to +0 counts as movement.
StepResult step_one(SmootherStorage& smoothers, std::size_t i) {
  switch (smoothers.index()) {
    case 0: {
      Binary32Smoother& smoother = std::get<0>(smoothers)[i];
      const float before = smoother.current;
      smoother.current = controls::binary32_next(before, smoother.target, smoother.coefficient);
      return {smoother.current, std::bit_cast<std::uint32_t>(before) !=
                                    std::bit_cast<std::uint32_t>(smoother.current)};
    }
    case 1: {
      OnePoleSmoother& smoother = std::get<1>(smoothers)[i];
      const double before = smoother.value;
      one_pole_smoother_step(smoother);
      return {smoother.value,
              std::bit_cast<std::uint64_t>(before) != std::bit_cast<std::uint64_t>(smoother.value)};
    }
    default: {
      CompensatedSmoother& smoother = std::get<2>(smoothers)[i];
      const double high = smoother.current_high;
      const double low = smoother.current_low;
      const double value = controls::compensated_step(smoother);
      // Both halves are compared, since a tiny step can alter the low part while the high part
      // stays the same.
      return {value, std::bit_cast<std::uint64_t>(high) !=
                             std::bit_cast<std::uint64_t>(smoother.current_high) ||
                         std::bit_cast<std::uint64_t>(low) !=
                             std::bit_cast<std::uint64_t>(smoother.current_low)};
    }
  }
}

// Steps every active smoother into `slots`, lowest index first, and lets
// those whose state stood still leave the set.
template <class Slot>
void step_active(ControlRecurrence& recurrence, std::span<Slot> slots) {
  // The loops walk a copy of each mask and clear retired smoothers in another, so retiring one
  // doesn't disturb the walk. `bits &= bits - 1` drops the lowest set bit: binary 1010 visits 1,
  // then 3.
  SmootherStorage& smoothers = recurrence.smoothers;
  const std::size_t n = smoother_count(smoothers);
  base::require_length(slots.size(), n);
  std::uint64_t low = recurrence.active_low;
  for (std::uint64_t bits = low; bits != 0; bits &= bits - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(bits));
    check_index(i, n);
    const StepResult result = step_one(smoothers, i);
    // The slot is written even when the state stood still, so it holds the settled value before
    // the smoother drops out and is no longer written.
    slots[i] = static_cast<Slot>(result.value);
    if (!result.moved) low &= ~(std::uint64_t{1} << i);
  }
  recurrence.active_low = low;
  std::uint64_t summary = recurrence.active_summary;
  // The summary names the words worth visiting, so a node with thousands of settled controls
  // doesn't scan them.
  for (std::uint64_t words = summary; words != 0; words &= words - 1) {
    const auto w = static_cast<std::size_t>(std::countr_zero(words));
    check_index(w, recurrence.active_words.size());
    std::uint64_t word = recurrence.active_words[w];
    for (std::uint64_t bits = word; bits != 0; bits &= bits - 1) {
      // Bit 5 of word 1 is smoother 64 * 2 + 5 = 133, and 133 % 64 gives back bit 5 for the
      // clearing below.
      const std::size_t i = 64 * (w + 1) + static_cast<std::size_t>(std::countr_zero(bits));
      check_index(i, n);
      const StepResult result = step_one(smoothers, i);
      slots[i] = static_cast<Slot>(result.value);
      if (!result.moved) word &= ~(std::uint64_t{1} << (i % 64));
    }
    recurrence.active_words[w] = word;
    // The summary bit goes with the word's last active smoother; any_active reads the summary and
    // not the words.
    if (word == 0) summary &= ~(std::uint64_t{1} << w);
  }
  recurrence.active_summary = summary;
}

// The wide slots' first min(|values|, |wide_values|) copied into `values`.
void copy_wide_down(ControlRecurrence& recurrence) {
  // Requires wide_values to hold an array. A node without single-precision slots has a count of 0
  // and copies nothing.
  const ExactArray<double>& wide = *recurrence.wide_values;
  const std::size_t count = std::min(recurrence.values.size(), wide.size());
  for (std::size_t i = 0; i < count; ++i) recurrence.values[i] = static_cast<float>(wide[i]);
}

// Entry i takes its time from catalogue[i] and its value from authored[i], so both must be in the
// same order. Current and target start equal, so no control glides in from zero at the start.
template <class Smoother>
ExactArray<Smoother> build_entries(std::size_t count, ParameterCatalogue catalogue,
                                   const AuthoredControls& authored, float sample_rate_hz) {
  return storage::fill_exact<Smoother>(count, storage::no_source(), [&](std::size_t i) {
    check_index(i, catalogue.size());
    const float time_ms = catalogue[i].smoothing_ms;
    if constexpr (std::is_same_v<Smoother, Binary32Smoother>) {
      const float value = authored_f32_at(authored, i);
      return Binary32Smoother{value, value,
                              controls::binary32_coefficient(time_ms, sample_rate_hz)};
    } else if constexpr (std::is_same_v<Smoother, OnePoleSmoother>) {
      return one_pole_smoother_new(authored_at(authored, i), time_ms, sample_rate_hz);
    } else {
      const double authored_value = authored_at(authored, i);
      const double value = held_by_compensated(authored_value) ? authored_value : 0.0;
      // Only the current value is scaled; the target is stored as authored, so the two can't be
      // compared directly.
      return CompensatedSmoother{value * kCompensatedScale, 0.0, value,
                                 controls::binary64_coefficient(time_ms, sample_rate_hz)};
    }
  });
}

}  // namespace

SmootherPrecision smoother_precision(const SmootherStorage& smoothers) noexcept {
  // Relies on the enumerators having the same numbers as the variant's alternatives. The switches
  // on index() in this code rely on that order too, so reordering either one means changing them
  // all.
  return static_cast<SmootherPrecision>(smoothers.index());
}

std::size_t smoother_count(const SmootherStorage& smoothers) noexcept {
  return std::visit([](const auto& entries) { return entries.size(); }, smoothers);
}

// Has to count the same arrays as build_control_recurrence fills. Three binary32 smoothers with
// three values and nothing else come to 36 + 12 = 48 bytes in two allocations.
StorageSize control_recurrence_storage(const ControlStorageRow& row) {
  StorageSize total;
  switch (row.precision) {
    case SmootherPrecision::Binary32:
      add(total, array_storage<Binary32Smoother>(row.smoother_count));
      break;
    case SmootherPrecision::Binary64:
      add(total, array_storage<OnePoleSmoother>(row.smoother_count));
      break;
    case SmootherPrecision::Compensated:
      add(total, array_storage<CompensatedSmoother>(row.smoother_count));
      break;
  }
  add(total, array_storage<float>(row.value_count));
  add(total, array_storage<std::uint64_t>(row.extra_active_words));
  if (row.wide_slots) add(total, array_storage<double>(row.wide_slot_count));
  return total;
}

ControlRecurrence build_control_recurrence(ParameterCatalogue catalogue, float sample_rate_hz,
                                           AuthoredControls authored,
                                           const ControlStorageRow& row) {
  const std::size_t count = authored_count(authored);
  // Authored values are matched against the wide slots when the row has them, otherwise against
  // the single-precision ones. The catalogue must have that same length, as slots and smoothers
  // share its indices.
  ensure(count == (row.wide_slots ? row.wide_slot_count : row.value_count),
         kCompleteControlCatalog);
  ensure(catalogue.size() == count, kCompleteSmootherCatalog);
  // The summary is one 64-bit word with a bit per extra word, which caps the extra words at 64 and
  // the smoothers at 64 + 64 * 64 = 4160.
  ensure(row.smoother_count <= kMaximumSmoothers && row.extra_active_words <= 64,
         kCompleteSmootherCatalog);

  ControlRecurrence recurrence;
  switch (row.precision) {
    case SmootherPrecision::Binary32:
      recurrence.smoothers =
          build_entries<Binary32Smoother>(row.smoother_count, catalogue, authored, sample_rate_hz);
      break;
    case SmootherPrecision::Binary64:
      recurrence.smoothers =
          build_entries<OnePoleSmoother>(row.smoother_count, catalogue, authored, sample_rate_hz);
      break;
    case SmootherPrecision::Compensated:
      recurrence.smoothers = build_entries<CompensatedSmoother>(row.smoother_count, catalogue,
                                                                authored, sample_rate_hz);
      break;
  }
  recurrence.values =
      storage::fill_exact<float>(row.value_count, storage::no_source(),
                                 [&](std::size_t i) { return authored_f32_at(authored, i); });
  // Whether wide_values is engaged decides later which slots are written, so it stays empty for a
  // row without wide slots.
  if (row.wide_slots) {
    recurrence.wide_values =
        storage::fill_exact<double>(row.wide_slot_count, storage::no_source(),
                                    [&](std::size_t i) { return authored_at(authored, i); });
  }
  recurrence.active_words = storage::fill_default<std::uint64_t>(row.extra_active_words);
  // Comes after active_words has its size, because the marking takes the number of words from it.
  mark_all_active(recurrence);
  return recurrence;
}

ControlRecurrence build_control_recurrence(const NodeKind& kind, float sample_rate_hz,
                                           AuthoredControls authored,
                                           const ControlStorageRow& row) {
  return build_control_recurrence(parameter_catalog_for_node(kind), sample_rate_hz, authored, row);
}

// Steps into the single-precision slots only. Nodes with wide slots are stepped by
// control_recurrence_apply_wide instead.
void control_recurrence_refresh(ControlRecurrence& recurrence) {
  step_active(recurrence, recurrence.values.span());
}

void control_recurrence_apply_f32(ControlRecurrence& recurrence, EffectiveOverlay& overlay,
                                  std::span<const float> signals) {
  // The overlay must come off first. A settled smoother doesn't rewrite its slot, so last sample's
  // modulation would otherwise remain in it and be taken as the base for the next. This runs even
  // with nothing active, because the signals may have changed.
  effective_overlay_restore_f32(overlay, recurrence.values.span());
  if (recurrence.any_active()) control_recurrence_refresh(recurrence);
  effective_overlay_apply_f32(overlay, recurrence.values.span(), signals);
}

void control_recurrence_apply_f32_wide_sources(ControlRecurrence& recurrence,
                                               EffectiveOverlay& overlay,
                                               std::span<const double> signals) {
  effective_overlay_restore_f32(overlay, recurrence.values.span());
  if (recurrence.any_active()) control_recurrence_refresh(recurrence);
  effective_overlay_apply_f32_wide_sources(overlay, recurrence.values.span(), signals);
}

void control_recurrence_apply_wide(ControlRecurrence& recurrence, EffectiveOverlay* overlay,
                                   std::span<const double> signals) {
  ensure(recurrence.wide_values.has_value(), kCompiledWideParameters);
  std::span<double> wide = recurrence.wide_values->span();
  if (overlay != nullptr) effective_overlay_restore_wide(*overlay, wide);
  // Read before stepping, since the step may retire the last active smoother, and the copy at the
  // end still has to know that slots were written.
  const bool stepped = recurrence.any_active();
  if (stepped) step_active(recurrence, wide);
  if (overlay != nullptr) effective_overlay_apply_wide(*overlay, wide, signals);
  // With no overlay and no step the wide slots are untouched, so the single-precision copies still
  // match and the copy is skipped.
  if (overlay != nullptr || stepped) copy_wide_down(recurrence);
}

void control_recurrence_remove_overlay(ControlRecurrence& recurrence, EffectiveOverlay& overlay) {
  if (!recurrence.wide_values) {
    effective_overlay_restore_f32(overlay, recurrence.values.span());
    return;
  }
  effective_overlay_restore_wide(overlay, recurrence.wide_values->span());
  // The narrow slots were copied from modulated wide values, so they are derived again once the
  // overlay is off.
  copy_wide_down(recurrence);
}

// Stores the target and wakes the smoother; the current value and the slot stay put until the next
// step. An unusable value leaves the old target in place but still sets the activity bit, so a
// settled smoother then takes a step that moves nothing and retires again.
void control_recurrence_set_target(ControlRecurrence& recurrence, std::size_t index,
                                   ParameterValue value) {
  const std::size_t n = smoother_count(recurrence.smoothers);
  check_index(index, n);
  switch (recurrence.smoothers.index()) {
    case 0: {
      const auto* narrow = std::get_if<ParameterValue::Binary32>(&value.number);
      // A binary32 node accepts only a binary32 value and treats any other as an internal error;
      // the wider precisions accept either and widen it.
      ensure(narrow != nullptr, kBinary32TargetValue);
      if (std::isfinite(narrow->value))
        std::get<0>(recurrence.smoothers)[index].target = narrow->value;
      break;
    }
    case 1: {
      const double wide = value.widened();
      if (std::isfinite(wide)) std::get<1>(recurrence.smoothers)[index].target = wide;
      break;
    }
    default: {
      const double wide = value.widened();
      if (held_by_compensated(wide)) std::get<2>(recurrence.smoothers)[index].target = wide;
      break;
    }
  }
  if (index < 64) {
    recurrence.active_low |= std::uint64_t{1} << index;
    return;
  }
  // Index 200 goes to word 200 / 64 - 1 = 2, which covers 192 to 255, at bit 200 % 64 = 8.
  const std::size_t word = index / 64 - 1;
  check_index(word, recurrence.active_words.size());
  recurrence.active_words[word] |= std::uint64_t{1} << (index % 64);
  // Must be set along with the word's bit, or step_active would pass over the word and the control
  // would never move.
  recurrence.active_summary |= std::uint64_t{1} << word;
}

// Ends all glides at once: each current value takes its target and the result goes straight to the
// slot, without waiting for a step. Where the target is unusable the current value stays and is
// written as it is.
void control_recurrence_snap_to_targets(ControlRecurrence& recurrence) {
  const bool wide_slots = recurrence.wide_values.has_value();
  const std::size_t slot_count =
      wide_slots ? recurrence.wide_values->size() : recurrence.values.size();
  const std::size_t count = std::min(smoother_count(recurrence.smoothers), slot_count);
  const auto write = [&](std::size_t i, double value) {
    if (wide_slots) {
      (*recurrence.wide_values)[i] = value;
    } else {
      recurrence.values[i] = static_cast<float>(value);
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    switch (recurrence.smoothers.index()) {
      case 0: {
        Binary32Smoother& smoother = std::get<0>(recurrence.smoothers)[i];
        // The test matters because building stores an authored NaN or infinity as the target
        // without filtering it.
        if (std::isfinite(smoother.target)) smoother.current = smoother.target;
        write(i, smoother.current);
        break;
      }
      case 1: {
        OnePoleSmoother& smoother = std::get<1>(recurrence.smoothers)[i];
        if (std::isfinite(smoother.target)) smoother.value = smoother.target;
        write(i, smoother.value);
        break;
      }
      default: {
        CompensatedSmoother& smoother = std::get<2>(recurrence.smoothers)[i];
        if (held_by_compensated(smoother.target)) {
          // The target is scaled on its way in, and the low part is cleared so that no remainder
          // of the old glide is added to it.
          smoother.current_high = smoother.target * kCompensatedScale;
          smoother.current_low = 0.0;
        }
        write(i, compensated_read_out(smoother.current_high, smoother.current_low));
        break;
      }
    }
  }
  // The loop wrote only the wide slots for such a node, so the narrow ones are brought into line
  // here.
  if (wide_slots) copy_wide_down(recurrence);
  // Every smoother is marked again whether it moved or not; the next step rewrites the slots and
  // retires the settled ones.
  mark_all_active(recurrence);
}

// Returns the stored target, not the moving value, as binary32 for a binary32 node and as binary64
// for the other two precisions.
ParameterValue control_recurrence_target_value(const ControlRecurrence& recurrence,
                                               std::size_t index) {
  check_index(index, smoother_count(recurrence.smoothers));
  switch (recurrence.smoothers.index()) {
    case 0:
      return ParameterValue::binary32(std::get<0>(recurrence.smoothers)[index].target);
    case 1:
      return ParameterValue::binary64(std::get<1>(recurrence.smoothers)[index].target);
    default:
      return ParameterValue::binary64(std::get<2>(recurrence.smoothers)[index].target);
  }
}

float control_target_f32(const ControlRecurrence& recurrence, std::size_t index) {
  const ParameterValue target = control_recurrence_target_value(recurrence, index);
  return static_cast<float>(target.widened());
}

namespace {

// Copies element by element into storage the destination already owns, so a checkpoint copy
// doesn't allocate. That is why the lengths must agree beforehand.
template <class Element>
void copy_equal(ExactArray<Element>& to, const ExactArray<Element>& from) {
  if (to.size() != from.size()) {
    base::internal_error_format(
        "source slice length ({}) does not match destination slice length ({})", from.size(),
        to.size());
  }
  std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

void control_recurrence_copy_from(ControlRecurrence& recurrence, const ControlRecurrence& other) {
  const SmootherPrecision to = smoother_precision(recurrence.smoothers);
  const SmootherPrecision from = smoother_precision(other.smoothers);
  // Either way a mismatch is an internal error; a compensated source gets the first message, other
  // sources the second.
  if (to != from) {
    ensure(from != SmootherPrecision::Compensated, kCheckpointTargetPrecision);
    internal_error(kCheckpointConstructionPrecision);
  }
  std::visit(
      [&](auto& entries) {
        using Entries = std::remove_reference_t<decltype(entries)>;
        // Fetching by type works because the precisions were found equal above, so both variants
        // hold the same alternative.
        copy_equal(entries, std::get<Entries>(other.smoothers));
      },
      recurrence.smoothers);
  copy_equal(recurrence.values, other.values);
  ensure(
      recurrence.wide_values.has_value() == other.wide_values.has_value() &&
          (!recurrence.wide_values || recurrence.wide_values->size() == other.wide_values->size()),
      kCheckpointParameterDomain);
  if (recurrence.wide_values) copy_equal(*recurrence.wide_values, *other.wide_values);
  // The bits travel with the states: a smoother in mid-glide at the source has to stay active
  // here, or its glide would stop.
  recurrence.active_low = other.active_low;
  copy_equal(recurrence.active_words, other.active_words);
  recurrence.active_summary = other.active_summary;
}

}  // namespace veltrane::synth
