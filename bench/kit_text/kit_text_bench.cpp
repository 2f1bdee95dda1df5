// Kit text costs, each as a ratio to what it builds on: a catalogue lookup
// (hit and miss) in a table the size of the application's largest against
// std::unordered_map::find on the same keys; fitting a 200-character text
// into a width against one layout of it. Before the table, the first
// kit_cjk_font_data call and a decompression of the built-in CJK copy are
// timed once, with the peak of heap bytes each held.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/heap_blocks.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/text/cjk_font.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/context.hpp"

// Heap bytes in use and their peak, for the one-shot measures.
namespace {
// Both counters are constant initialised, so allocations made while other globals are being
// constructed are already counted correctly.
std::atomic<std::size_t> g_heap_now{0};
std::atomic<std::size_t> g_heap_peak{0};
void note_allocation(void* p) {
  if (p == nullptr) return;
  // fetch_add returns the value before the addition, so the block's size is added again to get the
  // new total.
  const std::size_t now =
      g_heap_now.fetch_add(veltrane::bench::block_size(p)) + veltrane::bench::block_size(p);
  std::size_t peak = g_heap_peak.load();
  // A failed exchange reloads peak, and the loop ends once the stored peak is no lower than now.
  // With now at 900 and peak at 800, another thread storing 950 makes the exchange fail and the
  // loop stop, leaving 950 in place.
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

// GCC sees the replaced operators' malloc and free as a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // malloc(0) may return null, which would look like a failed allocation, so an empty request asks
  // for one byte. The default array form of new calls this operator and is counted too.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size is read from the block itself, so this must come before free. Using the same
  // block_size as note_allocation keeps additions and subtractions equal.
  g_heap_now.fetch_sub(veltrane::bench::block_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace veltrane;

constexpr std::size_t kTableSize = 1500;

struct LookupTable {
  std::vector<std::string> keys;
  std::vector<std::string> misses;
  std::vector<kit::CatalogueEntry> entries;
  std::unordered_map<std::string_view, std::string_view> map;
  LookupTable() {
    for (std::size_t i = 0; i < kTableSize; ++i) {
      // 10007 is prime, so the numbers are distinct for these 1500 values of i while being far
      // from ascending: 0, 7919, 5831 and so on. A missing key shares the number of a real one and
      // differs only in its ending.
      keys.push_back("workbench.panel." + std::to_string(i * 7919 % 10007) + ".label");
      misses.push_back("workbench.panel." + std::to_string(i * 7919 % 10007) + ".missing");
    }
    // Runs after keys is complete, because the map holds views into those strings and a growing
    // vector would move them. For the same reason keys must not change later.
    for (const std::string& key : keys) {
      entries.push_back({key, key});
      map.emplace(key, key);
    }
  }
  // Keys asked in a fixed scattered order, so every position is asked alike.
  std::size_t order(std::size_t i) const { return (i * 613) % kTableSize; }
};

const LookupTable& lookup_table() {
  static const LookupTable table;
  return table;
}

void BM_CatalogLookupHit(benchmark::State& state) {
  const LookupTable& t = lookup_table();
  const kit::Catalogue catalogue{t.entries, {}, kit::Language::English};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kit::catalog_lookup_text(catalogue, t.keys[t.order(i)]));
    // Wraps to 0 after 1499, which keeps i a valid index however many iterations are run.
    i = i + 1 == kTableSize ? 0 : i + 1;
  }
}
BENCHMARK(BM_CatalogLookupHit);

void BM_UnorderedMapHitReference(benchmark::State& state) {
  const LookupTable& t = lookup_table();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.map.find(t.keys[t.order(i)]));
    i = i + 1 == kTableSize ? 0 : i + 1;
  }
}
BENCHMARK(BM_UnorderedMapHitReference);

void BM_CatalogLookupMiss(benchmark::State& state) {
  const LookupTable& t = lookup_table();
  const kit::Catalogue catalogue{t.entries, {}, kit::Language::English};
  std::size_t i = 0;
  for (auto _ : state) {
    // Misses are asked in their stored order, without order(), and the map reference does the
    // same.
    benchmark::DoNotOptimize(kit::catalog_lookup_text(catalogue, t.misses[i]));
    i = i + 1 == kTableSize ? 0 : i + 1;
  }
}
BENCHMARK(BM_CatalogLookupMiss);

