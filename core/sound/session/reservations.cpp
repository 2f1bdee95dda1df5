// Identity reservations: measuring documents, merging and allocating.
#include "core/sound/session/reservations.hpp"

#include <algorithm>
#include <string>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {
namespace {

// A counter holds the next identity to hand out, so seeing identity 41 must leave it at 42 or
// higher. The widening comes before the addition: for identity 4294967295 a 32-bit sum would wrap
// to 0, while this one gives 2^32, the exhausted value the allocators test for.
void raise_to_cover(std::uint64_t& counter, std::uint32_t identity) noexcept {
  counter = std::max(counter, std::uint64_t{identity} + 1);
}

void note_macro(Reservations& reservations, std::uint32_t identity) noexcept {
  // Low identities become bits: identity 3 sets 1u << 3 = 8. Larger ones must not reach the shift,
  // because the cast to eight bits would drop their bit and the identity would go unrecorded.
  // Identity 8 raises maximum_macro to 9 instead.
  if (identity < kFirstCountedMacro) {
    reservations.legacy_macros =
        static_cast<std::uint8_t>(reservations.legacy_macros | (1u << identity));
  } else {
    raise_to_cover(reservations.maximum_macro, identity);
  }
}

// Takes any item type with an `id` member. Order and duplicates do not matter, since only the
// maximum counts, and an empty span leaves the counter as it was.
template <typename Item>
void raise_over(std::uint64_t& counter, std::span<const Item> items) noexcept {
  for (const Item& item : items) raise_to_cover(counter, item.id);
}

// Returns a reference, so that the increment in allocate_identity lands in the caller's
// reservations. Spectrum breaks out to the last return, which gives the function a value on every
// path without a default case.
std::uint64_t& counter_of(Reservations& reservations, IdentityKind kind) noexcept {
  switch (kind) {
    case IdentityKind::Node:
      return reservations.maximum_node;
    case IdentityKind::Effect:
      return reservations.maximum_effect;
    case IdentityKind::Sample:
      return reservations.maximum_sample;
    case IdentityKind::Wavetable:
      return reservations.maximum_wavetable;
    case IdentityKind::Spectrum:
      break;
  }
  return reservations.maximum_spectrum;
}

const char* exhaustion_message(IdentityKind kind) noexcept {
  switch (kind) {
    case IdentityKind::Node:
      return "node identities exhausted";
    case IdentityKind::Effect:
      return "effect identities exhausted";
    case IdentityKind::Sample:
      return "sample identities exhausted";
    case IdentityKind::Wavetable:
      return "wavetable identities exhausted";
    case IdentityKind::Spectrum:
      break;
  }
  return "spectrum identities exhausted";
}

AuthoringError exhaustion_error(const char* message) {
  return AuthoringError{AuthoringError::Invalid{std::string(message)}};
}

}  // namespace

Reservations default_reservations() noexcept { return Reservations{}; }

void measure_sound_identity_reservations(Reservations& reservations,
                                         const SealedSoundDocument& document) {
  // The program's own copy of the patch is read in place: rebuilding the
  // patch would copy every asset just to look at identities.
  const synth::ProgramDocument& patch = document.patch()->document;
  raise_over(reservations.maximum_node, patch.nodes.span());
  // Effect identities come from the effect document, sealed beside the patch, and have their own
  // counter: node 5 and effect 5 can exist together.
  measure_effect_reservations(reservations, *document.effects());
  raise_over(reservations.maximum_sample, patch.samples.span());
  raise_over(reservations.maximum_wavetable, patch.wavetables.span());
  raise_over(reservations.maximum_spectrum, patch.spectra.span());
  for (const synth::DocumentMacro& macro : patch.macros.span()) note_macro(reservations, macro.id);
}

