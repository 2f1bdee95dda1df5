// A variation request: a seed, an amount and the parameters to vary with the
// bounds their new values must keep; its JSON form and the validation that
// turns it into the ordered targets candidates are drawn from. Pure: reads
// the sound's sealed document, changes nothing. Not for the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/json/error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/parameter_value.hpp"

namespace veltrane::json {
class Reader;
class Writer;
}  // namespace veltrane::json

namespace veltrane::sound {

struct SoundEditTransaction;

inline constexpr std::uint32_t kVariationVersion = 1;
inline constexpr std::uint8_t kMaxVariationCandidates = 8;
inline constexpr std::uint32_t kMinVariationSampleRate = 8000;
inline constexpr std::uint32_t kMaxVariationSampleRate = 384000;
inline constexpr float kFrequencyCeilingFactor = 0.45f;
// What one batch may keep alive, and the charge per target and candidate.
inline constexpr std::uint64_t kColdOwnershipBudget = 134217728;
inline constexpr std::uint64_t kTargetCandidateCharge = 256;

struct VariationTarget {
  synth::ParameterKey key;
  float minimum = 0.0f;
  float maximum = 0.0f;
  friend bool operator==(const VariationTarget&, const VariationTarget&) = default;
};

struct VariationRequest {
  std::uint32_t version = kVariationVersion;
  std::uint64_t seed = 0;
  float amount = 0.0f;
  std::uint8_t candidates = 1;
  std::uint32_t sample_rate = 48000;
  std::vector<VariationTarget> targets;
  friend bool operator==(const VariationRequest&, const VariationRequest&) = default;
};

// A parameter value tagged with its number domain.
using ParameterDomainValue = synth::ParameterValue;

struct ValidatedVariationTarget {
  // The key's snake_case name; it enters every draw of the target.
  std::string name;
  ParameterDomainValue baseline;
  synth::ParameterDescriptor descriptor;
  float minimum = 0.0f;
  float maximum = 0.0f;
  synth::ParameterKey key;
  // Position of the node in the patch's node list.
  std::size_t node_index = 0;
};

template <class T>
using VariationResult = tl::expected<T, VariationError>;

// The targets sorted by node identity, then name bytewise; refuses as the
// first failing check says.
VariationResult<std::vector<ValidatedVariationTarget>> validate_variation_request(
    const VariationRequest& request, const SoundEditTransaction& transaction);

// Parameter rows of a compiled program's node table: the most targets a
// request on it may name.
std::uint64_t captured_parameter_count(const synth::Program& program);

// Effective upper bound of a descriptor at `sample_rate` (Hz ceiling applied).
float variation_effective_maximum(const synth::ParameterDescriptor& descriptor,
                                  std::uint32_t sample_rate) noexcept;

// JSON: every key required, unknown and duplicate keys refused.
json::Status write_variation_request_json(json::Writer& writer, const VariationRequest& request);
json::Result<VariationRequest> read_variation_request_json(json::Reader& reader);
json::Result<std::string> encode_variation_request_json(const VariationRequest& request,
                                                        bool compact);
json::Result<VariationRequest> decode_variation_request_json(std::string_view text);

}  // namespace veltrane::sound
