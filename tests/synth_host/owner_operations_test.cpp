// The owner's editor operations: revisions named by every edit, stale edits
// refused with nothing changed, and the successor rule the editor applies.
#include <gtest/gtest.h>

#include <limits>

#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::RuntimeFixture;

// The largest stream number, used to test the rule at the point where adding one would wrap.
constexpr std::uint64_t kOwnerOpsAllOnes = std::numeric_limits<std::uint64_t>::max();

TEST(OwnerOperations, SuccessorRule) {
  struct Case {
    std::uint64_t next_identity, next_number, previous_identity, previous_number;
    bool next;
  };
  // Next means the same identity and a number exactly one higher. Unsigned arithmetic would make 0
  // follow all ones, and the fifth row forbids that; the last row shows that all ones itself can
  // still be reached.
  const Case cases[] = {
      {7, 2, 7, 1, true},
      {7, 3, 7, 1, false},
      {7, 1, 7, 1, false},
      {8, 2, 7, 1, false},
      {7, 0, 7, kOwnerOpsAllOnes, false},
      {7, kOwnerOpsAllOnes, 7, kOwnerOpsAllOnes - 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_sequence_is_next(c.next_identity, c.next_number, c.previous_identity,
                                      c.previous_number),
              c.next)
        << c.next_identity << ":" << c.next_number << " after " << c.previous_identity << ":"
        << c.previous_number;
  }
}

// The three calls all name `first`. The first adds nothing and leaves that revision current, so
// the second may use it again; the second raises it, so the third is refused.
TEST(OwnerOperations, AllocationReserveRaisesTheRevisionOnlyWhenItAddsSomething) {
  RuntimeFixture fixture;
  const AuthoringRevision first = fixture.owner().authoring();
  auto same = host_allocation_reserve(fixture.owner(), first, fixture.owner().allocations());
  ASSERT_TRUE(same) << host_error_text(same.error());
  EXPECT_EQ(same->authoring, first);

  AllocationHistory more = fixture.owner().allocations();
  // Adding 40 to the present maximum, or to 0 when there is none, guarantees a real addition
  // whatever the fixture's document contains.
  more.maximum_node = more.maximum_node.value_or(0) + 40;
  auto raised = host_allocation_reserve(fixture.owner(), first, more);
  ASSERT_TRUE(raised) << host_error_text(raised.error());
  EXPECT_EQ(raised->authoring.number, first.number + 1);
  EXPECT_EQ(fixture.owner().allocations().maximum_node, more.maximum_node);
  EXPECT_EQ(fixture.owner().session_revision().number, 1u) << "no session published";

  // By now `more` is already reserved and would add nothing, yet the call is refused: an old
  // revision is not excused by a harmless request.
  const auto stale = host_allocation_reserve(fixture.owner(), first, more);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().invalid_text(), "stale or foreign authoring revision");
}

TEST(OwnerOperations, DocumentEditsChainOnTheRevisionTheyReturn) {
  RuntimeFixture fixture;
  const AuthoringRevision first = fixture.owner().authoring();
  synth::Patch louder = runtime_test::sine_patch();
  louder.voice.gain = 0.75f;
  // The request names the authoring revision it was based on. It is kept unchanged so that it can
  // be sent a second time below.
  const DocumentEditRequest request{first, fixture.owner().allocations(), testing::automatic()};
  auto edited = authoring_revision_next(fixture.owner(), request, louder,
                                        fx::effect_document_passthrough(), ProcessingSetup{});
  ASSERT_TRUE(edited) << host_error_text(edited.error());
  EXPECT_EQ(edited->session.number, 2u);
  EXPECT_EQ(edited->authoring.number, first.number + 1);
  EXPECT_EQ(edited->prepared.state.patch.voice.gain, 0.75f);

  // The same request again: the edit above moved the authoring revision on by one, so this is
  // refused and the session number stays at 2.
  const auto stale = authoring_revision_next(fixture.owner(), request, louder,
                                             fx::effect_document_passthrough(), ProcessingSetup{});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().invalid_text(), "stale or foreign authoring revision");
  EXPECT_EQ(fixture.owner().session_revision().number, 2u);

  // Chaining works by taking the revision from the previous result and reading the allocations
  // again after that edit.
  const DocumentEditRequest next{edited->authoring, fixture.owner().allocations(),
                                 testing::automatic()};
  // The patch is the same as before, but the edit still publishes a session of its own, number 3
  // after 2.
  auto second = authoring_revision_next(fixture.owner(), next, louder,
                                        fx::effect_document_passthrough(), ProcessingSetup{});
  ASSERT_TRUE(second) << host_error_text(second.error());
  EXPECT_TRUE(stream_sequence_is_next(second->session.owner, second->session.number,
                                      edited->session.owner, edited->session.number));
  // Admitting is not installing. Two edits bring the admitted number to 3, while the installed one
  // stays at 1 because this test renders no block.
  const SessionStatus status = session_status_read(fixture.owner());
  EXPECT_EQ(status.latest_admitted.number, 3u);
  EXPECT_EQ(status.installed.number, 1u);
}

}  // namespace
}  // namespace veltrane::synth_host
