/*
 * Tests the counters that keep new identities from colliding with those already used in a sound
 * document. Measuring a document or patch raises the counters, merging combines two sets, and
 * allocating or remapping consumes identities from them. Each counter holds the next identity to
 * hand out, one past the highest seen. Macros differ: identities 0 to 7 are tracked as bits in
 * legacy_macros, and the counter takes over when those are used up.
 */
#include "core/sound/session/reservations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

// Yields a placeholder for other error kinds, so a wrong kind fails as a readable string mismatch
// instead of throwing.
std::string invalid_message(const AuthoringError& error) {
  const auto* invalid = std::get_if<AuthoringError::Invalid>(&error.kind);
  return invalid != nullptr ? invalid->message : "(not Invalid)";
}

// A preset patch with macros on identities 0, 1 and 9 and a two-node effect
// chain (effect identities 0 and 4).
SealedSoundDocument reservations_fixture_document() {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Raises the version to at least 29 but keeps a higher one if the preset already has it.
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 29);
  patch.macros.clear();
  for (const std::uint32_t id : {0u, 1u, 9u}) {
    patch.macros.push_back(synth::MacroSpec{id, "m" + std::to_string(id), {}, {}});
  }
  auto program = synth::compile_patch(patch);
  // GoogleTest's fatal assertions need a function returning void, so this helper throws instead;
  // the exception fails the calling test.
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  auto effects = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
      R"({"id":4,"kind":"gain","parameters":{},"inputs":[{"source":0,"gain":0.5}]}],"output":4})");
  if (!effects) throw std::runtime_error(fx::fmt_effect_graph_error(effects.error()));
  auto document = seal_sound_document(std::move(*program), std::move(*effects));
  if (!document) throw std::runtime_error(fmt_authoring_error(document.error()));
  return std::move(*document);
}

TEST(Reservations, MeasuringCoversEveryIdentityAndIsIdempotent) {
  const SealedSoundDocument document = reservations_fixture_document();
  Reservations reservations = default_reservations();
  measure_sound_identity_reservations(reservations, document);

  std::uint64_t highest_node = 0;
  for (const synth::NodeSpec& node : document.patch()->document.nodes.span()) {
    highest_node = std::max<std::uint64_t>(highest_node, node.id);
  }
  // The counter is one past the highest identity, so effects 0 and 4 give 5 below.
  EXPECT_EQ(reservations.maximum_node, highest_node + 1);
  EXPECT_EQ(reservations.maximum_effect, 5u);
  // Macros 0 and 1 set bits 0 and 1, while macro 9 lies outside the eight bits and moves the
  // counter to 10.
  EXPECT_EQ(reservations.legacy_macros, 0b11u);
  EXPECT_EQ(reservations.maximum_macro, 10u);
  EXPECT_EQ(reservations.maximum_sample, 1u);

  const Reservations once = reservations;
  measure_sound_identity_reservations(reservations, document);
  EXPECT_EQ(reservations, once);

  // The legacy identities fill up before the counter is used.
  for (const std::uint32_t expected : {2u, 3u, 4u, 5u, 6u, 7u, 10u, 11u}) {
    auto identity = allocate_macro_identity(reservations);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity, expected);
  }
}

// The one default node leaves the counter at 1, so the first node identity handed out is 1 and not
// 0.
TEST(Reservations, NodeZeroInADocumentNeverBecomesAllocatable) {
  Reservations reservations = default_reservations();
  synth::Patch patch;
  patch.nodes.push_back(synth::NodeSpec{});
  measure_patch_reservations(reservations, patch);
  EXPECT_EQ(reservations.maximum_node, 1u);
  EXPECT_EQ(allocate_identity(reservations, IdentityKind::Node), 1u);
}

TEST(Reservations, FullLegacySetAllocatesFromEight) {
  Reservations reservations = default_reservations();
  // All eight legacy bits are set, so allocation goes straight to the counter.
  reservations.legacy_macros = 0xff;
  EXPECT_EQ(allocate_macro_identity(reservations), 8u);
  EXPECT_EQ(allocate_macro_identity(reservations), 9u);
}

