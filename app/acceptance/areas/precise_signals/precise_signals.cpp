/*
 * Builds the patch a precise case plays, turns engine packets into the record form and judges the
 * evidence in a case folder. The judges stop at the first mismatch, and a missing or mistyped
 * field counts as one. The protocol check ends in the inventory check, the digest check reads the
 * listed files, and the phase check works on JSON already parsed. It ties a phase to one source
 * identity, with which history, design digest, held note and painted texts must agree. No state is
 * kept between calls.
 */
#include "app/acceptance/areas/precise_signals/precise_signals.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/fixture_files.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"

namespace veltrane::app {

namespace {

using PreciseAreaFail = tl::unexpected<std::string>;
using PreciseKind = synth::ParameterKind;

constexpr std::uint32_t kPreciseSchemaVersion = 40;
// The voice line in check_precise_painted_phase spells out note 69, so changing this key means
// changing that string too. It also indexes the 128-entry frequency table and must stay below 128.
constexpr std::uint8_t kPreciseReferenceKey = 69;

// check_precise_phases dereferences find() for design_sha256, galleys, history and latest without
// a null test, so these four must stay in the list given to expect_evidence_object.
constexpr std::array<std::string_view, 9> kPrecisePhaseKeys{
    "design_sha256", "galleys", "history", "latest", "phase", "query", "status", "stream", "token"};
constexpr std::array<std::string_view, 7> kPreciseArtifactNames{
    "final.kzpatch",     "galleys.json",       "initial.kzpatch", "packets-precise.json",
    "performance.f32le", "performance.kzproj", "reference.f32le"};

PreciseAreaFail precise_area_fail(std::string_view text) {
  return PreciseAreaFail(std::string(text));
}

synth::Cable precise_cable(synth::NodeId from, std::uint8_t from_port, synth::NodeId to,
                           std::uint8_t to_port) {
  return synth::presets::preset_cable(from, from_port, to, to_port, 1.0f, 0.0f);
}

// Keeps the number as its bit pattern. A Binary32 number arrives held in a double and is narrowed
// first: 1.0 becomes 0x3f800000, while the same value as Binary64 becomes 0x3ff0000000000000. Any
// other width leaves the bound's default form.
PreciseBound precise_bound_of(const synth::ProbeNumber& number) {
  PreciseBound bound;
  if (number.width == synth::ProbeWidth::Binary32) {
    bound.form =
        PreciseBound::Bits32{std::bit_cast<std::uint32_t>(static_cast<float>(number.value))};
  } else if (number.width == synth::ProbeWidth::Binary64) {
    bound.form = PreciseBound::Bits64{std::bit_cast<std::uint64_t>(number.value)};
  }
  return bound;
}

// The note identity a phase's latest sample must carry.
std::uint64_t precise_phase_note(std::string_view phase) {
  // Phases not listed fall through to note 1, so a new phase with another held note needs a line
  // here or check_precise_phases refuses it.
  if (phase == "new_activation") return 2;
  if (phase == "new_generation" || phase == "held_new_generation") return 3;
  return 1;
}

// Compares whole JSON values, so a packet that differs in a single field does not count as
// captured.
bool precise_contains_packet(std::span<const json::Value> packets, const json::Value& packet) {
  return std::any_of(packets.begin(), packets.end(),
                     [&](const json::Value& captured) { return captured == packet; });
}

bool precise_text_is(const json::Value& object, std::string_view key, std::string_view text) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->type() == json::Value::Type::String &&
         value->as_string() == text;
}

// The fully visible texts of a phase.
std::vector<std::string_view> precise_visible_texts(std::span<const json::Value> galleys) {
  // Holds views, not copies, so the galleys must outlive the returned list. A galley with a
  // missing or mistyped field is left out and does not fail the phase here.
  std::vector<std::string_view> texts;
  for (const json::Value& galley : galleys) {
    const json::Value* flag = galley.find("fully_visible");
    const json::Value* text = galley.find("text");
    if (flag != nullptr && flag->type() == json::Value::Type::Boolean && flag->as_bool() &&
        text != nullptr && text->type() == json::Value::Type::String) {
      texts.push_back(text->as_string());
    }
  }
  return texts;
}

tl::expected<void, std::string> check_precise_painted_phase(std::string_view phase,
                                                            std::span<const json::Value> galleys,
                                                            const PreciseSourceIdentity& source,
                                                            const PreciseCase& c) {
  if (phase == "collected_while_frozen") {
    if (!galleys.empty()) {
      return precise_area_fail("Collection-only phase unexpectedly contains painted evidence");
    }
    return {};
  }
  const std::vector<std::string_view> texts = precise_visible_texts(galleys);
  const auto any = [&](auto&& test) { return std::any_of(texts.begin(), texts.end(), test); };
  std::string effective("Effective ");
  effective.append(c.expected_text);
  // For slot 0, note 1 and activation 2 this starts with "Slot 0 · note 69 · identity
  // Some(NoteId(1))" and ends with "activation 2". The numbers come from the phase's latest
  // sample, which ties the painted line to that source.
  const std::string voice =
      fmt::format("Slot {} \u00B7 note 69 \u00B7 identity Some(NoteId({})) \u00B7 activation {}",
                  source.slot, source.note_id, source.activation);
  constexpr std::string_view kNotVisible =
      "Precise recorded effective/processor galley is not fully visible";
  // The effective value must match as a whole text, while the voice line need only start with the
  // expected text, so what follows it is not judged. The processor line is demanded only of
  // adapter cases.
  if (!any([&](std::string_view t) { return t == effective; }) ||
      (c.adapter && !any([](std::string_view t) { return t == "Processor input 1"; })) ||
      !any([&](std::string_view t) { return t.substr(0, voice.size()) == voice; })) {
    return precise_area_fail(kNotVisible);
  }
  // The hover must also show the full 64-bit pattern, padded to 16 lowercase hex digits; the bits
  // of 1.0 read 3ff0000000000000. They may stand anywhere inside a visible text.
  if (phase == "hover") {
    std::string bits("IEEE-754 bits: 0x");
    bits.append(fmt::format("{:016x}", c.expected_bits));
    if (!any([&](std::string_view t) { return t.find(bits) != std::string_view::npos; })) {
      return precise_area_fail("Precise recorded full-bit hover is missing");
    }
  }
  return {};
}

}  // namespace

