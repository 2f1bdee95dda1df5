/*
 * Checks the text filters of the pickers as plain functions, with no frame or widget behind them.
 * Tables pair a query with a parameter entry and one of two catalogues, 0 for English and 1 for
 * Chinese, so that a match through the label, the translation or the key text can be told apart.
 * Factory sounds are filtered by category as well. The tests share no mutable state and can run in
 * any order.
 */
#include "app/workbench/text/picker_filters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workbench/text/workbench_text.hpp"

namespace veltrane::workbench {
namespace {

using synth::ParameterId;
using synth::ParameterKind;

// The label and the kind are chosen separately, so an entry can match by its key text alone, as
// "Corner" with the Cutoff kind does.
ParameterEntry filter_test_entry(std::string_view label, ParameterKind kind) {
  ParameterEntry entry{label, {}};
  entry.descriptor.key = ParameterId::fixed(kind);
  return entry;
}

TEST(PickerFiltersTest, ParameterQueriesByLabelTranslationAndKey) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  const ParameterEntry cutoff = filter_test_entry("Cutoff", ParameterKind::Cutoff);
  const ParameterEntry by_key_only = filter_test_entry("Corner", ParameterKind::Cutoff);
  const ParameterEntry resonance = filter_test_entry("Resonance", ParameterKind::Resonance);
  struct Case {
    const char* query;
    const kit::Catalogue* catalogue;
    const ParameterEntry* entry;
    bool translated;
    bool untranslated;
  };
  // The untranslated match takes no catalogue, so 截止 finds nothing there even where the translated
  // match succeeds. The query is one substring, spaces included: "cutoff " fails against "Cutoff"
  // because of its trailing space.
  const Case cases[] = {
      {"", &english, &resonance, true, true},
      {"cut", &english, &cutoff, true, true},       // label
      {"cut", &english, &by_key_only, true, true},  // key
      {"cut", &english, &resonance, false, false},
      {"截止", &chinese, &cutoff, true, false},  // translation
      {"截止", &english, &cutoff, false, false},
      {"共振", &chinese, &resonance, true, false},
      {"cutoff ", &english, &cutoff, false, false},  // substring of the whole query
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(matches_parameter_query(c.query, *c.catalogue, *c.entry), c.translated);
    EXPECT_EQ(matches_parameter_query_untranslated(c.query, *c.entry), c.untranslated);
  }
}

TEST(PickerFiltersTest, WordQueriesMatchInAnyOrder) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  const ParameterEntry bell = filter_test_entry("Bell FM depth", ParameterKind::Rate);
  const ParameterEntry cutoff = filter_test_entry("Cutoff", ParameterKind::Cutoff);
  struct Case {
    const char* query;
    const kit::Catalogue* catalogue;
    const ParameterEntry* entry;
    bool kept;
  };
  // Words may be found in different texts: in "cutoff 截止" the second comes from the Chinese
  // translation, so the English catalogue rejects the query. With no words at all nothing can
  // fail, and the entry is kept.
  const Case cases[] = {
      {"fm bell", &english, &bell, true},
      {"bell fm", &english, &bell, true},
      {"fm\u3000 \tbell\u00a0", &english, &bell, true},
      {"fm organ", &english, &bell, false},
      {"", &english, &bell, true},
      {" \u2003 ", &english, &bell, true},  // white space only: no words
      {"cutoff 截止", &chinese, &cutoff, true},
      {"cutoff 截止", &english, &cutoff, false},
      {"rate", &english, &bell, true},  // the key text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(matches_all_query_words(c.query, *c.catalogue, *c.entry), c.kept);
  }
  EXPECT_TRUE(matches_all_words_in_text("b a", "a b"));
  EXPECT_FALSE(matches_all_words_in_text("a c", "a b"));
}

TEST(PickerFiltersTest, EntryTextsAreLowerCasedWithTheFullMapping) {
  EXPECT_EQ(lower_case_text("FM Bell"), "fm bell");
  // Lower-casing can lengthen the text: U+0130 becomes i followed by U+0307, so offsets into the
  // original do not carry over.
  EXPECT_EQ(lower_case_text("\u00c9T\u00c9 \u0130"), "\u00e9t\u00e9 i\u0307");
  EXPECT_EQ(lower_case_text("\u03a3\u039f\u03a3"), "\u03c3\u03bf\u03c2");  // final sigma
  const ParameterEntry greek = filter_test_entry("\u00c9T\u00c9", ParameterKind::Level);
  EXPECT_TRUE(matches_parameter_query_untranslated("\u00e9t\u00e9", greek));
  // U+2028, U+0085 and U+205F count as white space and split words; the zero-width U+200B does
  // not, so it stays in the last word.
  EXPECT_EQ(query_words("a\u2028b\u0085c\u205fd\u200be"),
            (std::vector<std::string_view>{"a", "b", "c", "d\u200be"}));
}

TEST(PickerFiltersTest, FactorySoundsByCategoryNameAndIdentifier) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  auto kept = [&](std::uint8_t category, std::string_view query, const kit::Catalogue& catalogue) {
    std::vector<std::string_view> identifiers;
    // Results keep the table's order, so the expected lists below check the order as well.
    for (const FactorySoundEntry& sound : kFactorySoundEntries) {
      if (matches_factory_sound_query(category, query, catalogue, sound)) {
        identifiers.push_back(sound.identifier);
      }
    }
    return identifiers;
  };
  EXPECT_EQ(kept(6, "", english).size(), 28u);
  EXPECT_EQ(kept(3, "", english), (std::vector<std::string_view>{
                                      "wavetable-pad", "additive", "additive-contours", "spectral",
                                      "spectral-cartesian", "sample-loop", "grain-cloud"}));
  EXPECT_EQ(kept(6, "fm-bell", english), (std::vector<std::string_view>{"fm-bell"}));
  EXPECT_EQ(kept(6, "fm bell", english), (std::vector<std::string_view>{"fm-bell"}));
  // Category and query must both match: category 6 finds this sound, category 1 does not.
  EXPECT_EQ(kept(1, "fm bell", english), (std::vector<std::string_view>{}));
  EXPECT_EQ(kept(6, "钟声", chinese), (std::vector<std::string_view>{"fm-bell"}));
  // The identifier "sync-oscillator" does not contain "lead"; that match comes through another
  // text of the sound.
  EXPECT_EQ(kept(2, "lead", english),
            (std::vector<std::string_view>{"mono-lead", "sync-oscillator"}));
  EXPECT_EQ(kept(7, "", english).size(), 0u);
}

TEST(PickerFiltersTest, OtherKeysOfANode) {
  const synth::ParameterKey cutoff{4, ParameterId::fixed(ParameterKind::Cutoff)};
  struct Case {
    synth::NodeId node;
    NodeParameterEntry entry;
    bool other;
  };
  // An entry counts when it belongs to the node asked for and its key differs from `cutoff` in
  // node or kind. The last case has the same kind, but on node 5 instead of 4, so it is another
  // key.
  const Case cases[] = {
      {4, {4, ParameterId::fixed(ParameterKind::Resonance)}, true},
      {4, {4, ParameterId::fixed(ParameterKind::Cutoff)}, false},
      {4, {5, ParameterId::fixed(ParameterKind::Resonance)}, false},
      {5, {5, ParameterId::fixed(ParameterKind::Cutoff)}, true},  // the key names node 4
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(is_other_key_of_node(cases[i].node, cutoff, cases[i].entry), cases[i].other);
  }
}

}  // namespace
}  // namespace veltrane::workbench
