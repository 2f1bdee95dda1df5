// Creating sounds: the creation request (prompt, seed, candidate count,
// sample rate, quality, version) with an optional interpretation that brings
// a ready-made intent, the contract that binds an interpretation to its
// prompt, the seeded plan of each candidate, and the check of a saved
// creation recipe by generating every candidate again. Pure functions on the
// caller's thread; control side only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/json/error.hpp"
#include "core/json/writer.hpp"
#include "core/sound/generation/generation_intent.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/draw.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {

inline constexpr std::uint32_t kCreationVersionMax = 14;
inline constexpr std::uint32_t kInterpretationVersionMax = 4;
inline constexpr std::size_t kInterpretedPromptBytesMax = 8192;
inline constexpr std::size_t kInterpretationIdentityBytesMax = 256;
inline constexpr std::uint8_t kCreationCandidatesMax = 8;
inline constexpr std::uint64_t kCreationCandidateCharge = 2097152;
inline constexpr std::uint64_t kCreationBatchBudget = 134217728;

struct Interpretation {
  std::uint32_t version = 0;
  std::string provider;
  std::string model;
  std::string prompt_sha256;
  std::string response_sha256;
  GenerationIntent brief;
  friend bool operator==(const Interpretation&, const Interpretation&) = default;
};

struct CreationRequest {
  std::uint32_t version = 0;
  std::string prompt;
  std::uint64_t seed = 0;
  std::uint8_t candidates = 0;
  std::uint32_t sample_rate = 0;
  synth::RenderQuality quality = synth::RenderQuality::X1;
  std::optional<Interpretation> interpretation;
  friend bool operator==(const CreationRequest&, const CreationRequest&) = default;
};

struct CreationRecipe {
  CreationRequest request;
  std::uint8_t candidate = 0;
  friend bool operator==(const CreationRecipe&, const CreationRecipe&) = default;
};

// JSON forms (pretty by default); unknown and duplicate keys are refused.
json::Result<std::string> write_creation_request(const CreationRequest& request,
                                                 json::WriterOptions options = {});
json::Result<CreationRequest> read_creation_request(std::string_view text);
json::Result<std::string> write_creation_recipe(const CreationRecipe& recipe,
                                                json::WriterOptions options = {});
json::Result<CreationRecipe> read_creation_recipe(std::string_view text);
json::Result<std::string> write_interpretation(const Interpretation& interpretation,
                                               json::WriterOptions options = {});
json::Result<Interpretation> read_interpretation(std::string_view text);

// --- The contract ------------------------------------------------------------

bool sha256_hex_matches(std::string_view stored, std::string_view text);
tl::expected<void, std::string> check_interpreted_prompt_text(std::string_view prompt);
bool interpreted_metallic_allowed(const GenerationIntent& intent) noexcept;
tl::expected<void, std::string> check_interpretation_contract(const Interpretation& interpretation,
                                                              std::string_view prompt);
tl::expected<void, CreationError> check_creation_request(const CreationRequest& request);
// The intent a request creates from: its checked interpretation's brief or
// its parsed prompt, checked again at the request's sample rate.
tl::expected<GenerationIntent, CreationError> resolve_creation_intent(
    const CreationRequest& request);

// --- Candidates --------------------------------------------------------------

struct CandidatePlan {
  synth::TuningControls tuning;
  GenerationIntent intent;
  float attack_ms = 0.0f;
  float decay_ms = 0.0f;
  float sustain = 0.0f;
  float release_ms = 0.0f;
  float cutoff_hz = 0.0f;
  float resonance = 0.0f;
  float drive_db = 0.0f;
  float motion_hz = 0.0f;
  // Cents.
  float detune = 0.0f;
  float key_tracking = 0.0f;
  float saturation = 0.0f;
  float slope_db_per_octave = 0.0f;
  float output_gain_db = 0.0f;
  float passband_compensation = 0.0f;
  friend bool operator==(const CandidatePlan&, const CandidatePlan&) = default;
};

// Explicit settings win; everything else comes from per-role tables scaled
// by the candidate's draws. Never fails.
CandidatePlan plan_creation_candidate(const GenerationIntent& intent, const DrawKey& key,
                                      std::uint32_t sample_rate);

// The recipe of a present saved recipe: a copy of a decoded one, or the raw
// text read, refused with "{label}, recipe cannot be restored by this
// version: {reader error}; the saved sound can still be applied".
tl::expected<CreationRecipe, SoundDesignError> decode_saved_creation_recipe(
    const SavedCreationRecipe& saved, std::string_view label);

// Generates every candidate of the saved recipe on the base sound under
// `pool` and drops them; returns the decoded recipe.
tl::expected<CreationRecipe, SoundDesignError> validate_creation_recipe(
    const SavedCreationRecipe& saved, const ResourcePool& pool);
tl::expected<CreationRecipe, SoundDesignError> validate_creation_recipe(
    const CreationRecipe& recipe, const ResourcePool& pool);

}  // namespace veltrane::sound
