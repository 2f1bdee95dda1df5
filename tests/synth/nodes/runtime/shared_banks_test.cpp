// Voices of one program read the same prepared banks and window tables, and
// each owns its working state.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/voicing_presets.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

// The addresses one node's state of one voice shares with other voices, and
// those of storage it must own.
struct SharedBanksView {
  // Both lists are compared position by position between two voices, so a kind must always push
  // its addresses in the same order.
  std::vector<const void*> shared;
  std::vector<const void*> owned;
};

SharedBanksView shared_banks_view(const ProcessorState& state) {
  SharedBanksView view;
  // The state itself always comes first, so a view with one owned address and nothing shared marks
  // a kind with no banks to compare.
  view.owned.push_back(&state);
  switch (state.kind()) {
    case ProcessorKind::Wavetable: {
      const auto& s = ProcessorStateAccess::get<ProcessorKind::Wavetable>(state);
      view.shared.push_back(s.bank.get());
      break;
    }
    case ProcessorKind::SamplePlayer: {
      const auto& s = ProcessorStateAccess::get<ProcessorKind::SamplePlayer>(state);
      // The sample is shared, but the player that reads it holds a position of its own and has to
      // be separate in each voice.
      view.shared.push_back(s.player.sample.get());
      view.owned.push_back(&s.player);
      break;
    }
    case ProcessorKind::Granular: {
      const auto& s = ProcessorStateAccess::get<ProcessorKind::Granular>(state);
      view.shared.push_back(s.cloud.sample.get());
      // The prepared window table is common to all voices, while the descriptors and slots around
      // it in the same cache are working storage and are listed as owned.
      view.shared.push_back(s.cloud.cache.prepared.get());
      view.owned.push_back(s.cloud.slots.data());
      view.owned.push_back(s.cloud.cache.descriptors.data());
      view.owned.push_back(s.cloud.cache.slots.data());
      break;
    }
    case ProcessorKind::AdditivePartials: {
      const auto& s = ProcessorStateAccess::get<ProcessorKind::AdditivePartials>(state);
      view.owned.push_back(s.bank.partials.data());
      view.owned.push_back(s.bank.cache.get());
      break;
    }
    case ProcessorKind::SpectralMorph: {
      const auto& s = ProcessorStateAccess::get<ProcessorKind::SpectralMorph>(state);
      // The spectrum is read by every voice; the partials and cache computed from it belong to one
      // voice, as in the additive case above.
      view.shared.push_back(s.spectrum.get());
      view.owned.push_back(s.bank.partials.data());
      view.owned.push_back(s.bank.cache.get());
      break;
    }
    default:
      break;
  }
  return view;
}

// The grain cloud preset with grains of one size: the memo does not cover
// its timing spread, so its windows get tables.
Patch shared_banks_spread_cloud() {
  Patch patch = build_preset_modular_stereo_grain_cloud();
  for (NodeSpec& node : patch.nodes) {
    // Nodes of other kinds keep the preset's parameters.
    if (node.kind.tag() != NodeKindTag::Granular) continue;
    node = node_spec_with_parameter(std::move(node),
                                    ParameterId::fixed(ParameterKind::GrainSizeSpread), 0.0f);
  }
  return patch;
}

TEST(SharedBanks, TwoVoicesShareBanksAndOwnStates) {
  // Between them the presets must contain the five kinds listed at the end of the test; a preset
  // that loses its kind makes that last check fail.
  const Patch patches[] = {
      build_preset_modular_spectrum_pad(),
      shared_banks_spread_cloud(),
      build_preset_modular_stereo_sample_loop(),
      build_preset_spectral_morph_scan(SpectralInterpolation::Polar),
      build_preset_modular_additive_glass(),
  };
  std::set<ProcessorKind> seen;
  for (const Patch& patch : patches) {
    SCOPED_TRACE(patch.name);
    const test::TestProgram program(patch);
    ASSERT_TRUE(program.program);
    // The two seed bases are far enough apart that the first fifty nodes of the voices share no
    // seed: one runs 1, 3 up to 99, the other starts at 101.
    const test::TestVoice first = program.voice(1);
    const test::TestVoice second = program.voice(101);
    ASSERT_EQ(first.nodes.size(), second.nodes.size());
    for (std::size_t i = 0; i < first.nodes.size(); ++i) {
      // A kind may be absent, but then it has to be absent from both voices.
      ASSERT_EQ(first.nodes[i].has_value(), second.nodes[i].has_value()) << i;
      if (!first.nodes[i]) continue;
      const ProcessorState& a = first.nodes[i]->state;
      const ProcessorState& b = second.nodes[i]->state;
      ASSERT_EQ(a.kind(), b.kind()) << i;
      const SharedBanksView va = shared_banks_view(a);
      const SharedBanksView vb = shared_banks_view(b);
      // Skipped nodes are not added to `seen`, so it records only kinds whose addresses were
      // really compared.
      if (va.shared.empty() && va.owned.size() == 1) continue;
      seen.insert(a.kind());
      for (std::size_t k = 0; k < va.shared.size(); ++k) {
        EXPECT_EQ(va.shared[k], vb.shared[k]) << i << " shared " << k;
      }
      for (std::size_t k = 0; k < va.owned.size(); ++k) {
        // An owned pointer may be null in both voices, for example an optional cache, and two
        // nulls would wrongly read as shared storage.
        if (va.owned[k] == nullptr) continue;
        EXPECT_NE(va.owned[k], vb.owned[k]) << i << " owned " << k;
      }
      if (a.kind() == ProcessorKind::Granular) {
        // Equal pointers between voices are not enough here, since both could be null. The table
        // has to exist and be the one prepared for this node index.
        const auto window = prepared_grain_window(program.prepared, i);
        EXPECT_NE(window, nullptr) << i;
        EXPECT_EQ(ProcessorStateAccess::get<ProcessorKind::Granular>(a).cloud.cache.prepared,
                  window)
            << i;
      }
      if (a.kind() == ProcessorKind::Wavetable || a.kind() == ProcessorKind::SpectralMorph ||
          a.kind() == ProcessorKind::SamplePlayer) {
        // The comparison above would also pass for two null banks; this check gives it its
        // meaning.
        EXPECT_NE(va.shared[0], nullptr) << i;
      }
    }
  }
  // Without this the loop could pass while comparing nothing, if the presets held none of these
  // kinds.
  for (const ProcessorKind kind :
       {ProcessorKind::Wavetable, ProcessorKind::SamplePlayer, ProcessorKind::Granular,
        ProcessorKind::AdditivePartials, ProcessorKind::SpectralMorph}) {
    EXPECT_TRUE(seen.contains(kind)) << processor_kind_name(kind);
  }
}

}  // namespace
}  // namespace veltrane::synth
