#include "core/synth/kinds/parameter_catalogue.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/synth/kinds/catalogue_tables.hpp"

namespace veltrane::synth {
namespace {

namespace tables = catalogue_tables;

template <std::size_t F>
using FixedRows = std::array<ParameterDescriptor, F> (*)(float n);
template <std::size_t G>
using GroupRows = std::array<ParameterDescriptor, G> (*)(float m);

// Writes the list for count n at `out`: the fixed entries, then one group per
// member m in member order, member m carrying index m.
template <std::size_t F, std::size_t G>
constexpr ParameterDescriptor* write_sized_list(ParameterDescriptor* out, FixedRows<F> fixed_rows,
                                                GroupRows<G> group_rows, std::size_t n) {
  for (const ParameterDescriptor& entry : fixed_rows(static_cast<float>(n))) *out++ = entry;
  for (std::size_t m = 0; m < n; ++m) {
    for (ParameterDescriptor entry : group_rows(static_cast<float>(m))) {
      entry.key.index = static_cast<std::uint8_t>(m);
      *out++ = entry;
    }
  }
  return out;
}

// The list for the largest count; a smaller count takes its first entries.
template <std::size_t F, std::size_t G, std::size_t MaxCount>
constexpr std::array<ParameterDescriptor, F + G * MaxCount> prefix_list(FixedRows<F> fixed_rows,
                                                                        GroupRows<G> group_rows) {
  std::array<ParameterDescriptor, F + G * MaxCount> list{};
  write_sized_list(list.data(), fixed_rows, group_rows, MaxCount);
  return list;
}

// One list per count 1..=MaxCount, packed one after another.
template <std::size_t F, std::size_t G, std::size_t MaxCount>
struct PerCountLists {
  static constexpr std::size_t offset(std::size_t n) { return (n - 1) * F + G * (n - 1) * n / 2; }
  static constexpr std::size_t kTotal = offset(MaxCount + 1);

  std::array<ParameterDescriptor, kTotal> entries{};

