// The updater's two costs that grow: verifying a saved installer (a 256 MiB
// file read in 64 KiB pieces and hashed) against hashing the same bytes in
// memory, with the verification's peak heap; and one frame with the update
// dialog open while downloading, against the same window without it, with
// the vertices the dialog adds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/heap_peak.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/digest/sha256.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "kit/update/download/installer_download.hpp"
#include "kit/update/ui/update_dialog.hpp"

namespace {

using namespace veltrane;

// Compares checking a saved installer with hashing its bytes in memory, and a window showing the
// download dialog with the same window without it. Both hashing benchmarks share one generated
// buffer, which SavedInstaller also writes to disk and describes in its record. UpdateScreen draws
// both windows and settles itself in its constructor, so the timed loops start from a steady
// state. main prints the two ratios from the times that the reporter recorded.
constexpr std::size_t kInstallerBytes = 256u * 1024u * 1024u;

const std::string& installer_bytes() {
  static const std::string bytes = [] {
    std::string out(kInstallerBytes, '\0');
    // The xorshift state must not start at zero, because shifts and xors would then keep it there
    // and fill the buffer with one value. The fixed start gives the same bytes on each run.
    std::uint64_t state = 88172645463325252ull;
    for (char& c : out) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    return out;
  }();
  return bytes;
}

struct SavedInstaller {
  std::filesystem::path path;
  update::Download record;
  SavedInstaller() {
    // The process id keeps two runs at the same time from writing and removing each other's file.
    path = std::filesystem::temp_directory_path() /
           ("vt-bench-installer-" + std::to_string(::getpid()));
    // The temporary stream is closed at the end of this statement, so the file is flushed before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << installer_bytes();
    record.size = kInstallerBytes;
    record.sha256 = digest::to_hex(digest::sha256(installer_bytes()));
  }
  ~SavedInstaller() { std::filesystem::remove(path); }
};

void BM_VerifySavedInstaller(benchmark::State& state) {
  SavedInstaller saved;
  std::size_t peak = 0;
  for (auto _ : state) {
    // A new tracker for each iteration; the largest of their peaks is reported.
    bench::HeapPeak heap;
    if (!update::verify_saved_installer(saved.path, saved.record)) {
      state.SkipWithError("the saved installer did not verify");
      // SkipWithError does not leave a range-based loop by itself, so the break is needed.
      break;
    }
    peak = std::max(peak, heap.bytes());
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}
BENCHMARK(BM_VerifySavedInstaller)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sha256InMemoryReference(benchmark::State& state) {
  // Fetched before the loop so that generating the buffer is never timed.
  const std::string& bytes = installer_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(digest::sha256(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}
BENCHMARK(BM_Sha256InMemoryReference)->Unit(benchmark::kMillisecond)->Iterations(3);

struct UpdateScreen {
  ui::Context context;
  double time = 0.0;
  bool open;
  update::UpdateStatus status = update::StatusDownloading{12300000, 45600000};

  explicit UpdateScreen(bool with_dialog) : open(with_dialog) {
    kit::install_kit_fonts(context);
    // Past the measuring frames and the entrance.
    for (int i = 0; i < 40; ++i) frame();
  }

  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [this](ui::Context& c) {
      kit::install_kit_theme(c, kit::kit_dark_theme());
      ui::central_panel(c, "workspace", [&] {
        for (int i = 0; i < 20; ++i) ui::label(c, "Workspace row");
      });
      // The panel is drawn in both cases, so the difference between the two screens is the dialog
      // alone.
      if (!open) return;
      update::draw_update_dialog(c, ui::Id::make(update::kUpdateDialogId), "0.1.7", true, status,
                                 update::update_dialog_texts(c));
    });
  }

  // Tessellates the shapes left by the last frame, so the result does not depend on how many
  // frames ran before.
  std::size_t vertices() const {
    std::size_t count = 0;
    for (const ui::ClippedPrimitive& p : ui::tessellate(context.graphics(), {})) {
      count += p.mesh.vertices.size();
    }
    return count;
  }
};

void BM_DownloadingDialogFrame(benchmark::State& state) {
  UpdateScreen screen(true);
  for (auto _ : state) screen.frame();
  // Created after the loop, so its 40 settling frames are not timed.
  UpdateScreen plain(false);
  // Converted before subtracting, because an unsigned difference would wrap if the dialog screen
  // had fewer vertices.
  state.counters["vertices_added"] =
      static_cast<double>(screen.vertices()) - static_cast<double>(plain.vertices());
}
BENCHMARK(BM_DownloadingDialogFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyWindowFrameReference(benchmark::State& state) {
  UpdateScreen screen(false);
  for (auto _ : state) screen.frame();
}
BENCHMARK(BM_EmptyWindowFrameReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A fixed iteration count becomes part of the benchmark's name, so these strings must change
  // along with Iterations(3).
  reporter.print_ratio("BM_VerifySavedInstaller/iterations:3",
                       "BM_Sha256InMemoryReference/iterations:3", 40);
  reporter.print_ratio("BM_DownloadingDialogFrame", "BM_EmptyWindowFrameReference", 40);
  benchmark::Shutdown();
  return 0;
}
