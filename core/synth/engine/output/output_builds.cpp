/*
 * Turns an output configuration and an engine spec into a SynthEngine, or into the text of the
 * first failure met. With a budget, the configuration's ranges and dependencies are tested first,
 * then the spec, then whether sampler, piano and modular assets are held on that budget, and only
 * then is the engine built. Without one, the spec goes straight to build_engine, so a caller that
 * wants the checks runs them beforehand. Validation and both builds take their engine config from
 * the same copying helper, which keeps what is checked equal to what is built.
 */
#include "core/synth/engine/output/output_builds.hpp"

#include <variant>

#include "core/storage/storage_error.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/recording/recording_error.hpp"

namespace veltrane::synth {

namespace {

// Both ends are included, so within(256, 1, 256) holds and within(0, 1, 256) does not; a limit
// left at its default of 0 is therefore refused.
bool within(std::uint64_t value, std::uint64_t low, std::uint64_t high) noexcept {
  return value >= low && value <= high;
}

tl::expected<void, std::string> fail(std::string_view text) {
  return tl::unexpected(std::string(text));
}

}  // namespace

// Copies rather than moves, because the same configuration is read again afterwards for the build
// and for the prepared output.
EngineBuildConfig clone_engine_build_config(const OutputConfiguration& configuration) {
  EngineBuildConfig config;
  config.replacement = configuration.replacement;
  config.work_limits = configuration.work_limits;
  config.effects = configuration.effects;
  config.mpe_inputs = configuration.mpe_inputs;
  return config;
}

// Stops at the first failure, with the output's own settings ahead of the engine spec. An absent
// optional skips its block, so a default configuration is judged by validate_engine_spec alone.
tl::expected<void, std::string> check_output_configuration(const OutputConfiguration& configuration,
                                                           const EngineSpec& spec) {
  if (const auto& limits = configuration.source_program) {
    if (!within(limits->events, 1, 256) || !within(limits->frames, 1, 1048576) ||
        !within(limits->tracks, 1, 1024)) {
      return fail("invalid source-program callback limits");
    }
    if (!configuration.replacement) return fail("source programs require track replacements");
  }
  if (const auto& observation = configuration.observation) {
    if (!within(observation->packets, 1, 64) ||
        !within(observation->interval_microseconds, 1, 1000000)) {
      return fail(
          "observation policy requires 1..=64 packets and 1..=1000000 interval microseconds");
    }
  }
  if (const auto& ahead = configuration.render_ahead) {
    if (!within(ahead->block_frames, 1, 4096) || !within(ahead->ahead_blocks, 2, 16)) {
      return fail("render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks");
    }
    // Absent and 0 differ in meaning but both pass; 17 is the first count refused.
    if (ahead->offline_workers && *ahead->offline_workers > 16) {
      return fail("offline worker count must be 0 (automatic) or 1..=16");
    }
  }
  if (const auto& recording = configuration.replacement_recording) {
    // The stream capacity has no lower bound, so 0 passes here, as does 16384, while 16385 fails.
    if (!within(recording->snapshot_capacity, 1, 1000000) ||
        !within(recording->byte_budget, 1, 268435456) || recording->stream_capacity > 16384) {
      return fail("replacement snapshot capacity or byte budget is exhausted");
    }
    // The replacement stream is attached to the command recorder's writer when the output is
    // prepared, so without command recording there would be nothing to attach it to.
    if (!configuration.command_recording || !configuration.replacement) {
      return fail("structural recording requires command recording and track replacements");
    }
  }
  if (configuration.command_recording && *configuration.command_recording > kMaxRecorderCapacity) {
    return fail(fmt_recording_error(RecordingError::InvalidCapacity));
  }
  if (const auto& clock = configuration.frame_clock) {
    // Each duration in (0 s, 60 s], as the clock itself requires.
    if (auto valid = audio_device::validate_frame_clock_policy(*clock); !valid) {
      return fail(audio_device::fmt_frame_clock_error(valid.error()));
    }
  }
  auto valid = validate_engine_spec(clone_engine_build_config(configuration), spec);
  if (!valid) return fail(valid.error().message);
  return {};
}

// Assets are matched by the budget's address, not its contents: a second budget with equal limits
// does not count. Tracks with other kinds of instrument pass without a look at their assets.
tl::expected<void, std::string> output_build_check_message(const OutputConfiguration& configuration,
                                                           const EngineSpec& spec,
                                                           const storage::SynthesisBudget& budget) {
  if (auto checked = check_output_configuration(configuration, spec); !checked) return checked;
  for (const TrackSpec& track : spec.tracks) {
    const auto* instrument = std::get_if<InstrumentSpec>(&track.instrument.instrument);
    if (instrument == nullptr) continue;
    if (const auto* sampler = std::get_if<SamplerInstrumentSpec>(&instrument->model)) {
      // The sample's storage must be held on this very budget.
      const bool admitted = sampler->sample != nullptr && sampler->sample->reservation &&
                            sampler->sample->reservation->budget().get() == &budget;
      if (!admitted) return fail(storage::error_text(storage::UnadmittedAssets{}));
      continue;
    }
    if (const auto* piano = std::get_if<PianoInstrumentSpec>(&instrument->model)) {
      // Every layer's sample must be held on this very budget; a layer
      // without a sample holds nothing.
      if (!piano->bank || !piano->bank->layers) continue;
      for (const PianoLayer& layer : *piano->bank->layers) {
        if (layer.sample == nullptr) continue;
        const bool admitted =
            layer.sample->reservation && layer.sample->reservation->budget().get() == &budget;
        if (!admitted) return fail(storage::error_text(storage::UnadmittedAssets{}));
      }
      continue;
    }
    const auto* modular = std::get_if<ModularInstrumentSpec>(&instrument->model);
    if (modular == nullptr) continue;
    // Only SameGeneration lets the loop go on to the next track; its break leaves the switch, not
    // the loop. A Compatible match is still refused, with a different error from a Foreign one.
    switch (match_prepared_assets(modular->program, &budget)) {
      case PreparedAssetMatch::SameGeneration:
        break;
      case PreparedAssetMatch::Compatible:
        return fail(storage::error_text(storage::UnadmittedPreparation{}));
      case PreparedAssetMatch::Foreign:
        return fail(storage::error_text(storage::UnadmittedAssets{}));
    }
  }
  return {};
}

tl::expected<SynthEngine, std::string> build_output_engine_with_budget(
    const OutputConfiguration& configuration, float sample_rate, EngineSpec spec,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (budget == nullptr) return tl::unexpected(std::string("an output build needs a budget"));
  // Relies on the null test above, since the budget is dereferenced here, and has to run before
  // the spec is moved into build_engine.
  if (auto checked = output_build_check_message(configuration, spec, *budget); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  auto engine =
      build_engine(std::move(spec), clone_engine_build_config(configuration), sample_rate, budget);
  if (!engine) return tl::unexpected(std::move(engine.error().message));
  return std::move(*engine);
}

tl::expected<SynthEngine, std::string> build_output_engine(const OutputConfiguration& configuration,
                                                           float sample_rate, EngineSpec spec) {
  auto engine =
      build_engine(std::move(spec), clone_engine_build_config(configuration), sample_rate, nullptr);
  if (!engine) return tl::unexpected(std::move(engine.error().message));
  return std::move(*engine);
}

}  // namespace veltrane::synth