  constexpr PerCountLists(FixedRows<F> fixed_rows, GroupRows<G> group_rows) {
    for (std::size_t n = 1; n <= MaxCount; ++n) {
      write_sized_list(entries.data() + offset(n), fixed_rows, group_rows, n);
    }
  }
  ParameterCatalogue list(std::size_t n) const {
    return ParameterCatalogue(entries.data() + offset(n), F + G * n);
  }
};

constexpr auto kUnison = prefix_list<11, 6, 16>(tables::unison_fixed, tables::unison_group);
constexpr auto kAdditive = prefix_list<7, 14, 64>(tables::additive_fixed, tables::additive_group);
constexpr auto kSpectralMorph =
    prefix_list<11, 14, 64>(tables::spectral_morph_fixed, tables::spectral_morph_group);
constexpr auto kSampleHoldBank =
    prefix_list<1, 6, 32>(tables::sample_hold_bank_fixed, tables::sample_hold_bank_group);
constexpr auto kTriggerDelay =
    prefix_list<2, 6, 32>(tables::trigger_delay_fixed, tables::trigger_delay_group);
constexpr PerCountLists<8, 1, 16> kSequentialSwitch(tables::sequential_switch_fixed,
                                                    tables::sequential_switch_group);
constexpr PerCountLists<14, 6, 32> kControlSequencer(tables::control_sequencer_fixed,
                                                     tables::control_sequencer_group);
constexpr PerCountLists<10, 3, 64> kFunctionGenerator(tables::function_generator_fixed,
                                                      tables::function_generator_group);

// Shape of a sized list, from which a family member's position is computed.
struct SizedShape {
  std::size_t fixed_count;
  std::size_t group_size;
  ParameterKind first_family;
  std::size_t max_count;
};

struct Selection {
  ParameterCatalogue list;
  // Set for sized kinds whose count is in range.
  std::optional<SizedShape> shape;
};

// A kind with one list.
Selection whole(ParameterCatalogue list) { return {list, std::nullopt}; }

template <std::size_t F, std::size_t G, std::size_t N>
Selection prefix_selection(const std::array<ParameterDescriptor, F + G * N>& full,
                           ParameterKind first_family, std::size_t n) {
  if (n < 1 || n > N) return {};
  return {ParameterCatalogue(full.data(), F + G * n), SizedShape{F, G, first_family, N}};
}

template <std::size_t F, std::size_t G, std::size_t N>
Selection per_count_selection(const PerCountLists<F, G, N>& lists, ParameterKind first_family,
                              std::size_t n) {
  if (n < 1 || n > N) return {};
  return {lists.list(n), SizedShape{F, G, first_family, N}};
}

Selection select(NodeKindTag tag, std::uint8_t primary) noexcept {
  using T = NodeKindTag;
  using K = ParameterKind;
  switch (tag) {
    case T::Performance:
    case T::SampleHold:
    case T::UnitDelay:
      return {};
    case T::Oscillator:
      return whole(tables::kOscillator);
    case T::SyncOscillator:
      return whole(tables::kSyncOscillator);
    case T::MultiWaveOscillator:
      return whole(tables::kMultiWaveOscillator);
    case T::Wavefolder:
      return whole(tables::kWavefolder);
    case T::CombResonator:
      return whole(primary == 0 ? ParameterCatalogue(tables::kCombResonatorFeedback)
                                : ParameterCatalogue(tables::kCombResonatorDecay));
    case T::Unison:
      return prefix_selection<11, 6, 16>(kUnison, K::UnisonRatio, primary);
    case T::FmOperator:
      return whole(tables::kFmOperator);
    case T::Additive:
      return prefix_selection<7, 14, 64>(kAdditive, K::PartialRatio, primary);
    case T::Wavetable:
      return whole(tables::kWavetable);
    case T::Lfo:
      return whole(tables::kLfo);
    case T::Envelope:
      return whole(tables::kEnvelope);
    case T::Filter:
      return whole(tables::kFilter);
    case T::StateVariableFilter:
      return whole(tables::kStateVariableFilter);
    case T::LadderFilter:
      return whole(tables::kLadderFilter);
    case T::FilterBank:
      return whole(tables::kFilterBank);
    case T::Mixer:
      return whole(tables::kMixer);
    case T::Vca:
      return whole(tables::kVca);
    case T::Math:
      return whole(tables::kMath);
    case T::Noise:
      return whole(tables::kNoise);
    case T::ColoredNoise:
      return whole(tables::kColoredNoise);
    case T::PhysicalNoise:
      return whole(tables::kPhysicalNoise);
    case T::SampleHoldBank:
      return prefix_selection<1, 6, 32>(kSampleHoldBank, K::CaptureMode, primary);
    case T::TriggerDelay:
      return prefix_selection<2, 6, 32>(kTriggerDelay, K::TriggerDelayMs, primary);
    case T::Slew:
      return whole((primary & 1) == 0 ? ParameterCatalogue(tables::kSlewRate)
                                      : ParameterCatalogue(tables::kSlewTimeConstant));
    case T::StepSequencer:
      return whole(tables::kStepSequencer);
    case T::MusicalClock:
      return whole(tables::kMusicalClock);
    case T::SequentialSwitch:
      return per_count_selection(kSequentialSwitch, K::ChannelGain, primary);
    case T::ControlSequencer:
      return per_count_selection(kControlSequencer, K::StageValue1, primary);
    case T::Constant:
      return whole(tables::kConstant);
    case T::Output:
      return whole(tables::kOutput);
    case T::ContourEnvelope:
      return whole(tables::kContourEnvelope);
    case T::FunctionGenerator:
      return per_count_selection(kFunctionGenerator, K::SegmentTime, primary);
    case T::SpectralMorph:
      return prefix_selection<11, 14, 64>(kSpectralMorph, K::PartialRatio, primary);
    case T::SamplePlayer:
      return whole(tables::kSamplePlayer);
    case T::Granular:
      return whole(tables::kGranular);
  }
  return {};
}

std::optional<std::size_t> scan(ParameterCatalogue list, ParameterId id) noexcept {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].key == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> index_in(const Selection& selection, ParameterId id) noexcept {
  if (!selection.shape) return scan(selection.list, id);
  const SizedShape& shape = *selection.shape;
  if (!id.is_member()) return scan(selection.list.first(shape.fixed_count), id);
  const std::size_t first = static_cast<std::size_t>(shape.first_family);
  const std::size_t kind = id.kind_number();
  if (kind < first || kind >= first + shape.group_size) return std::nullopt;
  const std::size_t count = (selection.list.size() - shape.fixed_count) / shape.group_size;
  if (id.index >= count) return std::nullopt;
  return shape.fixed_count + id.index * shape.group_size + (kind - first);
}

template <class Real>
Real clamp_in(const ParameterDescriptor& descriptor, Real value, float sample_rate_hz) noexcept {
  const Real maximum = parameter_effective_maximum(descriptor, sample_rate_hz);
  if (!std::isfinite(value)) value = descriptor.default_value;
  value = std::min(std::max(value, static_cast<Real>(descriptor.minimum)), maximum);
  if (descriptor.scale == ParameterScale::Integer) value = std::round(value);
  return value;
}

template <class Real>
Real to_position(const ParameterDescriptor& descriptor, Real value, float sample_rate_hz) noexcept {
  const Real minimum = descriptor.minimum;
  const Real maximum = parameter_effective_maximum(descriptor, sample_rate_hz);
  value = clamp_in(descriptor, value, sample_rate_hz);
  if (minimum == maximum) return 0;
  if (descriptor.scale == ParameterScale::Logarithmic) {
    return std::log(value / minimum) / std::log(maximum / minimum);
  }
  return (value - minimum) / (maximum - minimum);
}

template <class Real>
Real from_position(const ParameterDescriptor& descriptor, Real position,
                   float sample_rate_hz) noexcept {
  const Real minimum = descriptor.minimum;
  const Real maximum = parameter_effective_maximum(descriptor, sample_rate_hz);
  if (!std::isfinite(position)) {
    position = to_position(descriptor, static_cast<Real>(descriptor.default_value), sample_rate_hz);
  } else {
    position = std::min(std::max(position, Real{0}), Real{1});
  }
  Real value;
  if (descriptor.scale == ParameterScale::Logarithmic) {
    value = minimum * std::pow(maximum / minimum, position);
  } else {
    value = position * (maximum - minimum) + minimum;
  }
  return clamp_in(descriptor, value, sample_rate_hz);
}

}  // namespace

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
  return index ? &selection.list[*index] : nullptr;
}