void BM_UnorderedMapMissReference(benchmark::State& state) {
  const LookupTable& t = lookup_table();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.map.find(t.misses[i]));
    i = i + 1 == kTableSize ? 0 : i + 1;
  }
}
BENCHMARK(BM_UnorderedMapMissReference);

// A context with the kit's fonts, its glyphs already baked.
struct TextBench {
  ui::Context context;
  ui::Graphics graphics;
  // Built from graphics, so it must stay declared after it.
  ui::Painter painter{graphics, ui::LayerId::background(), {{0, 0}, {1280, 820}}};
  std::string text;
  ui::FontId font{13.0f, "proportional"};
  TextBench() {
    kit::install_kit_fonts(context);
    graphics.set_fonts(&context.fonts(), 1.0f);
    const std::string words = "Envelope attack shapes the first moments of every voice; ";
    while (text.size() < 200) text += words;
    // The sentence has 57 characters, so four copies give 228 and the cut drops the last 28. The
    // text is plain ASCII, so cutting at a byte count cannot split a character.
    text.resize(200);
    (void)kit::kit_text_width(painter, text + "\xe2\x80\xa6", font);
  }
};

TextBench& text_bench() {
  static TextBench bench;
  return bench;
}

void BM_KitTextGalleyShortened(benchmark::State& state) {
  TextBench& b = text_bench();
  // Forty per cent of the full width guarantees that the text does not fit, so the shortening path
  // is taken. The width is measured before the loop and is not part of the time.
  const float max = kit::kit_text_width(b.painter, b.text, b.font) * 0.4f;
  for (auto _ : state) {
    auto fit = kit::kit_text_galley(b.painter, b.text, b.font, max);
    benchmark::DoNotOptimize(fit);
  }
}
BENCHMARK(BM_KitTextGalleyShortened);

void BM_LayoutTextReference(benchmark::State& state) {
  TextBench& b = text_bench();
  for (auto _ : state) {
    auto galley = ui::layout_text(b.context.fonts(), b.text, b.font, ui::Color32::white());
    benchmark::DoNotOptimize(galley);
  }
}
BENCHMARK(BM_LayoutTextReference);

// Lowers the peak to the current heap use first, so a higher peak from earlier work cannot show up
// here. The difference printed at the end is what the load held beyond the bytes already in use,
// and it cannot be negative.
template <class Load>
void measure_once(const char* name, Load&& load) {
  const std::size_t before = g_heap_now.load();
  g_heap_peak.store(before);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t size = load();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-36s %9.1f ms  font %6.2f MB  peak heap %6.2f MB\n", name, ms,
              static_cast<double>(size) / 1e6,
              static_cast<double>(g_heap_peak.load() - before) / 1e6);
}

// Must run before anything else asks for the CJK font, or the first figure would no longer be that
// of a first call; main therefore calls it ahead of the benchmarks.
void measure_cjk_loads() {
  measure_once("first kit_cjk_font_data", [] {
    const auto& bytes = kit::kit_cjk_font_data();
    return bytes ? bytes->size() : 0;
  });
  std::ifstream in(VT_CJK_FONT_BR, std::ios::binary);
  // Read before the second measure starts, so the compressed bytes count as already in use and not
  // towards its peak. A file that cannot be opened gives an empty vector.
  const std::vector<std::uint8_t> built_in{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
  measure_once("built-in copy decompressed", [&] {
    kit::CjkFontSearch search;
    search.built_in = built_in;
    return kit::load_cjk_font(search).size();
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  measure_cjk_loads();
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_CatalogLookupHit", "BM_UnorderedMapHitReference", 30);
  reporter.print_ratio("BM_CatalogLookupMiss", "BM_UnorderedMapMissReference", 30);
  reporter.print_ratio("BM_KitTextGalleyShortened", "BM_LayoutTextReference", 30);
  benchmark::Shutdown();
  return 0;
}