// Replaces the preset's whole graph with a few modules whose ids are fixed here: 1 is the module
// under test, 2 the output, 3 the performance source, 4 a constant 1.0, and 5 a constant or a
// subtraction, depending on the case.
synth::Patch build_precise_fixture_patch(const PreciseCase& c) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.schema_version = kPreciseSchemaVersion;
  patch.signal_precision = synth::NumericPrecision::Binary64;
  patch.parameter_precision = synth::NumericPrecision::Binary64;
  patch.quality = synth::RenderQuality::X1;
  patch.voice.envelope.attack_ms = 0.5f;
  patch.voice.envelope.decay_ms = 1.0f;
  patch.voice.envelope.sustain = 1.0f;
  patch.macros.clear();
  patch.cables.clear();
  patch.modulations.clear();

  synth::TuningSpec::KeyFrequencies keys;
  keys.name = "Exact observation fixture";
  keys.reference_key = kPreciseReferenceKey;
  // Only key 69 gets a frequency; the other 127 entries stay empty. It is rebuilt from its stored
  // bits, so no decimal rounding can shift it.
  keys.frequencies_hz.assign(128, std::nullopt);
  keys.frequencies_hz[kPreciseReferenceKey] = std::bit_cast<double>(c.frequency_bits);
  patch.tuning.payload = std::move(keys);

  using synth::presets::key;
  using synth::presets::preset_node;
  patch.nodes.clear();
  if (c.adapter) {
    patch.nodes.push_back(preset_node(1, synth::NodeKind{synth::NodeKind::FmOperator{}},
                                      {{key(PreciseKind::Ratio), 1.0f}}));
  } else {
    patch.nodes.push_back(preset_node(1, synth::NodeKind{synth::NodeKind::Vca{}},
                                      {{key(PreciseKind::Gain), 1.0f},
                                       {key(PreciseKind::Bias), 0.0f},
                                       {key(PreciseKind::Curve), 0.0f}}));
  }
  patch.nodes.push_back(preset_node(2, synth::NodeKind{synth::NodeKind::Output{}}));
  patch.nodes.push_back(preset_node(3, synth::NodeKind{synth::NodeKind::Performance{}}));
  patch.nodes.push_back(preset_node(4, synth::NodeKind{synth::NodeKind::Constant{}},
                                    {{key(PreciseKind::Value), 1.0f}}));
  // An adapter case feeds the constant 512.0 into port 0 of module 1, which is then the last
  // stage. Otherwise the constant 1.0 drives both ports of module 1, and module 5 receives module
  // 1 on port 0 and the same 1.0 on port 1.
  if (c.adapter) {
    patch.nodes.push_back(preset_node(5, synth::NodeKind{synth::NodeKind::Constant{}},
                                      {{key(PreciseKind::Value), 512.0f}}));
    patch.cables.push_back(precise_cable(5, 0, 1, 0));
  } else {
    synth::NodeKind::Math subtract;
    subtract.operation = synth::MathOperation::Subtract;
    patch.nodes.push_back(preset_node(5, synth::NodeKind{subtract}));
    patch.cables.push_back(precise_cable(4, 0, 1, 0));
    patch.cables.push_back(precise_cable(4, 0, 1, 1));
    patch.cables.push_back(precise_cable(1, 0, 5, 0));
    patch.cables.push_back(precise_cable(4, 0, 5, 1));
  }
  const synth::NodeId last = c.adapter ? 1 : 5;
  patch.cables.push_back(precise_cable(last, 0, 2, 0));
  patch.cables.push_back(precise_cable(last, 0, 2, 1));
  synth::ParameterModulation route;
  route.from = synth::Endpoint{3, 0};
  route.target = synth::ParameterKey{1, precise_case_parameter(c)};
  // Both numbers are exact in binary32. The scale is 1/512, a power of two, so multiplying by it
  // moves only the exponent. With the scale applied before the offset, 1024 maps to 1024/512 - 1 =
  // 1.
  route.scale = synth::MappingValue::binary32(0.001953125f);
  route.offset = synth::MappingValue::binary32(-1.0f);
  patch.modulations.push_back(route);
  patch.output = 2;
  return patch;
}

