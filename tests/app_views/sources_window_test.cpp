// The Source banks window through the headless driver: the tabs, the bank
// choices and their fallbacks, the import requests each tab builds and the
// edits its buttons and fields queue.
#include "app/views/sources/sources_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/app_action.hpp"
#include "core/sound/edit/asset_edit.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

using Asset = sound::SourceAssetEdit;
using Tag = SourceImportPayload::Tag;
using view_test::ViewRig;

// Drives the source banks window without a real display and checks the actions it queues.
// SourcesScreen holds a patch, the session admitted from it and the view state; its rig draws the
// window body from these members each time. A test changes a member, lets the rig settle, clicks a
// widget by name and then reads the one queued action through import_request or asset. Queued
// actions are not applied to the session, so the bank stays as it was after a click. Each helper
// insists on exactly one action, so the list must be cleared between steps.
struct SourcesScreen {
  // Member order matters here: the session is built from the patch, and the rig's callback draws
  // from the members above it.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  sound::SoundEditSession session = admit(patch);
  SourcesWindowState state;
  bool busy = false;
  kit::Language language = kit::Language::English;
  // The callback captures this and reads the members at drawing time, so a changed busy flag or
  // language shows at the next draw. It also ties the rig to this object's address: a copied or
  // moved screen would still draw the old one.
  ViewRig rig{[this](ui::Ui& ui, FrameOutput& output) {
                draw_sources_window_body(ui, {session, patch, busy, language}, state, output);
              },
              {1100.0f, 1200.0f}};

  // Being static, this also serves tests that need a session without a screen. It throws on a
  // refused patch, because a gtest ASSERT cannot be used in a function that returns a value.
  static sound::SoundEditSession admit(const synth::Patch& patch) {
    auto admitted = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!admitted) throw std::runtime_error(sound::fmt_authoring_error(admitted.error()));
    return std::move(*admitted);
  }
  // The session is admitted again so that it matches the patch, and the window then settles on the
  // new banks. Clearing comes last, so that an action queued while settling is not counted as the
  // test's own. The view state is kept on purpose of the tests that check how a stale selection
  // falls back.
  void use(synth::Patch changed) {
    patch = std::move(changed);
    session = admit(patch);
    rig.settle();
    rig.actions.clear();
  }
  const SourceImportPayload& import_request() const {
    // The result refers into rig.actions, so it must be read before that list is cleared.
    if (rig.actions.size() != 1) throw std::runtime_error("expected one action");
    return app_action_payload<AppActionKind::ImportSourceFile>(rig.actions.front());
  }
  // The one asset edit of the last action, of `kind` under `label`.
  Asset asset(AppActionKind kind, const std::string& label) const {
    if (rig.actions.size() != 1) throw std::runtime_error("expected one action");
    const AppAction& action = rig.actions.front();
    EXPECT_EQ(action.kind(), kind);
    const std::vector<sound::DesignEdit>* edits = nullptr;
    // The two kinds carry different payload types, so each branch fetches its own and keeps a
    // pointer to its edits. A kind other than the plain one is read as guarded.
    if (kind == AppActionKind::EditDesignInBackground) {
      const auto& body = app_action_payload<AppActionKind::EditDesignInBackground>(action);
      EXPECT_EQ(body.label, label);
      edits = &body.edits;
    } else {
      const auto& body = app_action_payload<AppActionKind::EditDesignInBackgroundGuarded>(action);
      EXPECT_EQ(body.label, label);
      // A guarded edit names the revision it was made against, which must be the one the session
      // holds now.
      EXPECT_EQ(body.base_revision, session.revision);
      edits = &body.edits;
    }
    // An empty edit list or an edit that is not a source asset throws here, which fails the test.
    return std::get<sound::DesignEdit::SourceAsset>(edits->at(0).kind).edit;
  }
};

