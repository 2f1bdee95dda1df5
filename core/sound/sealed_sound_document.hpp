// The sealed sound: one compiled patch and one output effect document, frozen
// together with the digest that identifies them, an estimate of the bytes the
// sound holds and whether its effects do anything. Every road that yields a
// sound (loading, editing, variation, creation, factory sounds, the engine
// service) seals it here; editor, library and engine then share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/digest/sha256.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/authoring_error.hpp"
#include "core/sound/sealed_sound_value.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/compile/program_patch.hpp"

namespace veltrane::sound {

// Domain strings of the sound-design digests: each digest hashes its domain,
// one 0x00 byte, then its fields.
inline constexpr std::string_view kDocumentDigestDomain = "ostrim.sound-design.document";
inline constexpr std::string_view kVariationDigestDomain = "ostrim.sound-design.variation";
inline constexpr std::string_view kGenerationDigestDomain = "ostrim.sound-design.generation";

inline constexpr std::string_view kStaleTransactionText =
    "authoring result belongs to a different document or an older revision or allocation "
    "history";

// Takes over the program reference and the effect document. On failure both
// are released before the error returns, so the caller holds neither.
tl::expected<SealedSoundDocument, AuthoringError> seal_sound_document(synth::SharedProgram patch,
                                                                      fx::EffectDocument effects);

// The identity digest `patch` and `effects` would be sealed with, computed
// without compiling.
tl::expected<SoundIdentity, AuthoringError> sound_document_identity(
    const synth::Patch& patch, const fx::EffectDocument& effects);

// The patch's share of a sound's byte cost, from its program and the byte
// length of its patch JSON text; every sum saturates at 2^64 - 1.
std::uint64_t estimate_sound_byte_cost(const synth::Program& program,
                                       std::uint64_t patch_text_bytes);

// 8 bytes per stereo frame over each prepared sample's source and every
// reduced level of its pyramid; 0 without samples. No overflow check.
std::uint64_t sample_payload_bytes(const synth::Program& program) noexcept;

// The patch a program was compiled from (the synthesizer's own rebuild).
using synth::program_patch;

}  // namespace veltrane::sound
