/*
 * Takes a sealed sound through a correspondence, the map from its node, effect and macro
 * identities to others, and checks the uses of that map: rewriting a sound, drawing fresh numbers
 * for a transaction, storing the map as a replay binding and turning a request's targets both
 * ways. A binding is read in two steps: decode_replay_binding_text handles syntax and list sizes,
 * and decode_replay_binding then judges version, order and allocation history.
 */
#include "core/sound/variation/replay_binding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/variation/variation_fixture.hpp"

namespace veltrane::sound {
namespace {

using namespace variation_test;

// The warm poly's nodes 1..6, its passthrough Input 0 and macro 0, moved up.
Correspondence warm_poly_moved() {
  Correspondence c;
  for (std::uint32_t node = 1; node <= 6; ++node) c.nodes[node] = node + 10;
  c.effects[0] = 0;
  c.macros[0] = 0;
  return c;
}

std::string remap_refusal(const Correspondence& c, const SealedSoundDocument& sound) {
  const auto remapped = remap_sound_identities(c, sound, sound);
  return remapped ? "" : fmt_authoring_error(remapped.error());
}

TEST(ReplayBindingRemap, RefusesCorrespondencesThatAreNoTotalOrderedBijection) {
  const SoundEditSession session = warm_poly_session();
  const std::string bijection =
      "sound design: replay correspondence is not a total ordered bijection";
  struct Case {
    const char* name;
    void (*change)(Correspondence&);
    std::string message;
  };
  const Case cases[] = {
      {"as it is", [](Correspondence&) {}, ""},
      {"one node too few", [](Correspondence& c) { c.nodes.erase(6); }, bijection},
      {"one node extra", [](Correspondence& c) { c.nodes[7] = 17; }, bijection},
      {"two nodes swapped",
       [](Correspondence& c) {
         // Still one to one, but node 1 now maps above node 2 (12 and 11), so the order of the
         // nodes would change; that alone is enough for a refusal.
         c.nodes[1] = 12;
         c.nodes[2] = 11;
       },
       bijection},
      {"a node mapped to 0", [](Correspondence& c) { c.nodes[1] = 0; }, bijection},
      {"a macro missing", [](Correspondence& c) { c.macros.clear(); }, bijection},
      {"Input anchor moved", [](Correspondence& c) { c.effects[0] = 5; },
       "sound design: replay correspondence changes the stereo Input anchor"},
  };
  for (const Case& c : cases) {
    Correspondence correspondence = warm_poly_moved();
    c.change(correspondence);
    EXPECT_EQ(remap_refusal(correspondence, session.current), c.message) << c.name;
  }
}

TEST(ReplayBindingRemap, RewritesIdentitiesAndRaisesTheSchema) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // The old schema number makes the raise visible: moving the identities takes it to 28, and a
  // macro number past the legacy range 0 to 7, here 9, takes it to 29.
  patch.schema_version = 20;
  patch.control_precision = synth::ControlPrecision::LegacyF32;
  const SoundEditSession session = must(admit_patch_with_default_reservations(patch, 0, 0));
  struct Case {
    std::uint32_t macro;
    std::uint32_t schema;
  };
  for (const Case c : {Case{0, 28}, Case{9, 29}}) {
    Correspondence correspondence = warm_poly_moved();
    correspondence.macros[0] = c.macro;
    const SealedSoundDocument moved =
        must(remap_sound_identities(correspondence, session.current, session.current));
    const synth::Patch out = program_patch(*moved.patch());
    EXPECT_EQ(out.schema_version, c.schema);
    std::vector<std::uint32_t> ids;
    for (const auto& node : out.nodes) ids.push_back(node.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{11, 12, 13, 14, 15, 16}));
    // The node now numbered 11 keeps 1 as its random origin. References have to follow the new
    // numbers as well: output 6 is now 16, the first cable starts at 11 instead of 1, and the
    // macro route that pointed to 4 points to 14.
    EXPECT_EQ(out.nodes[0].stochastic_identity, 1u);
    EXPECT_EQ(out.nodes[5].stochastic_identity, 6u);
    EXPECT_EQ(out.output, 16u);
    EXPECT_EQ(out.cables.front().from.node, 11u);
    EXPECT_EQ(out.macros.front().id, c.macro);
    EXPECT_EQ(out.macros.front().routes.front().target.node, 14u);
    // A second move keeps the random origins the first one recorded.
    Correspondence again;
    // This map starts from the numbers the first move produced, 11 to 16. Afterwards node 21 must
    // still record 1; a move that recorded its own source would leave 11 there.
    for (std::uint32_t node = 11; node <= 16; ++node) again.nodes[node] = node + 10;
    again.effects[0] = 0;
    again.macros[c.macro] = c.macro;
    const synth::Patch twice =
        program_patch(*must(remap_sound_identities(again, moved, moved)).patch());
    EXPECT_EQ(twice.nodes[0].id, 21u);
    EXPECT_EQ(twice.nodes[0].stochastic_identity, 1u);
  }
}

