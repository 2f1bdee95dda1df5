// A fixed script of 64 host blocks on the base patch (notes, a ramped
// control, bends, the pedal, a session replacement and a mapping hand-off) rendered
// twice: both runs give the same bytes, and the SHA-256 of the float output
// is recorded from this build so that any change that moves a bit shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/digest/sha256.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using test::FakeBlockInput;
using test::note_off;
using test::note_on;

constexpr std::size_t kGoldenBlock = 256;

// The content depends only on the block number and the automated slot, which is what makes two
// runs comparable. Notes start in the first block of every eight, on two keys that rise by one
// each time.
FakeBlockInput golden_block(int block, std::uint32_t automated) {
  FakeBlockInput input;
  if (block % 8 == 0) {
    input.events = {note_on(17, static_cast<std::uint8_t>(48 + block / 8), 0.8f),
                    note_on(17, static_cast<std::uint8_t>(55 + block / 8), 0.6f)};
  }
  // Integer division gives the same result for blocks 0 and 5 of a group, so these are the keys
  // started five blocks earlier: block 13 releases 49 and 56, begun in block 8.
  if (block % 8 == 5) {
    input.events = {note_off(200, static_cast<std::uint8_t>(48 + block / 8)),
                    note_off(200, static_cast<std::uint8_t>(55 + block / 8))};
  }
  if (block % 4 == 2) {
    const double to = (block % 8 == 2) ? 0.8 : 0.3;
    // Block 2 moves to 0.8 and then 0.2, block 6 to 0.3 and then 0.7.
    input.queues.push_back({automated, {{40, to}, {120, 1.0 - to}}});
  }
  if (block % 16 == 3) input.queues.push_back({0x10000, {{0, 0.5}, {255, 0.9}}});
  if (block % 16 == 11) input.queues.push_back({0x10000, {{64, 0.5}}});
  // The pedal stays down from block 20 to block 44, so it spans both the session replacement at 24
  // and the mapping change at 40.
  if (block == 20) input.queues.push_back({0x11000, {{100, 1.0}}});
  if (block == 44) input.queues.push_back({0x11000, {{30, 0.0}}});
  return input;
}

// A failed setup returns an empty digest. Two failed runs would agree with each other, but the
// comparison with the recorded digest still fails.
std::string golden_digest() {
  auto budget = runtime_test::test_budget();
  auto validated = initial_host_state_automatic(synth::build_preset_modular_warm_poly());
  if (!validated) {
    ADD_FAILURE() << host_error_text(validated.error());
    return {};
  }
  auto started = host_runtime_new(runtime_test::prepare(validated->state, budget), kGoldenBlock,
                                  48000.0, budget);
  if (!started) {
    ADD_FAILURE() << host_error_text(started.error());
    return {};
  }
  HostRuntime& runtime = *started;
  std::uint32_t automated = 0;
  for (std::uint32_t slot = 0; slot < 1024; ++slot) {
    // The first slot bound to a patch parameter is the one automated. If there is none, slot 0 is
    // kept.
    const LiveControl* control = registry_control_at(runtime.renderer.session().registry, slot);
    if (control && std::holds_alternative<Target::Parameter>(control->target.kind)) {
      automated = slot;
      break;
    }
  }
  std::vector<float> left(kGoldenBlock), right(kGoldenBlock);
  digest::Sha256 hash;
  float peak = 0.0f;
  for (int block = 0; block < 64; ++block) {
    if (block == 24) {
      // The session is replaced by its own encoded state, so this step exercises the replacement
      // without a deliberate change to the patch.
      auto encoded = host_state_encode(runtime.owner);
      EXPECT_TRUE(encoded && host_session_replace(runtime.owner, *encoded, kGoldenBlock, 48000.0));
    }
    if (block == 40) {
      synth::Patch louder = synth::build_preset_modular_warm_poly();
      louder.voice.gain = 0.7f;
      louder.voice.envelope.release_ms = 90.0f;
      const MappingChange change =
          runtime_test::mapping_change(synth::build_preset_modular_warm_poly(), louder);
      const MappingEditRequest request{runtime.owner.session_revision(),
                                       runtime.owner.authoring(),
                                       runtime.owner.allocations(),
                                       BindingSelection{BindingSelection::AutomaticNewTargets{}},
                                       kGoldenBlock,
                                       48000.0};
      const auto edited = host_revision_check(runtime.owner, request, change);
      EXPECT_TRUE(edited) << host_error_text(edited.error());
    }
    const FakeBlockInput input = golden_block(block, automated);
    {
      // The inner braces limit the real-time scope to rendering. Building the input and hashing
      // stay outside it, as do the session edits above.
      veltrane::test::RealTimeScope real_time;
      EXPECT_TRUE(host_render_block(runtime.renderer, left, right, input)) << block;
    }
    for (const float sample : left) peak = std::max(peak, std::fabs(sample));
    // Left is hashed before right in each block, at 4 bytes per sample, so 64 blocks add up to
    // 131072 bytes. Changing this order or the block size changes the digest.
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), kGoldenBlock * 4));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), kGoldenBlock * 4));
  }
  // The starting session counts as 1, and the replacement and the mapping change bring the
  // installed revision to 3.
  EXPECT_EQ(session_status_snapshot(*runtime.owner.status_cell()).installed.number, 3u);
  // Silence would also repeat exactly, so the peak shows that the script really produced sound.
  EXPECT_GT(peak, 0.05f);
  return digest::to_hex(hash.finish());
}

TEST(HostGoldenRender, ScriptedBlocksRenderTheirRecordedBytes) {
  const std::string first = golden_digest();
  // Comparing two runs first separates output that varies between runs from output that is stable
  // but differs from the recorded bytes.
  EXPECT_EQ(golden_digest(), first);
  EXPECT_EQ(first, "974fa6be7136295396b0ec9e42d4feeec1be5062bffe1f788b8721d8e21afd29");
}

}  // namespace
}  // namespace veltrane::synth_host
