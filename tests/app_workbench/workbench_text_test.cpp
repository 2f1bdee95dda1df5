/*
 * Checks the texts the workbench shows in English and Simplified Chinese: units, range tooltips,
 * module kinds, bank labels and port names. Lookups use the English text as the key and return it
 * unchanged when there is no translation, and several tests detect gaps by that fallback. The
 * helpers take a catalogue built from a language number, or one read from the memory of a
 * ui::Context. The last test follows that second path and counts the repaints a language change
 * asks for.
 */
#include "app/workbench/text/workbench_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "app/state/shell/gui_memory_state.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::workbench {
namespace {

using synth::ParameterUnit;

const kit::Catalogue kEnglishTexts = workbench_catalogue_for(0);
const kit::Catalogue kChineseTexts = workbench_catalogue_for(1);

// Only the unit varies between tests. The numbers are there to be printed: a whole 20 and the
// fractions 0.1 and 2.5 must appear in the tooltip without padding zeros.
synth::ParameterDescriptor text_test_descriptor(ParameterUnit unit) {
  synth::ParameterDescriptor descriptor;
  descriptor.minimum = 20.0f;
  descriptor.maximum = 0.1f;
  descriptor.smoothing_ms = 2.5f;
  descriptor.key = synth::ParameterId::fixed(synth::ParameterKind::Cutoff);
  descriptor.unit = unit;
  return descriptor;
}

TEST(WorkbenchTextTest, OnlyLanguageOneSelectsChinese) {
  // Every number here except 1 must give the English text, including values far outside the list
  // of languages.
  for (std::uint8_t language : {0, 2, 3, 9, 10, 200}) {
    EXPECT_EQ(workbench_text(workbench_catalogue_for(language), "semitones"), "semitones");
  }
  EXPECT_EQ(workbench_text(kChineseTexts, "semitones"), "半音");
  EXPECT_EQ(workbench_text(kChineseTexts, "no such text"), "no such text");
}

TEST(WorkbenchTextTest, UnitLabelsAndExplanations) {
  struct Case {
    ParameterUnit unit;
    const char* english;
    const char* chinese;
    bool explained;
  };
  // Linear and Count have an empty label in both languages. Just the first four units have an
  // explanation, and a unit must have it in both languages or in neither.
  const Case cases[] = {
      {ParameterUnit::Hertz, "Hz", "Hz", true},
      {ParameterUnit::Milliseconds, "ms", "ms", true},
      {ParameterUnit::Semitones, "semitones", "半音", true},
      {ParameterUnit::Cents, "cent", "音分", true},
      {ParameterUnit::Linear, "", "", false},
      {ParameterUnit::Cycles, "cycles", "周期", false},
      {ParameterUnit::Radians, "rad", "rad", false},
      {ParameterUnit::Count, "", "", false},
      {ParameterUnit::Decibels, "dB", "dB", false},
      {ParameterUnit::DecibelsPerOctave, "dB/oct", "dB/oct", false},
      {ParameterUnit::QualityFactor, "Q", "Q", false},
      {ParameterUnit::SignalPerSecond, "units/s", "单位/秒", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    const auto descriptor = text_test_descriptor(c.unit);
    EXPECT_EQ(parameter_unit_label(kEnglishTexts, descriptor), c.english);
    EXPECT_EQ(parameter_unit_label(kChineseTexts, descriptor), c.chinese);
    EXPECT_EQ(parameter_unit_explanation(kEnglishTexts, c.unit).empty(), !c.explained);
    EXPECT_EQ(parameter_unit_explanation(kChineseTexts, c.unit).empty(), !c.explained);
  }
  EXPECT_EQ(parameter_unit_explanation(kEnglishTexts, ParameterUnit::Cents),
            "Fine pitch adjustment. 100 cents make one semitone; 1200 make one octave.");
}

// The unit is joined with a space in front, so an empty unit leaves "0.1 " with a trailing space
// before the line break. The expected strings fix that exact text.
TEST(WorkbenchTextTest, RangeTooltipKeepsTheSpaceOfAnEmptyUnit) {
  EXPECT_EQ(parameter_range_tooltip(kEnglishTexts, text_test_descriptor(ParameterUnit::Linear)),
            "Range: 20 \u2026 0.1 \nControl smoothing: 2.5 ms\nParameter: cutoff");
  EXPECT_EQ(parameter_range_tooltip(kEnglishTexts, text_test_descriptor(ParameterUnit::Hertz)),
            "Range: 20 \u2026 0.1 Hz\nControl smoothing: 2.5 ms\nParameter: cutoff");
  auto tiny = text_test_descriptor(ParameterUnit::Semitones);
  tiny.minimum = 1e-7f;  // never the exponent form
  tiny.maximum = 2e7f;
  EXPECT_EQ(parameter_range_tooltip(kChineseTexts, tiny),
            "范围：0.0000001 \u2026 20000000 半音\n控制平滑：2.5 ms\n参数：cutoff");
}

TEST(WorkbenchTextTest, KindLabels) {
  EXPECT_EQ(module_kind_search_label(2), "sync oscillator");
  EXPECT_EQ(module_kind_search_label(23), "sample hold bank");
  EXPECT_EQ(module_kind_search_label(37), "granular");
  // 37 is the last kind with a label. The next number must raise an internal error and not return
  // an empty or neighbouring label.
  EXPECT_THAT([] { module_kind_search_label(38); },
              test::ThrowsInternalError("No entry found for key"));
  const synth::NodeKind sync{synth::NodeKind::SyncOscillator{}};
  EXPECT_EQ(module_display_label(kEnglishTexts, sync), "sync oscillator");
  EXPECT_EQ(module_display_label(kChineseTexts, sync), "同步振荡器");
  // Every kind label has a Chinese translation.
  for (std::uint8_t kind = 0; kind < synth::kNodeKindCount; ++kind) {
    // A missing translation returns the label itself, so any difference proves that an entry
    // exists.
    const std::string label = module_kind_search_label(kind);
    EXPECT_NE(workbench_text(kChineseTexts, label), label) << label;
  }
}

TEST(WorkbenchTextTest, BankLabels) {
  struct Case {
    const kit::Catalogue* catalogue;
    const char* label;
    const char* text;
  };
  // The label is split at the separator and the two sides are handled apart. An unknown name stays
  // English while "bank" is still translated, and the number is kept as written, so "#012" keeps
  // its zero.
  const Case cases[] = {
      {&kEnglishTexts, "Wavetable \u00b7 bank #3", "Wavetable \u00b7 bank #3"},
      {&kChineseTexts, "Wavetable \u00b7 bank #3", "波表 \u00b7 库 #3"},
      {&kChineseTexts, "Wavetable", "波表"},
      {&kChineseTexts, "Sample player \u00b7 bank #012", "采样播放器 \u00b7 库 #012"},
      {&kChineseTexts, "Unknown \u00b7 bank #2", "Unknown \u00b7 库 #2"},
      {&kChineseTexts, "Wavetable bank #3", "Wavetable bank #3"},  // no separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(localize_bank_choice_label(*c.catalogue, c.label), c.text);
  }
}

TEST(WorkbenchTextTest, PortNames) {
  struct Case {
    const kit::Catalogue* catalogue;
    const char* name;
    const char* text;
  };
  // English only turns underscores into spaces, so a double underscore gives two. Chinese tries
  // the whole name first, then translates part by part and joins without spaces:
  // "band_10_level_offset" becomes 频段, 10, 电平, 偏移. Digits are read as a number, so "07" prints as
  // 7. One unknown word returns the whole name untouched.
  const Case cases[] = {
      {&kEnglishTexts, "input_1", "input 1"},
      {&kEnglishTexts, "any_sampled", "any sampled"},
      {&kEnglishTexts, "left", "left"},
      {&kEnglishTexts, "a__b", "a  b"},
      {&kChineseTexts, "mod_wheel", "调制轮"},  // whole-name entry
      {&kChineseTexts, "input_12", "输入12"},
      {&kChineseTexts, "input07", "输入7"},
      {&kChineseTexts, "band_10_level_offset", "频段10电平偏移"},
      {&kChineseTexts, "row1", "行1"},
      {&kChineseTexts, "input_zorp_2", "input_zorp_2"},  // untranslatable stem
      {&kChineseTexts, "zorp", "zorp"},
      {&kChineseTexts, "007", "7"},
      {&kChineseTexts, "4294967295", "4294967295"},
      {&kChineseTexts, "input__1", "输入1"},  // the empty part adds nothing
      {&kChineseTexts, "input_+", "输入+"},   // no letters: kept as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(localize_port_name(*c.catalogue, c.name), c.text);
  }
  // 4294967295 is the largest 32-bit unsigned value and still passes in the table; one more does
  // not fit and must raise an internal error.
  EXPECT_THAT([] { localize_port_name(kChineseTexts, "input_4294967296"); },
              test::ThrowsInternalError("ASCII numeric port suffix"));
}

// Every port of every kind reads in Chinese without falling back to English.
TEST(WorkbenchTextTest, EveryCataloguePortNameTranslates) {
  for (std::uint8_t kind = 0; kind < synth::kNodeKindCount; ++kind) {
    // The ports of a kind can depend on its primary byte, so all 256 values are tried. The counter
    // is an int because an 8-bit one would wrap to 0 and never reach 256.
    for (int primary = 0; primary < 256; ++primary) {
      const auto tag = static_cast<synth::NodeKindTag>(kind);
      for (auto ports : {synth::node_input_ports(tag, static_cast<std::uint8_t>(primary)),
                         synth::node_output_ports(tag, static_cast<std::uint8_t>(primary))}) {
        for (const synth::PortDescriptor& port : ports) {
          EXPECT_NE(localize_port_name(kChineseTexts, port.name), port.name) << port.name;
        }
      }
    }
  }
}

// Counts the repaints a context requests. The callback holds the address of this object, so it
// must stay in place; the atomic member already rules out copying and moving.
struct TextTestRepaintContext {
  ui::Context context;
  std::atomic<int> repaints{0};
  TextTestRepaintContext() {
    context.set_repaint_callback([this] { repaints.fetch_add(1); });
  }
};

TEST(WorkbenchTextTest, SettingTheLanguageRepaintsOnlyOnChange) {
  TextTestRepaintContext c;
  EXPECT_EQ(workbench_catalogue(c.context).active, kit::Language::English);
  set_interface_language(c.context, kit::Language::SimplifiedChinese);
  EXPECT_EQ(c.repaints.load(), 1);
  EXPECT_EQ(app::interface_language_from_memory(c.context), 1);
  EXPECT_EQ(kit::active_language_from_memory(c.context), kit::Language::SimplifiedChinese);
  EXPECT_EQ(workbench_catalogue(c.context).active, kit::Language::SimplifiedChinese);
  // Each frame may set the language again; an idle window stays idle.
  set_interface_language(c.context, kit::Language::SimplifiedChinese);
  EXPECT_EQ(c.repaints.load(), 1);
  // German is a real change and asks for a second repaint, but the workbench has no German texts
  // here, so its catalogue falls back to English.
  set_interface_language(c.context, kit::Language::German);
  EXPECT_EQ(c.repaints.load(), 2);
  EXPECT_EQ(workbench_catalogue(c.context).active, kit::Language::English);
}

}  // namespace
}  // namespace veltrane::workbench
