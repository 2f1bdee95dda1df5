/*
 * Finds parameters in a node kind's list and maps values to and from a 0..1 control position.
 * Lookups pass through `select`, which picks the list by the kind's row and primary field, and
 * then `index_in`, which finds an id in it. The value functions rest on three templates that run
 * in the value's own precision. Both mappings clamp through `clamp_in`, so a value and its
 * position refer to the same range only when the same sample rate is passed.
 */
#include "core/synth/kinds/parameter_catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/math/exact_math.hpp"
#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth {
namespace {

// The list the kind's row selects for `primary`, and for a count-sized list
// its lane shape, from which a family member's position is computed.
struct Selection {
  ParameterCatalogue list;
  LaneShape lanes;
  bool sized = false;
};

Selection select(NodeKindTag tag, std::uint8_t primary) noexcept {
  const NodeKindInfo& row = node_kind_info(tag);
  const ParameterListSpec& spec = row.parameters;
  const ParameterCatalogue list = spec.select(row.primary, primary);
  const bool sized = spec.form == ListForm::Prefix || spec.form == ListForm::PerCount;
  // An empty list is not marked as sized, since `index_in` would otherwise read its entry at
  // `lanes.head`; scanning it instead finds nothing.
  return {list, spec.lanes, sized && !list.empty()};
}

std::optional<std::size_t> scan(ParameterCatalogue list, ParameterId id) noexcept {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].key == id) return i;
  }
  return std::nullopt;
}

// In a sized list, `head` single entries come first, then one group of `per_lane` entries for each
// member index. The families need consecutive kind numbers in group order. With head 2, per_lane 3
// and 14 entries there are 4 groups, and index 2 of the second family stands at 2 + 2 * 3 + 1 = 9.
std::optional<std::size_t> index_in(const Selection& selection, ParameterId id) noexcept {
  if (!selection.sized) return scan(selection.list, id);
  const LaneShape& lanes = selection.lanes;
  if (!id.is_member()) return scan(selection.list.first(lanes.head), id);
  // The first group's first entry names the kind's first family.
  const std::size_t first = selection.list[lanes.head].key.kind_number();
  const std::size_t kind = id.kind_number();
  // The lower bound has to be tested before `kind - first` is used, as the unsigned difference
  // would wrap.
  if (kind < first || kind >= first + lanes.per_lane) return std::nullopt;
  // The group count comes from the selected list's length, so a member index beyond it is not
  // found.
  const std::size_t count = (selection.list.size() - lanes.head) / lanes.per_lane;
  if (id.index >= count) return std::nullopt;
  return lanes.head + id.index * lanes.per_lane + (kind - first);
}

template <class Real>
Real clamp_in(const ParameterDescriptor& descriptor, Real value, float sample_rate_hz) noexcept {
  const Real maximum = parameter_effective_maximum(descriptor, sample_rate_hz);
  // This has to precede the clamp: a NaN would pass through `std::max` and `std::min` unchanged,
  // and an infinity would end at a bound instead of the default.
  if (!std::isfinite(value)) value = descriptor.default_value;
  // The maximum is applied last, so it wins if the sample rate pushes it below the minimum;
  // `std::clamp` would be undefined there.
  value = std::min(std::max(value, static_cast<Real>(descriptor.minimum)), maximum);
  if (descriptor.scale == ParameterScale::Integer) value = std::round(value);
  return value;
}

template <class Real>
Real to_position(const ParameterDescriptor& descriptor, Real value, float sample_rate_hz) noexcept {
  const Real minimum = descriptor.minimum;
  const Real maximum = parameter_effective_maximum(descriptor, sample_rate_hz);
  // Clamping first keeps the result within 0..1 and the logarithm's argument positive.
  value = clamp_in(descriptor, value, sample_rate_hz);
  // A range of one value would divide by zero below.
  if (minimum == maximum) return 0;
  if (descriptor.scale == ParameterScale::Logarithmic) {
    // For a range of 20..20000, the value 200 gives log(10) / log(1000), about 0.333.
    return math::exact::log(value / minimum) / math::exact::log(maximum / minimum);
  }
  return (value - minimum) / (maximum - minimum);
}

template <class Real>
Real from_position(const ParameterDescriptor& descriptor, Real position,
                   float sample_rate_hz) noexcept {
  const Real minimum = descriptor.minimum;
  const Real maximum = parameter_effective_maximum(descriptor, sample_rate_hz);
  if (!std::isfinite(position)) {
    // The default's position is computed at this sample rate, so the mapping below leads back to
    // the default, up to rounding.
    position = to_position(descriptor, static_cast<Real>(descriptor.default_value), sample_rate_hz);
  } else {
    position = std::min(std::max(position, Real{0}), Real{1});
  }
  Real value;
  if (descriptor.scale == ParameterScale::Logarithmic) {
    // The inverse of the logarithmic position: for 20..20000, a third gives 20 * 1000^(1/3), about
    // 200.
    value = minimum * math::exact::pow(maximum / minimum, position);
  } else {
    value = position * (maximum - minimum) + minimum;
  }
  // The final clamp takes up rounding errors at the bounds and makes integer entries whole: on
  // 0..10, position 0.26 gives 2.6 and then 3.
  return clamp_in(descriptor, value, sample_rate_hz);
}

}  // namespace