// Leaves maximum_effect alone. A caller that also has a working effect document must measure that
// separately.
void measure_patch_reservations(Reservations& reservations, const synth::Patch& patch) {
  raise_over(reservations.maximum_node, std::span(patch.nodes));
  raise_over(reservations.maximum_sample, std::span(patch.samples));
  raise_over(reservations.maximum_wavetable, std::span(patch.wavetables));
  raise_over(reservations.maximum_spectrum, std::span(patch.spectra));
  for (const synth::MacroSpec& macro : patch.macros) note_macro(reservations, macro.id);
}

void measure_effect_reservations(Reservations& reservations, const fx::EffectDocument& effects) {
  raise_over(reservations.maximum_effect, std::span(effects.nodes));
}

// Merging the same reservations twice, or in another order, gives the same outcome. Counters 5 and
// 9 become 9, and masks 0b01 and 0b10 become 0b11, so nothing reserved on either side is lost.
void merge_reservations(Reservations& into, const Reservations& from) noexcept {
  into.maximum_node = std::max(into.maximum_node, from.maximum_node);
  into.maximum_effect = std::max(into.maximum_effect, from.maximum_effect);
  into.maximum_sample = std::max(into.maximum_sample, from.maximum_sample);
  into.maximum_wavetable = std::max(into.maximum_wavetable, from.maximum_wavetable);
  into.maximum_spectrum = std::max(into.maximum_spectrum, from.maximum_spectrum);
  into.maximum_macro = std::max(into.maximum_macro, from.maximum_macro);
  into.legacy_macros = static_cast<std::uint8_t>(into.legacy_macros | from.legacy_macros);
}

tl::expected<std::uint32_t, AuthoringError> allocate_identity(Reservations& reservations,
                                                              IdentityKind kind) {
  std::uint64_t& counter = counter_of(reservations, kind);
  // Tested before the increment, so a refused call changes nothing and the counter stops at 2^32.
  // The last identity granted is 4294967295, which still fits the cast below.
  if (counter >= kIdentityLimit) return tl::unexpected(exhaustion_error(exhaustion_message(kind)));
  // The old value is handed out and the next one reserved: a counter of 7 returns 7 and becomes 8.
  return static_cast<std::uint32_t>(counter++);
}

tl::expected<std::uint32_t, AuthoringError> allocate_macro_identity(Reservations& reservations) {
  // With legacy_macros at 0b00000101, identity 1 is the first free one and the mask becomes
  // 0b00000111. No function here clears a bit, so a deleted macro does not free its identity.
  for (std::uint32_t identity = 0; identity < kFirstCountedMacro; ++identity) {
    const auto bit = static_cast<std::uint8_t>(1u << identity);
    if ((reservations.legacy_macros & bit) == 0) {
      reservations.legacy_macros = static_cast<std::uint8_t>(reservations.legacy_macros | bit);
      return identity;
    }
  }
  // Reached once all eight bits are set. The counter starts at 8 by default, so numbering carries
  // on directly after the mask.
  if (reservations.maximum_macro >= kIdentityLimit) {
    return tl::unexpected(exhaustion_error("macro identities exhausted"));
  }
  return static_cast<std::uint32_t>(reservations.maximum_macro++);
}

tl::expected<std::map<std::uint32_t, std::uint32_t>, AuthoringError> remap_identities(
    Reservations& reservations, IdentityKind kind, const std::set<std::uint32_t>& old_identities) {
  std::map<std::uint32_t, std::uint32_t> mapping;
  for (const std::uint32_t old_identity : old_identities) {
    // With a counter of 10, the old set {3, 7} maps 3 to 10 and 7 to 11. If the counter does not
    // cover the old set, a fresh identity can equal another old one: from 3, {2, 3} maps 2 to 3
    // and 3 to 4. Look each old identity up once instead of rewriting in several passes.
    auto fresh = allocate_identity(reservations, kind);
    if (!fresh) return tl::unexpected(std::move(fresh.error()));
    mapping.emplace(old_identity, *fresh);
  }
  return mapping;
}

}  // namespace veltrane::sound