// Encodes the patch rebuilt from the compiled program, not the one passed in, so the bytes show
// what compilation made of it. Compile and encoding errors both come back as formatted text.
tl::expected<std::string, std::string> precise_design_bytes(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch);
  if (!program) return PreciseAreaFail(synth::fmt_patch_document_error(program.error()));
  auto encoded = synth::encode_patch_json(synth::program_patch(**program));
  if (!encoded) return PreciseAreaFail(synth::fmt_patch_document_error(encoded.error()));
  return std::move(*encoded);
}

PreciseObservationPacket precise_packet_of(const synth::ObservationPacket& packet,
                                           std::uint64_t token, std::uint64_t frame,
                                           std::uint32_t rate) {
  PreciseObservationPacket out;
  out.voice_selection = packet.selection.probe.voice;
  out.taps = packet.selection.probe.targets;
  out.generation = packet.generation.value_or(0);
  out.track = packet.track;
  out.token = token;
  out.frame = frame;
  out.rate = rate;
  // An error packet ends here with its selection, track and collection numbers filled in and the
  // snapshot left at its default. Past this point the body must hold a double answer, since
  // std::get throws otherwise.
  if (const auto* error = std::get_if<synth::ObservationError>(&packet.body)) {
    out.error = synth::observation_error_text(*error);
    return out;
  }
  const auto& answer = std::get<synth::ProbeAnswer<double>>(packet.body);
  PreciseSnapshot snapshot;
  snapshot.note_id = answer.note_id;
  snapshot.releasing = answer.releasing;
  snapshot.slot = static_cast<std::uint8_t>(answer.voice);
  snapshot.pitch = answer.note;
  snapshot.activation = answer.activation;
  snapshot.quality = answer.oversampling;
  for (std::size_t i = 0; i < synth::kProbeTargets; ++i) {
    // A tap that watches nothing leaves its entry at the default, so a value keeps the same index
    // as its tap.
    if (std::holds_alternative<synth::ProbeTarget::None>(out.taps[i].target)) continue;
    const synth::ProbeTapDetail& detail = answer.details[i];
    PreciseValueEntry entry;
    entry.current = answer.values[i];
    entry.precision = detail.precision == synth::ProbeWidth::Binary64 ? PrecisePrecision::Binary64
                                                                      : PrecisePrecision::Binary32;
    entry.base = precise_bound_of(detail.base);
    entry.target = precise_bound_of(detail.target);
    if (detail.processor_snapshot) {
      entry.processor_snapshot = std::bit_cast<std::uint32_t>(*detail.processor_snapshot);
    }
    snapshot.values[i] = entry;
  }
  out.snapshot = snapshot;
  return out;
}

