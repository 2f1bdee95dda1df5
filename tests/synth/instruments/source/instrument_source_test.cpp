#include "core/synth/instruments/source/instrument_source.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/synth/instruments/source/sustain_pedal_adapter.hpp"

namespace veltrane::synth {
namespace {

// A model that answers only what every source must: everything else keeps
// the interface's defaults.
class MinimalModel : public InstrumentSource {
 public:
  void note_on(std::uint8_t, float, float) override {}
  void note_off(std::uint8_t) override {}
  void all_notes_off() override {}
  void all_sound_off() override {}
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float>, std::span<float>) override {}
  void render_with_workers(std::span<float>, std::span<float>) override {}
  bool is_idle() const override { return true; }
  std::uint64_t active_voices() const override { return 0; }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override {}
};

ProbeRequest full_request() {
  ProbeRequest request;
  request.targets[0].target = ProbeTarget::NodeOutput{7, 0};
  request.targets[3].target = ProbeTarget::Parameter{};
  return request;
}

// The defaults say "not supported", whether the model is asked directly or
// through the sustain adapter the factory puts around it.
void expect_defaults(InstrumentSource& source) {
  EXPECT_FALSE(source.global_controls().has_value());
  EXPECT_FALSE(source.prepare_staged_storage());
  EXPECT_TRUE(source.try_prepare_staged_storage().has_value());
  EXPECT_EQ(source.staged_renderer(), nullptr);
  for (const ProbeRequest& request : {ProbeRequest{}, full_request()}) {
    const auto single = source.probe_signals(request);
    ASSERT_FALSE(single.has_value());
    EXPECT_EQ(single.error(), ProbeRefusal{ProbeRefusal::UnsupportedInstrument{}});
    const auto precise = source.probe_signals_precise(request);
    ASSERT_FALSE(precise.has_value());
    EXPECT_EQ(fmt::format("{}", precise.error()), "instrument does not support modular probes");
  }
  EXPECT_EQ(source.work_model(), nullptr);
  auto& install = *reinterpret_cast<PreparedMappingInstall*>(&source);  // never read
  EXPECT_EQ(source.preflight_mapping_install(install).code, 5);
  EXPECT_EQ(source.install_mapping(install), kMappingInstallUnsupported);
  EXPECT_FALSE(source.accepts_modular_updates());
  EXPECT_FALSE(source.set_channel_expression(Expression{1.0f, 0.5f, 0.5f, 0.5f}));
  EXPECT_FALSE(source.supports_identified_notes());
  EXPECT_FALSE(source.identified_note({IdentifiedNoteEvent::Off{3}}));
  EXPECT_FALSE(source.is_note_id_active(3));
  EXPECT_EQ(source.latency_frames(), 0.0f);
  EXPECT_FALSE(source.handles_sustain_pedal());
  EXPECT_FALSE(source.mono_voice_sounding());
  EXPECT_FALSE(source.wants_voice_workers());
  EXPECT_EQ(source.voice_worker_report(), (VoiceWorkerReport{nullptr, 0, 0}));
  EXPECT_TRUE(source.retrigger_reuses_voice());

  // The handle passes to the source, which lets it go at once.
  const auto owner = std::make_shared<int>(0);
  std::shared_ptr<VoiceWorkerPool> handle(owner, nullptr);
  EXPECT_EQ(source.attach_voice_workers(std::move(handle)), 0u);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_EQ(source.voice_worker_report(), VoiceWorkerReport{});
}

TEST(InstrumentSourceDefaults, AModelAnswersNotSupported) {
  MinimalModel model;
  expect_defaults(model);
}

TEST(InstrumentSourceDefaults, TheSustainAdapterPassesTheModelsDefaultsOn) {
  const auto adapter = new_sustain_adapter(std::make_unique<MinimalModel>());
  expect_defaults(*adapter);
}

TEST(InstrumentSourceDefaults, UnsupportedInstallReadsAsAContinuationRefusal) {
  EXPECT_EQ(kMappingInstallUnsupportedText, "mapping continuation requires a modular instrument");
}

TEST(ProbeRefusal, EachKindHasItsText) {
  const struct {
    ProbeRefusal refusal;
    const char* text;
    const char* debug;
  } cases[] = {
      {{ProbeRefusal::UnsupportedInstrument{}},
       "instrument does not support modular probes",
       "UnsupportedInstrument"},
      {{ProbeRefusal::EmptySelection{}},
       "select at least one graph signal or parameter",
       "EmptySelection"},
      {{ProbeRefusal::UnknownTap{3}},
       "graph probe address 3 is unavailable",
       "UnknownTap { index: 3 }"},
      {{ProbeRefusal::UnknownTap{255}},
       "graph probe address 255 is unavailable",
       "UnknownTap { index: 255 }"},
      {{ProbeRefusal::VoiceUnavailable{}}, "selected voice is not audible", "VoiceUnavailable"},
      {{ProbeRefusal::AwaitingRender{}}, "selected note has not rendered yet", "AwaitingRender"},
      {{ProbeRefusal::ActivationExhausted{}},
       "voice activation identities are exhausted",
       "ActivationExhausted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_refusal_text(c.refusal), c.text);
    EXPECT_EQ(fmt::format("{}", c.refusal), c.text);
    EXPECT_EQ(debug_text(c.refusal), c.debug);
  }
  // Failures 1 to 5 of the host are the alternatives of the same numbers.
  EXPECT_EQ(ProbeRefusal{ProbeRefusal::EmptySelection{}}.kind.index(), 1u);
  EXPECT_EQ(ProbeRefusal{ProbeRefusal::ActivationExhausted{}}.kind.index(), 5u);
}

TEST(ProbeRequest, TargetsStartEmpty) {
  const ProbeRequest request;
  for (const auto& target : request.targets) {
    EXPECT_TRUE(std::holds_alternative<ProbeTarget::None>(target.target));
  }
}

}  // namespace
}  // namespace veltrane::synth
