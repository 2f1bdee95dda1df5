// The translation data: complete tables in English's order, placeholders
// kept per row, and the texts fixed by the product's design copied exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/dialog_texts.hpp"

namespace veltrane::kit {
namespace {

// Collects the names between braces and sorts them, so that a translation may move its
// placeholders. Japanese "{total} … {start}–{end}" and an English text in another order both yield
// end, start, total. Repeated names are kept, so using one twice counts as a difference.
std::vector<std::string> placeholder_names(std::string_view text) {
  std::vector<std::string> names;
  // The search resumes one character after the last opening brace, so a brace nested in a name
  // would be picked up as well.
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    // An opening brace without a closing one ends the scan; the names found so far still count.
    if (close == std::string_view::npos) break;
    names.emplace_back(text.substr(open + 1, close - open - 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KitCatalogueData, EveryLanguageTranslatesEveryKeyInEnglishOrder) {
  const Catalogue catalogue = kit_catalogue_tables();
  // The number of keys is pinned, so adding or removing one means changing this number too.
  ASSERT_EQ(catalogue.english.size(), 121u);
  EXPECT_EQ(catalogue.english.front().key, "window.close");
  EXPECT_EQ(catalogue.english.back().key, "roll.strip");
  // English is held apart from the other languages, which leaves one table fewer than there are
  // languages.
  ASSERT_EQ(catalogue.languages.size(), kLanguageCount - 1);
  for (std::size_t t = 0; t < catalogue.languages.size(); ++t) {
    const LanguageTable& table = catalogue.languages[t];
    // Table t belongs to language t + 1, because index 0 is English.
    EXPECT_EQ(table.language, kAllLanguages[t + 1]);
    // This has to stop the test on a mismatch: the loop below uses one index for both lists.
    ASSERT_EQ(table.entries.size(), catalogue.english.size()) << language_code(table.language);
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      const CatalogueEntry& english = catalogue.english[i];
      const CatalogueEntry& entry = table.entries[i];
      // Comparing keys row by row demands the same order, not just the same set of keys.
      EXPECT_EQ(entry.key, english.key) << language_code(table.language) << " row " << i;
      EXPECT_FALSE(entry.text.empty()) << language_code(table.language) << " " << entry.key;
      // A renamed or dropped placeholder would leave a raw brace text on screen or lose a value.
      EXPECT_EQ(placeholder_names(entry.text), placeholder_names(english.text))
          << language_code(table.language) << " " << entry.key << ": " << entry.text;
    }
  }
  // The loop above visits the translated tables only, so empty English texts are checked
  // separately.
  for (const CatalogueEntry& english : catalogue.english) EXPECT_FALSE(english.text.empty());
}

TEST(KitCatalogueData, GivenTranslationsAreVerbatim) {
  struct Case {
    Language language;
    std::string_view key;
    std::string_view text;
  };
  // Japanese and Korean put the total first, which the sorted comparison of names permits. The
  // Russian "other" form repeats the "few" text.
  const Case cases[] = {
      {Language::SimplifiedChinese, "window.close", "关闭"},
      {Language::TraditionalChinese, "window.close", "關閉"},
      {Language::Japanese, "window.close", "閉じる"},
      {Language::Korean, "window.close", "닫기"},
      {Language::German, "window.close", "Schließen"},
      {Language::French, "window.close", "Fermer"},
      {Language::Spanish, "window.close", "Cerrar"},
      {Language::Portuguese, "window.close", "Fechar"},
      {Language::Russian, "window.close", "Закрыть"},
      {Language::Japanese, "page.summary", "{total} 件中 {start}–{end} 件"},
      {Language::Korean, "page.summary", "전체 {total}개 중 {start}–{end}개"},
      {Language::Russian, "command.count.one", "{count} команда"},
      {Language::Russian, "command.count.few", "{count} команды"},
      {Language::Russian, "command.count.many", "{count} команд"},
      {Language::Russian, "command.count.other", "{count} команды"},
      {Language::Russian, "search.result.one", "Найдено: {count}"},
      {Language::Russian, "search.result.other", "Найдено: {count}"},
      {Language::English, "search.placeholder", "Search…"},
      {Language::English, "sparkline.summary", "Latest: {latest}  (min {min} · max {max})"},
  };
  for (const Case& c : cases) {
    // Reading through the lookup means that an absent translation would surface here as the
    // English text.
    EXPECT_EQ(kit_catalog_text(c.language, c.key), c.text)
        << language_code(c.language) << " " << c.key;
  }
}

TEST(DialogTextsData, EveryTableIsCompleteWithEnglishPlaceholders) {
  const DialogTexts& english = dialog_texts_for(Language::English);
  for (Language language : kAllLanguages) {
    const DialogTexts& texts = dialog_texts_for(language);
    // English is among the languages visited, so its own rows are checked for emptiness too.
    for (std::size_t row = 0; row < DialogTexts::kRows; ++row) {
      EXPECT_FALSE(texts[row].empty()) << language_code(language) << " row " << row;
      EXPECT_EQ(placeholder_names(texts[row]), placeholder_names(english[row]))
          << language_code(language) << " row " << row;
    }
    EXPECT_EQ(texts[DialogTexts::kCopyright], english[DialogTexts::kCopyright]);
  }
  // Rows are addressed by number, so fixed samples near the start, middle and end catch an
  // inserted or removed row that shifts the ones after it.
  EXPECT_EQ(english[14], "About {product}");
  EXPECT_EQ(english[28], "Save changes before switching to “{target}”?");
  EXPECT_EQ(english[68], "Copy Diagnostics");
}

TEST(DialogTextsData, GivenRowsAreVerbatim) {
  using Row = std::array<std::string_view, kLanguageCount>;
  // Each entry is a row number followed by ten texts in the order of kAllLanguages. Text l is
  // compared with language l, so changing the order of the languages means reordering these
  // columns as well.
  const std::pair<std::size_t, Row> rows[] = {
      {0,
       {"Close", "关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar",
        "Закрыть"}},
      {6,
       {"Copied", "已复制", "已複製", "コピーしました", "복사됨", "Kopiert", "Copié", "Copiado",
        "Copiado", "Скопировано"}},
      {11,
       {"Open Folder", "打开目录", "開啟資料夾", "フォルダを開く", "폴더 열기", "Ordner öffnen",
        "Ouvrir le dossier", "Abrir carpeta", "Abrir pasta", "Открыть папку"}},
      {16,
       {"Build", "发行渠道", "發行管道", "配布チャネル", "배포 채널", "Ausgabe", "Distribution",
        "Distribución", "Distribuição", "Распространение"}},
      {17,
       {"Platform", "运行平台", "執行平台", "プラットフォーム", "플랫폼", "Plattform", "Plateforme",
        "Plataforma", "Plataforma", "Платформа"}},
      {18,
       {"Official Direct Release", "官方直装发行版", "官方直裝發行版", "公式ダイレクト版",
        "공식 직접 배포판", "Offizielle Direktversion", "Édition directe officielle",
        "Edición directa oficial", "Edição direta oficial", "Официальная прямая сборка"}},
      {19,
       {"Copy Info", "复制版本信息", "複製版本資訊", "情報をコピー", "정보 복사", "Infos kopieren",
        "Copier les infos", "Copiar información", "Copiar informações", "Копировать сведения"}},
      {20,
       {"Notices", "开源许可声明", "開源授權聲明", "オープンソース表記", "오픈소스 고지",
        "Open-Source-Hinweise", "Mentions open source", "Avisos de código abierto",
        "Avisos de código aberto", "Лицензии открытого ПО"}},
      {21,
       {"Shortcuts", "快捷键", "快捷鍵", "ショートカット", "단축키", "Kurzbefehle", "Raccourcis",
        "Atajos", "Atalhos", "Сочетания клавиш"}},
      {22,
       {"Website", "官方网站", "官方網站", "公式サイト", "웹사이트", "Website", "Site web",
        "Sitio web", "Site oficial", "Веб-сайт"}},
      {23,
       {"Privacy Policy", "隐私政策", "隱私權政策", "プライバシーポリシー", "개인정보 처리방침",
        "Datenschutz", "Confidentialité", "Privacidad", "Privacidade", "Конфиденциальность"}},
  };
  // Only the listed rows are compared word for word; the numbers skip the others.
  for (const auto& [row, texts] : rows) {
    for (std::size_t l = 0; l < kLanguageCount; ++l) {
      EXPECT_EQ(dialog_texts_for(kAllLanguages[l])[row], texts[l])
          << "row " << row << " " << language_code(kAllLanguages[l]);
    }
  }
}

}  // namespace
}  // namespace veltrane::kit
