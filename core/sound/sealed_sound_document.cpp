/*
 * Freezes a compiled program and an effect document into one value, and computes its identity and
 * its estimated size. Sealing encodes both halves as JSON, hashes the two texts into the identity,
 * feeds their lengths into the cost and then drops them. The identity can also be computed from an
 * uncompiled patch, through the same encoders and hash. Copies share the program and effects by
 * reference and carry the computed figures along, so nothing is encoded or hashed again.
 */
#include "core/sound/sealed_sound_document.hpp"

#include <fmt/core.h>

#include <array>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/dsp/sinc_table.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::sound {
namespace {

// Feeds the length as eight bytes, lowest first, whatever the byte order of the machine: 258
// becomes 02 01 followed by six zero bytes. Any change here changes every identity.
void hash_length(digest::Sha256& hash, std::uint64_t length) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  hash.update(std::span<const std::uint8_t>(bytes));
}

// The length before each text fixes where it ends. Without it, the pairs "ab", "c" and "a", "bc"
// would feed the hash the same bytes and share an identity.
SoundIdentity document_identity(std::string_view patch_text, std::string_view effect_text) {
  digest::Sha256 hash;
  hash.update(kDocumentDigestDomain);
  // The explicit length of 1 is needed: a view built from the literal alone would stop at the zero
  // byte and be empty.
  hash.update(std::string_view("\0", 1));
  hash_length(hash, patch_text.size());
  hash.update(patch_text);
  hash_length(hash, effect_text.size());
  hash.update(effect_text);
  return hash.finish();
}

// Counts the values of whichever container the node's variant holds, so each alternative must
// offer size().
std::uint64_t parameter_rows(const synth::ExecutableNode& node) noexcept {
  return std::visit([](const auto& values) -> std::uint64_t { return values.size(); },
                    node.parameter_values);
}

}  // namespace

// Only Invalid gets the "sound design: " prefix; patch and effect errors keep the wording of their
// own formatters. A new alternative of the error needs its own branch here, or the visit does not
// compile.
std::string fmt_authoring_error(const AuthoringError& error) {
  return std::visit(base::Overloaded{[](const AuthoringError::Invalid& invalid) {
                                       return fmt::format("sound design: {}", invalid.message);
                                     },
                                     [](const AuthoringError::StaleTransaction&) {
                                       return std::string(kStaleTransactionText);
                                     },
                                     [](const AuthoringError::Patch& patch) {
                                       return synth::fmt_patch_document_error(patch.error);
                                     },
                                     [](const AuthoringError::Effects& effects) {
                                       return fx::fmt_effect_graph_error(effects.error);
                                     }},
                    error.kind);
}

// --- The sealed document ---

SealedSoundDocument::SealedSoundDocument(synth::SharedProgram patch, SharedEffectDocument effects,
                                         const SoundIdentity& identity, std::uint64_t byte_cost,
                                         bool has_effects) noexcept
    : patch_(std::move(patch)),
      effects_(std::move(effects)),
      identity_(identity),
      byte_cost_(byte_cost),
      has_effects_(has_effects) {}

SealedSoundDocument::SealedSoundDocument(const SealedSoundDocument& other)
    : patch_(other.patch_.clone()),
      effects_(other.effects_),
      identity_(other.identity_),
      byte_cost_(other.byte_cost_),
      has_effects_(other.has_effects_) {}

SealedSoundDocument& SealedSoundDocument::operator=(const SealedSoundDocument& other) {
  // The copy is built in full first and then moved in, so a copy that throws leaves this object as
  // it was. The temporary selects the move assignment, which avoids recursion.
  if (this != &other) *this = SealedSoundDocument(other);
  return *this;
}

// Moving takes the handles but only copies the plain figures. A moved-from document therefore
// still reports its identity, cost and has_effects() while its effects pointer is null, so it
// should only be assigned to or destroyed.
SealedSoundDocument::SealedSoundDocument(SealedSoundDocument&& other) noexcept = default;
SealedSoundDocument& SealedSoundDocument::operator=(SealedSoundDocument&& other) noexcept = default;
SealedSoundDocument::~SealedSoundDocument() = default;

// --- Sealing ---

