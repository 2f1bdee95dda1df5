// Patch emission: one candidate plan becomes a complete patch (modules,
// cables, parameter values, macros, voice settings and, for the spectral
// family, a spectrum asset), every varying value drawn from the candidate's
// key. Also the creation profiles that fix the numeric laws of each creation
// version, and the checked patch builder emission works through. Pure
// functions; control side only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/sound/edit/precision_rules.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {

// Precision and numerics bytes: 1 binary64, 0 the other choice; law bytes:
// 1 accurate, 0 legacy; sync filter 2 means none.
struct CreationProfile {
  std::uint32_t version = 0;
  std::uint8_t oscillator_level = 0;
  std::uint8_t sync_filter = 2;
  std::uint8_t control_precision = 0;
  std::uint8_t signal_precision = 0;
  std::uint8_t parameter_precision = 0;
  std::uint8_t target_precision = 0;
  std::uint8_t filter_numerics = 0;
  std::uint8_t function_numerics = 0;
  std::uint8_t fm_numerics = 0;
  std::uint8_t mapping_precision = 0;
  std::uint8_t voice_envelope_law = 0;
  std::uint8_t envelope_law = 0;
  std::uint8_t lfo_phase_law = 0;
  friend bool operator==(const CreationProfile&, const CreationProfile&) = default;
};

// The profile of creation version 1..=14, or nothing.
std::optional<CreationProfile> creation_profile(std::uint32_t version) noexcept;
NodeLawProfile creation_node_law_profile(const CreationProfile& profile) noexcept;

// 0.45 x the family's factor for the profile version and quality.
float generated_voice_gain(std::uint32_t profile_version, SynthesisFamily family, SoundRole role,
                           synth::RenderQuality quality) noexcept;

// The patch being built, with checked parameter writes.
class PatchBuilder {
 public:
  PatchBuilder(synth::Patch patch, const CreationProfile& profile, float sample_rate);

  // A node with the profile's laws and every catalogue parameter at its
  // default (lowered to the effective maximum).
  void add_generated_node(synth::NodeId id, const synth::NodeKind& kind);
  // "Missing generated node {}", "Unsupported generated control {}:{}",
  // "Generated physical value {}:{}={} is out of range".
  tl::expected<void, std::string> set_generated_parameter(synth::NodeId id,
                                                          synth::ParameterId parameter,
                                                          float value);
  void add_generated_cable(synth::NodeId from, std::uint8_t from_port, synth::NodeId to,
                           std::uint8_t to_port, float scale);
  struct Route {
    synth::NodeId node = 0;
    synth::ParameterId parameter;
    float depth = 0.0f;
  };
  void add_generated_macro(std::string name, const std::vector<Route>& routes);
  // The descriptor's maximum, for Hz parameters no more than 0.45 x the
  // sample rate (taken within 8000..384000 Hz).
  float effective_maximum(const synth::ParameterDescriptor& descriptor) const noexcept;

  synth::Patch& patch() noexcept { return patch_; }
  synth::Patch take() && { return std::move(patch_); }

 private:
  synth::Patch patch_;
  CreationProfile profile_;
  float sample_rate_;
};

tl::expected<synth::Patch, std::string> emit_generation_patch(const CandidatePlan& plan,
                                                              const DrawKey& key,
                                                              std::uint32_t sample_rate,
                                                              synth::RenderQuality quality,
                                                              const CreationProfile& profile);

}  // namespace veltrane::sound
