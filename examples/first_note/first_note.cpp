// veltrane-first-note: starts the engine service, plays key 60 of the base
// patch for a second and stops. With --wav FILE it plays into the null
// device and writes what it was given as a float WAV file. With --effects
// FILE the master bus plays through that effect document. SIGINT and SIGTERM
// stop the session at a block boundary and still write the WAV file; the exit
// status is then 128 + the signal. With --midi ID the base patch plays from
// that MIDI input port (one channel, --midi-channel N) instead of the one key;
// --list-midi lists the ports, --list-devices the audio output devices. With
// --replay alone the session records what it plays, and once it has stopped
// the recording is loaded and played again on the same output (a WAV file
// then holds both). With --replay FILE.kzproj --wav OUT it renders that
// performance project offline, without any device, into OUT; --workers N
// renders the voices of polyphonic patches on N background threads (0: one
// per processor, at most 16).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/binary/binary_document.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/pcm/float_wav_writer.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/files/regular_file.hpp"
#include "engine/midi/midi_intake.hpp"
#include "engine/output/captured_wav.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/native_session.hpp"
#include "engine/worker/service_start.hpp"
#include "platform/audio/null_device.hpp"
#include "platform/audio/rtaudio_host.hpp"
#include "platform/audio/thread_priority.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/process/standard_streams.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBudgetBytes = 512ull * 1024 * 1024;
constexpr std::uint64_t kBudgetAllocations = 1000000;
constexpr std::uint8_t kKey = 60;
constexpr float kVelocity = 0.8f;
constexpr double kNoteSeconds = 1.0;
constexpr std::uint32_t kCaptureRate = 48000;

struct Options {
  std::optional<std::string> device;
  std::optional<std::string> wav;
  std::optional<std::string> effects;
  std::optional<std::string> midi;
  std::optional<std::string> replay;
  std::optional<std::uint64_t> workers;
  std::uint8_t midi_channel = 1;
  bool list_midi = false;
  bool list_devices = false;
  // --replay without a file: record the session and play the recording again.
  bool replay_recording = false;
  double seconds = 2.0;
};

constexpr const char* kUsage =
    "usage: veltrane-first-note [--device NAME] [--wav FILE] [--effects FILE] [--seconds S]\n"
    "                           [--midi ID [--midi-channel N]] [--list-midi] [--list-devices]\n"
    "                           [--replay]\n"
    "       veltrane-first-note --replay FILE.kzproj --wav OUT [--workers N]\n"
    "  --device NAME  play on the output device of that name\n"
    "  --wav FILE     play into the null device and write FILE (32-bit float WAV)\n"
    "  --effects FILE play the master bus through this effect document (JSON)\n"
    "  --seconds S    how long the session plays from the key press: above 0, at most 3600\n"
    "                 (default 2)\n"
    "  --midi ID      play from the MIDI input port ID (\"client:port\") instead of one key\n"
    "  --midi-channel N  the MIDI channel it listens to, 1..16 (default 1)\n"
    "  --list-midi    list the MIDI input ports and exit\n"
    "  --list-devices list the audio output devices (backend, name, channels, default rate,\n"
    "                 rates, the buffer and latency each gives the session's request) and exit\n"
    "  --replay       record the session, then load the recording and play it again\n"
    "  --replay FILE.kzproj  render that performance project offline into --wav OUT\n"
    "  --workers N    with --replay: render voices on N threads (0: automatic, at most 16)\n"
    "  --help         show this text\n"
    "Ctrl+C stops the session early; a WAV file then holds what was played so far.\n";

struct ShowHelp {};
// A refused command line: the text names the argument and what it takes.
struct BadArgument {
  std::string text;
};

