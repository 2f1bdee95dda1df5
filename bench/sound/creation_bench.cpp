// Creating sounds: checking a saved creation recipe of 8 candidates (plan,
// emit, compile and seal each) against compiling its 8 emitted patches
// alone, printed as a ratio; and parsing a description of the full 2048
// bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/best_time.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/generation/description.hpp"
#include "core/sound/generation/patch_emission.hpp"
#include "core/synth/compile/compile_patch.hpp"

namespace veltrane::sound {
namespace {

// Fills the recipe with fixed values, so each run of the program measures the same input. The
// chosen candidate, 3, stays below the 8 requested ones.
CreationRecipe eight_candidate_recipe() {
  CreationRecipe recipe;
  recipe.request.version = 14;
  recipe.request.prompt = "warm evolving pad wide";
  recipe.request.seed = 12345;
  recipe.request.candidates = 8;
  recipe.request.sample_rate = 48000;
  recipe.request.quality = synth::RenderQuality::X2;
  recipe.candidate = 3;
  return recipe;
}

// The patches the recipe's candidates are emitted as.
std::vector<synth::Patch> emitted_patches(const CreationRecipe& recipe) {
  // The intent is resolved once and shared by all candidates. Only the draw key changes from one
  // to the next: {12345, 0} up to {12345, 7}.
  const auto intent = resolve_creation_intent(recipe.request);
  if (!intent) throw std::runtime_error(fmt_creation_error(intent.error()));
  std::vector<synth::Patch> patches;
  for (std::uint8_t i = 0; i < recipe.request.candidates; ++i) {
    const DrawKey key{recipe.request.seed, i};
    // The literal 48000 has to equal the sample rate in the recipe's request. If only one of them
    // changed, these patches would no longer be the ones the recipe describes, and the ratio would
    // compare different work.
    auto patch =
        emit_generation_patch(plan_creation_candidate(*intent, key, 48000), key, 48000,
                              recipe.request.quality, *creation_profile(recipe.request.version));
    if (!patch) throw std::runtime_error(patch.error());
    patches.push_back(std::move(*patch));
  }
  return patches;
}

// 82 terms filling exactly 2048 bytes.
std::string full_description() {
  // The lead word takes 3 bytes and each cutoff term 25, counting its leading space. The loop
  // stops after 81 terms, at 3 + 81 * 25 = 2028 bytes, and the resize adds 20 spaces to reach
  // 2048. A term of another length needs new bounds here.
  std::string text = "pad";
  while (text.size() + 25 <= 2028) text += " cutoff=900.00000000000hz";
  text.resize(2048, ' ');
  return text;
}

void BM_ValidateCreationRecipe_8Candidates(benchmark::State& state) {
  const CreationRecipe recipe = eight_candidate_recipe();
  for (auto _ : state) benchmark::DoNotOptimize(validate_creation_recipe(recipe, nullptr));
}
BENCHMARK(BM_ValidateCreationRecipe_8Candidates)->Unit(benchmark::kMillisecond);

void BM_ParseSoundDescription_2048Bytes(benchmark::State& state) {
  const std::string text = full_description();
  // One parse before timing makes sure the text is accepted. Otherwise the loop could be timing a
  // refusal instead of a full parse.
  if (!parse_sound_description(text)) throw std::runtime_error("description refused");
  for (auto _ : state) benchmark::DoNotOptimize(parse_sound_description(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSoundDescription_2048Bytes)->Unit(benchmark::kMicrosecond);

void print_creation_ratio() {
  const CreationRecipe recipe = eight_candidate_recipe();
  // Emitted before either measurement, so the compile side holds nothing but the eight
  // compile_patch calls.
  const std::vector<synth::Patch> patches = emitted_patches(recipe);
  const double validate = bench::best_seconds(
      [&] { benchmark::DoNotOptimize(validate_creation_recipe(recipe, nullptr)); }, 20);
  const double compile = bench::best_seconds(
      [&] {
        for (const synth::Patch& patch : patches) {
          benchmark::DoNotOptimize(synth::compile_patch(patch));
        }
      },
      20);
  // Both times are in seconds, hence the 1e6 for microseconds. With 900 us for validation and 600
  // us for the compiles the ratio prints as 1.50.
  std::printf(
      "validate_creation_recipe (8 candidates) %.1f us, 8 x compile_patch %.1f us, ratio %.2f\n",
      validate * 1e6, compile * 1e6, validate / compile);
}

}  // namespace
}  // namespace veltrane::sound

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the registered benchmarks and does not depend on which of them a filter selected.
  veltrane::sound::print_creation_ratio();
  return 0;
}
