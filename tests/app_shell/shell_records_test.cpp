// Choice labels, the shell's GUI-memory entries and the button-row width.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/shell/button_row.hpp"
#include "app/state/shell/choice_labels.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {
namespace {

// Holds three small parts of the shell to fixed expectations: the variant names behind choice
// rows, the values kept in GUI memory, and the width of a row of buttons. The label tests walk the
// enumerations by ordinal and tie the effect parameter names to the names used in effect
// documents. The memory tests start from a fresh context, read an entry before anything is stored,
// then write and read again, so the order of calls inside a test is part of what it checks. The
// width test derives its expected sum from the same style and text layout that the interface uses.
TEST(ChoiceLabels, EnumerationsListTheirVariantNamesInOrder) {
  struct Case {
    ChoiceEnumeration enumeration;
    std::size_t count;
    std::string_view first;
    std::string_view last;
  };
  const Case cases[] = {
      {ChoiceEnumeration::FilterMode, 3, "Lowpass", "Highpass"},
      {ChoiceEnumeration::SaturationClipMode, 4, "Cubic", "Asymmetric"},
      {ChoiceEnumeration::PointCurve, 3, "Step", "Exponential"},
      {ChoiceEnumeration::EqualizerBandKind, 5, "Peak", "Highpass"},
      {ChoiceEnumeration::LfoWaveShape, 4, "Sine", "Triangle"},
      {ChoiceEnumeration::StereoChannelPick, 3, "Left", "Mean"},
      {ChoiceEnumeration::NumericLaw, 2, "LegacyF32", "Accurate"},
      {ChoiceEnumeration::PhaseSourceLaw, 3, "LegacyPoint", "Moment20"},
      {ChoiceEnumeration::MathOperation, 7, "Add", "Clamp"},
      {ChoiceEnumeration::PortSignalUnit, 13, "Audio", "QualityFactor"},
      {ChoiceEnumeration::ParameterUnit, 12, "Hertz", "SignalPerSecond"},
      {ChoiceEnumeration::EffectParameterKey, 216, "Level", "ImageMonitor"},
  };
  for (const Case& c : cases) {
    auto names = choice_variant_names(c.enumeration);
    // A wrong count has to stop the test here, because front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(names.size(), c.count) << c.first;
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    // The count is the first index past the end. FilterMode has 3 names, so 0 to 2 are labels and
    // 3 must give no label instead of reading beyond the list.
    EXPECT_EQ(choice_label(c.enumeration, static_cast<std::uint32_t>(c.count)), std::nullopt);
  }
  // Runs over the ordinals instead of the table above, so an enumeration that has no row there
  // still fails if it has no names.
  for (std::size_t e = 0; e < kChoiceEnumerationCount; ++e) {
    EXPECT_FALSE(choice_variant_names(static_cast<ChoiceEnumeration>(e)).empty()) << e;
  }
}

// Option rows are named by their variant name, so two values of one
// enumeration sharing a name would share a row's name.
TEST(ChoiceLabels, EveryEnumerationNamesEachValueOnce) {
  for (std::size_t e = 0; e < kChoiceEnumerationCount; ++e) {
    const auto enumeration = static_cast<ChoiceEnumeration>(e);
    const auto names = choice_variant_names(enumeration);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_FALSE(names[i].empty()) << e << ":" << i;
      // insert() reports false in its second member when the name is already in the set, which is
      // how a duplicate shows up.
      EXPECT_TRUE(seen.insert(names[i]).second) << e << ": " << names[i];
      EXPECT_EQ(choice_label(enumeration, static_cast<std::uint32_t>(i)), names[i]);
    }
  }
}