std::variant<Options, ShowHelp, BadArgument> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return ShowHelp{};
    if (arg == "--list-midi") {
      options.list_midi = true;
      continue;
    }
    if (arg == "--list-devices") {
      options.list_devices = true;
      continue;
    }
    // Without a file after it (nothing, or another option), --replay plays
    // the session's own recording again.
    if (arg == "--replay" && (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0)) {
      options.replay_recording = true;
      continue;
    }
    const char* form = arg == "--device"         ? "NAME"
                       : arg == "--wav"          ? "FILE"
                       : arg == "--effects"      ? "FILE"
                       : arg == "--seconds"      ? "S"
                       : arg == "--midi"         ? "ID"
                       : arg == "--midi-channel" ? "N"
                       : arg == "--replay"       ? "FILE.kzproj"
                       : arg == "--workers"      ? "N"
                                                 : nullptr;
    if (form == nullptr) return BadArgument{"unknown argument '" + std::string(arg) + "'"};
    if (i + 1 >= argc) {
      return BadArgument{std::string(arg) + " needs a value: " + std::string(arg) + " " + form};
    }
    const std::string value = argv[++i];
    if (arg == "--midi") {
      options.midi = value;
    } else if (arg == "--midi-channel") {
      char* end = nullptr;
      const long channel = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || channel < 1 || channel > 16) {
        return BadArgument{"--midi-channel takes a channel from 1 to 16, not '" + value + "'"};
      }
      options.midi_channel = static_cast<std::uint8_t>(channel);
    } else if (arg == "--replay") {
      options.replay = value;
    } else if (arg == "--workers") {
      char* end = nullptr;
      const long workers = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || workers < 0 || workers > 16) {
        return BadArgument{"--workers takes a thread count from 0 to 16, not '" + value + "'"};
      }
      options.workers = static_cast<std::uint64_t>(workers);
    } else if (arg == "--device") {
      options.device = value;
    } else if (arg == "--wav") {
      options.wav = value;
    } else if (arg == "--effects") {
      options.effects = value;
    } else {
      char* end = nullptr;
      options.seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(options.seconds > 0.0) ||
          options.seconds > 3600.0) {
        return BadArgument{"--seconds takes a number of seconds above 0 and at most 3600, not '" +
                           value + "'"};
      }
    }
  }
  if (options.replay && !options.wav) return BadArgument{"--replay needs --wav OUT"};
  if (options.workers && !options.replay)
    return BadArgument{"--workers needs --replay FILE.kzproj"};
  if (options.replay_recording && options.replay) {
    return BadArgument{"--replay is given twice: once alone and once with a file"};
  }
  return options;
}

// The first stop signal ends the session as its own stop would; a second one
// ends the process at once (the handler puts the default back first). The C
// library's own signal call, which every system has.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal) {
  std::signal(signal, SIG_DFL);
  g_stop_signal = signal;
}

void catch_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}

// The bytes of the file at `path`, or nothing once the reason is shown. A
// FIFO or folder is refused at once rather than waited on, and a file longer
// than `limit` is refused before it is read; `too_large` is its text.
std::optional<std::string> read_input_file(const std::string& path, std::uint64_t limit,
                                           const std::string& too_large) {
  auto bytes = engine::read_bounded_regular_file(path, limit);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().reason) {
    case engine::BoundedReadRefusal::Reason::NotRegularFile:
      std::fprintf(stderr, "veltrane-first-note: cannot read %s: it is not a regular file\n",
                   path.c_str());
      break;
    case engine::BoundedReadRefusal::Reason::TooLarge:
      std::fprintf(stderr, "veltrane-first-note: %s: %s\n", path.c_str(), too_large.c_str());
      break;
    case engine::BoundedReadRefusal::Reason::System:
      std::fprintf(stderr, "veltrane-first-note: cannot read %s: %s\n", path.c_str(),
                   bytes.error().text.c_str());
      break;
  }
  return std::nullopt;
}

// The document of --effects, or the reader's text.
std::optional<fx::EffectDocument> read_effects(const std::string& path) {
  auto text = read_input_file(path, fx::kMaxEffectDocumentBytes,
                              fx::fmt_effect_graph_error(fx::EffectGraphError::too_large()));
  if (!text) return std::nullopt;
  auto document = fx::read_effect_document_json(*text);
  if (!document) {
    std::fprintf(stderr, "veltrane-first-note: %s: %s\n", path.c_str(),
                 fx::fmt_effect_graph_error(document.error()).c_str());
    return std::nullopt;
  }
  return std::move(*document);
}

bool push(const engine::EngineClient& client, synth::NoteCommand command) {
  return client.push_live_input_event(synth::engine_command::Note{0, command});
}

