// Headless frame cost of the toolkit layer: 500 labelled buttons with named
// records, against the same screen drawn with plain toolkit calls; and GUI
// memory reads, inserts and size.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/support/heap_blocks.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/widgets.hpp"

// Every allocation of the program is counted, with the bytes it holds.
namespace {
// Measures what one headless frame of the kit's 500-button screen costs beside the same buttons
// drawn with ImGui alone. The replaced global new and delete keep two shared counters, which
// run_frames turns into allocations per frame and print_summary into the bytes a GuiMemory holds.
// Both screens offer the same frame() call, so run_frames and seconds_per_frame can drive either
// one after ten warm-up frames. main runs the registered benchmarks first and prints the summary
// after them.
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::int64_t> g_live_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for a failure, so an empty request
  // asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // The size is read from the block, not taken from the request, so that delete, which may get
  // only the pointer, can subtract the same amount.
  g_live_bytes.fetch_add(static_cast<std::int64_t>(veltrane::bench::block_size(p)),
                         std::memory_order_relaxed);
  return p;
}
// GCC pairs the replaced new with free here and warns, though both are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The block has to be measured before free, since its pointer may not be used afterwards.
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(veltrane::bench::block_size(p)),
                         std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace veltrane::ui;

constexpr int kButtons = 500;

const std::vector<std::string>& labels() {
  // Built on the first call, which falls in a screen's warm-up frames, so timed frames never pay
  // for making the strings.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kButtons; ++i) out.push_back("button " + std::to_string(i));
    return out;
  }();
  return names;
}

struct KitScreen {
  Context context;
  double time = 0.0;
  void frame() {
    time += 1.0 / 60.0;
    FrameInput input;
    input.time = time;
    input.events.push_back(veltrane::input::PointerMoved{{300.0f, 200.0f}});
    context.run_frame(std::move(input), [](Context& c) {
      central_panel(c, "centre", [&] {
        for (const std::string& name : labels()) {
          Response response = button(c, name);
          c.record_named_widget(name, response);
        }
      });
    });
  }
};

struct PlainScreen {
  ImGuiContext* context = nullptr;
  PlainScreen() {
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so one run cannot change
    // the layout of the next.
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Asking for the pixels makes ImGui build its font atlas, which has to exist before NewFrame;
    // the pixels themselves go unused because nothing is rendered.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~PlainScreen() { ImGui::DestroyContext(context); }
  void frame() {
    // ImGui works on one global current context, so the screen selects its own before it touches
    // the IO state.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280.0f, 820.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(300.0f, 200.0f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("centre", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    for (const std::string& name : labels()) benchmark::DoNotOptimize(ImGui::Button(name.c_str()));
    ImGui::End();
    ImGui::Render();
  }
};

template <class Screen>
void run_frames(benchmark::State& state) {
  Screen screen;
  for (int i = 0; i < 10; ++i) screen.frame();
  // Read after the warm-up, so that one-off allocations of the first ten frames stay out of the
  // figure.
  std::uint64_t allocations = g_allocations.load();
  for (auto _ : state) screen.frame();
  // Total growth over the timed frames divided by their number: 6000 allocations in 200 iterations
  // give 30.
  state.counters["allocations/frame"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - allocations) /
                         static_cast<double>(state.iterations()));
}

void BM_KitFrame500Buttons(benchmark::State& state) { run_frames<KitScreen>(state); }
void BM_PlainFrame500Buttons(benchmark::State& state) { run_frames<PlainScreen>(state); }
BENCHMARK(BM_KitFrame500Buttons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFrame500Buttons)->Unit(benchmark::kMicrosecond);

void BM_GuiMemoryGet(benchmark::State& state) {
  GuiMemory memory;
  std::vector<Id> ids;
  for (int i = 0; i < 1000; ++i) {
    ids.push_back(Id::make("entry").with(static_cast<std::uint64_t>(i)));
    memory.insert_temp<float>(ids.back(), static_cast<float>(i));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory.get_temp<float>(ids[i]));
    i = (i + 1) % ids.size();
  }
}
BENCHMARK(BM_GuiMemoryGet);

void BM_GuiMemoryInsert(benchmark::State& state) {
  GuiMemory memory;
  std::vector<Id> ids;
  for (int i = 0; i < 1000; ++i)
    ids.push_back(Id::make("entry").with(static_cast<std::uint64_t>(i)));
  std::size_t i = 0;
  for (auto _ : state) {
    // Only the first 1000 iterations bring a new id; from then on the index wraps from 999 to 0
    // and the ids are ones already inserted.
    memory.insert_temp<float>(ids[i], static_cast<float>(i));
    i = (i + 1) % ids.size();
  }
}
BENCHMARK(BM_GuiMemoryInsert);

template <class Screen>
double seconds_per_frame(int frames) {
  Screen screen;
  for (int i = 0; i < 10; ++i) screen.frame();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) screen.frame();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / frames;
}

void print_summary() {
  double kit = seconds_per_frame<KitScreen>(300);
  double plain = seconds_per_frame<PlainScreen>(300);
  std::printf("500 buttons: kit %.1f us/frame, plain %.1f us/frame, ratio kit/plain %.3f\n",
              kit * 1e6, plain * 1e6, kit / plain);
  std::int64_t before = g_live_bytes.load();
  {
    // The object itself is created with new after the reading of `before`, so its own block counts
    // along with its entries. The figure must be printed before the delete, which takes those
    // bytes off again.
    auto* memory = new GuiMemory();
    for (int i = 0; i < 1000; ++i) {
      memory->insert_temp<float>(Id::make("entry").with(static_cast<std::uint64_t>(i)), 1.0f);
    }
    std::printf("GUI memory: %lld bytes per 1000 float entries\n",
                static_cast<long long>(g_live_bytes.load() - before));
    delete memory;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
