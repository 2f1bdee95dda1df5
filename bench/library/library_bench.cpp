// Preset library costs, each as a ratio to the plain work under it: a scan
// of 4096 small presets (lock, list, read, decode, hash, sort) against
// reading and hashing the same files in a loop; replacing a 1 MiB file
// atomically (temporary file, flush, rename, folder flush) against a plain
// overwrite. Before the table, one scan and one reference loop are timed
// once with the peak of heap bytes each held.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "bench/support/heap_blocks.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "bench/support/temporary_folder.hpp"
#include "core/digest/sha256.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/library/library_scan.hpp"
#include "engine/library/preset_library.hpp"
#include "platform/fs/folder.hpp"

namespace {
std::atomic<std::size_t> g_heap_now{0};
std::atomic<std::size_t> g_heap_peak{0};
// Runs after each successful operator new and may be entered by several threads at once, hence the
// atomics. The peak is only ever raised here; measure_once is the one place that lowers it.
void note_allocation(void* p) {
  if (p == nullptr) return;
  const std::size_t now =
      g_heap_now.fetch_add(veltrane::bench::block_size(p)) + veltrane::bench::block_size(p);
  std::size_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

// GCC sees the replaced operators' malloc and free as a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // The size is raised to one because malloc may answer a request for zero bytes with null, and
  // null is treated as out of memory on the next line.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // Subtracts what note_allocation added for this block, and does so while the block still exists,
  // since its size is looked up through the pointer.
  g_heap_now.fetch_sub(veltrane::bench::block_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace veltrane;

constexpr std::size_t kPresetCount = 4096;
constexpr std::size_t kReplacedBytes = 1 << 20;

// The folder is made on the first call and later calls return the same path, so the benchmarks,
// the setup and the final removal agree on one place. A failure throws, and nothing is remembered
// in that case.
std::filesystem::path bench_folder() {
  static const std::filesystem::path folder = [] {
    const auto made = bench::make_temporary_folder("vt-library-bench-");
    if (!made) throw std::runtime_error("cannot make a temporary folder");
    return *made;
  }();
  return folder;
}

std::filesystem::path library_folder() { return bench_folder() / "library"; }

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + path.string());
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the file only on close, so the stream is tested again afterwards; a
  // test before it could miss a failed flush.
  file.close();
  if (!file) throw std::runtime_error("short write " + path.string());
}

// 4096 presets of one small sound, each with its own title.
void build_library() {
  // Starting from an empty folder keeps the number of presets at exactly 4096, which the later
  // checks compare against. Creating the library folder also brings back its parent, which was
  // just removed.
  std::filesystem::remove_all(bench_folder());
  std::filesystem::create_directories(library_folder());
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  for (std::size_t i = 0; i < kPresetCount; ++i) {
    // The sound is the same throughout and only the title changes, from "Preset 0" to "Preset
    // 4095", so the files are alike in size but differ in content.
    auto preset = sound::new_sound_preset(
        sound::Metadata{"Preset " + std::to_string(i), "Bench", {"bench"}, false},
        session->current);
    if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
    auto bytes = sound::encode_sound_preset(*preset, preset->sound);
    if (!bytes) throw std::runtime_error(sound::fmt_sound_design_error(bytes.error()));
    // Appended piece by piece: GCC 12 at -O3 reports "p" + std::string as an
    // overlapping copy (a false positive inside the standard string).
    std::string name = "p";
    name += std::to_string(i);
    name += ".kzpreset";
    write_bytes(library_folder() / name, *bytes);
  }
}

// Reads and hashes every file of the library folder; returns how many.
std::size_t read_and_hash_all() {
  std::size_t hashed = 0;
  auto names = platform::list_folder(library_folder());
  if (!names) return 0;
  for (const std::string& name : *names) {
    // Other files in the folder are passed over, so they neither cost a read nor disturb the
    // count.
    if (!name.ends_with(".kzpreset")) continue;
    auto bytes = library::read_library_preset_bytes(library_folder() / name);
    if (!bytes) return 0;
    benchmark::DoNotOptimize(digest::sha256(std::string_view(*bytes)));
    ++hashed;
  }
  return hashed;
}

// The condition covers both tests: a failed scan gives 0, and so does one that reports even a
// single problem. A result of 4096 therefore means that the scan succeeded and listed that many
// entries without a problem.
std::size_t scan_all() {
  auto scan = library::scan_library_locked(library_folder());
  return scan && scan->problems.empty() ? scan->entries.size() : 0;
}

void BM_ScanLibrary4096(benchmark::State& state) {
  for (auto _ : state) {
    // Checked in every iteration, so a scan that stops early cannot pass as a fast one. After
    // SkipWithError the function has to leave the loop itself.
    if (scan_all() != kPresetCount) {
      state.SkipWithError("the scan did not list every preset");
      return;
    }
  }
}
// Real time is used because the work waits for the file system, which CPU time would not show. It
// also adds "/real_time" to the benchmark's name.
BENCHMARK(BM_ScanLibrary4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndHashReference(benchmark::State& state) {
  for (auto _ : state) {
    if (read_and_hash_all() != kPresetCount) {
      state.SkipWithError("the loop did not read every preset");
      return;
    }
  }
}
BENCHMARK(BM_ReadAndHashReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// One buffer of 1,048,576 bytes, made on first use and shared by both write benchmarks, so they
// write identical content.
const std::string& replaced_bytes() {
  static const std::string bytes(kReplacedBytes, 'r');
  return bytes;
}

void BM_ReplaceFileAtomically1MiB(benchmark::State& state) {
  // Lies beside the library folder and not in it, so a scan does not meet this file. The first
  // replacement creates it and later ones replace an existing file.
  const auto path = bench_folder() / "replaced.kzpreset";
  for (auto _ : state) {
    if (!library::replace_file_atomically(path, replaced_bytes())) {
      state.SkipWithError("the replacement failed");
      return;
    }
  }
  if (std::filesystem::file_size(path) != kReplacedBytes) state.SkipWithError("wrong size");
}
BENCHMARK(BM_ReplaceFileAtomically1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWrite1MiBReference(benchmark::State& state) {
  const auto path = bench_folder() / "plain.kzpreset";
  // Opens the file truncated and writes it in place, with no temporary file or rename. A failed
  // write throws instead of skipping the benchmark.
  for (auto _ : state) write_bytes(path, replaced_bytes());
  if (std::filesystem::file_size(path) != kReplacedBytes) state.SkipWithError("wrong size");
}
BENCHMARK(BM_PlainWrite1MiBReference)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Work>
void measure_once(const char* name, Work&& work) {
  const std::size_t before = g_heap_now.load();
  // Resetting the peak to the current use makes the printed figure the extra heap this one run
  // needed, whatever ran before it.
  g_heap_peak.store(before);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t done = work();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Time and peak of an incomplete run would mislead, so only the count that was reached is
  // printed.
  if (done != kPresetCount) {
    std::printf("%-28s did not read every preset (%zu)\n", name, done);
    return;
  }
  std::printf("%-28s %9.1f ms  %zu presets  peak heap %6.2f MB\n", name, ms, done,
              static_cast<double>(g_heap_peak.load() - before) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Has to come first: both single measures and the two reading benchmarks expect the 4096 presets
  // to exist.
  build_library();
  measure_once("scan of the library", scan_all);
  measure_once("read and hash loop", read_and_hash_all);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names carry the suffix that UseRealTime adds; without it they would not match the names in
  // the results.
  reporter.print_ratio("BM_ScanLibrary4096/real_time", "BM_ReadAndHashReference/real_time", 36);
  reporter.print_ratio("BM_ReplaceFileAtomically1MiB/real_time",
                       "BM_PlainWrite1MiBReference/real_time", 36);
  benchmark::Shutdown();
  // Removes the library and the two written files together, once nothing uses them any more.
  std::filesystem::remove_all(bench_folder());
  return 0;
}