// The patch is taken by value, so the caller's copy keeps its banks.
synth::Patch without_sources(synth::Patch patch) {
  patch.samples.clear();
  patch.wavetables.clear();
  patch.spectra.clear();
  return patch;
}

// One frame holding one partial. The "New spectrum" button is expected to queue this same content,
// so the helper serves as both input and expected value.
synth::SpectrumSpec spectrum(std::uint32_t id) {
  return synth::SpectrumSpec{id, {{synth::SpectralPartial{1.0f, 1.0f, 0.0f}}}};
}

TEST(SourcesWindow, EmptyBanksShowTheirImportsAndNothingElse) {
  SourcesScreen screen;
  screen.use(without_sources(screen.patch));
  struct Case {
    const char* tab;
    const char* import;
    const char* menu;
    const char* bank_action;
    Tag tag;
  };
  const Case cases[] = {
      {"source-tab:Samples", "sample-import", "bank-menu:Sample source", "sample-remove",
       Tag::Sample},
      {"source-tab:Wavetables", "wavetable-import", "bank-menu:Wavetable source",
       "wavetable-remove", Tag::Wavetable},
      {"source-tab:Spectra", "spectrum-import", "bank-menu:Spectrum source", "spectrum-remove",
       Tag::Spectrum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    screen.rig.click(c.tab);
    EXPECT_TRUE(screen.rig.has(c.menu));
    EXPECT_FALSE(screen.rig.has(c.bank_action)) << "no bank, no bank actions";
    // Whatever the tab click may have queued is dropped, so that the import is the only action
    // when the request is read.
    screen.rig.actions.clear();
    screen.rig.click(c.import);
    const SourceImportPayload& request = screen.import_request();
    EXPECT_EQ(request.tag, c.tag);
    EXPECT_FALSE(request.replace);
    screen.rig.actions.clear();
  }
  EXPECT_EQ(screen.state.selected_sample, 0u) << "the choice shows #0";

  // The new sample takes the next identity and the import settings.
  screen.state.tab = SourceTab::Samples;
  screen.state.import_root_hz = 261.5f;
  screen.rig.settle();
  screen.rig.click("sample-import");
  const SourceImportPayload& sample = screen.import_request();
  // The reservation counter is itself the next identity to hand out, so the request carries it
  // with nothing added.
  EXPECT_EQ(sample.bank, screen.session.reservations.maximum_sample);
  EXPECT_EQ(sample.root_frequency, 261.5f);
  screen.rig.actions.clear();

  // The wavetable import carries the frame size and channel.
  screen.state.tab = SourceTab::Wavetables;
  screen.rig.settle();
  screen.rig.click("wavetable-frame-size");
  screen.rig.click("wavetable-frame-size:1024");
  EXPECT_EQ(screen.state.frame_size, 1024u);
  screen.rig.click("wavetable-channel");
  screen.rig.click("wavetable-channel:2");
  screen.rig.click("wavetable-import");
  const SourceImportPayload& table = screen.import_request();
  EXPECT_EQ(table.frame_size, 1024u);
  // Option 2 of the channel popup is expected to arrive in the request as Mean.
  EXPECT_EQ(table.channel, SourceImportPayload::Channel::Mean);
}

// The spectrum import adds a bank of spectral frames and says so, in English
// and in Chinese.
TEST(SourcesWindow, TheSpectrumImportNamesSpectralFrames) {
  SourcesScreen screen;
  screen.state.tab = SourceTab::Spectra;
  for (const auto& [language, label] :
       {std::pair{kit::Language::English, "Import new spectral frames"},
        std::pair{kit::Language::SimplifiedChinese, "导入新频谱帧"}}) {
    screen.language = language;
    // The window has to be drawn in the new language before the button's rectangle and the painted
    // texts are read.
    screen.rig.settle();
    const ui::Rect button = screen.rig.rect("spectrum-import");
    bool shown = false;
    for (const ui::PaintedText& text : ui::acceptance_painted_texts(screen.rig.headless)) {
      // The label counts only when its centre lies inside the button, so the same words painted
      // elsewhere do not pass.
      shown = shown || (text.text == label && button.contains(text.rect.center()));
    }
    EXPECT_TRUE(shown) << label;
  }
}

TEST(SourcesWindow, SampleBankActionsKeepTheBanksOwnSettings) {
  SourcesScreen screen;
  synth::Patch patch = without_sources(screen.patch);
  synth::SampleSpec sample;
  sample.id = 4;
  sample.sample_rate = 48000;
  sample.root_frequency = 220.0f;
  sample.channels = 1;
  // With one channel, 480 values are 480 frames, and 480 / 48000 gives the 0.010000 s expected in
  // the facts text.
  sample.pcm.assign(480, 0.25f);
  sample.edge = synth::SampleEdge::Periodic;
  sample.reduction = synth::SampleReduction::BalancedF64;
  patch.samples.push_back(sample);
  // This raises the schema version to at least 36 and leaves a higher one alone.
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 36);
  screen.use(patch);
  EXPECT_EQ(screen.state.selected_sample, 4u) << "falls back to the first bank";
  EXPECT_EQ(sample_facts_text(kit::Language::English, sample),
            "480 frames \u00b7 48000 Hz \u00b7 1 channel \u00b7 0.010000 s \u00b7 480 source "
            "scalars");
  // A count of one reads in the singular in English and as the catalogue's
  // one form in Chinese.
  EXPECT_EQ(sample_facts_text(kit::Language::SimplifiedChinese, sample).substr(0, 7), "480 帧");

  screen.rig.click("sample-replace");
  const SourceImportPayload& replace = screen.import_request();
  EXPECT_TRUE(replace.replace);
  EXPECT_EQ(replace.bank, 4u);
  // A replacement takes its root, edge and reduction from the bank, not from the import settings.
  // The 1s are the numeric forms of Periodic and BalancedF64 set on the sample above.
  EXPECT_EQ(replace.root_frequency, 220.0f);
  EXPECT_EQ(replace.edge, 1);
  EXPECT_EQ(replace.reduction, 1);
  screen.rig.actions.clear();

  screen.rig.click("sample-remove");
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackground, "Remove sample"),
            (Asset{Asset::RemoveSampleBank{4}}));
  screen.rig.actions.clear();

  // The edge travels with the drawn root, guarded.
  screen.rig.click("sample-edge");
  screen.rig.click("sample-edge:0");
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackgroundGuarded, "Sample metadata"),
            (Asset{Asset::SetSampleTuning{4, 220.0f, synth::SampleEdge::Clamp}}));
  screen.rig.actions.clear();

  screen.rig.click("sample-reduction");
  screen.rig.click("sample-reduction:0");
  // Unlike the edge, the reduction is sent without a base revision, since its edit does not carry
  // the drawn root along.
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackground, "Sample reduction"),
            (Asset{Asset::SetSampleReduction{4, synth::SampleReduction::OrderedF64}}));
}

