/*
 * Builds scenes that the writer is expected to accept, together with the patches, samples and
 * effects they are made of. A patch is compiled into a modular source, one_source puts a source
 * and two notes into a timeline, and scene_cases pairs timelines with engine settings and an
 * expected schema. The helpers keep no shared state, so each call gives fresh objects. Tests that
 * edit encoded bytes depend on the exact shape of some scenes, so changing a count or a sample
 * length here can move their offsets.
 */
#include "tests/synth/project/scene/scene_test_support.hpp"

#include <fstream>
#include <iterator>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/piano/layers.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::synth::scene_test {

Patch fixture_patch(const std::string& name) {
  // Binary mode hands the decoder the file's bytes unchanged. The directory comes from a macro
  // that the build has to define.
  std::ifstream in(std::string(VT_SCENE_PATCH_FIXTURES) + "/" + name, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto patch = decode_patch_json(text);
  if (!patch) throw std::runtime_error("fixture patch " + name + " does not read");
  return std::move(*patch);
}

Patch warm(std::uint32_t schema) {
  Patch patch = build_preset_modular_warm_poly();
  patch.schema_version = schema;
  // Schemas below 26 are paired with LegacyF32: warm(21) gets it, while warm(27) keeps the
  // preset's own precision.
  if (schema < 26) patch.control_precision = ControlPrecision::LegacyF32;
  return patch;
}

ModularSceneSource compiled_source(Patch patch) {
  // Compiles before the patch is moved into the source, which then holds the patch and the program
  // made from it.
  auto program = compile_patch(patch);
  if (!program) {
    throw std::runtime_error("patch does not compile: " +
                             fmt_patch_document_error(program.error()));
  }
  return ModularSceneSource(std::move(patch), std::move(*program));
}

SceneSample planar_sample(std::size_t frames, std::uint32_t rate, float seed) {
  std::vector<float> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // A ramp that restarts after 97 frames and is scaled by the seed, so different seeds give
    // different content. With seed 0.5, frame 96 is about 0.495 on the left and -0.247 on the
    // right.
    left[i] = seed * static_cast<float>(i % 97) / 97.0f;
    right[i] = -left[i] * 0.5f;
  }
  return build_stereo_sample_pcm(std::move(left), std::move(right), rate).value();
}

SceneSample copy_of(const StereoSamplePcm& sample) {
  return build_stereo_sample_pcm(sample.left, sample.right, sample.sample_rate).value();
}

