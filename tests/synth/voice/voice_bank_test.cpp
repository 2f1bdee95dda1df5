/*
 * Drives a voice bank in its two modes and checks that each call ends up in the right place. In
 * mono mode the bank hands calls to a slot, here a fake that writes them down as text and returns
 * a preset answer. In poly mode it hands them to a real pool of fake voices, whose gated and
 * sounding flags show the outcome. Operations that pair two banks are tried within one mode and
 * across modes, where copying must throw.
 */
#include "core/synth/voice/voice_bank.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/voice/fake_voices.hpp"

namespace veltrane::synth {
namespace {

using test::FakeVoice;
using test::VoiceEvent;

std::string describe(const HeldKeyIdentity& identity) {
  return (identity.kind == HeldKeyIdentity::Kind::Key ? "key " : "note ") +
         std::to_string(identity.value);
}

std::string describe(std::optional<HoldGroup> hold) {
  return hold ? std::to_string(*hold) : "none";
}

// Records each call the bank forwards to it.
struct FakeMonoSlot {
  FakeVoice one;
  std::vector<std::string> calls;
  bool answer = true;

  // Only an identified press makes the voice sound; press_key just records the call. Of the
  // channel expression, the text keeps the pressure alone, enough to show which expression
  // arrived.
  bool press(const NoteStart& start, const Expression& channel) {
    calls.push_back("press note " + std::to_string(start.id) + " channel " +
                    std::to_string(channel.pressure));
    one.sounding = one.gated = true;
    return answer;
  }
  bool press_key(std::uint8_t key, float, float) {
    calls.push_back("press key " + std::to_string(key));
    return answer;
  }
  bool release_key(const HeldKeyIdentity& identity, std::optional<HoldGroup> hold) {
    calls.push_back("release " + describe(identity) + " hold " + describe(hold));
    return answer;
  }
  bool set_note_expression(NoteId id, const Expression&) {
    calls.push_back("note expression " + std::to_string(id));
    return answer;
  }
  bool set_channel_expression(NoteId id, const Expression&) {
    calls.push_back("channel expression " + std::to_string(id));
    return answer;
  }
  void lift_hold(HoldGroup group) { calls.push_back("lift " + std::to_string(group)); }
  // Sounding is tied to identity 7, so a query for another identity shows that the bank passes the
  // id through instead of asking merely whether the slot sounds.
  bool note_is_sounding(NoteId id) const { return id == 7 && one.sounding; }
  bool is_sounding() const { return one.sounding; }
  void set_expression(const ExpressionValues& values) { one.global = values; }
  void render(std::span<float> left, std::span<float> right) {
    one.render(left, right, std::min(left.size(), right.size()));
  }
  // Ignores the probe and returns the same identity each time. Tests can therefore check only that
  // the bank relays the slot's result, not how a voice is chosen.
  std::optional<SelectedVoice<FakeVoice>> select_voice(const VoiceProbe&) {
    return SelectedVoice<FakeVoice>{VoiceIdentity{0, 60, NoteId{7}, false}, &one};
  }
  void reset() { calls.push_back("reset"); }
  FakeVoice& voice() { return one; }
  // Copies just the sounding flag, which is what active_voice_count needs to reveal that a copy
  // took place.
  void checkpoint_copy(const FakeMonoSlot& from) { one.sounding = from.one.sounding; }
  bool same_shape(const FakeMonoSlot& other) const { return one.shape == other.one.shape; }
};

using Bank = VoiceBank<FakeVoice, FakeMonoSlot>;
using E = IdentifiedNoteEvent;

// The bank owns the slot from here on; tests reach it again through mono_slot().
Bank mono_bank() { return Bank::mono(std::make_unique<FakeMonoSlot>()); }

// Full velocity matters: a start whose velocity rounds to zero is handled as a release, not as a
// new note.
NoteStart note(NoteId id, std::uint8_t pitch) {
  NoteStart start;
  start.id = id;
  start.pitch = pitch;
  start.velocity = 1.0f;
  return start;
}

// Plain On reaches the slot with a channel pressure of 0, so both kinds of start share one press
// call. Off and KeyUp likewise share one release call and differ only in the hold group.
TEST(VoiceBank, MonoForwardsEachEventToTheSlot) {
  struct Case {
    IdentifiedNoteEvent event;
    std::string call;
  };
  const Case cases[] = {
      {{E::On{note(7, 60)}}, "press note 7 channel 0.000000"},
      {{E::OnChannel{note(7, 60), Expression{0.0f, 0.5f, 0.0f, 0.0f}}},
       "press note 7 channel 0.500000"},
      {{E::Off{7}}, "release note 7 hold none"},
      {{E::KeyUp{7, HoldGroup{3}}}, "release note 7 hold 3"},
      {{E::Expression{7, {}}}, "note expression 7"},
      {{E::ChannelExpression{7, {}}}, "channel expression 7"},
      {{E::LiftHold{3}}, "lift 3"},
  };
  for (const Case& c : cases) {
    Bank bank = mono_bank();
    // With the slot answering false, a true result can only come from the bank. LiftHold is that
    // case, because lift_hold returns nothing and the bank reports success itself.
    bank.mono_slot()->answer = false;
    const bool lifted = std::holds_alternative<E::LiftHold>(c.event.event);
    EXPECT_EQ(bank.identified_note_event(c.event), lifted) << c.call;
    EXPECT_THAT(bank.mono_slot()->calls, ::testing::ElementsAre(c.call));
  }
}

// The press carries key 200 through as given, while the release identity is limited to the top
// key, 127. A release by key names no hold group.
TEST(VoiceBank, MonoKeyNotesPressAndReleaseByKey) {
  Bank bank = mono_bank();
  bank.note_on(200, 0.0f, 1.0f);
  bank.note_off(200);
  bank.note_off(60);
  bank.reset();
  EXPECT_THAT(bank.mono_slot()->calls,
              ::testing::ElementsAre("press key 200", "release key 127 hold none",
                                     "release key 60 hold none", "reset"));
}

TEST(VoiceBank, MonoHasOneVoice) {
  Bank bank = mono_bank();
  EXPECT_EQ(bank.active_voice_count(), 0u);
  // The second start does not add a voice: the count stays at 1 because the slot owns a single
  // one.
  bank.identified_note_event({E::On{note(7, 60)}});
  bank.identified_note_event({E::On{note(8, 62)}});
  EXPECT_EQ(bank.active_voice_count(), 1u);
  EXPECT_TRUE(bank.identified_note_is_sounding(7));
  EXPECT_FALSE(bank.identified_note_is_sounding(8));
  EXPECT_EQ(bank.select_voice({VoiceProbe::Newest{}})->voice, &bank.mono_slot()->one);

  int steps = 0;
  bank.for_each_voice([&](FakeVoice& voice) { steps += voice.sounding ? 1 : 0; });
  EXPECT_EQ(steps, 1);
  // install_each returns what the callback says about the voice, so one refusal makes the whole
  // result false.
  bank.mono_slot()->one.admits_checkpoint = false;
  EXPECT_FALSE(bank.install_each([](FakeVoice& voice) { return voice.admits_checkpoint; }));

  bank.set_global_expression(Expression{2.0f, 0.5f, 0.0f, 0.0f});
  EXPECT_EQ(bank.mono_slot()->one.global, (ExpressionValues{2.0f, 0.5f, 0.0f, 0.0f}));
  std::vector<float> left(2), right(2);
  bank.render(left, right);
  EXPECT_THAT(left, ::testing::ElementsAre(1.0f, 1.0f));
}

class PolyBank : public ::testing::Test {
 protected:
  void SetUp() override { log.reserve(64); }
  std::string states() const {
    std::string out;
    for (const FakeVoice& voice : bank.poly_pool()->voices()) {
      out += !voice.sounding ? '-' : voice.gated ? 'G' : 'R';
    }
    return out;
  }

