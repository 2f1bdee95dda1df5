// Creation requests, interpretations and recipes: their JSON form, the
// interpretation contract and the resolution of a request into the intent
// its candidates are made from.
#include <fmt/format.h>

#include <array>
#include <cmath>

#include "core/digest/sha256.hpp"
#include "core/json/binding.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/generation/description.hpp"
#include "core/sound/generation/description_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch_json_records.hpp"

namespace veltrane::json {

// The keys are the saved form. Unknown keys are refused on reading, so renaming one here makes
// documents already written unreadable.
template <>
struct Record<sound::Interpretation> {
  static constexpr std::string_view kName = "Interpretation";
  static constexpr auto kFields =
      fields(field("version", &sound::Interpretation::version),
             field("provider", &sound::Interpretation::provider),
             field("model", &sound::Interpretation::model),
             field("prompt_sha256", &sound::Interpretation::prompt_sha256),
             field("response_sha256", &sound::Interpretation::response_sha256),
             field("brief", &sound::Interpretation::brief));
};
// Only the interpretation has a presence option: a request without one is written without the key,
// and such a document reads back as an empty optional.
template <>
struct Record<sound::CreationRequest> {
  static constexpr std::string_view kName = "CreationRequest";
  static constexpr auto kFields =
      fields(field("version", &sound::CreationRequest::version),
             field("prompt", &sound::CreationRequest::prompt),
             field("seed", &sound::CreationRequest::seed),
             field("candidates", &sound::CreationRequest::candidates),
             field("sample_rate", &sound::CreationRequest::sample_rate),
             field("quality", &sound::CreationRequest::quality),
             field("interpretation", &sound::CreationRequest::interpretation,
                   Presence::OptionalOmitDefault));
};
// The candidate is an index from 0; validate_creation_recipe tests it against the request's count.
template <>
struct Record<sound::CreationRecipe> {
  static constexpr std::string_view kName = "CreationRecipe";
  static constexpr auto kFields = fields(field("request", &sound::CreationRecipe::request),
                                         field("candidate", &sound::CreationRecipe::candidate));
};

}  // namespace veltrane::json

namespace veltrane::sound {
namespace {

using description_text::front_code_point;
using description_text::is_white_space;

// Whether every code point is Unicode white space (an empty text is).
bool blank(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = front_code_point(text);
    if (!is_white_space(c)) return false;
    text.remove_prefix(length);
  }
  return true;
}

// Malformed UTF-8 counts as a control character: such a text cannot be
// written back as JSON.
bool has_control(std::string_view text, bool allow_line_characters) {
  while (!text.empty()) {
    const auto [c, length] = front_code_point(text);
    if (c < 0) return true;
    const bool line = c == 0x09 || c == 0x0A || c == 0x0D;
    // The ranges are tested on code points, not bytes, so the bytes 0x80..0x9F inside a Chinese
    // character do not count as controls while U+0085 does.
    if ((c <= 0x1F && !(allow_line_characters && line)) || (c >= 0x7F && c <= 0x9F)) {
      return true;
    }
    text.remove_prefix(length);
  }
  return false;
}

// An upper-case digit is refused. The 64 digits are the 32 bytes of a SHA-256 digest, two digits
// each.
bool lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

tl::unexpected<std::string> refuse(std::string message) {
  return tl::unexpected(std::move(message));
}

CreationError message_error(std::string message) {
  return CreationError{CreationError::Message{std::move(message)}};
}

// Each feature of a brief has a lowest version: the physical part 2, sources 3, the Resonant
// family 4. A version 2 brief with sources is refused, and a version 4 brief may hold all of them.
bool version_allows(std::uint32_t version, const GenerationIntent& brief) {
  if (version < 1 || version > kInterpretationVersionMax) return false;
  if (brief.physical && version < 2) return false;
  if (!brief.sources.empty() && version < 3) return false;
  if (brief.family == SynthesisFamily::Resonant && version < 4) return false;
  return true;
}

}  // namespace