TEST(SourcesWindow, SpectraFallBackCreateAndRemoveByIdentity) {
  SourcesScreen screen;
  screen.state.tab = SourceTab::Spectra;
  synth::Patch patch = without_sources(screen.patch);
  patch.spectra = {spectrum(3), spectrum(5)};
  // Bank 5 is chosen before the patch is installed; because it exists there, settling must not
  // replace it with the first bank.
  screen.state.selected_spectrum = 5;
  screen.use(patch);
  EXPECT_EQ(screen.state.selected_spectrum, 5u);
  screen.rig.click("spectrum-remove");
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackground, "Remove spectrum"),
            (Asset{Asset::RemoveSpectralBank{5}}));
  // Bank 5 is now gone while the state still names it, which forces the fallback.
  patch.spectra = {spectrum(3)};
  screen.use(patch);
  EXPECT_EQ(screen.state.selected_spectrum, 3u) << "the removed bank falls back to the first";

  screen.rig.click("spectrum-new");
  // This is read after the last admission, since admitting a patch replaces the session and its
  // reservations.
  const std::uint32_t next =
      static_cast<std::uint32_t>(screen.session.reservations.maximum_spectrum);
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackground, "New spectrum"),
            (Asset{Asset::AddSpectralBank{spectrum(next)}}));
  screen.rig.actions.clear();

  // An exhausted counter disables the new bank and its import.
  screen.session.reservations.maximum_spectrum = sound::kIdentityLimit;
  screen.rig.settle();
  screen.rig.click("spectrum-new");
  screen.rig.click("spectrum-import");
  EXPECT_TRUE(screen.rig.actions.empty());
  // Together these fix the edge of the range: the largest 32-bit value can still be handed out,
  // and at the limit there is no identity left.
  EXPECT_EQ(next_bank_identity(sound::kIdentityLimit - 1), 0xffffffffu);
  EXPECT_EQ(next_bank_identity(sound::kIdentityLimit), std::nullopt);

  // While a job runs nothing is queued.
  screen.session.reservations.maximum_spectrum = next;
  screen.busy = true;
  screen.rig.settle();
  screen.rig.click("spectrum-new");
  screen.rig.click("spectrum-remove");
  EXPECT_TRUE(screen.rig.actions.empty());
}

