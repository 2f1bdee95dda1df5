/*
 * Checks how an engine bounds the graph work of its sounding voices. The tests hold keys on fake
 * sources to create voices, install limits on the engine, and then build a VoiceAdmission for one
 * track that decides whether a further voice may start. Limits have to be installed before the
 * admission is built, because admission_for passes on the engine's limits as they stand at that
 * moment. The number of voices on the admitted track is read later, when a note is tested.
 */
#include "core/synth/engine/budget/work_budget.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::make_fake_engine;
using engine_test::uniform_work;
using Kind = veltrane::test::FakeSourceCall::Kind;

veltrane::test::FakeSourceConfig modelled(std::uint64_t per_voice) {
  veltrane::test::FakeSourceConfig config;
  config.work_model = uniform_work(per_voice);
  return config;
}

// Keys run from 0 upwards, so a second call with a larger count retriggers the held keys and adds
// only the difference: 2 and then 3 leaves three voices.
void hold_keys(SynthEngine& engine, std::size_t track, int count) {
  for (int key = 0; key < count; ++key) {
    engine.tracks[track].source->note_on(static_cast<std::uint8_t>(key), 0.0f, 1.0f);
  }
}

VoiceAdmission admission_for(SynthEngine& engine, std::size_t track) {
  // The base of the result is the work of the other tracks; the source and the voice cap are
  // filled in here by hand.
  VoiceAdmission admission = prepare_voice_admission(engine.tracks, track, engine.work_limits);
  admission.source = engine.tracks[track].source.get();
  admission.voice_cap = engine.voice_cap;
  return admission;
}

TEST(EngineCurrentGraphWork, SumsPerVoiceWorkTimesActiveVoices) {
  auto fake = make_fake_engine({modelled(3), modelled(5)});
  hold_keys(fake.engine, 0, 2);
  hold_keys(fake.engine, 1, 1);
  // Two voices of 3 and one of 5 give 2 * 3 + 5 = 11 in each dimension.
  EXPECT_EQ(engine_current_graph_work(fake.engine), uniform_work(11));
  auto unmodelled = make_fake_engine({modelled(3), {}});
  // One source without a work model makes the whole sum unknown, even with no key held. An engine
  // without tracks has a known sum of zero instead.
  EXPECT_EQ(engine_current_graph_work(unmodelled.engine), std::nullopt);
  auto empty = make_fake_engine({});
  EXPECT_EQ(engine_current_graph_work(empty.engine), GraphWork{});
}

TEST(InstallEngineWorkLimits, RefusesLimitsBelowTheCurrentWork) {
  auto fake = make_fake_engine({modelled(60)});
  hold_keys(fake.engine, 0, 2);
  GraphWorkLimits limits;
  limits.limits[1] = 100;
  const auto installed = install_engine_work_limits(fake.engine, limits);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(work_error_text(installed.error()),
            "current graph work already exceeds the proposed budget: GraphWorkViolation { "
            "dimension: NodeEvaluations, limit: 100, proposed: 120 }");
  // The refused call leaves the engine without limits, so nothing is half installed.
  EXPECT_EQ(fake.engine.work_limits, std::nullopt);
  // Two voices of 60 make 120, and a limit equal to the current work is accepted.
  limits.limits[1] = 120;
  EXPECT_TRUE(install_engine_work_limits(fake.engine, limits).has_value());
  EXPECT_EQ(telemetry_current_work(*fake.engine.telemetry).values, uniform_work(120));
}

TEST(AdmitVoice, EqualToTheLimitPassesOneMoreRefuses) {
  auto fake = make_fake_engine({modelled(10), modelled(7)});
  hold_keys(fake.engine, 0, 1);
  hold_keys(fake.engine, 1, 2);
  GraphWorkLimits limits;
  // Track 0 contributes 10 and track 1 has two voices of 7, so one more voice makes 10 + 21 = 31,
  // exactly the limit.
  limits.limits[4] = 10 + 7 * 3;
  ASSERT_TRUE(install_engine_work_limits(fake.engine, limits).has_value());
  VoiceAdmission admission = admission_for(fake.engine, 1);
  EXPECT_EQ(admission.base, uniform_work(10));
  EXPECT_TRUE(admit_voice(admission));
  // Track 1 now holds three voices; a fourth would make 10 + 28 = 38.
  hold_keys(fake.engine, 1, 3);
  EXPECT_FALSE(admit_voice(admission));
}

