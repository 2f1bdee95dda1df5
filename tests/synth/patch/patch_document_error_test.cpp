/*
 * Builds errors by hand and checks that each renders to one exact text, so a change in wording,
 * number format or key layout fails a row. Every row goes through both the plain function and the
 * fmt formatter, and both must give the same string. Some errors come from factory functions and
 * others wrap their payload directly in braces; no patch is read or written here.
 */
#include "core/synth/patch/patch_document_error.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane::synth {
namespace {

TEST(PatchDocumentErrorDisplay, EveryKindShowsItsFixedText) {
  using E = PatchDocumentError;
  // A member parameter prints its index, so this key shows as PartialRatio(0), while a fixed one
  // such as Cutoff shows no brackets.
  const ParameterKey key{3, ParameterId::member(ParameterKind::PartialRatio, 0)};
  json::Error placed = json::missing_field("voice");
  placed.place(json::Position{120, 40, 1});
  struct Case {
    PatchDocumentError error;
    const char* text;
  };
  // Floats must print at their own width: 0.1f gives 0.1, not the 0.10000000149011612 that
  // widening to double first would give. Large values get no exponent, so 1e21 is written out with
  // all its zeros.
  const Case cases[] = {
      {E::invalid_patch("unsupported schema 0"), "invalid modular patch: unsupported schema 0"},
      {{E::InvalidParameter{key, 1.0f}},
       "invalid parameter ParameterKey { node: NodeId(3), parameter: PartialRatio(0) }: 1"},
      {{E::InvalidParameter{{7, ParameterId::fixed(ParameterKind::Cutoff)}, 0.1f}},
       "invalid parameter ParameterKey { node: NodeId(7), parameter: Cutoff }: 0.1"},
      {{E::InvalidParameter{key, -std::numeric_limits<float>::infinity()}},
       "invalid parameter ParameterKey { node: NodeId(3), parameter: PartialRatio(0) }: -inf"},
      {{E::InvalidParameterWide{key, std::numeric_limits<double>::quiet_NaN()}},
       "invalid parameter ParameterKey { node: NodeId(3), parameter: PartialRatio(0) }: NaN"},
      {{E::InvalidParameterWide{key, 1e21}},
       "invalid parameter ParameterKey { node: NodeId(3), parameter: PartialRatio(0) }: "
       "1000000000000000000000"},
      {E::json_error(placed), "modular patch JSON: missing field `voice` at line 40 column 1"},
      {E::json_error(json::write_error("indexed parameter exceeds its bound")),
       "modular patch JSON: indexed parameter exceeds its bound"},
      {E::invalid_tuning("reference key cannot be unmapped"),
       "invalid tuning: reference key cannot be unmapped"},
      {{E::InvalidSpectralFrame{std::string("expected 1..=64 frames")}},
       "invalid spectral frame shape: expected 1..=64 frames"},
      {{E::InvalidSpectralFrame{
           E::InvalidSpectralFrame::Partial{SpectralPartialField::Phase, 2, 17}}},
       "invalid spectral phase at frame 2, partial 17"},
      {{E::InvalidSampledSource{"at most 16 sample banks"}},
       "invalid sampled source: at most 16 sample banks"},
      {{E::SourceTransport{{SourceTransportError::Overflow{}}}},
       "source transport tick arithmetic overflow"},
      {{E::SourceTransport{{SourceTransportError::InvalidEpochOrder{}}}},
       "source transport epoch precedes an aligned input"},
      {{E::SourceTransport{{SourceTransportError::UnsupportedFractional{4294967295u}}}},
       "fractional source transport 4294967295 is unsupported by the "
       "whole-frame runtime"},
      {{E::SourceTransport{{SourceTransportError::FrameCapacityExceeded{}}}},
       "source transport exceeds the whole-frame runtime capacity"},
      {{E::Storage{storage::StorageLayoutError::CapacityOverflow}},
       "synthesis storage exceeds an addressable allocation layout"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_patch_document_error(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

}  // namespace
}  // namespace veltrane::synth
