/*
 * Checks a processing setup and builds a complete session from prepared host state. The build
 * order follows the data: the finished engine reports its instrument's latency, that fixes the
 * runtime latency, and the difference between the two sets the pad. Mirror and capture come next,
 * and a step that fails returns its error before a session is handed out. At render time the two
 * pad functions work on the pad built here, one delaying frames through it and the other emptying
 * it.
 */
#include "core/synth_host/runtime/session.hpp"

#include <algorithm>
#include <cmath>

#include "core/synth/compile/program_queries.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/instruments/factory/instrument_spec.hpp"
#include "core/synth_host/host_state/bindings.hpp"

namespace veltrane::synth_host {
namespace {

constexpr std::string_view kInvalidSetup = "invalid host processing setup";
constexpr std::string_view kMixtureArithmetic =
    "wavetable mixture preparation: UnsupportedArithmetic";

std::uint32_t capture_rate(float rate) noexcept {
  // Saturating: the setup already keeps the rate within 8000..=384000.
  if (!(rate >= 0.0f)) return 0;
  // As a float this literal rounds up to 2^32, which no longer fits; casting such a value would be
  // undefined, so it is caught first.
  if (rate >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(rate);
}

}  // namespace

std::uint64_t runtime_latency_frames(float instrument_latency) {
  const float fixed = static_cast<float>(kRuntimeLatencyFrames);
  if (synth::plan_alignment(instrument_latency, fixed)) return kRuntimeLatencyFrames;
  // A whole latency needs no fractional delay and is reported as it is, so 100 stays 100. A
  // fractional one gets room for the kernel: 100.5 rounds up to 101 and becomes 133, which leaves
  // a delay of 32.5 frames.
  const float whole = std::ceil(instrument_latency);
  if (whole == instrument_latency) return static_cast<std::uint64_t>(whole);
  return static_cast<std::uint64_t>(whole) + 32;
}

void session_pad_frames(Session& session, std::span<float> left, std::span<float> right,
                        std::uint64_t n) {
  if (session.pad.kind == synth::AlignmentKind::None) return;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto [l, r] = synth::alignment_process_frame(session.pad, left[i], right[i]);
    left[i] = l;
    right[i] = r;
  }
}

void session_pad_clear(Session& session) noexcept {
  // The ring keeps its size, so this does not allocate; contents and both counters must be reset
  // together to match an empty delay.
  std::fill(session.pad.ring.begin(), session.pad.ring.end(), 0.0f);
  session.pad.cursor = 0;
  session.pad.nonzero = 0;
}

HostResult<ProcessingSetup> processing_setup_validate(std::uint64_t max_block, double sample_rate) {
  // The rate is tested as a double, before narrowing. NaN would pass both range comparisons, so it
  // takes the finite test to refuse it.
  if (max_block < 1 || max_block > kMaximumHostBlock || !std::isfinite(sample_rate) ||
      sample_rate < 8000.0 || sample_rate > 384000.0) {
    return tl::unexpected(HostError::invalid(kInvalidSetup));
  }
  return ProcessingSetup{max_block, static_cast<float>(sample_rate)};
}

HostResult<BuiltSession> session_build(const PreparedHostState& prepared, std::uint64_t max_block,
                                       double sample_rate, SessionRevision revision,
                                       const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto setup = processing_setup_validate(max_block, sample_rate);
  if (!setup) return tl::unexpected(std::move(setup.error()));
  const State& state = prepared.state;
  // Mixtures rely on default rounding and gradual underflow; a host thread
  // with flush-to-zero set would render them wrongly, so refuse up front.
  if (prepared.program.get() != nullptr &&
      !synth::check_mixture_float_environment(*prepared.program)) {
    return tl::unexpected(HostError::invalid(kMixtureArithmetic));
  }

  synth::EngineSpec spec;
  spec.transport = synth::TransportStart{synth::TransportStart::Play{}};
  synth::TrackSpec track;
  // The engine gets a clone because the prepared program is needed again below, for the mapping
  // track.
  track.instrument.instrument =
      synth::InstrumentSpec{synth::ModularInstrumentSpec{prepared.program.clone()}, 0};
  // Read now, since the track is moved into the spec next and the mapping track needs the count
  // after the engine is built.
  const std::uint64_t voices =
      synth::instrument_voice_count(std::get<synth::InstrumentSpec>(track.instrument.instrument));
  spec.tracks.push_back(std::move(track));
  synth::EngineBuildConfig config;
  config.effects = host_state_effects_setup(state);
  auto engine = synth::build_engine(std::move(spec), config, setup->sample_rate, budget);
  if (!engine) return tl::unexpected(HostError{HostError::Engine{std::move(engine.error())}});

  const float instrument_latency = engine->telemetry->largest_track_latency;
  const std::uint64_t latency = runtime_latency_frames(instrument_latency);
  auto pad = synth::build_alignment(instrument_latency, static_cast<float>(latency), budget);
  if (!pad) {
    // A pad that cannot get its storage is reported as an engine build error, so callers see one
    // kind of error for both.
    return tl::unexpected(HostError{HostError::Engine{
        synth::EngineBuildError{synth::EngineBuildError::Kind::SynthesisStorage,
                                std::string(storage::error_text(pad.error())), std::nullopt}}});
  }

  // This may come back empty. The session is still built then, with a null `track`.
  auto mapping = synth::mapping_track_open(*engine, prepared.program, voices, budget);
  auto mirror = live_mirror_build(state, prepared.bank, setup->sample_rate, revision);
  if (!mirror) return tl::unexpected(std::move(mirror.error()));
  // Only success matters here: the snapshot itself is dropped, but a mirror that cannot produce
  // one refuses the session before it reaches the audio thread.
  if (auto first = live_mirror_snapshot(**mirror); !first) {
    return tl::unexpected(std::move(first.error()));
  }

  auto session = std::make_unique<Session>();
  session->channels = state.channels;
  session->damper = damper_from_pedals(state.pedals);
  // Takes the channels and damper set just above, so those two assignments have to come first.
  held_notes_reset(session->notes, session->channels, session->damper);

  auto capture = synth::open_output_observation(capture_rate(setup->sample_rate), 0,
                                                kCaptureProbeSlots, kCaptureIntervalUs);
  if (!capture) return tl::unexpected(HostError{HostError::Observation{capture.error()}});

  session->slots = initial_slot_records(state, prepared.bank);
  session->revision = revision;
  session->setup = *setup;
  session->engine = std::move(*engine);
  session->mirror = std::move(*mirror);
  session->registry = prepared.bank;
  // Reads the bank through the session's mirror, which is null until the move two lines up.
  session->tracker = std::make_unique<LiveValueTracker>(session->mirror->bank());
  session->globals = synth::project_global_controls(state.patch);
  // The capture is split here: the source goes with the session, and the handle is returned beside
  // it.
  session->capture.emplace(SessionCapture{std::move(capture->first), 0, 0, false});
  if (mapping) session->track = mapping->shared;
  session->pad = std::move(*pad);
  session->latency = latency;
  return BuiltSession{std::move(session), std::move(capture->second), std::move(mapping)};
}

}  // namespace veltrane::synth_host
