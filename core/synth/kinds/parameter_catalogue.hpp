// The parameter catalogue: for every node kind the ordered list of parameters
// it accepts, with range, default, smoothing, unit and scale, and the clamping
// and position mapping of a value at a sample rate. The lists are constant
// data; every function here allocates nothing, takes no lock and may run on
// the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

#include "core/synth/kinds/node_kind_tag.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/parameter_value.hpp"

namespace veltrane::synth {

enum class ParameterUnit : std::uint8_t {
  Hertz,  // the only unit whose maximum depends on the sample rate
  Milliseconds,
  Semitones,
  Cents,
  Linear,
  Cycles,
  Radians,
  Count,
  Decibels,
  DecibelsPerOctave,
  QualityFactor,
  SignalPerSecond,
};

enum class ParameterScale : std::uint8_t {
  Linear,
  Logarithmic,  // every logarithmic entry has a positive minimum
  Integer,      // whole numbers; every integer entry counts
};

// A parameter's label: a place in the catalogue's one label text rather than
// a pointer, so that the constant lists need no relocation when a shared
// object is loaded.
class ParameterLabel {
 public:
  constexpr ParameterLabel() noexcept = default;
  constexpr ParameterLabel(std::uint16_t offset, std::uint8_t length) noexcept
      : offset_(offset), length_(length) {}

  std::string_view text() const noexcept;
  operator std::string_view() const noexcept { return text(); }

  friend bool operator==(ParameterLabel label, std::string_view text) noexcept {
    return label.text() == text;
  }
  friend bool operator==(ParameterLabel a, ParameterLabel b) noexcept {
    return a.text() == b.text();
  }

 private:
  std::uint16_t offset_ = 0;
  std::uint8_t length_ = 0;
};

std::ostream& operator<<(std::ostream& out, ParameterLabel label);

struct ParameterDescriptor {
  ParameterLabel label;
  float minimum = 0.0f;
  // For `Hertz` the sample rate may lower it further.
  float maximum = 0.0f;
  // Within minimum..maximum; also replaces non-finite values in clamping.
  float default_value = 0.0f;
  // Time of the node's one-pole smoother for this parameter; 0 acts at once.
  float smoothing_ms = 0.0f;
  ParameterId key;
  ParameterUnit unit = ParameterUnit::Linear;
  ParameterScale scale = ParameterScale::Linear;
};

// A node kind's parameters in catalogue order.
using ParameterCatalogue = std::span<const ParameterDescriptor>;

// The list of a node kind; empty for kinds without parameters and for a count
// outside the kind's range.
ParameterCatalogue parameter_catalog_for_node(const NodeKind& kind) noexcept;
// The same from the kind number and the kind's primary field (a count, or an
// option's position; ignored by kinds without one).
ParameterCatalogue parameter_catalogue_for(NodeKindTag tag, std::uint8_t primary_field) noexcept;

// Position of `id` in the kind's list, or nothing.
std::optional<std::size_t> parameter_catalog_index(const NodeKind& kind, ParameterId id) noexcept;
std::optional<std::size_t> parameter_catalog_index(NodeKindTag tag, std::uint8_t primary_field,
                                                   ParameterId id) noexcept;
// The entry of `id` in the kind's list, or null.
const ParameterDescriptor* parameter_descriptor_for(const NodeKind& kind, ParameterId id) noexcept;
const ParameterDescriptor* parameter_descriptor_for(NodeKindTag tag, std::uint8_t primary_field,
                                                    ParameterId id) noexcept;

// The upper bound at sample rate `sample_rate_hz`: for `Hertz` the maximum
// is limited to 0.45 of the rate (the rate taken within 8000..384000 Hz, and
// 21600 Hz when it is not finite).
float parameter_effective_maximum(const ParameterDescriptor& descriptor,
                                  float sample_rate_hz) noexcept;

// The value made valid for the parameter: non-finite values become the
// default, then the value is clamped to minimum..effective maximum and, for
// `Integer`, rounded half away from zero. The result keeps the value's domain
// and is computed in its precision.
ParameterValue parameter_descriptor_clamp(const ParameterDescriptor& descriptor,
                                          ParameterValue value, float sample_rate_hz) noexcept;
float parameter_descriptor_clamp_f32(const ParameterDescriptor& descriptor, float value,
                                     float sample_rate_hz) noexcept;

// The normalised control position 0..1 of a value (logarithmic or linear by
// the scale), in the value's domain.
ParameterValue parameter_descriptor_to_position(const ParameterDescriptor& descriptor,
                                                ParameterValue value,
                                                float sample_rate_hz) noexcept;
float parameter_descriptor_to_position_f32(const ParameterDescriptor& descriptor, float value,
                                           float sample_rate_hz) noexcept;

// The clamped value at a position, in the position's domain. A non-finite
// position stands for the default's position.
ParameterValue parameter_descriptor_from_position(const ParameterDescriptor& descriptor,
                                                  ParameterValue position,
                                                  float sample_rate_hz) noexcept;
float parameter_descriptor_from_position_f32(const ParameterDescriptor& descriptor, float position,
                                             float sample_rate_hz) noexcept;

}  // namespace veltrane::synth