TEST(AdmitVoice, SaturatedProposalIsRefusedByAnyLimit) {
  auto fake = make_fake_engine({modelled(std::uint64_t{1} << 63)});
  GraphWorkLimits limits;
  // One below the maximum is the highest limit that a saturated total still exceeds.
  limits.limits[18] = std::numeric_limits<std::uint64_t>::max() - 1;
  ASSERT_TRUE(install_engine_work_limits(fake.engine, limits).has_value());
  // Built while no key is held: a single voice of 2^63 would fit. The refusal below therefore
  // depends on admit_voice reading the live voice count, 2 held plus 1 proposed.
  VoiceAdmission admission = admission_for(fake.engine, 0);
  hold_keys(fake.engine, 0, 2);
  EXPECT_EQ(scale_work_budget_saturating(admission.per_voice, 3).values[0],
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(admit_voice(admission));
}

TEST(AdmittedNoteOn, VoiceCapCountsOnlyAsARefusal) {
  // 123 voices elsewhere, 5 on this track, cap 128: the next voice is refused.
  veltrane::test::FakeSourceConfig busy;
  auto fake = make_fake_engine({busy, busy}, [](EngineSpec& spec) { spec.voice_cap = 128; });
  hold_keys(fake.engine, 0, 123);
  hold_keys(fake.engine, 1, 5);
  VoiceAdmission admission = admission_for(fake.engine, 1);
  EXPECT_FALSE(admission.limits.has_value());
  // Voices on the other tracks are supplied by hand; 123 + 5 already equals the cap of 128.
  admission.voice_base = 123;
  // hold_keys has already sent notes to this source, so the checks compare against this starting
  // count.
  const std::size_t ons = fake.states[1]->count(Kind::NoteOn);
  {
    veltrane::test::RealTimeScope real_time;
    admitted_note_on(admission, 100, 0.0f, 1.0f);
  }
  EXPECT_EQ(admission.refused, 1u);
  EXPECT_EQ(admission.refused_by_work, 0u);
  EXPECT_EQ(fake.states[1]->count(Kind::NoteOn), ons);
  // A retriggered key takes no new voice and passes.
  admitted_note_on(admission, 4, 0.0f, 1.0f);
  // Key 4 is among the held keys 0 to 4, so the note reaches the source although the cap is full.
  EXPECT_EQ(fake.states[1]->count(Kind::NoteOn), ons + 1);
  EXPECT_EQ(admission.refused, 1u);
}

TEST(AdmittedNoteOn, WorkRefusalCountsTwice) {
  auto fake = make_fake_engine({modelled(10)});
  GraphWorkLimits limits;
  // At 10 per voice the first two notes fit exactly, and the third would need 30.
  limits.limits[0] = 20;
  ASSERT_TRUE(install_engine_work_limits(fake.engine, limits).has_value());
  VoiceAdmission admission = admission_for(fake.engine, 0);
  admitted_note_on(admission, 1, 0.0f, 1.0f);
  admitted_note_on(admission, 2, 0.0f, 1.0f);
  admitted_note_on(admission, 3, 0.0f, 1.0f);
  EXPECT_EQ(fake.engine.tracks[0].source->active_voices(), 2u);
  EXPECT_EQ(admission.refused, 1u);
  // A refusal by work raises the total and the work counter together, while a refusal by the voice
  // cap raises the total alone.
  EXPECT_EQ(admission.refused_by_work, 1u);
}

}  // namespace
}  // namespace veltrane::synth