std::string_view ParameterLabel::text() const noexcept {
  // The view is bounded by its length alone, so callers must not count on a terminating zero.
  return std::string_view(kParameterLabelText.data() + offset_, length_);
}

std::ostream& operator<<(std::ostream& out, ParameterLabel label) { return out << label.text(); }

ParameterCatalogue parameter_catalogue_for(NodeKindTag tag, std::uint8_t primary_field) noexcept {
  return select(tag, primary_field).list;
}

ParameterCatalogue parameter_catalog_for_node(const NodeKind& kind) noexcept {
  return parameter_catalogue_for(kind.tag(), node_kind_primary_field(kind));
}

std::optional<std::size_t> parameter_catalog_index(NodeKindTag tag, std::uint8_t primary_field,
                                                   ParameterId id) noexcept {
  return index_in(select(tag, primary_field), id);
}

std::optional<std::size_t> parameter_catalog_index(const NodeKind& kind, ParameterId id) noexcept {
  return parameter_catalog_index(kind.tag(), node_kind_primary_field(kind), id);
}

const ParameterDescriptor* parameter_descriptor_for(NodeKindTag tag, std::uint8_t primary_field,
                                                    ParameterId id) noexcept {
  const Selection selection = select(tag, primary_field);
  const auto index = index_in(selection, id);
  // The pointer refers to the constant table entry, not to the local `selection`, whose span owns
  // nothing.
  return index ? &selection.list[*index] : nullptr;
}

const ParameterDescriptor* parameter_descriptor_for(const NodeKind& kind, ParameterId id) noexcept {
  return parameter_descriptor_for(kind.tag(), node_kind_primary_field(kind), id);
}

float parameter_effective_maximum(const ParameterDescriptor& descriptor,
                                  float sample_rate_hz) noexcept {
  if (descriptor.unit != ParameterUnit::Hertz) return descriptor.maximum;
  // A rate of 48000 gives 21600 Hz, the same as a non-finite rate; a rate of 4000 is raised to
  // 8000 and gives 3600 Hz.
  const float limit = std::isfinite(sample_rate_hz)
                          ? std::min(std::max(sample_rate_hz, 8000.0f), 384000.0f) * 0.45f
                          : 21600.0f;
  // A NaN maximum means that the entry has no bound of its own. It needs this test because
  // `std::min` with NaN as its first argument returns NaN.
  if (std::isnan(descriptor.maximum)) return limit;
  return std::min(descriptor.maximum, limit);
}

float parameter_descriptor_clamp_f32(const ParameterDescriptor& descriptor, float value,
                                     float sample_rate_hz) noexcept {
  return clamp_in(descriptor, value, sample_rate_hz);
}

ParameterValue parameter_descriptor_clamp(const ParameterDescriptor& descriptor,
                                          ParameterValue value, float sample_rate_hz) noexcept {
  // The stored alternative chooses the precision: a binary32 value is neither widened for the
  // computation nor returned as binary64.
  if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&value.number)) {
    return ParameterValue::binary32(clamp_in(descriptor, narrow->value, sample_rate_hz));
  }
  return ParameterValue::binary64(clamp_in(descriptor, value.widened(), sample_rate_hz));
}

float parameter_descriptor_to_position_f32(const ParameterDescriptor& descriptor, float value,
                                           float sample_rate_hz) noexcept {
  return to_position(descriptor, value, sample_rate_hz);
}

ParameterValue parameter_descriptor_to_position(const ParameterDescriptor& descriptor,
                                                ParameterValue value,
                                                float sample_rate_hz) noexcept {
  if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&value.number)) {
    return ParameterValue::binary32(to_position(descriptor, narrow->value, sample_rate_hz));
  }
  return ParameterValue::binary64(to_position(descriptor, value.widened(), sample_rate_hz));
}

float parameter_descriptor_from_position_f32(const ParameterDescriptor& descriptor, float position,
                                             float sample_rate_hz) noexcept {
  return from_position(descriptor, position, sample_rate_hz);
}

ParameterValue parameter_descriptor_from_position(const ParameterDescriptor& descriptor,
                                                  ParameterValue position,
                                                  float sample_rate_hz) noexcept {
  // Here the position's domain, not the descriptor's float bounds, decides the precision of the
  // result.
  if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&position.number)) {
    return ParameterValue::binary32(from_position(descriptor, narrow->value, sample_rate_hz));
  }
  return ParameterValue::binary64(from_position(descriptor, position.widened(), sample_rate_hz));
}

}  // namespace veltrane::synth