  // The log must be declared before the bank, since the fake voices receive it during construction
  // and write to it later. Members are destroyed in reverse order, so it also outlives them.
  std::vector<VoiceEvent> log;
  Bank bank = Bank::poly(test::fake_voices(3, log));
};

// One scenario in which later steps depend on earlier ones: note 7 takes voice 0 and note 8 takes
// voice 1, although both have pitch 60. A second On for 7 is refused while it sounds.
TEST_F(PolyBank, ForwardsToThePool) {
  EXPECT_TRUE(bank.identified_note_event({E::On{note(7, 60)}}));
  EXPECT_FALSE(bank.identified_note_event({E::On{note(7, 60)}}));
  EXPECT_TRUE(bank.identified_note_event({E::OnChannel{note(8, 60), {0.0f, 0.5f, 0.0f, 0.0f}}}));
  EXPECT_EQ(bank.poly_pool()->voices()[1].channel, (ExpressionValues{0.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_TRUE(bank.identified_note_event({E::Expression{7, {0.0f, 0.25f, 0.0f, 0.0f}}}));
  EXPECT_EQ(bank.poly_pool()->voices()[0].targets, (ExpressionValues{0.0f, 0.25f, 0.0f, 0.0f}));
  EXPECT_TRUE(bank.identified_note_event({E::ChannelExpression{7, {0.0f, 1.0f, 0.0f, 0.0f}}}));
  EXPECT_FALSE(bank.poly_pool()->voices()[0].channel_snapped);
  // Key up with a hold group leaves the voice gated; its release comes when group 2 is lifted.
  EXPECT_TRUE(bank.identified_note_event({E::KeyUp{7, HoldGroup{2}}}));
  EXPECT_EQ(states(), "GG-");
  EXPECT_TRUE(bank.identified_note_event({E::LiftHold{2}}));
  EXPECT_EQ(states(), "RG-");
  EXPECT_TRUE(bank.identified_note_event({E::Off{8}}));
  EXPECT_FALSE(bank.identified_note_event({E::Off{9}}));
  EXPECT_EQ(states(), "RR-");

  // Voices 0 and 1 are releasing but still sound, so the new key goes to idle voice 2 and the
  // count reaches 3.
  bank.note_on(64, 0.0f, 1.0f);
  EXPECT_EQ(bank.active_voice_count(), 3u);
  EXPECT_TRUE(bank.identified_note_is_sounding(8));
  bank.note_off(64);
  EXPECT_EQ(states(), "RRR");
  EXPECT_EQ(bank.select_voice({VoiceProbe::Slot{2}})->identity.pitch, 64);

  bank.reset();
  EXPECT_EQ(bank.poly_pool()->serial(), 0u);
}

// Voices 0 and 1 have already been installed when voice 2 refuses. A false result therefore does
// not mean that nothing changed; a caller needing all or nothing has to check the voices
// beforehand.
TEST_F(PolyBank, InstallStopsAtTheFirstRefusal) {
  bank.poly_pool()->voices()[2].admits_checkpoint = false;
  std::vector<std::size_t> installed;
  const bool all = bank.install_each([&](FakeVoice& voice) {
    if (!voice.admits_checkpoint) return false;
    installed.push_back(voice.index);
    return true;
  });
  EXPECT_FALSE(all);
  EXPECT_THAT(installed, ::testing::ElementsAre(0u, 1u));
}

TEST_F(PolyBank, GlobalExpressionAndStepsReachEveryVoiceButOnlySoundingOnesRender) {
  bank.set_global_expression(Expression{1.0f, 0.0f, 0.0f, 0.0f});
  std::vector<std::size_t> order;
  bank.for_each_voice([&](FakeVoice& voice) {
    order.push_back(voice.index);
    EXPECT_EQ(voice.global[0], 1.0f);
  });
  EXPECT_THAT(order, ::testing::ElementsAre(0u, 1u, 2u));
  bank.note_on(60, 0.0f, 1.0f);
  std::vector<float> left(2), right(2);
  bank.render(left, right);
  // A fake voice adds 2 per sample on the right, so 2 means one voice rendered; all three would
  // give 6.
  EXPECT_THAT(right, ::testing::ElementsAre(2.0f, 2.0f));
}

TEST_F(PolyBank, PairedOperationsRequireOneMode) {
  Bank mono = mono_bank();
  EXPECT_THAT([&] { bank.checkpoint_copy(mono); },
              veltrane::test::ThrowsInternalError("checkpoint bank modes must match"));
  EXPECT_THAT([&] { mono.checkpoint_copy(bank); },
              veltrane::test::ThrowsInternalError("checkpoint bank modes must match"));
  // Fails the test if called, which proves that the mode check comes before either copy callback.
  const auto no_copy = [](auto&, auto&) { FAIL() << "no copy across modes"; };
  EXPECT_THAT([&] { bank.cold_frame_twin_copy(mono, no_copy, no_copy); },
              veltrane::test::ThrowsInternalError("cold frame twins retain one bank topology"));
  EXPECT_FALSE(bank.same_shape(mono));
  EXPECT_FALSE(mono.same_shape(bank));
}

// The shape comparison looks at each voice, so one differing voice is enough to make it false. The
// later checkpoint copy still succeeds with that difference in place: for these fakes, admission
// is a separate question from shape.
TEST_F(PolyBank, PairedOperationsWithinOneMode) {
  std::vector<VoiceEvent> twin_log;
  Bank twin = Bank::poly(test::fake_voices(3, twin_log));
  EXPECT_TRUE(bank.same_shape(twin));
  twin.poly_pool()->voices()[1].shape = 1;
  EXPECT_FALSE(bank.same_shape(twin));

  bank.note_on(60, 0.0f, 1.0f);
  twin.checkpoint_copy(bank);
  EXPECT_EQ(twin.poly_pool()->serial(), 1u);
  EXPECT_EQ(twin.active_voice_count(), 1u);

  int poly_copies = 0;
  // Exactly one callback runs, chosen by the mode the two banks share; the mono callback fails the
  // test if it is reached.
  bank.cold_frame_twin_copy(
      twin, [&](Bank::Pool&, Bank::Pool&) { ++poly_copies; },
      [](FakeMonoSlot&, FakeMonoSlot&) { FAIL(); });
  EXPECT_EQ(poly_copies, 1);

  Bank mono = mono_bank();
  Bank mono_twin = mono_bank();
  mono.identified_note_event({E::On{note(7, 60)}});
  EXPECT_TRUE(mono.same_shape(mono_twin));
  mono_twin.checkpoint_copy(mono);
  EXPECT_EQ(mono_twin.active_voice_count(), 1u);
}

}  // namespace
}  // namespace veltrane::synth