int list_midi() {
  auto ports = engine::list_midi_ports();
  if (!ports) {
    std::fprintf(stderr, "veltrane-first-note: %s\n", ports.error().c_str());
    return 1;
  }
  if (ports->empty()) std::printf("no MIDI input ports\n");
  for (const engine::MidiPortInfo& port : *ports) {
    std::printf("%-8s %s\n", port.id.c_str(), port.name.c_str());
  }
  return 0;
}

std::string milliseconds(std::uint64_t frames, std::uint32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms",
                rate == 0 ? 0.0 : static_cast<double>(frames) * 1000.0 / rate);
  return text;
}

// Every output device of every backend, with what it settles on for the
// session's own request (its buffer of 512 frames at the default rate).
int list_devices() {
  const std::vector<audio::OutputDeviceListing> devices =
      audio::list_output_devices(engine::kNativeBufferFrames);
  if (devices.empty()) std::printf("no audio output devices\n");
  for (const audio::OutputDeviceListing& device : devices) {
    std::string rates;
    for (std::uint32_t rate : device.rates) {
      if (!rates.empty()) rates += ' ';
      rates += std::to_string(rate);
    }
    std::printf("%-6s %s%s\n", device.backend.c_str(), device.name.c_str(),
                device.is_default ? " (default)" : "");
    std::printf("       %u channels, default rate %u Hz, rates %s\n", device.channels,
                device.default_rate, rates.empty() ? "none listed" : rates.c_str());
    if (device.open_error) {
      std::printf("       buffer unknown: %s\n", device.open_error->c_str());
    } else {
      std::printf(
          "       buffer %u frames, device latency %s\n", device.default_buffer.buffer_frames,
          device.default_buffer.latency_frames == 0
              ? "not reported"
              : milliseconds(device.default_buffer.latency_frames, device.default_rate).c_str());
    }
  }
  return 0;
}

