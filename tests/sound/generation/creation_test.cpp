/*
 * Tests the path from a written description to a finished patch. resolve_creation_intent checks a
 * request and returns an intent, taken from the attached interpretation or, without one, parsed
 * from the prompt. plan_creation_candidate turns an intent into concrete values by drawing from a
 * key made of a seed and a candidate number, and emit_generation_patch builds the node graph under
 * the rules of a version's profile. validate_creation_recipe checks a saved recipe and its chosen
 * candidate. The helpers give valid inputs, and the tests mostly change one aspect at a time, so a
 * failure points at a single rule.
 */
#include "core/sound/generation/creation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/sound/generation/description.hpp"
#include "core/sound/generation/patch_emission.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::sound {
namespace {

using synth::ParameterId;
using synth::ParameterKind;

// Mid-range values for the tests to vary. Metallic stays at 0 because a positive value is refused
// for some families, such as subtractive, and four partials leave room for tests that lower the
// count.
GenerationIntent creation_test_intent(SoundRole role, SynthesisFamily family) {
  GenerationIntent intent;
  intent.role = role;
  intent.family = family;
  intent.brightness = 0.5f;
  intent.warmth = 0.5f;
  intent.motion = 0.5f;
  intent.metallic = 0.0f;
  intent.width = 0.5f;
  intent.partials = 4;
  return intent;
}

Interpretation creation_test_interpretation(std::string_view prompt, GenerationIntent brief) {
  Interpretation interpretation;
  interpretation.version = 4;
  interpretation.provider = "studio";
  interpretation.model = "rules-1";
  // The digest ties the interpretation to one prompt. A test that changes the prompt afterwards
  // must recompute it, or the request is refused for the mismatch.
  interpretation.prompt_sha256 = digest::to_hex(digest::sha256(prompt));
  interpretation.response_sha256 = std::string(64, 'a');
  interpretation.brief = std::move(brief);
  return interpretation;
}

CreationRequest creation_test_request(std::string prompt) {
  CreationRequest request;
  // 14 is the highest version accepted; 15 is refused in the cases below. No interpretation is
  // set, so the prompt is parsed unless the caller attaches one.
  request.version = 14;
  request.prompt = std::move(prompt);
  request.seed = 7;
  request.candidates = 2;
  request.sample_rate = 48000;
  request.quality = synth::RenderQuality::X1;
  return request;
}

// An empty string stands for success, which lets one comparison cover both accepted and refused
// requests.
std::string resolve_message(const CreationRequest& request) {
  const auto resolved = resolve_creation_intent(request);
  return resolved ? std::string() : fmt_creation_error(resolved.error());
}

TEST(CreationRequestContract, RefusesInTheDocumentedOrder) {
  const std::string prompt = "a glassy bell";
  const auto base = [&] {
    CreationRequest request = creation_test_request(prompt);
    request.interpretation = creation_test_interpretation(
        prompt, creation_test_intent(SoundRole::Bell, SynthesisFamily::Fm));
    return request;
  };
  struct Case {
    const char* name;
    void (*change)(CreationRequest&);
    std::string message;  // empty: resolves
  };
  const std::string kBinding = "Saved interpretation version or description differs";
  // Limits are tried on both sides: 7999 Hz is refused and 8000 accepted, 384000 accepted and
  // 384001 refused. For width, 1.0000001f is the next float above 1, and -0.0f is accepted because
  // it compares equal to 0.
  const Case cases[] = {
      {"valid", [](CreationRequest&) {}, ""},
      {"version 0", [](CreationRequest& r) { r.version = 0; }, "Unsupported creation version"},
      {"version 15", [](CreationRequest& r) { r.version = 15; }, "Unsupported creation version"},
      {"version 1", [](CreationRequest& r) { r.version = 1; }, ""},
      {"rate 7999", [](CreationRequest& r) { r.sample_rate = 7999; },
       "Sample rate must be within 8000..384000 Hz"},
      {"rate 384001", [](CreationRequest& r) { r.sample_rate = 384001; },
       "Sample rate must be within 8000..384000 Hz"},
      {"rate 8000", [](CreationRequest& r) { r.sample_rate = 8000; }, ""},
      {"rate 384000", [](CreationRequest& r) { r.sample_rate = 384000; }, ""},
      {"no candidates", [](CreationRequest& r) { r.candidates = 0; },
       "candidate count must be within 1..8"},
      {"nine candidates", [](CreationRequest& r) { r.candidates = 9; },
       "candidate count must be within 1..8"},
      {"blank prompt",
       [](CreationRequest& r) {
         r.prompt = "   ";
         // Recomputed so that the refusal concerns the blank text and not a stale digest.
         r.interpretation->prompt_sha256 = digest::to_hex(digest::sha256(r.prompt));
       },
       "Description must contain 1..8192 UTF-8 bytes without control characters"},
      {"long prompt",
       [](CreationRequest& r) {
         // 8192 bytes is the longest prompt accepted with an interpretation; without one the limit
         // is 2048.
         r.prompt = std::string(8192, 'x');
         r.interpretation->prompt_sha256 = digest::to_hex(digest::sha256(r.prompt));
       },
       ""},
      {"physical at version 1",
       [](CreationRequest& r) {
         // An interpretation's version bounds what its brief may hold. Physical values are refused
         // at version 1, sources at version 2 and the resonant family at version 3, all with the
         // same text as a digest mismatch.
         r.interpretation->version = 1;
         r.interpretation->brief.physical = PhysicalIntent{};
       },
       kBinding},
      {"sources at version 2",
       [](CreationRequest& r) {
         r.interpretation->version = 2;
         r.interpretation->brief.sources = {
             {SourceSlot::Primary, std::nullopt, {{ParameterId::fixed(ParameterKind::Level), 1}}}};
       },
       kBinding},
      {"resonant at version 3",
       [](CreationRequest& r) {
         r.interpretation->version = 3;
         r.interpretation->brief.family = SynthesisFamily::Resonant;
       },
       kBinding},
      {"resonant at version 4",
       [](CreationRequest& r) { r.interpretation->brief.family = SynthesisFamily::Resonant; }, ""},
      {"interpretation version 5", [](CreationRequest& r) { r.interpretation->version = 5; },
       kBinding},
      {"digest in capitals",
       [](CreationRequest& r) {
         // The digest is compared as text, so the same value in capitals does not match the
         // lowercase one.
         auto& digest = r.interpretation->prompt_sha256;
         std::transform(digest.begin(), digest.end(), digest.begin(),
                        [](char c) { return static_cast<char>(std::toupper(c)); });
       },
       kBinding},
      {"other prompt", [](CreationRequest& r) { r.prompt = "a dark bell"; }, kBinding},
      {"short response digest",
       [](CreationRequest& r) { r.interpretation->response_sha256.pop_back(); },
       "Invalid interpretation content digest"},
      {"long provider",
       [](CreationRequest& r) { r.interpretation->provider = std::string(257, 'p'); },
       "Invalid interpretation provider identity"},
      {"provider with tab", [](CreationRequest& r) { r.interpretation->provider = "a\tb"; },
       "Invalid interpretation provider identity"},
      {"blank model", [](CreationRequest& r) { r.interpretation->model = " \t"; },
       "Invalid interpretation model identity"},
      {"width -0", [](CreationRequest& r) { r.interpretation->brief.width = -0.0f; }, ""},
      {"width above 1", [](CreationRequest& r) { r.interpretation->brief.width = 1.0000001f; },
       "Interpreted width must be finite within 0..1"},
      {"warmth nan", [](CreationRequest& r) { r.interpretation->brief.warmth = NAN; },
       "Interpreted warmth must be finite within 0..1"},
      {"no partials", [](CreationRequest& r) { r.interpretation->brief.partials = 0; },
       "Interpreted partial count must be within 1..64"},
      {"metallic subtractive",
       [](CreationRequest& r) {
         // A metallic value above 0 is tied to the family: subtractive is refused, while additive
         // needs two partials, tried below with one and then two.
         r.interpretation->brief.metallic = 0.3f;
         r.interpretation->brief.family = SynthesisFamily::Subtractive;
       },
       "Interpreted metallic character requires FM, resonant or at least two additive/spectral "
       "partials"},
      {"metallic additive, one partial",
       [](CreationRequest& r) {
         r.interpretation->brief.metallic = 0.3f;
         r.interpretation->brief.family = SynthesisFamily::Additive;
         r.interpretation->brief.partials = 1;
       },
       "Interpreted metallic character requires FM, resonant or at least two additive/spectral "
       "partials"},
      {"metallic additive, two partials",
       [](CreationRequest& r) {
         r.interpretation->brief.metallic = 0.3f;
         r.interpretation->brief.family = SynthesisFamily::Additive;
         r.interpretation->brief.partials = 2;
       },
       ""},
      {"attack too long", [](CreationRequest& r) { r.interpretation->brief.attack_ms = 20001.0f; },
       "Interpreted attack must be within 0.5..20000 ms"},
      {"Hz control above the rate limit",
       [](CreationRequest& r) {
         // At 8000 Hz the ceiling for this control is 3600, which is 0.45 of the rate, so 4000 is
         // refused although it is just half the rate. The message counts sources from 1.
         r.sample_rate = 8000;
         r.interpretation->brief.family = SynthesisFamily::Noise;
         r.interpretation->brief.sources = {
             {SourceSlot::Primary,
              std::nullopt,
              {{ParameterId::fixed(ParameterKind::HighCutoff), 4000.0f}}}};
       },
       "Source 1 high_cutoff must be finite within 1..3600"},
  };
  for (const Case& c : cases) {
    CreationRequest request = base();
    c.change(request);
    EXPECT_EQ(resolve_message(request), c.message) << c.name;
  }
}

TEST(CreationRequestContract, ParsesThePromptWithoutAnInterpretation) {
  CreationRequest request = creation_test_request("warm pad");
  const auto resolved = resolve_creation_intent(request);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->role, SoundRole::Pad);
  request.prompt = std::string(2049, 'a');
  EXPECT_EQ(resolve_message(request),
            "Description must contain 1..2048 UTF-8 bytes without control characters");
  request.prompt = "bass cutoff=20000hz";
  // An explicit cutoff above the ceiling is refused with an error instead of being lowered to
  // 3600.
  request.sample_rate = 8000;
  EXPECT_EQ(resolve_message(request), "Explicit cutoff must be finite within 20..3600");
}

