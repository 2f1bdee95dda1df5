/*
 * Reads and writes the render-diagnostic request and answer as bounded JSON documents, and keeps
 * the window of fault records that an answer carries. Compile-time field tables describe each
 * record once and serve both directions, so a changed name or field changes reading and writing
 * together. Drained records are merged into the caller's window, copied into a snapshot by
 * render_diagnostic_collect, checked, and then written by render_diagnostic_answer. Decoding runs
 * the other way: bounded read, version comparison, then the same snapshot check. The window is the
 * only state that lasts between calls, and it belongs to the caller.
 */
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <variant>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/base/enum_names.hpp"
#include "core/synth_host/runtime/session_status_cell.hpp"

namespace veltrane::plugin::bridge {
namespace {

using synth::MomentFailureStage;
using synth::PhaseFailure;
using synth::PhaseMixtureWork;
using synth::PhaseReturnFailure;
using synth::SourceFaultCause;
using synth_host::RenderDiagnosticRecord;
using synth_host::SessionRevision;
using synth_host::SessionStatus;

// Compared for equality on reading, so a document that says 4 or 6 is refused even when all its
// fields parse.
constexpr std::uint8_t kDiagnosticVersion = 5;
// The ceiling at which the window's eviction count stops.
constexpr std::uint64_t kDiagnosticMaxU64 = std::numeric_limits<std::uint64_t>::max();
// Both limits are inclusive: voice 63 and lane 3 pass, voice 64 and lane 4 are refused.
constexpr std::uint8_t kDiagnosticMaxVoice = 63;
constexpr std::uint8_t kDiagnosticMaxLane = 3;

// The default failure, given for each refusal here except an incoherent status, which has its own
// text. The unexpected converts to a RenderDiagnosticResult of any value type, so all the
// functions below can return it.
tl::unexpected<RenderDiagnosticFailure> diagnostic_invalid() {
  return tl::unexpected(RenderDiagnosticFailure{});
}

// Names are listed by position, with no enumerator beside them, so inserting or reordering an
// enumerator needs the same change in the list. The same holds for the other name lists below.
constexpr base::EnumNames<synth::PhaseReturnStage> kDiagnosticStageNames =
    base::enum_names<synth::PhaseReturnStage>("input", "halfband1", "halfband2", "halfband3",
                                              "halfband4", "final_return");
constexpr base::EnumNames<synth::PhaseMixtureFailure> kDiagnosticIntegrationNames =
    base::enum_names<synth::PhaseMixtureFailure>(
        "invalid_interval", "invalid_trajectory", "nonfinite_enclosure", "work_budget_exceeded",
        "component_budget_exceeded", "boundary_budget_exceeded", "depth_limit", "precision_floor",
        "accuracy_not_met");
constexpr base::EnumNames<synth::PreparationFailure> kDiagnosticPreparationNames =
    base::enum_names<synth::PreparationFailure>("invalid_rate", "unsupported_arithmetic",
                                                "harmonic_preparation", "taylor_preparation",
                                                "reader_preparation", "nonfinite_bounds");

// The three causes that stop an output's source programs, in the cause
// enumeration's order.
enum class DiagnosticProgramStop : std::uint8_t { EventCapacity, ExternalCommand, CursorCommit };
constexpr base::EnumNames<DiagnosticProgramStop> kDiagnosticProgramNames =
    base::enum_names<DiagnosticProgramStop>("event_capacity", "external_command", "cursor_commit");
// diagnostic_cause_of subtracts the first cause's value and diagnostic_cause_apply adds it back,
// which works only while the three causes are consecutive. A cause inserted among them would make
// this difference 3 and stop the build.
static_assert(static_cast<int>(SourceFaultCause::SourceProgramCursorCommit) -
                  static_cast<int>(SourceFaultCause::SourceProgramEventCapacity) ==
              2);

// --- the records' forms -----------------------------------------------------
//
// Every record is an object of its fields (each once, nothing else), written
// in field order; a variant is its bare name, or an object whose one key is
// the name around what it carries. The engine's records get the bridge's own
// field lists, so the names and bit patterns here are the stream's alone.

using wire::Case;
using wire::External;
using wire::NameOf;
using wire::ObjectOf;
using wire::Wrapped;

// The phase work counters as an array in their stored order; binary64s as
// their bit patterns.
using DiagnosticWorkForm = wire::FieldArray<PhaseMixtureWork>;
using DiagnosticBits = wire::Binary64Bits;

using synth::PhaseMixtureIntegrationError;
using DiagnosticStage = NameOf<synth::PhaseReturnStage, kDiagnosticStageNames>;
using DiagnosticIntegrationFailure =
    NameOf<synth::PhaseMixtureFailure, kDiagnosticIntegrationNames>;

// Shared by two places: the "return" case of a bound and the "failure" field of a phase's return.
// The stage travels by name and the lane as a number, as in {"stage": "halfband2", "lane": 1}.
constexpr auto kDiagnosticReturnFields =
    json::fields(json::field_as<DiagnosticStage>("stage", &PhaseReturnFailure::stage),
                 json::field("lane", &PhaseReturnFailure::lane));
using DiagnosticReturn = ObjectOf<PhaseReturnFailure, kDiagnosticReturnFields>;

// Carries no work counters, unlike the phase's own prefilter record; for a bound they stand once,
// beside the failure in kDiagnosticBoundsFields.
constexpr auto kDiagnosticStagePrefilterFields =
    json::fields(json::field("interval", &MomentFailureStage::Prefilter::interval_index));
// Cases pair with the variant's alternatives by position, so their order must follow it. The
// wrapped return adds no level of its own: the stage and lane sit directly inside {"return":
// {...}}, while an output bound is just "output".
constexpr auto kDiagnosticBoundCases = std::tuple{
    Case<Wrapped<MomentFailureStage::Return, &MomentFailureStage::Return::failure,
                 DiagnosticReturn>>{"return"},
    Case<ObjectOf<MomentFailureStage::Prefilter, kDiagnosticStagePrefilterFields>>{"prefilter"},
    Case<>{"output"}};
using DiagnosticBound =
    Wrapped<MomentFailureStage, &MomentFailureStage::stage,
            External<decltype(MomentFailureStage::stage), kDiagnosticBoundCases>>;

// The interval's ends go as bit patterns because JSON has no number for NaN or infinity, and a
// failed integration may have to report such a value.
constexpr auto kDiagnosticIntegrationFields = json::fields(
    json::field_as<DiagnosticIntegrationFailure>("failure", &PhaseMixtureIntegrationError::failure),
    json::field("interval", &PhaseMixtureIntegrationError::interval_index),
    json::field_as<DiagnosticBits>("begin_bits", &PhaseMixtureIntegrationError::begin),
    json::field_as<DiagnosticBits>("end_bits", &PhaseMixtureIntegrationError::end),
    json::field_as<DiagnosticWorkForm>("work", &PhaseMixtureIntegrationError::work));
// Bit patterns keep two rates distinct even when they differ only in the last bit, which a rounded
// decimal could hide.
constexpr auto kDiagnosticMismatchFields = json::fields(
    json::field_as<DiagnosticBits>("expected_bits", &PhaseFailure::LookupRateMismatch::expected),
    json::field_as<DiagnosticBits>("actual_bits", &PhaseFailure::LookupRateMismatch::actual));
constexpr auto kDiagnosticPrefilterFields =
    json::fields(json::field("interval", &PhaseFailure::Prefilter::interval_index),
                 json::field_as<DiagnosticWorkForm>("work", &PhaseFailure::Prefilter::work));
constexpr auto kDiagnosticPhaseReturnFields =
    json::fields(json::field_as<DiagnosticReturn>("failure", &PhaseFailure::Return::failure),
                 json::field_as<DiagnosticWorkForm>("work", &PhaseFailure::Return::work));
// The failure here is itself a variant, so a bound on the output reads {"bounds": {"failure":
// "output", "work": [...]}}.
constexpr auto kDiagnosticBoundsFields =
    json::fields(json::field_as<DiagnosticBound>("failure", &PhaseFailure::Bounds::failure),
                 json::field_as<DiagnosticWorkForm>("work", &PhaseFailure::Bounds::work));
// Again one case for each alternative of PhaseFailure::error, in its order. The second carries
// nothing and travels as a bare name; the others are objects with one key.
constexpr auto kDiagnosticPhaseCases =
    std::tuple{Case<Wrapped<PhaseFailure::Integration, &PhaseFailure::Integration::error,
                            ObjectOf<PhaseMixtureIntegrationError, kDiagnosticIntegrationFields>>>{
                   "integration"},
               Case<>{"unsupported_arithmetic"},
               Case<ObjectOf<PhaseFailure::LookupRateMismatch, kDiagnosticMismatchFields>>{
                   "lookup_rate_mismatch"},
               Case<ObjectOf<PhaseFailure::Prefilter, kDiagnosticPrefilterFields>>{"prefilter"},
               Case<ObjectOf<PhaseFailure::Return, kDiagnosticPhaseReturnFields>>{"return"},
               Case<ObjectOf<PhaseFailure::Bounds, kDiagnosticBoundsFields>>{"bounds"}};
using DiagnosticPhase = Wrapped<PhaseFailure, &PhaseFailure::error,
                                External<decltype(PhaseFailure::error), kDiagnosticPhaseCases>>;

// A fault's cause as it travels: the plain causes by name, the others around
// what they carry.
using DiagnosticUnit = std::monostate;
using DiagnosticCause =
    std::variant<DiagnosticUnit, DiagnosticUnit, DiagnosticUnit, DiagnosticProgramStop,
                 PhaseFailure, synth::PreparationFailure>;
// One case for each alternative of DiagnosticCause, in the same order. The first three
// alternatives share a type, so only the position tells them apart: index 1 is "work_overflow". A
// program stop nests its name, as in {"source_program": "cursor_commit"}.
constexpr auto kDiagnosticCauseCases = std::tuple{
    Case<>{"nonfinite_sample"},
    Case<>{"work_overflow"},
    Case<>{"source_rejected"},
    Case<NameOf<DiagnosticProgramStop, kDiagnosticProgramNames>>{"source_program"},
    Case<DiagnosticPhase>{"phase"},
    Case<NameOf<synth::PreparationFailure, kDiagnosticPreparationNames>>{"wavetable_preparation"}};
// The plain causes are the variant's first three alternatives.
static_assert(static_cast<int>(SourceFaultCause::NonfiniteSample) == 0 &&
              static_cast<int>(SourceFaultCause::WorkOverflow) == 1 &&
              static_cast<int>(SourceFaultCause::SourceRejected) == 2);

// The failure a phase or preparation cause carries, if the fault holds it.
template <class Carried>
std::optional<DiagnosticCause> diagnostic_carried(const synth::SourceFault& fault) {
  // Null both when there is no node fault and when its payload holds another type. A cause that
  // disagrees with its payload therefore gives none, and the fault is not written.
  const auto* carried =
      fault.node_fault ? std::get_if<Carried>(&fault.node_fault->payload) : nullptr;
  if (carried == nullptr) return std::nullopt;
  return DiagnosticCause(*carried);
}

// None when the cause names a phase or preparation failure that the fault
// does not carry.
std::optional<DiagnosticCause> diagnostic_cause_of(const synth::SourceFault& fault) {
  // The switch has no default, so a cause that no case names leaves it and ends at the final
  // return as none.
  switch (fault.cause) {
    case SourceFaultCause::NonfiniteSample:
      // The index is needed because the same empty type fills three alternatives; building the
      // variant from the type alone would be ambiguous and not compile.
      return DiagnosticCause(std::in_place_index<0>);
    case SourceFaultCause::WorkOverflow:
      return DiagnosticCause(std::in_place_index<1>);
    case SourceFaultCause::SourceRejected:
      return DiagnosticCause(std::in_place_index<2>);
    case SourceFaultCause::SourceProgramEventCapacity:
    case SourceFaultCause::SourceProgramExternalCommand:
    case SourceFaultCause::SourceProgramCursorCommit:
      // The distance from the first program cause is the stop's own value:
      // SourceProgramCursorCommit lies 2 above SourceProgramEventCapacity and becomes
      // CursorCommit.
      return DiagnosticCause(static_cast<DiagnosticProgramStop>(
          static_cast<int>(fault.cause) -
          static_cast<int>(SourceFaultCause::SourceProgramEventCapacity)));
    case SourceFaultCause::Phase:
      return diagnostic_carried<PhaseFailure>(fault);
    case SourceFaultCause::WavetablePreparation:
      return diagnostic_carried<synth::PreparationFailure>(fault);
  }
  return std::nullopt;
}

// The inverse of diagnostic_cause_of. It sets the cause and the node fault together and leaves
// voice, node and lane alone. The node fault is cleared first, so a plain or program cause cannot
// keep an earlier payload.
void diagnostic_cause_apply(const DiagnosticCause& cause, synth::SourceFault& out) {
  out.node_fault.reset();
  if (cause.index() < 3) {
    // The cast is right only because the plain causes have the values 0 to 2, as asserted above.
    out.cause = static_cast<SourceFaultCause>(cause.index());
  } else if (const auto* stop = std::get_if<DiagnosticProgramStop>(&cause)) {
    out.cause = static_cast<SourceFaultCause>(
        static_cast<int>(SourceFaultCause::SourceProgramEventCapacity) + static_cast<int>(*stop));
  } else if (const auto* phase = std::get_if<PhaseFailure>(&cause)) {
    out.cause = SourceFaultCause::Phase;
    out.node_fault = synth::NodeFault::moment(*phase);
  } else {
    // Only the preparation alternative is left at this point, so std::get finds it.
    out.cause = SourceFaultCause::WavetablePreparation;
    out.node_fault = synth::NodeFault::preparation(std::get<synth::PreparationFailure>(cause));
  }
}

// A render fault as it travels: its source's place beside its own.
struct DiagnosticFault {
  std::uint64_t offset = 0;
  std::uint64_t track = 0;
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> tail_slot;
  std::optional<std::uint8_t> voice;
  std::optional<std::uint32_t> node;
  std::optional<std::uint8_t> lane;
  DiagnosticCause cause;
};
// Only the tail slot, voice, node and lane are optional, since a fault need not be tied to any of
// them; the offset, track, generation and cause are required.
constexpr auto kDiagnosticFaultFields = json::fields(
    json::field("offset", &DiagnosticFault::offset), json::field("track", &DiagnosticFault::track),
    json::field("generation", &DiagnosticFault::generation),
    json::field("tail_slot", &DiagnosticFault::tail_slot, json::Presence::Optional),
    json::field("voice", &DiagnosticFault::voice, json::Presence::Optional),
    json::field("node", &DiagnosticFault::node, json::Presence::Optional),
    json::field("lane", &DiagnosticFault::lane, json::Presence::Optional),
    json::field_as<External<DiagnosticCause, kDiagnosticCauseCases>>("cause",
                                                                     &DiagnosticFault::cause));
using DiagnosticFaultObject = ObjectOf<DiagnosticFault, kDiagnosticFaultFields>;

// An event's fault, which the snapshot rules require.
struct DiagnosticFaultForm {
  // Flattened fields are put back into the nested fault. The source's last two members start
  // value-initialised, and diagnostic_cause_apply then fills them from the cause. A successful
  // read always yields a fault, never an empty optional.
  static json::Result<std::optional<synth::RenderFault>> read(json::Reader& reader) {
    auto wire = DiagnosticFaultObject::read(reader);
    if (!wire) return tl::unexpected(std::move(wire.error()));
    synth::RenderFault fault{wire->offset, wire->track, wire->generation, wire->tail_slot,
                             synth::SourceFault{wire->voice, wire->node, wire->lane, {}, {}}};
    diagnostic_cause_apply(wire->cause, fault.source);
    return fault;
  }
  static json::Status write(json::Writer& writer, const std::optional<synth::RenderFault>& fault) {
    // A missing fault and a cause without its payload both end as no cause, so the one test below
    // refuses both. Once it passes, the fault is known to be present and may be dereferenced.
    auto cause = fault ? diagnostic_cause_of(fault->source) : std::nullopt;
    if (!cause) return wire::invalid("fault");
    return DiagnosticFaultObject::write(
        writer, DiagnosticFault{fault->offset, fault->track, fault->generation, fault->tail_slot,
                                fault->source.voice, fault->source.node, fault->source.lane,
                                std::move(*cause)});
  }
};

// The number of counters is part of the form, so changing synth::kRenderWorkCounters changes the
// document and calls for a new version.
constexpr auto kDiagnosticWorkFields =
    json::fields(json::field_as<wire::FixedArray<std::uint64_t, synth::kRenderWorkCounters>>(
                     "values", &synth::RenderWork::values),
                 json::field("overflowed", &synth::RenderWork::overflowed));
// The record holds its fault as an optional, but the wire demands one: DiagnosticFaultForm refuses
// to write an event without it. Empty window slots are handled a level higher, where the events
// array writes null for them.
constexpr auto kDiagnosticEventFields =
    json::fields(json::field("ordinal", &RenderDiagnosticRecord::ordinal),
                 json::field_as<wire::SessionText>("scope", &RenderDiagnosticRecord::scope),
                 json::field("requested", &RenderDiagnosticRecord::requested),
                 json::field("completed", &RenderDiagnosticRecord::completed),
                 json::field("committed_commands", &RenderDiagnosticRecord::committed_commands),
                 json::field_as<DiagnosticFaultForm>("fault", &RenderDiagnosticRecord::fault),
                 json::field_as<ObjectOf<synth::RenderWork, kDiagnosticWorkFields>>(
                     "work", &RenderDiagnosticRecord::work));
using DiagnosticEvents = wire::FixedArray<
    std::optional<RenderDiagnosticRecord>, kRenderDiagnosticWindowSlots,
    wire::NullOr<RenderDiagnosticRecord, ObjectOf<RenderDiagnosticRecord, kDiagnosticEventFields>>>;

using synth_host::RenderDiagnosticHealth;
constexpr auto kDiagnosticHealthFields =
    json::fields(json::field("ordinal", &RenderDiagnosticHealth::ordinal),
                 json::field("active", &RenderDiagnosticHealth::active),
                 json::field("dropped", &RenderDiagnosticHealth::dropped),
                 json::field("exhausted", &RenderDiagnosticHealth::exhausted));

// The output scope through its own reader, which applies its rules.
using DiagnosticScopeForm = wire::Through<&scope_wire_read, &scope_wire_write>;

// The form limits the retained count only to 255; render_diagnostic_snapshot_check then holds it
// to the window's slots and to the events actually present.
constexpr auto kDiagnosticSnapshotFields = json::fields(
    json::field_as<wire::StatusText>("status", &RenderDiagnosticSnapshot::status),
    json::field_as<ObjectOf<RenderDiagnosticHealth, kDiagnosticHealthFields>>(
        "health", &RenderDiagnosticSnapshot::health),
    json::field_as<DiagnosticEvents>("events", &RenderDiagnosticSnapshot::events),
    json::field_as<wire::UnsignedWithin<std::uint64_t, std::numeric_limits<std::uint8_t>::max()>>(
        "retained", &RenderDiagnosticSnapshot::retained),
    json::field("evicted", &RenderDiagnosticSnapshot::evicted),
    json::field_as<DiagnosticScopeForm>("output_scope", &RenderDiagnosticSnapshot::output_scope));

// {"version": 5, <key>: body}: the answer's key "render_diagnostics", the
// request's "request" with the one name "render_diagnostics".
template <class Body>
struct DiagnosticEnvelope {
  // The default makes an empty DiagnosticRequest{} ready to write. On reading, the received number
  // replaces it, and the form accepts other numbers, so the caller must compare it.
  std::uint8_t version = kDiagnosticVersion;
  Body body;
};
using DiagnosticAnswer = DiagnosticEnvelope<RenderDiagnosticSnapshot>;
using DiagnosticRequest = DiagnosticEnvelope<std::variant<DiagnosticUnit>>;
// With a single alternative, the whole request is {"version": 5, "request": "render_diagnostics"},
// and any other request name fails to read.
constexpr auto kDiagnosticRequestCases = std::tuple{Case<>{"render_diagnostics"}};
constexpr auto kDiagnosticAnswerFields =
    json::fields(json::field("version", &DiagnosticAnswer::version),
                 json::field_as<ObjectOf<RenderDiagnosticSnapshot, kDiagnosticSnapshotFields>>(
                     "render_diagnostics", &DiagnosticAnswer::body));
constexpr auto kDiagnosticRequestFields =
    json::fields(json::field("version", &DiagnosticRequest::version),
                 json::field_as<External<std::variant<DiagnosticUnit>, kDiagnosticRequestCases>>(
                     "request", &DiagnosticRequest::body));
using DiagnosticAnswerForm = ObjectOf<DiagnosticAnswer, kDiagnosticAnswerFields>;
using DiagnosticRequestForm = ObjectOf<DiagnosticRequest, kDiagnosticRequestFields>;

// The stream's document of `value` through `Form`, within the stream's limit.
template <class Form, class T>
RenderDiagnosticResult<std::string> diagnostic_write(const T& value) {
  // The writer's own text is dropped, so a document over the limit and a fault that cannot be
  // written give the caller the same failure.
  return json::bounded_write_document<Form>(render_diagnostic_writer(), value)
      .map_error([](std::string_view) { return RenderDiagnosticFailure{}; });
}

// --- checking --------------------------------------------------------------

bool diagnostic_event_valid(const RenderDiagnosticRecord& record, const SessionStatus& status) {
  // The record's scope must be one the snapshot's status can account for. The caller has already
  // found that status coherent, which this comparison relies on.
  const auto progress =
      synth_host::session_status_classify(status, record.scope.owner, record.scope.number);
  if (progress == synth_host::RevisionProgress::Ahead ||
      progress == synth_host::RevisionProgress::Foreign) {
    return false;
  }
  // A record describes a render that stopped short at its fault. With 512 requested and 128
  // completed, the fault must lie at offset 128 and no commands may be committed; 512 completed of
  // 512 is refused. The test for a missing fault comes first because the last one dereferences it.
  if (!record.fault || record.requested < 1 || record.completed >= record.requested ||
      record.committed_commands != 0 || record.fault->offset != record.completed) {
    return false;
  }
  const auto& source = record.fault->source;
  // An absent voice or lane passes; only a present one is held to its limit.
  return (!source.voice || *source.voice <= kDiagnosticMaxVoice) &&
         (!source.lane || *source.lane <= kDiagnosticMaxLane);
}

}  // namespace

// Appends records newer than the newest one held, so draining the same record twice does no harm:
// with 7 newest, draining 6, 7, 8 adds only 8. The records must come in rising ordinal order,
// since one that follows a higher ordinal is skipped, not sorted in. Filled slots stay contiguous
// from the front, oldest first.
void render_diagnostic_window_merge(RenderDiagnosticWindow& window,
                                    std::span<const RenderDiagnosticRecord> drained) {
  for (const RenderDiagnosticRecord& record : drained) {
    // The count is tested first because an empty window has no last slot to look at.
    if (window.retained > 0 && window.slots[window.retained - 1]->ordinal >= record.ordinal) {
      continue;
    }
    if (window.retained == kRenderDiagnosticWindowSlots) {
      // Shifts everything one place down, which overwrites the oldest record. The last slot is
      // still engaged after being moved from, so it is cleared before the new record goes in.
      std::move(window.slots.begin() + 1, window.slots.end(), window.slots.begin());
      window.slots.back().reset();
      // Stops at the maximum, so a long run cannot wrap the count back to 0 and seem to have lost
      // nothing.
      if (window.evicted != kDiagnosticMaxU64) ++window.evicted;
      // Points the append below at the freed last slot; the increment after it makes the window
      // full again.
      window.retained = kRenderDiagnosticWindowSlots - 1;
    }
    window.slots[window.retained] = record;
    ++window.retained;
  }
}

// Merges before copying, so the slots, retained count and eviction count all describe the same
// moment. The window keeps its records for the next call. The snapshot is not checked here;
// render_diagnostic_answer does that.
RenderDiagnosticSnapshot render_diagnostic_collect(RenderDiagnosticWindow& window,
                                                   std::span<const RenderDiagnosticRecord> drained,
                                                   const synth_host::RenderDiagnosticHealth& health,
                                                   const SessionStatus& status,
                                                   const ScopeWire& output_scope) {
  render_diagnostic_window_merge(window, drained);
  return RenderDiagnosticSnapshot{status,          health,         window.slots,
                                  window.retained, window.evicted, output_scope};
}

// Runs before writing and after reading, so both ends accept the same snapshots. The first broken
// rule decides the failure.
RenderDiagnosticResult<void> render_diagnostic_snapshot_check(
    const RenderDiagnosticSnapshot& snapshot) {
  // Comes first because it alone has its own text, and because each event is later classified
  // against this status.
  if (!wire::status_coherent(snapshot.status)) {
    return tl::unexpected(RenderDiagnosticFailure{kIncoherentStatusText});
  }
  if (!scope_wire_valid(snapshot.output_scope)) return diagnostic_invalid();
  // The loop below visits only real slots, so a full window claiming a larger count would pass it;
  // this line refuses that.
  if (snapshot.retained > kRenderDiagnosticWindowSlots) return diagnostic_invalid();
  const auto& health = snapshot.health;
  // Exhausted health must show ordinal 0. Otherwise active health needs a nonzero ordinal, while
  // inactive health may show any.
  if (health.exhausted ? health.ordinal != 0 : (health.active && health.ordinal == 0)) {
    return diagnostic_invalid();
  }
  // Starting at 0 makes 1 the lowest ordinal an event may have. Ordinals must then rise strictly,
  // but gaps are allowed: 4, 5, 9 passes and 4, 4 does not.
  std::uint64_t previous = 0;
  for (std::size_t slot = 0; slot < kRenderDiagnosticWindowSlots; ++slot) {
    const auto& event = snapshot.events[slot];
    // Filled slots must be exactly the first retained ones. With a count of 2, an empty slot 1 is
    // refused here, and an event in slot 2 is refused by the test below.
    if (!event) {
      if (slot < snapshot.retained) return diagnostic_invalid();
      continue;
    }
    if (slot >= snapshot.retained || event->ordinal <= previous ||
        !diagnostic_event_valid(*event, snapshot.status)) {
      return diagnostic_invalid();
    }
    previous = event->ordinal;
  }
  return {};
}

RenderDiagnosticResult<std::string> render_diagnostic_request_encode() {
  return diagnostic_write<DiagnosticRequestForm>(DiagnosticRequest{});
}

// Any failure to read, including an oversized payload or an unknown key, is simply a no. An answer
// document is not taken for a request, because its body stands under another key.
bool render_diagnostic_request_recognise(std::string_view payload) {
  auto request = json::bounded_read_document<DiagnosticRequest, DiagnosticRequestForm>(
      payload, kRenderDiagnosticLimit);
  return request && request->version == kDiagnosticVersion;
}

RenderDiagnosticResult<std::string> render_diagnostic_answer(
    const RenderDiagnosticSnapshot& snapshot) {
  // Nothing is written unless the check passes, and a failed check keeps its own failure, so the
  // text for an incoherent status reaches the caller.
  return render_diagnostic_snapshot_check(snapshot).and_then([&] {
    return diagnostic_write<DiagnosticAnswerForm>(DiagnosticAnswer{kDiagnosticVersion, snapshot});
  });
}

RenderDiagnosticResult<RenderDiagnosticSnapshot> render_diagnostic_payload_decode(
    std::string_view payload) {
  auto answer = json::bounded_read_document<DiagnosticAnswer, DiagnosticAnswerForm>(
      payload, kRenderDiagnosticLimit);
  // The version is looked at only after the whole document has been read in the current form. A
  // document of another version may thus fail at either step, with the same refusal.
  if (!answer || answer->version != kDiagnosticVersion) return diagnostic_invalid();
  // The check has finished with the body before the continuation moves it out, and on failure
  // nothing is moved.
  return render_diagnostic_snapshot_check(answer->body).map([&] {
    return std::move(answer->body);
  });
}

}  // namespace veltrane::plugin::bridge