TEST(ReplayBindingFresh, RenumbersAboveTheSessionsCounters) {
  const SoundEditSession session = warm_poly_session();
  SoundEditTransaction transaction = begin_sound_edit_transaction(session, "Restore");
  // 12 is the next free number, although the sound itself stops at 6. So nodes 1 to 6 become 12 to
  // 17, and the counter ends at 18.
  transaction.allocations.maximum_node = 12;
  const FreshRenumbering fresh =
      must(renumber_sound_fresh_identities(transaction, session.current));
  IdentityMap expected;
  for (std::uint32_t node = 1; node <= 6; ++node) expected[node] = node + 11;
  EXPECT_EQ(fresh.correspondence.nodes, expected);
  EXPECT_EQ(fresh.correspondence.effects, (IdentityMap{{0, 0}}));
  // Macro 0 is already used in the session, so the next legacy macro is free.
  EXPECT_EQ(fresh.correspondence.macros, (IdentityMap{{0, 1}}));
  EXPECT_EQ(fresh.result.allocations.maximum_node, 18u);
  ASSERT_TRUE(fresh.result.document);
  EXPECT_EQ(fresh.result.document->identity(), fresh.document.identity());
}

TEST(ReplayBindingJson, RoundTripsAndRefusesTruncationsAndOversizedDomains) {
  const SoundEditSession session = warm_poly_session();
  Reservations reservations = session.reservations;
  reservations.maximum_macro = 12;
  const ReplayBinding wire =
      must(build_replay_binding_wire(warm_poly_moved(), reservations, session.current));
  EXPECT_FALSE(wire.effects);
  const std::string text = must(encode_replay_binding_text(wire));
  EXPECT_EQ(text.find("\"effects\""), text.rfind("\"effects\""));  // only inside remap
  const ReplayBinding read = must(decode_replay_binding_text(text));
  EXPECT_EQ(read, wire);
  EXPECT_EQ(must(encode_replay_binding_text(read)), text);
  // Cuts every seven bytes sample the text; the loop stops short of the full length, which would
  // be accepted.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    EXPECT_FALSE(decode_replay_binding_text(text.substr(0, cut))) << cut;
  }
  // An explicit null for effects reads as none.
  std::string with_null = text;
  with_null.insert(with_null.find(",\"remap\""), ",\"effects\":null");
  EXPECT_EQ(must(decode_replay_binding_text(with_null)), wire);

  const DecodedReplayBinding decoded = must(decode_replay_binding(read));
  EXPECT_EQ(decoded.correspondence, warm_poly_moved());
  EXPECT_EQ(decoded.reservations, reservations);
  EXPECT_EQ(decoded.bound_baseline.identity(), session.current.identity());

  ReplayBinding crowded = wire;
  // Pairs from 100 upward don't collide with the six real ones, so the count of 129 is what gets
  // refused. The writer lets it through; reading is where the limit applies.
  for (std::uint32_t node = 0; crowded.remap.nodes.size() < 129; ++node) {
    crowded.remap.nodes.emplace_back(node + 100, node + 100);
  }
  const auto refused = decode_replay_binding_text(must(encode_replay_binding_text(crowded)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "replay address count exceeds its active domain");
  ReplayBinding legacy = wire;
  // Nine entries cannot fit a range of eight legacy macros, so reading the text already fails.
  legacy.identities.legacy_macros = {0, 1, 2, 3, 4, 5, 6, 7, 7};
  EXPECT_FALSE(decode_replay_binding_text(must(encode_replay_binding_text(legacy))));
}

TEST(ReplayBindingJson, RestoreRefusesImpossibleHistories) {
  const SoundEditSession session = warm_poly_session();
  const ReplayBinding wire =
      must(build_replay_binding_wire(warm_poly_moved(), session.reservations, session.current));
  // Five copies with one change each: a macro maximum inside the legacy range, a repeated macro,
  // another version number, pairs out of order, and an empty list. They share one error text, so a
  // failing case is told apart by its index.
  std::vector<ReplayBinding> bad(5, wire);
  bad[0].identities.maximum_macro = 3;
  bad[1].identities.legacy_macros = {0, 0};
  bad[2].version = 2;
  bad[3].remap.nodes = {{2, 12}, {1, 11}};
  bad[4].identities.legacy_macros = {};  // bound macro 0 must be listed
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const auto decoded = decode_replay_binding(bad[i]);
    ASSERT_FALSE(decoded) << i;
    EXPECT_EQ(fmt_sound_design_error(decoded.error()),
              "preset: invalid replay binding or allocation history")
        << i;
  }
}

TEST(ReplayBindingTargets, RewritesNodesBothWaysAndRefusesUnboundOnes) {
  const IdentityMap nodes{{1, 11}, {4, 14}};
  const VariationRequest request =
      request_of({target_of(1, K::Level, 0.0f, 1.0f), target_of(4, K::Cutoff, 100.0f, 900.0f)});
  const VariationRequest forward =
      must(remap_request_targets(request, nodes, RemapDirection::Forward));
  EXPECT_EQ(forward.targets[0].key.node, 11u);
  EXPECT_EQ(forward.targets[1].key.node, 14u);
  EXPECT_EQ(forward.seed, request.seed);
  // Backward uses the same map from its other side, so the request comes back whole, with its seed
  // and ranges.
  EXPECT_EQ(must(remap_request_targets(forward, nodes, RemapDirection::Backward)), request);
  // Node 11 is a result of the map and not a key of it. Such a target is refused instead of
  // passing through with its number unchanged.
  const auto refused = remap_request_targets(forward, nodes, RemapDirection::Forward);
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_variation_error(refused.error()),
            "variation target ParameterKey { node: NodeId(11), parameter: Level }: parameter is "
            "outside the bound replay form");
}

}  // namespace
}  // namespace veltrane::sound