json::Result<std::string> write_creation_request(const CreationRequest& request,
                                                 json::WriterOptions options) {
  return json::write_document(request, options);
}
// Reads the form alone; the creation limits are applied later, by check_creation_request and
// resolve_creation_intent.
json::Result<CreationRequest> read_creation_request(std::string_view text) {
  return json::read_document<CreationRequest>(text);
}
json::Result<std::string> write_creation_recipe(const CreationRecipe& recipe,
                                                json::WriterOptions options) {
  return json::write_document(recipe, options);
}
json::Result<CreationRecipe> read_creation_recipe(std::string_view text) {
  return json::read_document<CreationRecipe>(text);
}
json::Result<std::string> write_interpretation(const Interpretation& interpretation,
                                               json::WriterOptions options) {
  return json::write_document(interpretation, options);
}
// The document holds the prompt's digest and not the prompt, so the contract check needs the text
// from the request.
json::Result<Interpretation> read_interpretation(std::string_view text) {
  return json::read_document<Interpretation>(text);
}

// Compares over the exact bytes: one added space in the text, or a stored digest in another letter
// case than to_hex gives, is a mismatch.
bool sha256_hex_matches(std::string_view stored, std::string_view text) {
  return digest::to_hex(digest::sha256(text)) == stored;
}

// Exactly 8192 bytes still pass, and tab, line feed and carriage return are let through. A text of
// white space alone is refused like an empty one.
tl::expected<void, std::string> check_interpreted_prompt_text(std::string_view prompt) {
  if (blank(prompt) || prompt.size() > kInterpretedPromptBytesMax || has_control(prompt, true)) {
    return refuse(
        fmt::format("Description must contain 1..{} UTF-8 bytes without control characters",
                    kInterpretedPromptBytesMax));
  }
  return {};
}

bool interpreted_metallic_allowed(const GenerationIntent& intent) noexcept {
  // Zero asks for no metallic character, so it fits any family.
  if (intent.metallic == 0.0f) return true;
  switch (intent.family) {
    case SynthesisFamily::Fm:
    case SynthesisFamily::Resonant:
      return true;
    // The partial count decides here: 1 is refused, 2 is enough.
    case SynthesisFamily::Additive:
    case SynthesisFamily::Spectral:
      return intent.partials >= 2;
    default:
      return false;
  }
}

// Stops at the first breach and returns its message. The metallic test relies on the range tests
// before it, so their order matters. It runs without a sample rate, so resolve_creation_intent
// repeats the physical and source checks with one.
tl::expected<void, std::string> check_interpretation_contract(const Interpretation& interpretation,
                                                              std::string_view prompt) {
  if (auto checked = check_interpreted_prompt_text(prompt); !checked) return checked;
  const GenerationIntent& brief = interpretation.brief;
  // The digest ties the brief to this very prompt, so an edited prompt cannot keep an older
  // interpretation. Version and digest failures share one message.
  if (!version_allows(interpretation.version, brief) ||
      !sha256_hex_matches(interpretation.prompt_sha256, prompt)) {
    return refuse("Saved interpretation version or description differs");
  }
  if (brief.physical) {
    if (auto valid = validate_physical_intent(*brief.physical, false, 0); !valid) return valid;
  }
  if (auto valid = validate_source_intents(brief, false, 0); !valid) return valid;
  const std::array<std::pair<std::string_view, const std::string*>, 2> identities{{
      {"provider", &interpretation.provider},
      {"model", &interpretation.model},
  }};
  for (const auto& [name, text] : identities) {
    // Unlike the prompt, an identity may hold no line characters: a tab or line feed in it is
    // refused.
    if (blank(*text) || text->size() > kInterpretationIdentityBytesMax ||
        has_control(*text, false)) {
      return refuse(fmt::format("Invalid interpretation {} identity", name));
    }
  }
  // The prompt digest has matched its text by now. No response text is at hand, so for that digest
  // only the form can be checked.
  if (!lower_hex_digest(interpretation.prompt_sha256) ||
      !lower_hex_digest(interpretation.response_sha256)) {
    return refuse("Invalid interpretation content digest");
  }
  const std::array<std::pair<std::string_view, float>, 5> characters{{
      {"brightness", brief.brightness},
      {"warmth", brief.warmth},
      {"motion", brief.motion},
      {"metallic", brief.metallic},
      {"width", brief.width},
  }};
  for (const auto& [name, value] : characters) {
    // A NaN is neither below 0 nor above 1, so without isfinite it would pass both range tests.
    if (!std::isfinite(value) || value < 0.0f || value > 1.0f) {
      return refuse(fmt::format("Interpreted {} must be finite within 0..1", name));
    }
  }
  if (brief.partials < 1 || brief.partials > 64) {
    return refuse("Interpreted partial count must be within 1..64");
  }
  if (!interpreted_metallic_allowed(brief)) {
    return refuse(
        "Interpreted metallic character requires FM, resonant or at least two additive/spectral "
        "partials");
  }
  // The limits come from the envelope's parameter descriptors, so a change there moves both the
  // accepted range and the message. Both kinds need such a descriptor, since its limits are read
  // directly.
  const std::array<std::pair<synth::ParameterKind, std::optional<float>>, 2> times{{
      {synth::ParameterKind::Attack, brief.attack_ms},
      {synth::ParameterKind::Release, brief.release_ms},
  }};
  for (const auto& [kind, value] : times) {
    // In the plan an unset time comes from the role's base and a draw.
    if (!value) continue;
    const auto id = synth::ParameterId::fixed(kind);
    const auto* entry = synth::parameter_descriptor_for(synth::NodeKindTag::Envelope, 0, id);
    if (!std::isfinite(*value) || *value < entry->minimum || *value > entry->maximum) {
      return refuse(fmt::format("Interpreted {} must be within {}..{} ms",
                                synth::parameter_name(id), message_number(entry->minimum),
                                message_number(entry->maximum)));
    }
  }
  return {};
}

