// Writes the seeds of the plug-in's state, editor-serving and parameter-text
// fuzz targets with the plug-in's own writers: what getState writes, the
// editor's encoded requests against a processor of the serving target's
// runtime identity, and the texts getParamStringByValue shows.
// Usage: vt_fuzz_plugin_seeds FOLDER (the source folder of these targets).
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/editor_wire.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/fuzz/plugin/fuzz_host.hpp"

namespace {

using namespace veltrane;
namespace bridge = plugin::bridge;
namespace fs = std::filesystem;
using fuzz_host::ByteStream;

// Ends the whole process with status 1, so seeds written before the failure stay on disk. The
// explicit precision is needed because a string_view need not end in a zero byte.
[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "plugin seeds: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

// The value of an optional or expected result.
template <class Result>
auto need(Result result, std::string_view what) {
  // Takes the result by value, so the contents can be moved out and the caller gets an object of
  // its own. An empty or failed result ends the program under the name in `what`.
  if (!result) fail(what);
  return std::move(*result);
}

// Creates the folder if it is absent and truncates an existing file, so running the tool again
// replaces a seed instead of appending to it.
void write(const fs::path& folder, std::string_view name, std::span<const std::uint8_t> bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / std::string(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened is caught here too: writing to a stream that failed to open
  // leaves it failed.
  if (!out) fail(name);
}

// Strings pick this overload and byte vectors the one above, by element type. The length comes
// from the view, so the zero bytes inside joined sessions are written too.
void write(const fs::path& folder, std::string_view name, std::string_view text) {
  write(folder, name, fuzz_host::bytes_of(text));
}

// Returns the stream with the framing included. No rewind is needed because bytes() gives the
// whole buffer wherever the position is.
std::vector<std::uint8_t> framed(std::string_view text) {
  ByteStream stream;
  if (plugin::state_stream_write(&stream, fuzz_host::bytes_of(text)) != vst3::kResultOk) {
    fail("framing");
  }
  return stream.bytes();
}

// Returns the document with its framing taken off, because the component-state target frames its
// input itself. The rewind matters: writing leaves the position at the end, where a read would
// find nothing.
std::string saved_state(plugin::AudioProcessor& processor) {
  ByteStream stream;
  if (processor.getState(&stream) != vst3::kResultOk) fail("getState");
  stream.rewind();
  const auto document = need(plugin::state_stream_read(&stream), "saved state");
  return std::string(document.begin(), document.end());
}

// The identity is set before the processor is made, in the same order as in the serving target, so
// revisions taken here are current there. The caller owns the result and has to call terminate()
// and then release().
plugin::AudioProcessor* serving_processor() {
  synth_host::runtime_identity_set_for_testing(fuzz_host::kServeRuntimeIdentity);
  plugin::AudioProcessor* processor = plugin::new_audio_processor();
  if (processor == nullptr || processor->initialize(nullptr) != vst3::kResultOk) {
    fail("processor");
  }
  return processor;
}

// Asks through the same serve_request path the target uses. The snapshot is returned by value, so
// it stays usable after the processor is released.
bridge::HostSnapshot snapshot_of(plugin::AudioProcessor& processor) {
  auto outcome = bridge::editor_outcome_decode(
      processor.core().serve_request(R"({"version":1,"request":"snapshot"})"));
  if (!outcome) fail("snapshot");
  return std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
}

std::string request(const bridge::RequestWire& wire) {
  auto encoded = bridge::editor_request_encode(wire);
  if (!encoded) fail("request");
  return *encoded;
}

// The new node's 3 and the 3 in `output` have to stay equal: that is what makes the document's
// output come from the saturation node rather than from the passthrough it started as.
fx::EffectDocument saturated_effects() {
  fx::EffectDocument effects = fx::effect_document_passthrough();
  effects.schema_version = 7;
  effects.nodes.push_back(fx::effect_node_with_input(
      fx::EffectNodeSpec{3, fx::effect_kind(fx::EffectKindId::Saturation), {}, {}}, 0, 1.0));
  effects.output = 3;
  return effects;
}

std::string json_of(const fx::EffectDocument& effects) {
  auto text = fx::write_effect_document_json(effects);
  if (!text) fail("effects");
  return *text;
}

std::string json_of(const synth::Patch& patch) {
  auto text = synth::encode_patch_json(patch);
  if (!text) fail("patch");
  return *text;
}

// The stream framing: a control byte for the calls' size, one for the
// misbehaving call, then the stream.
void state_stream_seeds(const fs::path& folder) {
  // `stream` is taken by value, so putting the two control bytes in front leaves the caller's
  // `blob` as it was. The framed blob is nine bytes (5, 0, 0, 0 and the five of the blob), so its
  // seed is eleven: 1, 0 and those nine.
  const auto seed = [&](std::string_view name, std::uint8_t cap, std::uint8_t script,
                        std::vector<std::uint8_t> stream) {
    stream.insert(stream.begin(), {cap, script});
    write(folder, name, stream);
  };
  // The length is given by sizeof, not found by looking for a terminator, so the blob's bytes are
  // taken exactly. This holds only while the constant is an array and not a pointer.
  const std::vector<std::uint8_t> blob =
      framed(std::string_view(plugin::kControllerStateBlob, sizeof plugin::kControllerStateBlob));
  seed("blob_byte_per_call", 1, 0, blob);
  // The shift binds tighter than the or, so the script byte is 2 | 32 = 34.
  seed("document_host_fails", 3, 2 | 1 << 5, framed(R"({"version":1})"));
  seed("empty", 0, 0, framed(""));
  std::vector<std::uint8_t> trailing = framed("abc");
  // Appended after framing, so the length in front still says 3 while five bytes follow it.
  trailing.insert(trailing.end(), {'d', 'e'});
  seed("trailing_bytes", 2, 0, trailing);
}

void controller_state_seeds(const fs::path& folder) {
  vst3::FUnknown* made = plugin::new_edit_controller();
  if (made == nullptr) fail("controller");
  // The cast goes back through IEditController, the interface the FUnknown pointer is taken to
  // belong to. A direct cast down would not compile if the class inherited FUnknown by more than
  // one path.
  auto* controller =
      static_cast<plugin::EditController*>(static_cast<vst3::IEditController*>(made));
  ByteStream stream;
  if (controller->getState(&stream) != vst3::kResultOk) fail("controller getState");
  // Written with its framing, unlike the component-state seeds, because the controller-state
  // target passes its input to setState as the raw stream.
  write(folder, "blob", stream.bytes());
  controller->release();
}

// Documents the processor saved: the initial sound, the same with output
// effects, and after an import that no longer exposes two of its targets.
void component_state_seeds(const fs::path& folder) {
  plugin::AudioProcessor* processor = serving_processor();
  write(folder, "initial_sound", saved_state(*processor));
  const bridge::HostSnapshot snapshot = snapshot_of(*processor);
  const bridge::SoundWire with_effects{json_of(snapshot.document.state.patch),
                                       json_of(saturated_effects())};
  const auto admitted = bridge::editor_outcome_decode(
      processor->core().serve_request(request({bridge::RequestWire::Admit{
          snapshot.document.authoring, with_effects, with_effects, {}, {}}})));
  if (!admitted) fail("admit");
  // A reference into `admitted`, which has to outlive the import below. That import needs this
  // document's revision, since the admit has replaced the one in `snapshot`.
  const auto& document = std::get<bridge::EditorOutcome::Admitted>(admitted->kind).document;
  write(folder, "output_effects", saved_state(*processor));

  // Every target kept but two, whose slots then hold dormant bindings.
  std::vector<synth_host::Target> kept;
  // A slot without a binding is an empty optional and is skipped, so positions in `kept` are not
  // slot numbers.
  for (const auto& target : document.state.bindings) {
    if (target) kept.push_back(*target);
  }
  // Erasing positions 5 and 6 needs at least seven targets; asking for eight also leaves one
  // behind the gap. With exactly eight, positions 0 to 4 and 7 stay, six in all.
  if (kept.size() < 8) fail("the initial sound's bindings");
  kept.erase(kept.begin() + 5, kept.begin() + 7);
  synth_host::BindingSelection selection;
  selection.mode = synth_host::BindingSelection::ReplaceWithPolicy{
      std::move(kept), synth_host::NewTargetPolicy::Manual};
  const auto imported = bridge::editor_outcome_decode(processor->core().serve_request(
      request({bridge::RequestWire::Import{document.authoring, with_effects, {}, selection}})));
  // An accepted import is answered with the same Admitted kind as an admit. Checking before the
  // save keeps a refused import from being stored as the state it failed to reach.
  if (!imported || !std::holds_alternative<bridge::EditorOutcome::Admitted>(imported->kind)) {
    fail("import");
  }
  write(folder, "two_dormant_manual", saved_state(*processor));
  processor->terminate();
  processor->release();
}

// What an answer carries as the next expected revision.
synth_host::AuthoringRevision authoring_of(const std::string& answer) {
  const auto outcome = bridge::editor_outcome_decode(answer);
  if (!outcome || !std::holds_alternative<bridge::EditorOutcome::Admitted>(outcome->kind)) {
    fail("an admitted answer: " + answer);
  }
  // Only an admitted answer gets here, and its document holds the revision the next request of the
  // session must name.
  return std::get<bridge::EditorOutcome::Admitted>(outcome->kind).document.authoring;
}

// Requests one by one or, joined by zero bytes, as a short session; each
// against the revision the one before it left.
void editor_serve_seeds(const fs::path& folder) {
  plugin::AudioProcessor* processor = serving_processor();
  const bridge::HostSnapshot snapshot = snapshot_of(*processor);
  const synth_host::AuthoringRevision expected = snapshot.document.authoring;
  // Refers into the local snapshot and not into the processor, so it stays valid after the release
  // below.
  const synth::Patch& running = snapshot.document.state.patch;
  const std::string passthrough = json_of(fx::effect_document_passthrough());
  processor->terminate();
  processor->release();

  write(folder, "snapshot", request({bridge::RequestWire::Snapshot{}}));
  write(folder, "snapshot_fenced", request({bridge::RequestWire::SnapshotFenced{}}));
  write(folder, "status", request({bridge::RequestWire::Status{}}));
  synth_host::AllocationHistory allocations;
  allocations.maximum_node = 12;
  allocations.macros = {0, 3};
  write(folder, "reserve", request({bridge::RequestWire::Reserve{expected, allocations}}));

  // Only the gain differs from the running patch, which keeps this a change of value and not of
  // structure.
  synth::Patch quieter = running;
  quieter.voice.gain = running.voice.gain * 0.5f;
  const bridge::SoundWire baseline{json_of(running), passthrough};
  const bridge::SoundWire value_only{json_of(quieter), passthrough};
  // Kept in a variable because the same bytes open a session further down: the revision learned
  // there is that of the processor after exactly this request.
  const std::string admit_value_only =
      request({bridge::RequestWire::Admit{expected, baseline, value_only, {}, {}}});
  write(folder, "admit_value_only", admit_value_only);
  const bridge::SoundWire effects{json_of(running), json_of(saturated_effects())};
  write(folder, "admit_output_effects",
        request({bridge::RequestWire::Admit{expected, baseline, effects, allocations, {}}}));
  // Only the macro keeps a slot: the global controls are then the editor's.
  synth_host::BindingSelection manual;
  manual.mode = synth_host::BindingSelection::ReplaceWithPolicy{
      {synth_host::Target{synth_host::Target::Macro{0}}}, synth_host::NewTargetPolicy::Manual};
  const std::string import_manual =
      request({bridge::RequestWire::Import{expected, value_only, {}, manual}});
  write(folder, "import_manual", import_manual);

  write(folder, "observation_read",
        need(bridge::observation_request_encode({bridge::ObservationIntent::Read{}}), "read"));
  bridge::ObservationProbe probe;
  probe.voice.kind = bridge::ObservedVoice::Slot{0};
  // Taps the output node of the running patch, a node sure to be named by the patch the target's
  // new processor starts with.
  probe.taps[0].target = synth::ProbeTarget::NodeOutput{running.output, 0};
  write(folder, "observation_observe",
        need(bridge::observation_request_encode(
                 {bridge::ObservationIntent::Observe{snapshot.status.latest_admitted, 1, probe}}),
             "observe"));
  write(folder, "render_diagnostics",
        need(bridge::render_diagnostic_request_encode(), "render diagnostics"));

  // Sessions, each request made against what the processor answered.
  plugin::AudioProcessor* session = serving_processor();
  // The import is really served here, only to learn the revision it leaves. The later requests
  // carry that revision in their bytes, and the target reaches it by serving the same import
  // first.
  const synth_host::AuthoringRevision imported =
      authoring_of(session->core().serve_request(import_manual));
  session->terminate();
  session->release();
  bridge::ControlWire global;
  global.kind = bridge::ControlWire::Kind::global;
  global.global = synth::GlobalControlId::Release;
  // The wire carries the 64-bit pattern of a double, so the literal has to be a double: 300.0
  // becomes 0x4072C00000000000. A float would not compile, as bit_cast needs equal sizes.
  global.bits = std::bit_cast<std::uint64_t>(300.0);
  bridge::ControlWire gain = global;
  gain.global = synth::GlobalControlId::Gain;
  gain.bits = std::bit_cast<std::uint64_t>(0.25);
  std::string joined = import_manual;
  // Appended as a char: the literal "\0" would be read as an empty string and add no separator.
  joined += '\0';
  joined += request({bridge::RequestWire::UnboundControls{imported, {global, gain}}});
  joined += '\0';
  // Names the same revision as the request before it. The check at the end of this function fails
  // if setting unbound controls ever makes that revision stale.
  joined += request({bridge::RequestWire::UnboundControlsFenced{imported, {global}}});
  joined += '\0';
  // The fourth request, which is as many as the target serves from one input; a fifth would be
  // ignored.
  joined += request({bridge::RequestWire::SnapshotFenced{}});
  write(folder, "import_then_unbound_controls", joined);

  session = serving_processor();
  const synth_host::AuthoringRevision admitted =
      authoring_of(session->core().serve_request(admit_value_only));
  session->terminate();
  session->release();
  joined = admit_value_only;
  joined += '\0';
  joined += request({bridge::RequestWire::Admit{admitted, value_only, effects, {}, {}}});
  joined += '\0';
  // Stale on purpose: the second admit was made against `admitted` and has moved the processor
  // past it.
  joined += request({bridge::RequestWire::Reserve{admitted, allocations}});
  // The name's ending is looked up below to allow the refusal, so renaming this seed means
  // changing that test as well.
  write(folder, "admit_twice_then_stale_reserve", joined);

  // No request of a seed is refused, except the last one that says so.
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The loop reads whatever lies in the folder, so files kept from earlier runs have to pass
    // too.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string_view rest;
    const std::string payloads((std::istreambuf_iterator<char>(in)), {});
    // `rest` is only a view, so `payloads` must live as long as the loop below uses it.
    rest = payloads;
    plugin::AudioProcessor* fresh = serving_processor();
    const bool ends_stale = entry.path().filename().string().ends_with("_stale_reserve");
    while (true) {
      const std::size_t end = rest.find('\0');
      const std::string answer = fresh->core().serve_request(rest.substr(0, end));
      const auto outcome = bridge::editor_outcome_decode(answer);
      // Answers to observation and diagnostic requests need not decode as an editor outcome; those
      // that do not count as not refused.
      const bool refused =
          outcome && std::holds_alternative<bridge::EditorOutcome::Refused>(outcome->kind);
      // Fails both on an unexpected refusal and on a missing one. For the stale session's three
      // requests the expected values are false, false and true.
      if (refused != (ends_stale && end == std::string_view::npos)) {
        fail(entry.path().filename().string() + " answered " + answer);
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    fresh->terminate();
    fresh->release();
  }
}

// A parameter pick (its family in the low two bits) and the UTF-16 text the
// controller shows for a value of it.
void param_value_string_seeds(const fs::path& folder) {
  vst3::FUnknown* made = plugin::new_edit_controller();
  if (made == nullptr) fail("controller");
  auto* controller =
      static_cast<plugin::EditController*>(static_cast<vst3::IEditController*>(made));
  // `pick` and `id` have to agree by the target's parameter_id, which nothing here checks. For
  // example, 1 | 4 << 2 is 17: the low two bits give family 1, the rest is 4, and the id is
  // 0x10000 + 4.
  const auto seed = [&](std::string_view name, std::uint32_t pick, vst3::ParamID id, double value) {
    vst3::String128 text{};
    if (controller->getParamStringByValue(id, value, text) != vst3::kResultOk) fail(name);
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &pick, sizeof pick);
    // The terminator is not stored; the target copies the text into a zero-filled buffer, which
    // ends it. Each unit goes low byte first, as a little-endian machine reads it back.
    for (const vst3::TChar* unit = text; *unit != 0; ++unit) {
      bytes.push_back(static_cast<std::uint8_t>(*unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(*unit >> 8));
    }
    write(folder, name, bytes);
  };
  seed("sustain", 2, 0x11000, 1.0);
  seed("pitch_bend", 1, 0x10000, 0.25);
  seed("bend_range", 1 | 4 << 2, 0x10004, 0.1);
  const auto& slots = controller->core().model.bindings.slots;
  bool parameter = false, macro = false, labelled = false;
  // Stops at 64 because family 0 takes the value modulo 64: a pick for slot 64 would reach slot 0
  // instead.
  for (std::uint32_t slot = 0; slot < 64 && slot < slots.size(); ++slot) {
    if (!slots[slot]) continue;
    const auto& control = *slots[slot];
    // Each slot gives at most one seed, and the first match of each sort wins. A parameter without
    // a unit is passed over, so this seed's text comes from a control that has one.
    if (!parameter && control.parameter != nullptr &&
        !synth_host::live_control_unit_name(control).empty()) {
      seed("parameter", slot << 2, slot, 0.5);
      parameter = true;
    } else if (!labelled && control.global != nullptr && control.global->options.size() >= 2) {
      seed("labelled_global", slot << 2, slot, 1.0);
      labelled = true;
    } else if (!macro && synth_host::live_control_target_kind(control) == 1) {
      seed("macro", slot << 2, slot, 0.75);
      macro = true;
    }
  }
  // If the initial sound stopped binding one of the three sorts, the tool fails here instead of
  // quietly writing fewer seeds.
  if (!parameter || !macro || !labelled) fail("the initial sound's bindings");
  // The pick is 4095: family 3 with value 1023, whose high bit is clear, so the target reduces it
  // modulo 1025 and gets 1023 again.
  seed("unbound_slot", 3 | 1023 << 2, 1023, 0.5);
  controller->release();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt_fuzz_plugin_seeds FOLDER\n");
    // Wrong usage gives 2, which tells it apart from the 1 of a seed that could not be made.
    return 2;
  }
  const fs::path root = argv[1];
  state_stream_seeds(root / "seeds_state_stream");
  controller_state_seeds(root / "seeds_controller_state");
  component_state_seeds(root / "seeds_component_state");
  editor_serve_seeds(root / "seeds_editor_serve");
  param_value_string_seeds(root / "seeds_param_value_string");
  return 0;
}