namespace {

fx::EffectsSetup master_gain() {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":0.5},"inputs":[{"source":0,"gain":1.0}]}],)"
      R"("output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

SceneTimeline one_source(SceneSourceSettings settings, std::uint64_t voices = 0) {
  SceneTimeline timeline;
  // The starts 0 and 2400 ascend, as the reader demands of notes. The malformed-input tests also
  // count on there being exactly two.
  timeline.sources.push_back(make_scene_source(
      std::move(settings), voices, 0.75f,
      std::vector<SceneNote>{{0, 4800, 60, 0.0f, 0.8f}, {2400, 100, 64, 12.5f, 1.0f}}));
  return timeline;
}

}  // namespace

SceneCase fm_gain_scene() {
  FmConfig fm;
  fm.algorithm = FmAlgorithm::TwoPairs;
  fm.gain = 0.5f;
  for (FmOpConfig& op : fm.ops) {
    op.ratio = 1.0f;
    op.level = 0.25f;
  }
  // Without assets, routes or a work budget the effects JSON stays at a fixed offset, which the
  // malformed-input tests rely on.
  SceneCase c{"fm_gain", one_source(fm, 8), {}, 23};
  c.settings.effects = master_gain();
  return c;
}

std::vector<SceneCase> scene_cases() {
  std::vector<SceneCase> cases;
  cases.push_back(fm_gain_scene());
  // The last value is the schema expected of the scene, not the one its patch declares: a patch of
  // 27 goes with 23 here, and one of 46 with 41.
  cases.push_back({"modular_schema_27", one_source(compiled_source(warm(27))), {}, 23});
  cases.push_back({"modular_schema_46", one_source(compiled_source(warm(46))), {}, 41});
  {
    SceneTimeline t = one_source(compiled_source(warm(12)));
    t.sources.push_back(make_scene_source(compiled_source(warm(30)), 2, 1.0f, {}));
    cases.push_back({"modular_schemas_12_and_30", std::move(t), {}, 25});
  }
  cases.push_back({"subtractive", one_source(SubtractiveConfig{}), {}, 23});
  cases.push_back({"additive", one_source(AdditiveConfig{}), {}, 23});
  cases.push_back({"pluck", one_source(PluckConfig{}), {}, 23});
  cases.push_back({"guitar", one_source(GuitarConfig{}), {}, 23});
  cases.push_back({"guitar_string", one_source(GuitarStringConfig{}, 1), {}, 23});
  {
    const SceneSample shared = planar_sample(300, 44100, 0.5f);
    // The copy is a separate object with equal content, so the two samplers can share one asset
    // only if samples are compared by content and not by address.
    const SceneSample equal_copy = copy_of(*shared);
    SceneTimeline t = one_source(SamplerInstrumentSpec{SamplerConfig{}, shared});
    t.sources.push_back(
        make_scene_source(SamplerInstrumentSpec{SamplerConfig{}, equal_copy}, 0, 1.0f, {}));
    cases.push_back({"samplers_sharing_one_asset", std::move(t), {}, 23});
  }
  cases.push_back({"modal_piano", one_source(PianoInstrumentSpec{}), {}, 23});
  {
    PianoLayer low{planar_sample(64, 48000, 0.25f), 3.0f, 0.5f, 48, 0, 63, 0, 127};
    PianoLayer high{planar_sample(80, 48000, -0.5f), 0.0f, 1.0f, 72, 64, 127, 0, 127};
    PianoInstrumentSpec piano;
    // The layers split the values 0 to 127 at 63 and 64, leaving neither gap nor overlap, and the
    // high one is handed over first.
    piano.bank = build_piano_sample_bank({high, low}).value();
    cases.push_back({"piano_layers", one_source(std::move(piano)), {}, 23});
  }
  {
    SceneTimeline t = one_source(compiled_source(warm(27)));
    t.sources.push_back(make_scene_source(compiled_source(warm(21)), 0, 1, {}));
    SceneEngineSettings s;
    s.mpe_routes.push_back(MpeInputConfig{7, 7, 0, 0, 1});
    s.replacement = ReplacementSetup{4, 256.0f};
    cases.push_back({"mpe_routes_and_replacement", std::move(t), std::move(s), 23});
  }
  {
    SceneTimeline t = one_source(compiled_source(warm(32)));
    SceneEngineSettings s;
    s.work_budget = GraphWorkLimits{};
    s.work_budget->limits[0] = 1u << 30;
    s.work_budget->limits[18] = 77;
    // Timeline and settings are copied here because the next case reuses them. Setting limit 9 as
    // well is what raises the expected schema from 27 to 28.
    cases.push_back({"work_budget_schema_27", t, s, 27});
    s.work_budget->limits[9] = 5;
    cases.push_back({"work_budget_schema_28", std::move(t), std::move(s), 28});
  }
  {
    SceneTimeline t = one_source(SubtractiveConfig{});
    t.musical_start = SceneMusicalStart{16.5, 132.0, true};
    t.loop = std::pair<std::uint64_t, std::uint64_t>{480, 96000};
    t.engine_capacity = 32;
    t.master_gain = 0.25f;
    cases.push_back({"musical_start_without_effects_and_loop", std::move(t), {}, 23});
  }
  {
    SceneTimeline t = one_source(SubtractiveConfig{});
    t.musical_start = SceneMusicalStart{std::nullopt, std::nullopt, false};
    SceneEngineSettings s;
    s.effects = master_gain();
    cases.push_back({"musical_start_with_effects", std::move(t), std::move(s), 23});
  }
  {
    SceneTimeline t;
    // An empty list is not the same as the absent list that {} gives to other sources.
    t.sources.push_back(make_scene_source(AdditiveConfig{}, 0, 1.0f, std::vector<SceneNote>{}));
    cases.push_back({"empty_note_list", std::move(t), {}, 23});
  }
  cases.push_back({"no_sources", SceneTimeline{}, {}, 23});
  return cases;
}

}  // namespace veltrane::synth::scene_test