TEST(ChoiceLabels, EffectKeysAreTheEffectDocumentsNames) {
  auto names = choice_variant_names(ChoiceEnumeration::EffectParameterKey);
  // Stops on a wrong count before the fixed indices 213 and 214 are read and before ordinals are
  // cast to effect parameter ids below.
  ASSERT_EQ(names.size(), fx::kEffectParameterCount);
  const std::array<std::string_view, 5> head{"Level", "Pan", "Frequency", "GainDb", "Q"};
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(names[i], head[i]);
  EXPECT_EQ(names[213], "SideShelfHz");
  EXPECT_EQ(names[214], "SideShelfDb");
  // Each name in snake case is the effect documents' name of the same ordinal.
  auto snake = [](std::string_view camel) {
    std::string out;
    for (std::size_t i = 0; i < camel.size(); ++i) {
      char c = camel[i];
      bool upper = c >= 'A' && c <= 'Z';
      // An underscore goes before a capital that follows a non-capital, or before the last capital
      // of a run when a small letter follows it. "GainDb" becomes "gain_db"; "LFORate" would
      // become "lfo_rate", since only its R has a small letter after it. The test i > 0 keeps a
      // leading underscore out and makes camel[i - 1] valid.
      if (upper && i > 0) {
        char before = camel[i - 1];
        bool before_upper = before >= 'A' && before <= 'Z';
        bool next_lower = i + 1 < camel.size() && camel[i + 1] >= 'a' && camel[i + 1] <= 'z';
        if (!before_upper || next_lower) out += '_';
      }
      out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(snake(names[i]), fx::effect_parameter_name(static_cast<fx::EffectParameterId>(i)))
        << names[i];
  }
}

TEST(ShellMemory, AbsentEntriesAndLatches) {
  ui::Context context;
  EXPECT_FALSE(audio_live_from_memory(context));
  // A missing language entry has a value of its own, so "nothing stored yet" can be told from a
  // stored choice.
  EXPECT_EQ(interface_language_from_memory(context), kit::kNoLanguage);
  store_audio_live(context, true);
  EXPECT_TRUE(audio_live_from_memory(context));
  // Two picks in one frame: the last wins.
  store_interface_language(context, kit::Language::SimplifiedChinese);
  store_interface_language(context, kit::Language::English);
  EXPECT_EQ(interface_language_from_memory(context), 0);

  // The four calls share one id, so each result depends on what the call before it stored. The
  // second and fourth calls pass the same arguments yet differ: the second continues a latch that
  // is on, the fourth finds it off after the third call ended it.
  const ui::Id latch = ui::Id::make("piano-hold");
  EXPECT_TRUE(pointer_hold_latch(context, latch, true, true, true, true)) << "start from none";
  EXPECT_TRUE(pointer_hold_latch(context, latch, true, true, true, false)) << "kept while held";
  EXPECT_FALSE(pointer_hold_latch(context, latch, true, false, true, true)) << "a hold ends it";
  EXPECT_FALSE(pointer_hold_latch(context, latch, true, true, true, false)) << "stored false";
}

TEST(ShellMemory, ScopeProgressRestartsOnlyOnAChangedSignature) {
  ui::Context context;
  const ui::Id scope = ui::Id::make("scope");
  using Signature = std::optional<std::array<std::uint64_t, 3>>;
  const Signature none;
  const Signature a = std::array<std::uint64_t, 3>{1, 2, 3};
  const Signature b = std::array<std::uint64_t, 3>{1, 2, 4};
  // The result is the time at which the current signature was first seen. Having no signature
  // counts as a state too: it starts at 1.0 and still gives 1.0 at time 2.0. Signature a then
  // restarts the progress at 3.0 and keeps that at 4.0.
  EXPECT_DOUBLE_EQ(scope_progress_since(context, scope, none, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(scope_progress_since(context, scope, none, 2.0), 1.0);
  EXPECT_DOUBLE_EQ(scope_progress_since(context, scope, a, 3.0), 3.0);
  EXPECT_DOUBLE_EQ(scope_progress_since(context, scope, a, 4.0), 3.0);
  // Signature b differs from a in its last number only, which must be enough for a restart.
  EXPECT_DOUBLE_EQ(scope_progress_since(context, scope, b, 5.0), 5.0);
}

TEST(ShellMemory, FactoryNamesAreSharedNotRebuilt) {
  ui::Context context;
  const ui::Id id = ui::Id::make(kFactoryDocumentNamesKey);
  EXPECT_EQ(factory_document_names_from_memory(context, id), nullptr);
  auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a"});
  store_factory_document_names(context, id, names);
  // Compares the pointers, not the strings: an equal list built anew on reading would fail.
  EXPECT_EQ(factory_document_names_from_memory(context, id).get(), names.get());
}

TEST(ButtonRowWidth, SumsButtonsOfAtLeastTheMinimumWidth) {
  ui::Context context;
  ui::Ui ui(context, ui::LayerId{}, ui::Id::make("row"), ui::Rect{{0.0f, 0.0f}, {400.0f, 100.0f}});
  const ui::Style& style = *ui.style();
  const float minimum = style.spacing.interact_size.x;
  const float padding = style.spacing.button_padding.x;
  // An empty row is exactly zero wide; the minimum button width applies per button, not to the
  // row.
  EXPECT_EQ(button_row_width({}, ui), 0.0f);
  const std::array<std::string_view, 1> empty{""};
  // An empty label still takes a button, as wide as the larger of the minimum width and the
  // padding on both sides.
  EXPECT_FLOAT_EQ(button_row_width(empty, ui), std::max(minimum, 2.0f * padding));

  const std::string_view wide = "A considerably wide button label";
  auto galley = ui::layout_text(context.fonts(), wide, style.text_styles.button, ui::Color32{});
  const float text_width = galley->rows.at(0).rect.width();
  // If the label were narrower than the minimum, the minimum could decide the width and the sum
  // below would no longer test the text.
  ASSERT_GT(text_width, minimum);
  const std::array<std::string_view, 3> row{wide, "", wide};
  // The sum has no gaps between buttons. With a text width of 200, a padding of 4 and a minimum of
  // 40, the row would be 2 * 208 + 40 = 456.
  EXPECT_FLOAT_EQ(button_row_width(row, ui),
                  2.0f * (text_width + 2.0f * padding) + std::max(minimum, 2.0f * padding));
}

}  // namespace
}  // namespace veltrane::app