std::string precise_status_text(std::uint8_t status, std::string_view error_text) {
  switch (status) {
    case kSignalsAudioStopped:
      return "Stopped";
    case kSignalsObservationOff:
      return "Off";
    case kSignalsWaitingForDesign:
      return "ApplyingDesign";
    case kSignalsWaitingForBlock:
      return "WaitingForSamples";
    case kSignalsPacket:
      return "Live";
    case kSignalsHostUnavailable:
      return "Unavailable";
    case kSignalsHostStopping:
      return "Stopping";
    // Statuses without a case share the observation-error form; an empty error text gives
    // "Issue()".
    default:
      break;
  }
  std::string text("Issue(");
  text.append(error_text);
  text.append(")");
  return text;
}

// Compares phases with kPrecisePhases by index, so a missing, extra or swapped phase fails. Within
// a phase the order is shape, identity, galleys, latest sample, history, held note and painted
// texts, and the first failure decides the text returned.
tl::expected<void, std::string> check_precise_phases(std::span<const json::Value> phases,
                                                     std::span<const json::Value> packets,
                                                     const PreciseCase& c,
                                                     std::string_view initial_sha256,
                                                     std::string_view final_sha256) {
  if (phases.size() != kPrecisePhases.size()) {
    return precise_area_fail("Precise evidence array length differs");
  }
  const std::string query = expected_query_text(c);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const json::Value& phase = phases[i];
    const std::string_view name = kPrecisePhases[i];
    if (auto shape = expect_evidence_object(phase, kPrecisePhaseKeys); !shape) {
      return PreciseAreaFail(std::move(shape.error()));
    }
    auto stream = evidence_unsigned(phase, "stream");
    auto token = evidence_unsigned(phase, "token");
    if (!precise_text_is(phase, "phase", name) || !stream || *stream != 1 || !token ||
        *token == 0) {
      return precise_area_fail("Precise galley phase/stream identity differs");
    }
    const json::Value& history = *phase.find("history");
    const json::Value& galleys = *phase.find("galleys");
    if (history.type() != json::Value::Type::Array) {
      return precise_area_fail("Missing precise phase history");
    }
    if (galleys.type() != json::Value::Type::Array) {
      return precise_area_fail("Missing precise painted galleys");
    }
    if (auto checked = check_precise_galleys(galleys.items()); !checked) return checked;
    // A closed phase must have let go of its query, design, latest sample, history and galleys.
    // That leaves no source to compare, so the remaining checks are skipped.
    if (name == "closed") {
      if (!precise_text_is(phase, "query", "None") || !precise_text_is(phase, "status", "Off") ||
          !phase.find("design_sha256")->is_null() || !phase.find("latest")->is_null() ||
          history.size() != 0 || galleys.size() != 0) {
        return precise_area_fail("Precise closed phase retained source/history");
      }
      continue;
    }
    const json::Value& latest = *phase.find("latest");
    auto milestone = inspect_precise_milestone(latest, c);
    if (!milestone) return PreciseAreaFail(std::move(milestone.error()));
    const PreciseSourceIdentity& source = *milestone->source;
    // Generation 1 is matched with the final design's digest, and other generations with the
    // initial one.
    const std::string_view design = source.generation == 1 ? final_sha256 : initial_sha256;
    // The phase token must be the one in its latest packet, and that packet must be among the
    // captured ones, so a phase cannot cite a sample the capture does not hold.
    if (!precise_text_is(phase, "status", "Live") || !precise_text_is(phase, "query", query) ||
        *token != milestone->token || history.size() == 0 ||
        !precise_text_is(phase, "design_sha256", design) ||
        !precise_contains_packet(packets, latest)) {
      return precise_area_fail("Precise phase does not match its captured design/source/history");
    }
    std::uint64_t last_frame = 0;
    // Entries must share the latest sample's source, occur among the captured packets and run in
    // frame order up to that sample. With a latest frame of 900, entries at 300, 600, 600 pass,
    // since equal frames are allowed; 600 then 300 fails, and so does 901.
    for (const json::Value& entry : history.items()) {
      auto inspected = inspect_precise_packet(entry, c);
      if (!inspected || !inspected->source || !(*inspected->source == source) ||
          !precise_contains_packet(packets, entry) || inspected->frame > milestone->frame ||
          inspected->frame < last_frame) {
        return precise_area_fail("Precise phase history mixed source identities");
      }
      last_frame = inspected->frame;
    }
    if (source.note_id != precise_phase_note(name)) {
      return precise_area_fail("Precise phase observed a different held note");
    }
    if (auto painted = check_precise_painted_phase(name, galleys.items(), source, c); !painted) {
      return painted;
    }
  }
  return {};
}

