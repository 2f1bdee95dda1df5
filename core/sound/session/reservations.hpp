// Identity reservations: per identity kind the next identity a sound's
// allocation history may hand out. They only grow, so an identity once used
// (even by something since deleted or undone) is never handed out again.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <tl/expected.hpp>

#include "core/sound/authoring_error.hpp"
#include "core/sound/sealed_sound_value.hpp"

namespace veltrane::synth {
struct Patch;
}
namespace veltrane::fx {
struct EffectDocument;
}

namespace veltrane::sound {

// A counter of 2^32 means its kind is exhausted; identities are 32 bits wide.
inline constexpr std::uint64_t kIdentityLimit = std::uint64_t{1} << 32;
// Macro identities 0 to 7 are tracked one by one; counting starts above them.
inline constexpr std::uint64_t kFirstCountedMacro = 8;

struct Reservations {
  std::uint64_t maximum_node = 1;
  std::uint64_t maximum_effect = 1;
  std::uint64_t maximum_sample = 1;
  std::uint64_t maximum_wavetable = 1;
  std::uint64_t maximum_spectrum = 1;
  std::uint64_t maximum_macro = kFirstCountedMacro;
  // Bit n set: macro identity n (0 to 7) is or was in use.
  std::uint8_t legacy_macros = 0;

  friend bool operator==(const Reservations&, const Reservations&) = default;
};

// The counted identity kinds; macros have their own allocation.
enum class IdentityKind : std::uint8_t { Node, Effect, Sample, Wavetable, Spectrum };

Reservations default_reservations() noexcept;

// Raises the counters in place to cover every identity the document holds.
void measure_sound_identity_reservations(Reservations& reservations,
                                         const SealedSoundDocument& document);
// The same for a patch or effect document not yet sealed (a working copy).
void measure_patch_reservations(Reservations& reservations, const synth::Patch& patch);
void measure_effect_reservations(Reservations& reservations, const fx::EffectDocument& effects);

// Field-wise maximum; the legacy macro sets are joined.
void merge_reservations(Reservations& into, const Reservations& from) noexcept;

tl::expected<std::uint32_t, AuthoringError> allocate_identity(Reservations& reservations,
                                                              IdentityKind kind);
// The lowest free identity 0 to 7 first, then the counter.
tl::expected<std::uint32_t, AuthoringError> allocate_macro_identity(Reservations& reservations);

// One fresh identity per old one, visited in ascending order. On exhaustion
// the identities allocated before it stay consumed.
tl::expected<std::map<std::uint32_t, std::uint32_t>, AuthoringError> remap_identities(
    Reservations& reservations, IdentityKind kind, const std::set<std::uint32_t>& old_identities);

}  // namespace veltrane::sound