TEST(PlanCreationCandidate, DrawsWithinTheDocumentedRanges) {
  // Eight candidates, the most a request allows, give eight separate draws per range. The bounds
  // are a centre with a spread: a pluck attack of 1 ms plus or minus 15 percent is 0.85 to 1.15.
  for (std::uint8_t candidate = 0; candidate < 8; ++candidate) {
    const DrawKey key{99, candidate};
    const auto pluck = plan_creation_candidate(
        creation_test_intent(SoundRole::Pluck, SynthesisFamily::Subtractive), key, 48000);
    EXPECT_EQ(pluck.sustain, 0.0f);
    EXPECT_GE(pluck.attack_ms, 0.85f);
    EXPECT_LE(pluck.attack_ms, 1.15f);

    // The resonant family replaces the pluck's zero sustain with a full one. Its release range is
    // centred on 2600 ms, and 15 percent either way gives 2210 to 2990.
    const auto resonant = plan_creation_candidate(
        creation_test_intent(SoundRole::Pluck, SynthesisFamily::Resonant), key, 48000);
    EXPECT_EQ(resonant.sustain, 1.0f);
    EXPECT_GE(resonant.release_ms, 2210.0f);
    EXPECT_LE(resonant.release_ms, 2990.0f);

    auto bright = creation_test_intent(SoundRole::Lead, SynthesisFamily::Unison);
    bright.brightness = 1.0f;
    // At 8000 Hz the range for full brightness is centred on 3040 Hz: 10 percent either way gives
    // 2736 to 3344, which stays under the 3600 ceiling. The 1e-6 factors allow for float rounding
    // at the edges.
    const auto planned = plan_creation_candidate(bright, key, 8000);
    EXPECT_GE(planned.cutoff_hz, 2736.0f * (1 - 1e-6f));
    EXPECT_LE(planned.cutoff_hz, 3344.0f * (1 + 1e-6f));

    auto fixed = bright;
    fixed.physical = PhysicalIntent{};
    // A cutoff given as a physical value is used exactly, with no draw applied and no effect from
    // brightness.
    fixed.physical->filter.cutoff_hz = 900.0f;
    EXPECT_EQ(plan_creation_candidate(fixed, key, 8000).cutoff_hz, 900.0f);

    auto narrow = bright;
    narrow.width = 0.0f;
    EXPECT_EQ(plan_creation_candidate(narrow, key, 48000).detune, 0.0f);
  }
}