const ParameterDescriptor* parameter_descriptor_for(const NodeKind& kind, ParameterId id) noexcept {
  return parameter_descriptor_for(kind.tag(), node_kind_primary_field(kind), id);
}

float parameter_effective_maximum(const ParameterDescriptor& descriptor,
                                  float sample_rate_hz) noexcept {
  if (descriptor.unit != ParameterUnit::Hertz) return descriptor.maximum;
  const float limit = std::isfinite(sample_rate_hz)
                          ? std::min(std::max(sample_rate_hz, 8000.0f), 384000.0f) * 0.45f
                          : 21600.0f;
  if (std::isnan(descriptor.maximum)) return limit;
  return std::min(descriptor.maximum, limit);
}

float parameter_descriptor_clamp_f32(const ParameterDescriptor& descriptor, float value,
                                     float sample_rate_hz) noexcept {
  return clamp_in(descriptor, value, sample_rate_hz);
}

ParameterValue parameter_descriptor_clamp(const ParameterDescriptor& descriptor,
                                          ParameterValue value, float sample_rate_hz) noexcept {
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
  if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&position.number)) {
    return ParameterValue::binary32(from_position(descriptor, narrow->value, sample_rate_hz));
  }
  return ParameterValue::binary64(from_position(descriptor, position.widened(), sample_rate_hz));
}

}  // namespace veltrane::synth