TEST(SourcesWindow, SpectralFrameActionsAndShapeFollowTheBank) {
  struct Case {
    std::size_t frames;
    bool duplicate;
    bool remove;
  };
  // The counts cover both ends of the range: one frame cannot be removed, 64 cannot be duplicated,
  // and two allow both.
  for (const Case c : {Case{1, true, false}, Case{2, true, true}, Case{64, false, true}}) {
    SCOPED_TRACE(c.frames);
    SourcesScreen screen;
    screen.state.tab = SourceTab::Spectra;
    synth::Patch patch = without_sources(screen.patch);
    synth::SpectrumSpec bank = spectrum(3);
    // All frames are copies of the first, so the expected banks below can add or drop one at the
    // end whatever position the view uses.
    bank.frames.resize(c.frames, bank.frames.front());
    patch.spectra = {bank};
    screen.use(patch);
    screen.rig.click("spectrum-duplicate-frame");
    if (c.duplicate) {
      synth::SpectrumSpec longer = bank;
      longer.frames.push_back(bank.frames.front());
      EXPECT_EQ(
          screen.asset(AppActionKind::EditDesignInBackgroundGuarded, "Duplicate spectral frame"),
          (Asset{Asset::ReplaceSpectralBank{longer}}));
    } else {
      EXPECT_TRUE(screen.rig.actions.empty()) << "64 frames: Duplicate is off";
    }
    screen.rig.actions.clear();
    screen.rig.click("spectrum-remove-frame");
    if (c.remove) {
      synth::SpectrumSpec shorter = bank;
      shorter.frames.pop_back();
      EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackgroundGuarded, "Remove spectral frame"),
                (Asset{Asset::ReplaceSpectralBank{shorter}}));
    } else {
      EXPECT_TRUE(screen.rig.actions.empty()) << "one frame: Remove frame is off";
    }
    screen.rig.actions.clear();

    // The same count queues nothing; a fraction is refused; a new count is
    // a guarded reshape.
    for (const char* typed : {"2.5"}) {
      // The driver call is asserted because an empty action list would prove nothing if the text
      // had never been entered.
      ASSERT_TRUE(
          ui::acceptance_click_type_and_enter(screen.rig.headless, "spectrum-frame-count", typed));
      EXPECT_TRUE(screen.rig.actions.empty()) << typed;
    }
    ASSERT_TRUE(ui::acceptance_click_type_and_enter(screen.rig.headless, "spectrum-frame-count",
                                                    std::to_string(c.frames)));
    EXPECT_TRUE(screen.rig.actions.empty()) << "the same count";
    // The bank has one partial per frame, so 3 is a real change. The edit carries the bank, the
    // unchanged frame count and the new partial count, for example 3, 64, 3 in the last case.
    ASSERT_TRUE(
        ui::acceptance_click_type_and_enter(screen.rig.headless, "spectrum-partial-count", "3"));
    EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackgroundGuarded, "Spectral shape"),
              (Asset{Asset::ReshapeSpectrum{3, static_cast<std::uint32_t>(c.frames), 3}}));
  }
}