TEST(PlanCreationCandidate, DependsOnTheKeyAlone) {
  const auto intent = creation_test_intent(SoundRole::Pad, SynthesisFamily::Spectral);
  // Equal arguments must give equal plans, so a candidate can be rebuilt from its saved seed and
  // number; changing just the seed from 5 to 6 has to move the attack.
  EXPECT_EQ(plan_creation_candidate(intent, {5, 1}, 48000),
            plan_creation_candidate(intent, {5, 1}, 48000));
  EXPECT_NE(plan_creation_candidate(intent, {5, 1}, 48000).attack_ms,
            plan_creation_candidate(intent, {6, 1}, 48000).attack_ms);
}

// Runs planning and emission with the same key, since both steps take it. The version must be one
// that creation_profile knows, because the profile is dereferenced at once. A refused emission is
// recorded as a failure and returns an empty patch.
synth::Patch emitted(const GenerationIntent& intent, const DrawKey& key, std::uint32_t version,
                     synth::RenderQuality quality = synth::RenderQuality::X1,
                     std::uint32_t sample_rate = 48000) {
  const auto profile = creation_profile(version);
  auto patch = emit_generation_patch(plan_creation_candidate(intent, key, sample_rate), key,
                                     sample_rate, quality, *profile);
  if (!patch) ADD_FAILURE() << patch.error();
  return patch ? *patch : synth::Patch{};
}