tl::expected<void, std::string> check_precise_artifact_names(const json::Value& artifacts) {
  if (artifacts.type() != json::Value::Type::Object) {
    return precise_area_fail("Precise artifact inventory missing");
  }
  // Equal counts plus every expected name present leave no room for an unexpected key, so the
  // artifact list's own keys need no second pass.
  if (artifacts.size() != kPreciseArtifactNames.size() ||
      !std::all_of(kPreciseArtifactNames.begin(), kPreciseArtifactNames.end(),
                   [&](std::string_view name) { return artifacts.find(name) != nullptr; })) {
    return precise_area_fail("Precise artifact inventory differs");
  }
  return {};
}

tl::expected<void, acceptance::AcceptanceError> check_precise_artifact_digests(
    const std::filesystem::path& folder, const json::Value& artifacts) {
  if (artifacts.type() != json::Value::Type::Object) {
    return tl::unexpected(acceptance::AcceptanceError("Missing precise artifacts"));
  }
  constexpr std::string_view kDiffers = "Precise immutable artifact identity/hash differs";
  // An empty object passes, as there is nothing to compare; requiring the full set is the task of
  // check_precise_artifact_names.
  for (const json::Member& member : artifacts.members()) {
    const std::string_view key = member.key.as_string();
    // One plain component: no separator, and neither "." nor "..".
    const std::filesystem::path name{std::string(key)};
    // Both slashes are tested explicitly because a backslash is an ordinary character to
    // std::filesystem on POSIX systems, where filename() would return it unchanged.
    if (key.empty() || key == "." || key == ".." || name.filename().string() != key ||
        key.find('/') != std::string_view::npos || key.find('\\') != std::string_view::npos ||
        member.value.type() != json::Value::Type::String) {
      return tl::unexpected(acceptance::AcceptanceError(std::string(kDiffers)));
    }
    auto bytes = acceptance::read_artifact(folder, key);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    if (acceptance::sha256_hex(*bytes) != member.value.as_string()) {
      return tl::unexpected(acceptance::AcceptanceError(std::string(kDiffers)));
    }
  }
  return {};
}