TEST(Reservations, EachKindAllocatesItsLastIdentityOnceThenReportsExhaustion) {
  struct Case {
    IdentityKind kind;
    // A pointer to member lets one loop set and read a different counter for each kind.
    std::uint64_t Reservations::*counter;
    const char* message;
  };
  const Case cases[] = {
      {IdentityKind::Node, &Reservations::maximum_node, "node identities exhausted"},
      {IdentityKind::Effect, &Reservations::maximum_effect, "effect identities exhausted"},
      {IdentityKind::Sample, &Reservations::maximum_sample, "sample identities exhausted"},
      {IdentityKind::Wavetable, &Reservations::maximum_wavetable, "wavetable identities exhausted"},
      {IdentityKind::Spectrum, &Reservations::maximum_spectrum, "spectrum identities exhausted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Reservations reservations = default_reservations();
    // The limit is 4294967296, one past the largest 32-bit value, which is why the counters are 64
    // bits wide. One below it leaves exactly one identity.
    reservations.*c.counter = kIdentityLimit - 1;
    EXPECT_EQ(allocate_identity(reservations, c.kind), 4294967295u);
    auto next = allocate_identity(reservations, c.kind);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(invalid_message(next.error()), c.message);
    EXPECT_EQ(fmt_authoring_error(next.error()), std::string("sound design: ") + c.message);
    // A refused allocation leaves the counter at the limit; it neither wraps nor moves on.
    EXPECT_EQ(reservations.*c.counter, kIdentityLimit);
  }

  Reservations macros = default_reservations();
  // Macros need their own case: unless the legacy bits are full, allocation would return one of
  // those and never reach the counter.
  macros.legacy_macros = 0xff;
  macros.maximum_macro = kIdentityLimit - 1;
  EXPECT_EQ(allocate_macro_identity(macros), 4294967295u);
  auto next = allocate_macro_identity(macros);
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(invalid_message(next.error()), "macro identities exhausted");
}

// The input is listed as 5, 2, 9 but numbered in sorted order from 20, so the result does not
// depend on how the caller listed it.
TEST(Reservations, RemapVisitsOldIdentitiesInAscendingOrder) {
  Reservations reservations = default_reservations();
  reservations.maximum_node = 20;
  auto mapping = remap_identities(reservations, IdentityKind::Node, {5, 2, 9});
  ASSERT_TRUE(mapping.has_value());
  const std::map<std::uint32_t, std::uint32_t> expected{{2, 20}, {5, 21}, {9, 22}};
  EXPECT_EQ(*mapping, expected);
  EXPECT_EQ(reservations.maximum_node, 23u);

  // Exhaustion part-way keeps what was consumed.
  Reservations near_end = default_reservations();
  // Room for one: old identity 1 gets 4294967295, then 2 fails, so the whole call reports an
  // error.
  near_end.maximum_sample = kIdentityLimit - 1;
  auto failed = remap_identities(near_end, IdentityKind::Sample, {1, 2});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(invalid_message(failed.error()), "sample identities exhausted");
  EXPECT_EQ(near_end.maximum_sample, kIdentityLimit);
}

TEST(Reservations, MergeTakesFieldWiseMaximumAndJoinsLegacyMacros) {
  Reservations into = default_reservations();
  into.maximum_node = 7;
  into.maximum_macro = 30;
  into.legacy_macros = 0b0001;
  Reservations from = default_reservations();
  from.maximum_node = 3;
  from.maximum_spectrum = 12;
  // The bits must be joined, not compared: the maximum of 0b0001 and 0b1000 would lose macro 0,
  // whereas the union 0b1001 keeps both.
  from.legacy_macros = 0b1000;
  merge_reservations(into, from);
  Reservations expected = default_reservations();
  expected.maximum_node = 7;
  expected.maximum_spectrum = 12;
  expected.maximum_macro = 30;
  expected.legacy_macros = 0b1001;
  // Comparing whole structs also proves that the fields set on neither side keep their defaults.
  EXPECT_EQ(into, expected);
}

}  // namespace
}  // namespace veltrane::sound