TEST(SourcesWindow, WavetableFrameIndexClampsToTheChosenBank) {
  SourcesScreen screen;
  screen.state.tab = SourceTab::Wavetables;
  synth::Patch patch = without_sources(screen.patch);
  patch.wavetables = {synth::WavetableSpec{2, {std::vector<float>(256, 0.5f)}}};
  // The bank has one frame of 256 samples, so the last valid indices are 0 and 255. Both choices
  // start beyond them and must be written back clamped.
  screen.state.selected_frame = 1;
  screen.state.selected_point = 900;
  screen.use(patch);
  EXPECT_EQ(screen.state.selected_frame, 0u);
  EXPECT_EQ(screen.state.selected_point, 255u);
  // The value passes through unclamped although it lies outside -1 to 1, and the edit addresses
  // bank 2, frame 0, point 255.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(screen.rig.headless, "wavetable-point", "-1.5"));
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackgroundGuarded, "Wavetable point"),
            (Asset{Asset::SetWavetablePoint{2, 0, 255, -1.5f}}));
  screen.rig.actions.clear();
  screen.rig.click("wavetable-remove");
  EXPECT_EQ(screen.asset(AppActionKind::EditDesignInBackground, "Remove wavetable"),
            (Asset{Asset::RemoveWavetableBank{2}}));
}

TEST(SourcesWindow, WavetableFactsCountThePreparedBytesOfEveryBank) {
  SourcesScreen screen;
  synth::Patch one = without_sources(screen.patch);
  one.wavetables = {
      synth::WavetableSpec{2, {std::vector<float>(256, 0.5f), std::vector<float>(256, -0.5f)}}};
  synth::Patch two = one;
  two.wavetables.push_back(synth::WavetableSpec{3, {std::vector<float>(2048, 0.25f)}});
  // Both sessions are kept in named variables so that their admitted patches stay available to the
  // checks below.
  const sound::SoundEditSession first = SourcesScreen::admit(one);
  const sound::SoundEditSession both = SourcesScreen::admit(two);
  const std::uint64_t one_bytes = synth::wavetable_payload_bytes(*first.current.patch());
  const std::uint64_t two_bytes = synth::wavetable_payload_bytes(*both.current.patch());
  EXPECT_GT(one_bytes, 0u);
  EXPECT_GT(two_bytes, one_bytes) << "the bytes are the whole sound's";
  EXPECT_EQ(
      wavetable_facts_text(kit::Language::English, one.wavetables[0], first.current.patch().get()),
      "2 frames \u00d7 256 samples \u00b7 prepared mipmaps " + std::to_string(one_bytes) +
          " bytes");
  // The same bank is described again with the other patch: its frame and sample counts stay, while
  // the byte count follows the patch passed in.
  EXPECT_EQ(
      wavetable_facts_text(kit::Language::English, one.wavetables[0], both.current.patch().get()),
      "2 frames \u00d7 256 samples \u00b7 prepared mipmaps " + std::to_string(two_bytes) +
          " bytes");
  // Without a patch the byte count reads 0, and a single frame is written in the singular.
  EXPECT_EQ(wavetable_facts_text(kit::Language::English, two.wavetables[1], nullptr),
            "1 frame \u00d7 2048 samples \u00b7 prepared mipmaps 0 bytes");
}

}  // namespace
}  // namespace veltrane::app