tl::expected<void, std::string> check_precise_case_protocol(const json::Value& case_record,
                                                            const PreciseCase& c) {
  // Accepts only a number held as unsigned, so the same value stored as another type fails. A
  // record that is not an object also gives false, and as the first is() call then ends the ||
  // chain, the later lookups run only on an object.
  const auto is = [&](std::string_view key, std::uint64_t expected) {
    const json::Value* value =
        case_record.type() == json::Value::Type::Object ? case_record.find(key) : nullptr;
    return value != nullptr && value->type() == json::Value::Type::Unsigned &&
           value->as_unsigned() == expected;
  };
  if (!is("rate", kPreciseRate) || !is("frames", kPreciseFrames) ||
      !is("activation_change_frame", kPreciseActivationFrame) ||
      !is("generation_change_frame", kPreciseGenerationFrame) ||
      !is("stop_frame", kPreciseStopFrame) || !is("graph_changes", 1) ||
      !precise_text_is(case_record, "expected_text", c.expected_text)) {
    return precise_area_fail("Precise acceptance source-window protocol differs");
  }
  const json::Value* artifacts = case_record.find("artifacts");
  // A missing list is passed on as a default-constructed value, which leaves the verdict and its
  // text to the inventory check.
  return check_precise_artifact_names(artifacts != nullptr ? *artifacts : json::Value());
}

tl::expected<void, acceptance::AcceptanceError> check_precise_create_document(
    const std::filesystem::path& folder, const json::Value& created) {
  const auto fail = [](std::string_view text) {
    return tl::unexpected(acceptance::AcceptanceError(std::string(text)));
  };
  const json::Value* rate =
      created.type() == json::Value::Type::Object ? created.find("rate") : nullptr;
  if (created.type() != json::Value::Type::Object ||
      !precise_text_is(created, "schema", kPreciseAcceptanceSchema) || rate == nullptr ||
      rate->type() != json::Value::Type::Unsigned || rate->as_unsigned() != kPreciseRate) {
    return fail("Unsupported precise observation acceptance schema/rate");
  }
  const json::Value* cases = created.find("cases");
  if (cases == nullptr || cases->type() != json::Value::Type::Array) {
    return fail("Missing precise cases");
  }
  // Must precede the loop, which indexes the recorded cases by their position in the table.
  if (cases->size() != kPreciseCases.size()) return fail("Incomplete precise case set");
  constexpr std::string_view kCaseDiffers = "Precise case identity/hash differs";
  for (std::size_t i = 0; i < kPreciseCases.size(); ++i) {
    const json::Value& entry = cases->items()[i];
    const std::string_view name = kPreciseCases[i].name;
    if (entry.type() != json::Value::Type::Object || !precise_text_is(entry, "case", name)) {
      return fail(kCaseDiffers);
    }
    const std::filesystem::path case_folder = folder / std::string(name);
    // Read below the fixture folder, so that a case folder that is a link
    // is refused before anything in it is read.
    auto bytes = acceptance::read_artifact(folder, std::string(name) + "/case.json");
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    // The digest is judged before the text is read as JSON, so any changed
    // byte is a changed case.
    if (!precise_text_is(entry, "case_sha256", acceptance::sha256_hex(*bytes))) {
      return fail(kCaseDiffers);
    }
    auto stored = acceptance::read_json_artifact(case_folder / "case.json");
    if (!stored) return tl::unexpected(std::move(stored.error()));
    const json::Value* result = entry.find("result");
    // The result held in create.json must equal the parsed case.json as a JSON value, which joins
    // the two records by content as well as by digest.
    if (result == nullptr || !(*result == *stored)) return fail(kCaseDiffers);
  }
  return {};
}

}  // namespace veltrane::app
