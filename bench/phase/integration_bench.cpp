// One output sample's mixture integration (the 32 dense intervals' moments)
// for a steady tone (the affine table reader), a loud steady tone whose
// reader declines (the harmonic series), a 5 Hz vibrato and a position
// sweep (the panel path), on tables of 256 and 4096 samples, each as a ratio
// to 32 plain band-limited bank reads at the same dense points in the same
// run, with the candidate panels, component attempts and boundary panels of
// one sample beside it. Each case first checks that it takes the path it
// names and succeeds.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/phase/integrator.hpp"
#include "core/synth/sources/wavetable_bank.hpp"
#include "tests/synth/phase/integration_fixture.hpp"

namespace {

using namespace veltrane::synth;
namespace fx = integration_fixture;

// The route a case must take through the integration. took_path recognizes it from the work
// counters.
enum class Path { Reader, Harmonics, Panels };

struct Case {
  const char* name;
  Path path;
  PhaseTrajectory trajectory;
};

// The registered benchmarks hold pointers to these elements, so the array needs static storage.
// The two steady cases differ only in their second argument, 0.5 against 1e6, which is what should
// make the reader decline.
const Case kCases[] = {
    {"steady", Path::Reader, fx::steady_tone(220.0, 0.5, 0.3)},
    {"loud_steady", Path::Harmonics, fx::steady_tone(220.0, 1e6, 0.3)},
    {"vibrato", Path::Panels, fx::vibrato(220.0, 0.02, 0.5, 0.3)},
    {"sweep", Path::Panels, fx::position_sweep(220.0, 0.5, 0.3, 0.001)},
};

struct Table {
  WavetableSpec spec;
  std::optional<MixtureRateBinding> binding;
  WavetableBank bank;
};

// Builds a table on the first request for its length and keeps it for the whole run, so the
// integration and its bank reference read the same spec. The binding may be empty if the mixture
// did not bind; integrate_sample checks that before using it.
Table& table_of(std::size_t length) {
  static std::map<std::size_t, std::unique_ptr<Table>> tables;
  auto& slot = tables[length];
  if (!slot) {
    slot = std::make_unique<Table>();
    slot->spec = fx::harmonic_spec(2, length, 8, 31);
    slot->binding = fx::bound_mixture(slot->spec);
    slot->bank = build_wavetable_bank(slot->spec);
  }
  return *slot;
}

// Demands the path for the whole sample: a reader that admitted 31 of the 32 intervals fails the
// first case. The harmonic case also requires that the reader admitted none and that some
// harmonics were summed.
bool took_path(Path path, const PhaseMixtureWork& work) {
  switch (path) {
    case Path::Reader:
      return work.reader_affine_admitted_intervals == 32;
    case Path::Harmonics:
      return work.reader_affine_admitted_intervals == 0 && work.affine_admitted_intervals == 32 &&
             work.affine_harmonics > 0;
    case Path::Panels:
      break;
  }
  // The panel path must not have tried the affine route at all, and it needs at least as many
  // candidate panels as there are dense intervals.
  return work.affine_attempts == 0 && work.candidate_panels >= 32;
}

// Work of one sample per case and length, stored by integrate_sample and printed by main after the
// runs. A skipped case leaves no entry. The library may call a benchmark function several times,
// and each call overwrites its own entry.
std::map<std::string, PhaseMixtureWork> g_work;

void integrate_sample(benchmark::State& state, const Case* c, std::size_t length) {
  Table& table = table_of(length);
  if (!table.binding) {
    state.SkipWithError("the table did not bind");
    return;
  }
  auto scratch = std::make_unique<MixtureIntegrationScratch>();
  const MixtureIntegrationControls controls = fx::source_controls();
  PhaseMixtureWork work;
  // One untimed call shows whether the integration succeeds and fills the counters that took_path
  // examines.
  const auto first =
      integrate_phase_mixture(controls, c->trajectory, *table.binding, work, *scratch);
  if (!first) {
    state.SkipWithError(display_text(first.error()).c_str());
    return;
  }
  if (!took_path(c->path, work)) {
    state.SkipWithError("the sample did not take the path it names");
    return;
  }
  // Copied before the timed loop, so the printed counts come from the single trial call, whatever
  // the loop does to work.
  g_work[std::string(c->name) + "/" + std::to_string(length)] = work;
  for (auto _ : state) {
    auto outcome = integrate_phase_mixture(controls, c->trajectory, *table.binding, work, *scratch);
    benchmark::DoNotOptimize(outcome);
    // The moments are written to the scratch and not only returned, so the last moment of the last
    // interval is marked as used too.
    benchmark::DoNotOptimize(scratch->results.intervals[31].moments[7]);
  }
}

// The plain read of the same tone at the 32 dense points of the sample.
void bank_reads(benchmark::State& state, const Case* c, std::size_t length) {
  Table& table = table_of(length);
  const PhaseTrajectory& t = c->trajectory;
  std::array<double, 32> phases{};
  for (std::size_t i = 0; i < 32; ++i) {
    const double p9 = t.points[9].unwrapped_phase, p10 = t.points[10].unwrapped_phase;
    // Linear interpolation between points 9 and 10 at the centres of 32 equal steps: i = 0 lies
    // 1/64 of the way along and i = 31 lies 63/64.
    phases[i] = p9 + (p10 - p9) * (static_cast<double>(i) + 0.5) / 32.0;
  }
  // Position and frequency are held at point 9 for all 32 reads, so in the vibrato and sweep cases
  // the reference moves in phase only.
  const auto position = static_cast<float>(t.points[9].position);
  const auto frequency = static_cast<float>(t.points[9].frequency);
  const auto rate = static_cast<float>(fx::kLookupRate);
  float check = 0.0f;
  for (std::size_t i = 0; i < 32; ++i) {
    check += wavetable_bank_read(table.bank, phases[i], position, frequency, rate);
  }
  // A NaN from any read carries through the sum, and NaN is the one value that does not equal
  // itself.
  if (!(check == check)) {
    state.SkipWithError("the bank read gave no value");
    return;
  }
  for (auto _ : state) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < 32; ++i) {
      sum += wavetable_bank_read(table.bank, phases[i], position, frequency, rate);
    }
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const std::size_t length : {256u, 4096u}) {
    const std::string size = std::to_string(length);
    for (const Case& c : kCases) {
      const std::string name = std::string(c.name) + "/" + size;
      // c is a reference into kCases, so &c is the address of the array element and stays valid
      // after the loop.
      benchmark::RegisterBenchmark(("integrate/" + name).c_str(), integrate_sample, &c, length);
      benchmark::RegisterBenchmark(("bank_read32/" + name).c_str(), bank_reads, &c, length);
    }
  }
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (time / reference time, same run)\n");
  for (const std::size_t length : {256u, 4096u}) {
    const std::string size = std::to_string(length);
    // Builds the same names as the registration loop. Each integration is compared with the bank
    // reads of its own case and table length.
    for (const Case& c : kCases) {
      const std::string name = std::string(c.name) + "/" + size;
      reporter.print_ratio("integrate/" + name, "bank_read32/" + name, 28);
    }
  }
  std::printf("\nwork per sample: candidate panels, component attempts, boundary panels\n");
  // The map is sorted by key, so the rows come in alphabetical order and not in the order of
  // kCases.
  for (const auto& [name, work] : g_work) {
    std::printf("%-28s %6u %6u %6u\n", name.c_str(), work.candidate_panels, work.component_attempts,
                work.boundary_panels);
  }
  return 0;
}
