/*
 * Checks a status cell that holds three revision numbers under one identity: latest admitted,
 * installed and last rendered. The tests write the cell through admission and the render-side
 * publication, read it back as a snapshot, and classify revision numbers against that snapshot.
 */
#include "core/synth_host/runtime/session_status_cell.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth_host {
namespace {

constexpr std::uint64_t kIdentity = 42;

// Starts a cell with `installed` as its first session. A `rendered` of 0 skips both publications,
// so the snapshot has no last rendered session.
SessionStatus status_of(std::uint64_t admitted, std::uint64_t installed, std::uint64_t rendered) {
  SessionStatusCell cell(kIdentity, installed);
  cell.admit(admitted);
  if (rendered != 0) {
    veltrane::test::RealTimeScope real_time;
    // The publication without frames comes last, so installed ends at its own number while the
    // rendered one stays. For 5/5/4 the snapshot has installed 5 and last rendered 4.
    session_status_publish_rendered(cell, rendered, true);
    session_status_publish_rendered(cell, installed, false);
  }
  return session_status_snapshot(cell);
}

TEST(SessionStatusCell, FreshCellHasItsFirstSessionInstalledAndNothingRendered) {
  SessionStatusCell cell(kIdentity);
  const SessionStatus status = session_status_snapshot(cell);
  EXPECT_EQ(status.latest_admitted, (SessionRevision{kIdentity, 1}));
  EXPECT_EQ(status.installed, (SessionRevision{kIdentity, 1}));
  EXPECT_FALSE(status.last_rendered);
  EXPECT_EQ(session_status_classify(status, kIdentity, 1), RevisionProgress::Installed);
  EXPECT_EQ(session_status_classify(status, kIdentity, 2), RevisionProgress::Ahead);
}

// The audio thread may install a session the control side has not yet
// recorded as admitted; the snapshot never reports admitted behind installed.
TEST(SessionStatusCell, AdmittedIsNeverBehindInstalled) {
  // Admitted 7 lies behind installed 9, so the snapshot gives 9 for both.
  const SessionStatus status = status_of(7, 9, 0);
  EXPECT_EQ(status.latest_admitted.number, 9u);
  EXPECT_EQ(status.installed.number, 9u);
}

TEST(SessionStatusCell, PublishingWithoutFramesKeepsTheLastRenderedSession) {
  SessionStatusCell cell(kIdentity);
  session_status_publish_rendered(cell, 3, true);
  session_status_publish_rendered(cell, 4, false);
  const SessionStatus status = session_status_snapshot(cell);
  EXPECT_EQ(status.installed, (SessionRevision{kIdentity, 4}));
  EXPECT_EQ(status.last_rendered, (SessionRevision{kIdentity, 3}));
}

TEST(SessionStatusCell, ClassifiesARevisionAgainstASnapshot) {
  struct Case {
    std::uint64_t admitted, installed, rendered;  // cell words; rendered 0: none
    std::uint64_t identity, number;               // the revision asked about
    RevisionProgress expected;
  };
  // A revision of another identity is Foreign even when its number matches. In 5/4/0, number 5 is
  // admitted but not installed, hence Pending. In 5/4/4, number 4 is still installed and rendered,
  // yet it is Superseded because 5 has been admitted.
  const Case cases[] = {
      {5, 5, 5, kIdentity, 5, RevisionProgress::Rendered},
      {5, 5, 5, kIdentity, 4, RevisionProgress::Superseded},
      {5, 5, 5, kIdentity, 6, RevisionProgress::Ahead},
      {5, 5, 5, kIdentity + 1, 5, RevisionProgress::Foreign},
      {5, 5, 5, 0, 5, RevisionProgress::Foreign},
      {5, 4, 0, kIdentity, 5, RevisionProgress::Pending},
      {5, 4, 4, kIdentity, 4, RevisionProgress::Superseded},
      {5, 5, 4, kIdentity, 5, RevisionProgress::Installed},
      {5, 5, 0, kIdentity, 5, RevisionProgress::Installed},
  };
  for (const Case& c : cases) {
    const SessionStatus status = status_of(c.admitted, c.installed, c.rendered);
    EXPECT_EQ(session_status_classify(status, c.identity, c.number), c.expected)
        << c.admitted << "/" << c.installed << "/" << c.rendered << " asked " << c.identity << ":"
        << c.number;
  }
}

}  // namespace
}  // namespace veltrane::synth_host
