// The texts of render source errors, written out against the list the user
// sees.
#include "core/synth/engine/output/render_source_errors.hpp"

#include <gtest/gtest.h>

namespace veltrane::synth::render_source {
namespace {

// Checks the kinds that need no extra data; the mismatch and wrapped errors, which carry values,
// have tests of their own. The table is written by hand, and nothing makes the compiler demand a
// row for a newly added kind.
TEST(SourceProgramErrorText, EveryTagHasItsOwnText) {
  using Kind = SourceProgramError::Kind;
  const std::vector<std::pair<Kind, const char*>> cases = {
      {Kind::InvalidCallbackLimits, "invalid source-program callback limits"},
      {Kind::EngineRateMismatch, "source program does not match the supplying engine rate"},
      {Kind::TracksNotDistinct, "source program needs distinct, generation-bound physical tracks"},
      {Kind::CommandOutsideTracks,
       "source program contains a command outside its owned note tracks"},
      {Kind::TracksHaveSequences, "source-program tracks must have empty legacy note sequences"},
      {Kind::InvalidTimeline, "source program timeline or cursor preparation is invalid"},
      {Kind::RecordingRefused, "source program structural recording preparation was refused"},
      {Kind::ForeignEngine, "source program belongs to another engine"},
      {Kind::GenerationExhausted, "source program generation is exhausted"},
      {Kind::EventCapacity, "source program event block exceeds the shared callback budget"},
      {Kind::ExternalCommand,
       "legacy input attempted to mutate a track reserved by source programs"},
      {Kind::CursorCommit, "source program cursor rejected its applied prefix"},
      {Kind::NotEnabled, "source programs were not enabled for this supplying output"},
      {Kind::OutputStopped, "the source program output has stopped"},
      {Kind::Superseded, "a later source publication superseded this request"},
  };
  for (const auto& [kind, text] : cases) {
    const SourceProgramError error{SourceProgramError::Variant{kind}};
    EXPECT_EQ(fmt_source_program_error(error), text);
    // The tag is the enumerator's numeric value, so reordering Kind changes the tags even when all
    // texts stay the same.
    EXPECT_EQ(error.tag(), static_cast<std::uint8_t>(kind));
  }
}

TEST(SourceProgramErrorText, GenerationMismatchNamesBothGenerations) {
  // The expected generation comes first and the actual one second. Swapping them would still
  // compile but give a misleading message, which the unequal values 4 and 5 reveal.
  const SourceProgramError error{
      SourceProgramError::Variant{SourceProgramError::Kind::GenerationMismatch, 4, 5}};
  EXPECT_EQ(fmt_source_program_error(error),
            "source program generation differs: expected 4, actual 5");
  // A literal rather than a cast from the enumerator, so a shift in the numbering is caught here.
  EXPECT_EQ(error.tag(), 28);
}

// A wrapped error supplies both its tag and its text, and neither may be altered: 5 stays 5 and no
// prefix is added.
TEST(SourceProgramErrorText, WrappedReplacementErrorReadsAsItself) {
  const SourceProgramError error{WrappedReplacementError{5, "duplicate replacement track 3"}};
  EXPECT_EQ(fmt_source_program_error(error), "duplicate replacement track 3");
  EXPECT_EQ(error.tag(), 5);
}

// Only the musical time error here gains a prefix before its reason; the storage error prints the
// stored text alone.
TEST(StagedSourceErrorText, MusicalTimeCarriesItsReasonOthersTheirOwnText) {
  EXPECT_EQ(fmt_staged_source_error({StagedSourceError::Kind::InvalidMusicalTime,
                                     "tempo must be finite and in (0, 1000000] BPM"}),
            "invalid musical time: tempo must be finite and in (0, 1000000] BPM");
  EXPECT_EQ(fmt_staged_source_error(
                {StagedSourceError::Kind::SynthesisStorage, "synthesis memory budget exceeded"}),
            "synthesis memory budget exceeded");
}

}  // namespace
}  // namespace veltrane::synth::render_source