tl::expected<void, CreationError> check_creation_request(const CreationRequest& request) {
  if (request.version < 1 || request.version > kCreationVersionMax) {
    return tl::unexpected(message_error("Unsupported creation version"));
  }
  if (request.sample_rate < 8000 || request.sample_rate > 384000) {
    return tl::unexpected(message_error("Sample rate must be within 8000..384000 Hz"));
  }
  if (request.candidates < 1 || request.candidates > kCreationCandidatesMax) {
    return tl::unexpected(CreationError{CreationError::Batch{CandidateError::Count}});
  }
  // An interpreted prompt may take 8192 bytes but a parsed one 2048, so a text of 3000 bytes
  // passes only together with an interpretation.
  auto text = request.interpretation ? check_interpreted_prompt_text(request.prompt)
                                     : check_description_text(request.prompt);
  if (!text) return tl::unexpected(message_error(std::move(text.error())));
  return {};
}

tl::expected<GenerationIntent, CreationError> resolve_creation_intent(
    const CreationRequest& request) {
  // Runs before either branch, so a request with a bad version, rate, count or prompt is refused
  // before its prompt is hashed or parsed.
  if (auto checked = check_creation_request(request); !checked) {
    return tl::unexpected(checked.error());
  }
  GenerationIntent intent;
  if (request.interpretation) {
    if (auto contract = check_interpretation_contract(*request.interpretation, request.prompt);
        !contract) {
      return tl::unexpected(message_error(std::move(contract.error())));
    }
    intent = request.interpretation->brief;
  } else {
    auto parsed = parse_sound_description(request.prompt);
    if (!parsed) return tl::unexpected(message_error(std::move(parsed.error())));
    intent = std::move(*parsed);
  }
  // The contract ran without a sample rate, so its Hz limits may be too high for this request. At
  // 8000 Hz a higher upper bound is lowered to 3600 Hz, and a setting of 5000 Hz that passed
  // before is refused here.
  if (intent.physical) {
    if (auto valid = validate_physical_intent(*intent.physical, true, request.sample_rate);
        !valid) {
      return tl::unexpected(message_error(std::move(valid.error())));
    }
  }
  if (auto valid = validate_source_intents(intent, true, request.sample_rate); !valid) {
    return tl::unexpected(message_error(std::move(valid.error())));
  }
  return intent;
}

}  // namespace veltrane::sound