tl::expected<SealedSoundDocument, AuthoringError> seal_sound_document(synth::SharedProgram patch,
                                                                      fx::EffectDocument effects) {
  // An empty program handle breaks the caller's contract and is not reported as an AuthoringError.
  base::ensure(static_cast<bool>(patch), "a sound is sealed from a compiled program");
  // A failure leaves the caller owning nothing: the program reference and
  // the effect document go before the error is handed back.
  const auto fail = [&](AuthoringError error) {
    storage::shared_backing_release(std::move(patch));
    effects = fx::EffectDocument{};
    return tl::unexpected(std::move(error));
  };

  auto patch_text = synth::encode_patch_json(program_patch(*patch));
  if (!patch_text) {
    return fail(AuthoringError{AuthoringError::Patch{std::move(patch_text.error())}});
  }
  auto effect_text = fx::write_effect_document_json(effects);
  if (!effect_text) {
    return fail(AuthoringError{AuthoringError::Effects{std::move(effect_text.error())}});
  }

  // The identity and both lengths must be taken before the texts are cleared below.
  const SoundIdentity identity = document_identity(*patch_text, *effect_text);
  const std::uint64_t patch_bytes = patch_text->size();
  const std::uint64_t effect_bytes = effect_text->size();
  // The sealed document keeps neither text; a large patch's text goes now.
  patch_text = {};
  effect_text = {};

  std::uint64_t byte_cost = estimate_sound_byte_cost(*patch, patch_bytes);
  // Effects add twice their text length plus 1024 per node: 3000 bytes and 4 nodes add 6000 + 4096
  // = 10096. This reads the node list, so it has to come before the document is moved.
  byte_cost = base::saturating_add<std::uint64_t>(
      byte_cost, base::saturating_mul<std::uint64_t>(2, effect_bytes));
  byte_cost = base::saturating_add<std::uint64_t>(
      byte_cost, base::saturating_mul<std::uint64_t>(1024, effects.nodes.size()));
  // Also compared before the move. Passthrough effects are still hashed and kept; the flag only
  // tells users such as the preset writer that they can be left out.
  const bool has_effects = !(effects == fx::effect_document_passthrough());

  auto shared_effects = std::make_shared<const fx::EffectDocument>(std::move(effects));
  return SealedSoundDocument(std::move(patch), std::move(shared_effects), identity, byte_cost,
                             has_effects);
}

// Equals the identity of a sealed sound when the patch encodes to the same text as the one rebuilt
// from its program. Both arguments stay unchanged.
tl::expected<SoundIdentity, AuthoringError> sound_document_identity(
    const synth::Patch& patch, const fx::EffectDocument& effects) {
  auto patch_text = synth::encode_patch_json(patch);
  if (!patch_text) return tl::unexpected(AuthoringError{AuthoringError::Patch{patch_text.error()}});
  auto effect_text = fx::write_effect_document_json(effects);
  if (!effect_text) {
    return tl::unexpected(AuthoringError{AuthoringError::Effects{effect_text.error()}});
  }
  return document_identity(*patch_text, *effect_text);
}

// --- Byte cost ---

std::uint64_t sample_payload_bytes(const synth::Program& program) noexcept {
  std::uint64_t frames = 0;
  for (const synth::PreparedSampleAsset& asset : program.sources.samples) {
    // An entry without a sample adds nothing, and a sample without a source still counts its
    // levels. The left channel gives the frame count for both: a source of 48000 frames with
    // levels of 24000 and 12000 comes to 84000 * 8 = 672000 bytes.
    if (!asset.sample) continue;
    if (asset.sample->source) frames += asset.sample->source->left.size();
    for (const synth::SampleLevel& level : asset.sample->levels) frames += level.left.size();
  }
  return 8 * frames;
}

// Adds up weighted parts into an estimate, not a measured size. With 10000 bytes of patch text, 20
// parameter values and no wavetable, spectral or sample data, it gives 20000 + 2560 + 1048576 =
// 1071136.
std::uint64_t estimate_sound_byte_cost(const synth::Program& program,
                                       std::uint64_t patch_text_bytes) {
  std::uint64_t cost = base::saturating_mul<std::uint64_t>(2, patch_text_bytes);
  cost = base::saturating_add<std::uint64_t>(cost, synth::wavetable_payload_bytes(program));
  cost = base::saturating_add<std::uint64_t>(cost, synth::spectral_payload_bytes(program));
  cost = base::saturating_add<std::uint64_t>(cost, sample_payload_bytes(program));
  // Every sample reads through the one process-wide coefficient table, so it
  // is counted once per sound.
  if (!program.sources.samples.empty()) {
    const synth::PreparedSampleAsset& first = program.sources.samples.front();
    // Each link may be null, and then the table adds nothing.
    if (first.sample && first.sample->kernel && first.sample->kernel->table) {
      cost = base::saturating_add<std::uint64_t>(
          cost, base::saturating_mul<std::uint64_t>(4, first.sample->kernel->table->values.size()));
    }
  }
  std::uint64_t rows = 0;
  for (const synth::ExecutableNode& node : program.nodes()) {
    rows = base::saturating_add<std::uint64_t>(rows, parameter_rows(node));
  }
  cost = base::saturating_add<std::uint64_t>(cost, base::saturating_mul<std::uint64_t>(128, rows));
  // The fixed 1 MiB gives even the smallest sound a substantial cost. Saturating keeps a huge
  // total from wrapping round to a small one.
  return base::saturating_add<std::uint64_t>(cost, 1048576);
}

}  // namespace veltrane::sound