// The pointer refers into the patch and is valid just as long as that patch lives; it is null when
// no node has the id.
const synth::NodeSpec* node_of(const synth::Patch& patch, synth::NodeId id) {
  for (const auto& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// A missing node or parameter gives NaN, which equals nothing, so an equality check on it fails.
// Narrowing to float lets a stored 0.3f compare equal to the literal again.
float value_of(const synth::Patch& patch, synth::NodeId id, ParameterKind kind) {
  const auto* node = node_of(patch, id);
  if (node == nullptr) return NAN;
  const auto value = synth::parameter_values_get(node->parameters, ParameterId::fixed(kind));
  return value ? static_cast<float>(value->widened()) : NAN;
}

TEST(EmitGenerationPatch, IsDeterministicAndKeepsItsGraphAcrossCandidates) {
  // Casts 0 to 6 to the family enum, so a family with a higher value needs this bound raised.
  for (int family = 0; family < 7; ++family) {
    const auto intent = creation_test_intent(SoundRole::Lead, static_cast<SynthesisFamily>(family));
    const auto first = emitted(intent, {3, 0}, 14);
    const auto again = emitted(intent, {3, 0}, 14);
    const auto other = emitted(intent, {3, 1}, 14);
    EXPECT_EQ(synth::encode_patch_json(first), synth::encode_patch_json(again)) << family;
    EXPECT_NE(first, other) << family;
    EXPECT_EQ(first.cables, other.cables) << family;
    ASSERT_GE(first.nodes.size(), 5u);
    std::vector<synth::NodeId> ids;
    for (const auto& node : first.nodes) ids.push_back(node.id);
    EXPECT_EQ(ids[0], 10u);
    EXPECT_EQ(ids[1], 11u);
    // These ids are fixed whatever the family: 10 and 11 come first and 20, 21 and 30 last, with
    // further nodes between. Other tests look nodes up by number, such as 30 for the output gain.
    EXPECT_EQ(std::vector<synth::NodeId>(ids.end() - 3, ids.end()),
              (std::vector<synth::NodeId>{20, 21, 30}))
        << family;
    EXPECT_EQ(first.output, 30u);
  }
}

TEST(EmitGenerationPatch, FollowsRoleFamilyAndProfileRules) {
  const auto bass =
      emitted(creation_test_intent(SoundRole::Bass, SynthesisFamily::Subtractive), {1, 0}, 14);
  EXPECT_EQ(value_of(bass, 2, ParameterKind::Ratio), 0.5f);
  EXPECT_EQ(bass.name, "Created Subtractive Bass");
  const auto lead =
      emitted(creation_test_intent(SoundRole::Lead, SynthesisFamily::Subtractive), {1, 0}, 14);
  EXPECT_NE(value_of(lead, 2, ParameterKind::Ratio), 0.5f);

  auto metallic = creation_test_intent(SoundRole::Bell, SynthesisFamily::Resonant);
  metallic.metallic = 0.5f;
  const auto comb_mode = [](const synth::Patch& patch) {
    return std::get<synth::NodeKind::CombResonator>(node_of(patch, 1)->kind.payload).mode;
  };
  EXPECT_EQ(comb_mode(emitted(metallic, {1, 0}, 14)), synth::CombMode::DecayNegative);
  // The comb mode is negative at a metallic value of 0.5 and positive just below it.
  metallic.metallic = 0.49f;
  EXPECT_EQ(comb_mode(emitted(metallic, {1, 0}, 14)), synth::CombMode::DecayPositive);

  auto fm = creation_test_intent(SoundRole::Bell, SynthesisFamily::Fm);
  fm.sources = {
      {SourceSlot::Primary, std::nullopt, {{ParameterId::fixed(ParameterKind::Level), 0.3f}}}};
  EXPECT_EQ(value_of(emitted(fm, {1, 0}, 14), 1, ParameterKind::Level), 0.3f);

  auto triangle = creation_test_intent(SoundRole::Bass, SynthesisFamily::Subtractive);
  // Naming a waveform for the secondary source changes node 2 and leaves node 1 on its saw.
  triangle.sources = {{SourceSlot::Secondary, ClassicWaveform::Triangle, {}}};
  const auto waved = emitted(triangle, {1, 0}, 14);
  EXPECT_EQ(std::get<synth::NodeKind::Oscillator>(node_of(waved, 1)->kind.payload).waveform,
            synth::Waveform::Saw);
  EXPECT_EQ(std::get<synth::NodeKind::Oscillator>(node_of(waved, 2)->kind.payload).waveform,
            synth::Waveform::Triangle);
}

TEST(EmitGenerationPatch, VoiceAndOutputGainsFollowTheTable) {
  using Q = synth::RenderQuality;
  struct Case {
    SynthesisFamily family;
    SoundRole role;
    Q quality;
    std::uint32_t version;
    float voice_gain;
    float output_gain;
  };
  // The version 3 rows keep 0.45 and 0.8, while those at versions 4 and 14 multiply the voice
  // gain: a subtractive lead at 1.5 gets 0.675. Noise goes from 4.2426405 at X2 to 6 at X4, a
  // factor of the square root of two. The resonant factor varies by role, and there pluck and bell
  // also raise the output gain to 1.2.
  const Case cases[] = {
      {SynthesisFamily::Subtractive, SoundRole::Lead, Q::X1, 3, 0.45f, 0.8f},
      {SynthesisFamily::Resonant, SoundRole::Pluck, Q::X4, 3, 0.45f, 0.8f},
      {SynthesisFamily::Subtractive, SoundRole::Lead, Q::X1, 4, 0.45f * 1.5f, 0.8f},
      {SynthesisFamily::Additive, SoundRole::Pad, Q::X2, 14, 0.45f * 2.25f, 0.8f},
      {SynthesisFamily::Spectral, SoundRole::Pad, Q::X1, 14, 0.45f * 3.0f, 0.8f},
      {SynthesisFamily::Unison, SoundRole::Lead, Q::X4, 14, 0.45f * 5.0f, 0.8f},
      {SynthesisFamily::Noise, SoundRole::Texture, Q::X2, 14, 0.45f * 4.2426405f, 0.8f},
      {SynthesisFamily::Noise, SoundRole::Texture, Q::X4, 14, 0.45f * 6.0f, 0.8f},
      {SynthesisFamily::Resonant, SoundRole::Bass, Q::X1, 14, 0.45f * 2.0f, 0.8f},
      {SynthesisFamily::Resonant, SoundRole::Pad, Q::X2, 14, 0.45f * 1.275f, 0.8f},
      {SynthesisFamily::Resonant, SoundRole::Pluck, Q::X4, 14, 0.45f * 8.0f, 1.2f},
      {SynthesisFamily::Resonant, SoundRole::Bell, Q::X4, 4, 0.45f * 8.0f, 1.2f},
      {SynthesisFamily::Resonant, SoundRole::Lead, Q::X4, 14, 0.45f * 2.4f, 0.8f},
  };
  for (const Case& c : cases) {
    const auto patch =
        emitted(creation_test_intent(c.role, c.family), {2, 0}, c.version, c.quality);
    EXPECT_EQ(patch.voice.gain, c.voice_gain) << static_cast<int>(c.family);
    EXPECT_EQ(value_of(patch, 30, ParameterKind::Gain), c.output_gain)
        << static_cast<int>(c.family);
    // The requested quality chooses gains only.
    EXPECT_EQ(patch.quality, synth::RenderQuality::X1);
  }
}

TEST(EmitGenerationPatch, ResonantMacrosFollowDampingAndHeadroom) {
  // Returns an iterator into the patch's own macros, so each assignment to patch makes earlier
  // results stale and the macro is looked up again.
  const auto macro_named = [](const synth::Patch& patch, std::string_view name) {
    return std::find_if(patch.macros.begin(), patch.macros.end(),
                        [&](const auto& m) { return m.name == name; });
  };
  auto intent = creation_test_intent(SoundRole::Bass, SynthesisFamily::Resonant);
  intent.brightness = 1.0f;
  auto patch = emitted(intent, {4, 0}, 14);
  ASSERT_NE(macro_named(patch, "Brightness"), patch.macros.end());
  EXPECT_EQ(macro_named(patch, "Brightness")->routes.size(), 2u);
  EXPECT_NE(macro_named(patch, "Ringing"), patch.macros.end());

  intent.brightness = 0.5f;
  patch = emitted(intent, {4, 0}, 14);
  EXPECT_EQ(macro_named(patch, "Brightness")->routes.size(), 3u);

  // A decay already at its maximum leaves no room to ring.
  const auto comb =
      synth::NodeKind{synth::NodeKind::CombResonator{20, synth::CombMode::DecayPositive}};
  // Read from the catalogue, so the test follows the limit if it changes. Given as an explicit
  // source value, this decay replaces the drawn one, and the Ringing macro found earlier is left
  // out.
  const float maximum =
      synth::parameter_descriptor_for(comb, ParameterId::fixed(ParameterKind::ResonanceDecay))
          ->maximum;
  intent.sources = {{SourceSlot::Primary,
                     std::nullopt,
                     {{ParameterId::fixed(ParameterKind::ResonanceDecay), maximum}}}};
  patch = emitted(intent, {4, 0}, 14);
  EXPECT_EQ(macro_named(patch, "Ringing"), patch.macros.end());
}

TEST(PatchBuilder, LimitsHzValuesByTheClampedSampleRate) {
  const auto profile = *creation_profile(1);
  // The 4000 Hz given is raised to 8000 before the limit is taken: 0.45 of 8000 is 3600, while
  // 0.45 of 4000 would be 1800 and refuse the value accepted below.
  PatchBuilder builder(synth::Patch{}, profile, 4000.0f);
  builder.add_generated_node(20, synth::NodeKind{synth::NodeKind::LadderFilter{}});
  const auto cutoff = ParameterId::fixed(ParameterKind::Cutoff);
  EXPECT_TRUE(builder.set_generated_parameter(20, cutoff, 3600.0f).has_value());
  EXPECT_EQ(builder.set_generated_parameter(20, cutoff, std::nextafter(3600.0f, 4000.0f)).error(),
            "Generated physical value 20:cutoff=3600.0002 is out of range");
  EXPECT_EQ(builder.set_generated_parameter(21, cutoff, 100.0f).error(),
            "Missing generated node 21");
  EXPECT_EQ(
      builder.set_generated_parameter(20, ParameterId::fixed(ParameterKind::Ratio), 1.0f).error(),
      "Unsupported generated control 20:ratio");
  // NaN compares false with both bounds, so a plain range comparison would not catch it.
  EXPECT_EQ(builder.set_generated_parameter(20, ParameterId::fixed(ParameterKind::Resonance), NAN)
                .error(),
            "Generated physical value 20:resonance=NaN is out of range");
}

CreationRecipe creation_test_recipe(std::string prompt, std::uint8_t candidates,
                                    std::uint8_t chosen) {
  CreationRecipe recipe;
  recipe.request = creation_test_request(std::move(prompt));
  recipe.request.candidates = candidates;
  // The choice is a zero-based index, so it must be less than the candidate count.
  recipe.candidate = chosen;
  return recipe;
}

TEST(ValidateCreationRecipe, RegeneratesEveryCandidateOfEachFamily) {
  const char* prompts[] = {"warm bass",
                           "bell",
                           "additive pad partials=3",
                           "evolving pad",
                           "wide lead",
                           "noise texture cutoff=900hz",
                           "resonant pluck",
                           "resonant bell metallic"};
  // 1 and 14 are the lowest and highest versions accepted, and version 4 applies the raised gains
  // that version 3 lacks.
  for (std::uint32_t version : {1u, 4u, 14u}) {
    for (const char* prompt : prompts) {
      auto recipe = creation_test_recipe(prompt, 2, 1);
      recipe.request.version = version;
      const auto validated = validate_creation_recipe(recipe, nullptr);
      EXPECT_TRUE(validated.has_value())
          << prompt << " v" << version << ": " << fmt_sound_design_error(validated.error());
    }
  }
}

TEST(ValidateCreationRecipe, RefusesBadRecipes) {
  const auto message = [](const tl::expected<CreationRecipe, SoundDesignError>& result) {
    return result ? std::string() : fmt_sound_design_error(result.error());
  };
  EXPECT_EQ(message(validate_creation_recipe(creation_test_recipe("bass", 2, 2), nullptr)),
            "preset: invalid creation candidate index");
  EXPECT_EQ(message(validate_creation_recipe(creation_test_recipe("bass", 2, 1), nullptr)), "");
  EXPECT_EQ(message(validate_creation_recipe(creation_test_recipe("bass lead", 1, 0), nullptr)),
            "Conflicting role descriptors");

  auto text = write_creation_recipe(creation_test_recipe("bass", 1, 0));
  ASSERT_TRUE(text.has_value());
  SavedCreationRecipe saved;
  saved.state = SavedCreationRecipe::Raw{*text};
  EXPECT_EQ(message(validate_creation_recipe(saved, nullptr)), "");
  // The decoded recipe has a bad index while the text beside it is a valid one. The refusal shows
  // that the decoded object is what gets checked, not the text.
  saved.state = SavedCreationRecipe::Decoded{
      std::make_shared<const CreationRecipe>(creation_test_recipe("bass", 2, 2)), *text};
  EXPECT_EQ(message(validate_creation_recipe(saved, nullptr)),
            "preset: invalid creation candidate index");
  // Position 1 is just after the opening brace, so the text stays valid JSON with one unknown
  // field. That field is refused, not ignored.
  text->insert(1, "\"extra\": 1,");
  saved.state = SavedCreationRecipe::Raw{*text};
  const std::string refused = message(validate_creation_recipe(saved, nullptr));
  // rfind limited to position 0 is a prefix test. Together with the ends_with check it leaves the
  // middle of the message, after the field name, free to vary.
  EXPECT_EQ(refused.rfind("preset: Creation, recipe cannot be restored by this version: unknown "
                          "field `extra`",
                          0),
            0u)
      << refused;
  EXPECT_TRUE(refused.ends_with("; the saved sound can still be applied")) << refused;
}

}  // namespace
}  // namespace veltrane::sound