// Renders the project offline into the WAV file, block by block: memory
// stays that of one block however long the take. A take longer than the file
// can hold is refused before anything is rendered or created.
int replay_project(const std::string& path, const std::string& wav,
                   std::optional<std::uint64_t> workers) {
  auto bytes = read_input_file(
      path, binary::kDocumentLimit,
      synth::fmt_performance_project_error({synth::PerformanceProjectError::TooLarge{}}));
  if (!bytes) return 1;
  auto project = synth::decode_performance_project(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  bytes.reset();
  if (!project) {
    std::fprintf(stderr, "veltrane-first-note: %s: %s\n", path.c_str(),
                 synth::fmt_performance_project_error(project.error()).c_str());
    return 1;
  }
  const synth::TakeMetadata& take = project->take->metadata();
  if (const std::uint64_t frames = take.end_frame - take.start_frame;
      frames > pcm::kFloatWavMostFrames) {
    std::fprintf(stderr,
                 "veltrane-first-note: %s: the take is %llu frames long; a stereo float WAV "
                 "file holds at most %llu frames\n",
                 path.c_str(), static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(pcm::kFloatWavMostFrames));
    return 1;
  }
  engine::ProjectWavRenderOptions render;
  render.voice_workers = workers;
  if (auto written = engine::render_project_to_float_wav_file(wav, *project, render); !written) {
    std::fprintf(stderr, "veltrane-first-note: %s: %s\n", path.c_str(), written.error().c_str());
    return 1;
  }
  std::printf("wrote %s\n", wav.c_str());
  return 0;
}

constexpr std::string_view kReplayFinished = "Performance replay finished";

// Loads what the session recorded and plays it on the same output until the
// replay has finished, showing each status text. The first stop signal ends
// the replay early and is left in `stop_signal`.
int play_recording_again(const engine::EngineClient& client,
                         const sound::SealedSoundDocument& sound, double seconds,
                         int& stop_signal) {
  engine::SessionNotice notice = client.take_session_notice();
  if (const auto* failed = std::get_if<engine::SessionNotice::Failed>(&notice.notice)) {
    std::fprintf(stderr, "veltrane-first-note: the recording failed: %s\n", failed->text.c_str());
    return 1;
  }
  const auto* recorded = std::get_if<engine::SessionNotice::Recorded>(&notice.notice);
  if (recorded == nullptr) {
    std::fprintf(stderr, "veltrane-first-note: the session left no recording\n");
    return 1;
  }
  auto performance =
      std::make_shared<const synth::PerformanceProject>(std::move(recorded->performance->project));
  const synth::TakeMetadata& take = performance->take->metadata();
  std::printf("Recorded %llu commands over %llu frames\n",
              static_cast<unsigned long long>(take.command_count),
              static_cast<unsigned long long>(take.end_frame - take.start_frame));
  if (!client.load_performance_into_session(std::move(performance))) {
    std::fprintf(stderr, "veltrane-first-note: %s\n",
                 client.snapshot_session_state().status_text.c_str());
    return 1;
  }
  std::string shown;
  bool finishing = false;
  const auto limit = Clock::now() + std::chrono::duration<double>(seconds + 10.0);
  for (;;) {
    const engine::PlaybackSessionState state = client.snapshot_session_state();
    if (state.status_text != shown) {
      shown = state.status_text;
      std::printf("%s\n", shown.c_str());
      std::fflush(stdout);
    }
    const bool stopped = !state.audio_running && !state.replay_active && !state.transition_pending;
    if (stopped) return shown == kReplayFinished || finishing ? 0 : 1;
    if (!finishing && g_stop_signal != 0) {
      stop_signal = g_stop_signal;
      client.finish_audio_session(sound, 1);
      finishing = true;
    }
    if (Clock::now() > limit) {
      std::fprintf(stderr, "veltrane-first-note: the replay did not finish in time\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int run(const Options& options) {
  if (options.list_midi) return list_midi();
  if (options.list_devices) return list_devices();
  if (options.replay) return replay_project(*options.replay, *options.wav, options.workers);
  fx::EffectDocument effects = fx::effect_document_passthrough();
  if (options.effects) {
    auto read = read_effects(*options.effects);
    if (!read) return 1;
    effects = std::move(*read);
  }
  auto budget = storage::new_synthesis_budget({kBudgetBytes, kBudgetAllocations});

  engine::EngineOutputChoice output;
  std::shared_ptr<audio::NullAudioHost> null_host;
  if (!options.wav) {
    output.host = audio::default_audio_host();
    if (std::dynamic_pointer_cast<audio::NullAudioHost>(output.host)) {
      std::printf("No audio output device found; playing into the silent null output\n");
      std::fflush(stdout);
    }
  } else {
    audio::NullDeviceOptions device;
    device.sample_rate = kCaptureRate;
    // The replay of the recording follows the session on the same device.
    const double played = (options.seconds + 1.0) * (options.replay_recording ? 2.0 : 1.0);
    device.capture_frames = static_cast<std::uint64_t>(played * static_cast<double>(kCaptureRate));
    null_host = std::make_shared<audio::NullAudioHost>(device);
    output.host = null_host;
  }
  output.device_name = options.device;

  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, budget);
  if (!program) {
    std::fprintf(stderr, "veltrane-first-note: the base patch does not compile\n");
    return 1;
  }
  auto sound = sound::seal_sound_document(std::move(*program), std::move(effects));
  if (!sound) {
    std::fprintf(stderr, "veltrane-first-note: %s\n",
                 sound::fmt_authoring_error(sound.error()).c_str());
    return 1;
  }

  int status = 0;
  int stop_signal = 0;
  {
    engine::EngineServiceHandles service = engine::start_engine_service(budget, output);
    const engine::EngineClient client(service);
    if (options.midi) {
      const engine::MidiRouting routing{engine::MidiRoutingMode::OneChannel,
                                        static_cast<std::uint8_t>(options.midi_channel - 1), 0};
      if (!client.set_midi_routing(routing)) {
        std::fprintf(stderr, "veltrane-first-note: the MIDI routing was refused\n");
        return 1;
      }
    }
    if (!client.start_playback_session(*sound, 1, options.replay_recording)) {
      std::fprintf(stderr, "veltrane-first-note: the session did not start\n");
      return 1;
    }
    std::string shown;
    std::string midi_shown;
    bool device_shown = false;
    std::optional<Clock::time_point> note_on;
    bool note_off_sent = false;
    bool finishing = false;
    const Clock::time_point began = Clock::now();
    const auto limit = began + std::chrono::duration<double>(options.seconds + 10.0);
    for (;;) {
      const engine::PlaybackSessionState state = client.snapshot_session_state();
      if (state.status_text != shown) {
        shown = state.status_text;
        std::printf("%s\n", shown.c_str());
        std::fflush(stdout);
      }
      if (state.audio_running && !device_shown && state.device_buffer_frames != 0) {
        device_shown = true;
        std::printf("Device buffer %u frames · latency %s\n", state.device_buffer_frames,
                    milliseconds(state.output_latency_frames, state.sample_rate).c_str());
        std::fflush(stdout);
      }
      if (auto notice = audio::take_priority_refusal_notice()) {
        std::printf("%s\n", notice->c_str());
      }
      if (options.midi) {
        const std::string midi_status = client.snapshot_routing().status;
        if (midi_status != midi_shown) {
          midi_shown = midi_status;
          if (!midi_shown.empty()) std::printf("%s\n", midi_shown.c_str());
          std::fflush(stdout);
        }
      }
      const Clock::time_point now = Clock::now();
      if (!finishing && state.audio_running && !note_on) {
        if (options.midi) {
          // The keyboard plays; the session runs from the connect request.
          if (client.send_midi_request(
                  engine::MidiPortRequest{engine::MidiPortRequest::Connect{*options.midi}})) {
            note_on = now;
            note_off_sent = true;
          }
        } else if (push(client, {synth::NoteCommand::NoteOn{kKey, 0.0f, kVelocity}})) {
          note_on = now;
        }
      }
      if (note_on && !note_off_sent &&
          now - *note_on >= std::chrono::duration<double>(kNoteSeconds)) {
        note_off_sent = push(client, {synth::NoteCommand::NoteOff{kKey}});
      }
      const bool stopped = !state.audio_running && !state.transition_pending;
      if (!finishing && g_stop_signal != 0) {
        stop_signal = g_stop_signal;
        client.finish_audio_session(*sound, 1);
        finishing = true;
      } else if (!finishing && note_on &&
                 now - *note_on >= std::chrono::duration<double>(options.seconds)) {
        client.finish_audio_session(*sound, 1);
        finishing = true;
      } else if (finishing && stopped) {
        break;
      } else if (!finishing && stopped && shown != "Audio stopped" &&
                 shown.rfind("Opening", 0) != 0) {
        // The session failed; its text is already shown.
        status = 1;
        break;
      }
      if (now > limit) {
        std::fprintf(stderr, "veltrane-first-note: the session did not finish in time\n");
        status = 1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (options.replay_recording && status == 0 && stop_signal == 0) {
      status = play_recording_again(client, *sound, options.seconds, stop_signal);
    }
  }
  if (auto notice = audio::take_priority_refusal_notice()) std::printf("%s\n", notice->c_str());
  if (stop_signal != 0) {
    std::fprintf(stderr, "veltrane-first-note: stopped by %s\n",
                 stop_signal == SIGINT ? "SIGINT" : "SIGTERM");
  }

  // An interrupted session still writes what it played.
  if (options.wav && (status == 0 || stop_signal != 0)) {
    auto written =
        engine::output::write_captured_wav(*options.wav, null_host->capture()->captured());
    if (!written) {
      std::fprintf(stderr, "veltrane-first-note: %s\n",
                   pcm::fmt_audio_codec_error(written.error()).c_str());
      return 1;
    }
    std::printf("wrote %s\n", options.wav->c_str());
  }
  // A signal that came after the session ended still ends the program as one.
  if (stop_signal == 0) stop_signal = g_stop_signal;
  return stop_signal != 0 ? 128 + stop_signal : status;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in a line feed on every system, as the other programs' do.
  process::use_binary_standard_streams();
  auto parsed = parse(argc, argv);
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (const auto* bad = std::get_if<BadArgument>(&parsed)) {
    std::fprintf(stderr, "veltrane-first-note: %s\n%s", bad->text.c_str(), kUsage);
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  // A file that cannot be written is refused before the session plays, not
  // after.
  if (options.wav) {
    if (auto target = veltrane::fs::check_file_target(*options.wav); !target) {
      std::fprintf(stderr, "veltrane-first-note: --wav: %s\n", target.error().c_str());
      return 2;
    }
  }
  catch_stop_signals();
  return base::run_at_boundary([&] { return run(options); });
}
