#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>
#include <variant>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/record_reader.hpp"
#include "app/plugin/bridge/codec/wire_fields.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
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

constexpr std::uint8_t kDiagnosticVersion = 5;
constexpr std::uint64_t kDiagnosticMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kDiagnosticPhaseCounters = 32;
// The one 64-bit counter of a phase reading's work, `zero_components`.
constexpr std::size_t kDiagnosticWideCounter = 10;
constexpr std::uint8_t kDiagnosticMaxVoice = 63;
constexpr std::uint8_t kDiagnosticMaxLane = 3;

tl::unexpected<RenderDiagnosticFailure> diagnostic_invalid() {
  return tl::unexpected(RenderDiagnosticFailure{});
}

// The phase work counters other than the wide one, in engine order.
constexpr std::array<std::uint32_t PhaseMixtureWork::*, kDiagnosticPhaseCounters - 1>
    kDiagnosticNarrowCounters{
        &PhaseMixtureWork::candidate_panels,
        &PhaseMixtureWork::stable_panels,
        &PhaseMixtureWork::boundary_panels,
        &PhaseMixtureWork::component_attempts,
        &PhaseMixtureWork::taylor_preparation_failures,
        &PhaseMixtureWork::taylor_preflight_refinements,
        &PhaseMixtureWork::taylor_completion_attempts,
        &PhaseMixtureWork::taylor_completion_failures,
        &PhaseMixtureWork::reader_hull_calls,
        &PhaseMixtureWork::boundary_admitted_panels,
        &PhaseMixtureWork::affine_attempts,
        &PhaseMixtureWork::affine_component_attempts,
        &PhaseMixtureWork::affine_admitted_intervals,
        &PhaseMixtureWork::affine_harmonics,
        &PhaseMixtureWork::affine_series_terms,
        &PhaseMixtureWork::reader_affine_attempts,
        &PhaseMixtureWork::reader_cell_pieces,
        &PhaseMixtureWork::reader_cell_boundaries,
        &PhaseMixtureWork::reader_affine_admitted_intervals,
        &PhaseMixtureWork::reader_polynomial_attempts,
        &PhaseMixtureWork::reader_polynomial_component_evaluations,
        &PhaseMixtureWork::reader_polynomial_radius_evaluations,
        &PhaseMixtureWork::reader_polynomial_admitted_panels,
        &PhaseMixtureWork::reader_polynomial_fallbacks,
        &PhaseMixtureWork::derivative_anchor_builds,
        &PhaseMixtureWork::derivative_anchor_shifts,
        &PhaseMixtureWork::derivative_anchor_completion_attempts,
        &PhaseMixtureWork::derivative_anchor_fallbacks,
        &PhaseMixtureWork::reader_moment_blocks,
        &PhaseMixtureWork::reader_moment_cells,
        &PhaseMixtureWork::reader_moment_fallbacks,
    };

std::uint32_t PhaseMixtureWork::*diagnostic_narrow_counter(std::size_t index) {
  return kDiagnosticNarrowCounters[index < kDiagnosticWideCounter ? index : index - 1];
}

constexpr std::array<std::string_view, 6> kDiagnosticStageNames{
    "input", "halfband1", "halfband2", "halfband3", "halfband4", "final_return"};
constexpr std::array<std::string_view, 9> kDiagnosticIntegrationNames{
    "invalid_interval",     "invalid_trajectory",        "nonfinite_enclosure",
    "work_budget_exceeded", "component_budget_exceeded", "boundary_budget_exceeded",
    "depth_limit",          "precision_floor",           "accuracy_not_met"};
constexpr std::array<std::string_view, 6> kDiagnosticPreparationNames{
    "invalid_rate",       "unsupported_arithmetic", "harmonic_preparation",
    "taylor_preparation", "reader_preparation",     "nonfinite_bounds"};
constexpr std::array<std::string_view, 3> kDiagnosticProgramNames{
    "event_capacity", "external_command", "cursor_commit"};

// --- writing ---------------------------------------------------------------

void diagnostic_write_phase_work(json::Writer& writer, const PhaseMixtureWork& work) {
  writer.begin_array();
  for (std::size_t i = 0; i < kDiagnosticPhaseCounters; ++i) {
    writer.unsigned_integer(i == kDiagnosticWideCounter ? work.zero_components
                                                        : work.*diagnostic_narrow_counter(i));
  }
  writer.end_array();
}

void diagnostic_write_return(json::Writer& writer, const PhaseReturnFailure& failure) {
  writer.begin_object();
  writer.key("stage");
  writer.string(kDiagnosticStageNames[static_cast<std::size_t>(failure.stage)]);
  writer.key("lane");
  writer.unsigned_integer(failure.lane);
  writer.end_object();
}

void diagnostic_write_bound(json::Writer& writer, const MomentFailureStage& bound) {
  if (std::holds_alternative<MomentFailureStage::Output>(bound.stage)) {
    writer.string("output");
    return;
  }
  writer.begin_object();
  if (const auto* prefilter = std::get_if<MomentFailureStage::Prefilter>(&bound.stage)) {
    writer.key("prefilter");
    writer.begin_object();
    writer.key("interval");
    writer.unsigned_integer(prefilter->interval_index);
    writer.end_object();
  } else {
    writer.key("return");
    diagnostic_write_return(writer, std::get<MomentFailureStage::Return>(bound.stage).failure);
  }
  writer.end_object();
}

void diagnostic_write_phase(json::Writer& writer, const PhaseFailure& failure) {
  if (std::holds_alternative<PhaseFailure::UnsupportedArithmetic>(failure.error)) {
    writer.string("unsupported_arithmetic");
    return;
  }
  writer.begin_object();
  std::visit(
      [&](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, PhaseFailure::LookupRateMismatch>) {
          writer.key("lookup_rate_mismatch");
          writer.begin_object();
          writer.key("expected_bits");
          writer.unsigned_integer(std::bit_cast<std::uint64_t>(variant.expected));
          writer.key("actual_bits");
          writer.unsigned_integer(std::bit_cast<std::uint64_t>(variant.actual));
          writer.end_object();
        } else if constexpr (std::is_same_v<T, PhaseFailure::Integration>) {
          const auto& error = variant.error;
          writer.key("integration");
          writer.begin_object();
          writer.key("failure");
          writer.string(kDiagnosticIntegrationNames[static_cast<std::size_t>(error.failure)]);
          writer.key("interval");
          writer.unsigned_integer(error.interval_index);
          writer.key("begin_bits");
          writer.unsigned_integer(std::bit_cast<std::uint64_t>(error.begin));
          writer.key("end_bits");
          writer.unsigned_integer(std::bit_cast<std::uint64_t>(error.end));
          writer.key("work");
          diagnostic_write_phase_work(writer, error.work);
          writer.end_object();
        } else if constexpr (std::is_same_v<T, PhaseFailure::Prefilter>) {
          writer.key("prefilter");
          writer.begin_object();
          writer.key("interval");
          writer.unsigned_integer(variant.interval_index);
          writer.key("work");
          diagnostic_write_phase_work(writer, variant.work);
          writer.end_object();
        } else if constexpr (std::is_same_v<T, PhaseFailure::Return>) {
          writer.key("return");
          writer.begin_object();
          writer.key("failure");
          diagnostic_write_return(writer, variant.failure);
          writer.key("work");
          diagnostic_write_phase_work(writer, variant.work);
          writer.end_object();
        } else if constexpr (std::is_same_v<T, PhaseFailure::Bounds>) {
          writer.key("bounds");
          writer.begin_object();
          writer.key("failure");
          diagnostic_write_bound(writer, variant.failure);
          writer.key("work");
          diagnostic_write_phase_work(writer, variant.work);
          writer.end_object();
        }
      },
      failure.error);
  writer.end_object();
}

void diagnostic_write_tagged_name(json::Writer& writer, std::string_view tag,
                                  std::string_view name) {
  writer.begin_object();
  writer.key(tag);
  writer.string(name);
  writer.end_object();
}

// False when the cause names a phase or preparation failure that the fault
// does not carry.
bool diagnostic_write_cause(json::Writer& writer, const synth::SourceFault& fault) {
  const synth::NodeFault* node = fault.node_fault ? &*fault.node_fault : nullptr;
  switch (fault.cause) {
    case SourceFaultCause::Phase: {
      const auto* phase = node ? std::get_if<PhaseFailure>(&node->payload) : nullptr;
      if (phase == nullptr) return false;
      writer.begin_object();
      writer.key("phase");
      diagnostic_write_phase(writer, *phase);
      writer.end_object();
      return true;
    }
    case SourceFaultCause::WavetablePreparation: {
      const auto* preparation =
          node ? std::get_if<synth::PreparationFailure>(&node->payload) : nullptr;
      if (preparation == nullptr) return false;
      diagnostic_write_tagged_name(
          writer, "wavetable_preparation",
          kDiagnosticPreparationNames[static_cast<std::size_t>(*preparation)]);
      return true;
    }
    case SourceFaultCause::NonfiniteSample:
      writer.string("nonfinite_sample");
      return true;
    case SourceFaultCause::WorkOverflow:
      writer.string("work_overflow");
      return true;
    case SourceFaultCause::SourceRejected:
      writer.string("source_rejected");
      return true;
    case SourceFaultCause::SourceProgramEventCapacity:
      diagnostic_write_tagged_name(writer, "source_program", kDiagnosticProgramNames[0]);
      return true;
    case SourceFaultCause::SourceProgramExternalCommand:
      diagnostic_write_tagged_name(writer, "source_program", kDiagnosticProgramNames[1]);
      return true;
    case SourceFaultCause::SourceProgramCursorCommit:
      diagnostic_write_tagged_name(writer, "source_program", kDiagnosticProgramNames[2]);
      return true;
  }
  return false;
}

template <class T>
void diagnostic_write_optional(json::Writer& writer, const std::optional<T>& value) {
  if (value) {
    writer.unsigned_integer(*value);
  } else {
    writer.null();
  }
}

bool diagnostic_write_fault(json::Writer& writer, const synth::RenderFault& fault) {
  writer.begin_object();
  writer.key("offset");
  writer.unsigned_integer(fault.offset);
  writer.key("track");
  writer.unsigned_integer(fault.track);
  writer.key("generation");
  writer.unsigned_integer(fault.generation);
  writer.key("tail_slot");
  diagnostic_write_optional(writer, fault.tail_slot);
  writer.key("voice");
  diagnostic_write_optional(writer, fault.source.voice);
  writer.key("node");
  diagnostic_write_optional(writer, fault.source.node);
  writer.key("lane");
  diagnostic_write_optional(writer, fault.source.lane);
  writer.key("cause");
  const bool written = diagnostic_write_cause(writer, fault.source);
  writer.end_object();
  return written;
}

void diagnostic_write_revision(json::Writer& writer, const SessionRevision& revision) {
  wire::SessionText::write(writer, revision);
}

bool diagnostic_write_event(json::Writer& writer, const RenderDiagnosticRecord& record) {
  writer.begin_object();
  writer.key("ordinal");
  writer.unsigned_integer(record.ordinal);
  writer.key("scope");
  diagnostic_write_revision(writer, record.scope);
  writer.key("requested");
  writer.unsigned_integer(record.requested);
  writer.key("completed");
  writer.unsigned_integer(record.completed);
  writer.key("committed_commands");
  writer.unsigned_integer(record.committed_commands);
  writer.key("fault");
  // The check has already required a fault.
  const bool written = diagnostic_write_fault(writer, *record.fault);
  writer.key("work");
  writer.begin_object();
  writer.key("values");
  writer.begin_array();
  for (const std::uint64_t value : record.work.values) writer.unsigned_integer(value);
  writer.end_array();
  writer.key("overflowed");
  writer.boolean(record.work.overflowed);
  writer.end_object();
  writer.end_object();
  return written;
}

// --- reading ---------------------------------------------------------------

// An unsigned integer within `max` (the reader's unsigned numbers have no
// fraction or exponent).
bool diagnostic_read_number(json::Reader& reader, std::uint64_t max, std::uint64_t& out) {
  auto number = reader.read_unsigned(max, "an integer");
  if (number) out = *number;
  return number.has_value();
}

template <class T>
bool diagnostic_read_narrow(json::Reader& reader, T& out) {
  std::uint64_t value = 0;
  if (!diagnostic_read_number(reader, std::numeric_limits<T>::max(), value)) return false;
  out = static_cast<T>(value);
  return true;
}

bool diagnostic_read_flag(json::Reader& reader, bool& out) {
  auto value = reader.read_bool();
  if (!value) return false;
  out = *value;
  return true;
}

// `null` reads as absent.
template <class T>
bool diagnostic_read_optional(json::Reader& reader, std::optional<T>& out) {
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::Null) {
    out.reset();
    return reader.read_null("null").has_value();
  }
  T value{};
  if (!diagnostic_read_narrow(reader, value)) return false;
  out = value;
  return true;
}

template <std::size_t N>
bool diagnostic_read_name(json::Reader& reader, const std::array<std::string_view, N>& names,
                          std::size_t& out) {
  auto text = reader.read_string();
  if (!text) return false;
  const auto at = std::find(names.begin(), names.end(), *text);
  if (at == names.end()) return false;
  out = static_cast<std::size_t>(at - names.begin());
  return true;
}

// A variant: a bare name (no data), or a one-key object whose value is the
// data, or null for a variant without data. `data(name)` reads the value of
// a data-carrying variant; `bare(name)` accepts a variant without data.
template <class Bare, class Data>
bool diagnostic_read_variant(json::Reader& reader, Bare&& bare, Data&& data) {
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::String) {
    auto text = reader.read_string();
    return text && bare(std::string(*text));
  }
  if (!reader.begin_object("a variant")) return false;
  auto key = reader.next_key();
  if (!key || !*key) return false;
  const std::string name(**key);
  auto value = reader.peek();
  if (!value) return false;
  if (*value == json::Next::Null) {
    if (!reader.read_null("null") || !bare(name)) return false;
  } else if (!data(name)) {
    return false;
  }
  auto end = reader.next_key();
  if (!end || *end) return false;
  return reader.end_object({}).has_value();
}

bool diagnostic_read_phase_work(json::Reader& reader, PhaseMixtureWork& out) {
  return wire::read_fixed_array<kDiagnosticPhaseCounters>(reader, [&](std::size_t i) {
    if (i == kDiagnosticWideCounter) {
      return diagnostic_read_number(reader, kDiagnosticMaxU64, out.zero_components);
    }
    return diagnostic_read_narrow(reader, out.*diagnostic_narrow_counter(i));
  });
}

bool diagnostic_read_bits(json::Reader& reader, double& out) {
  std::uint64_t bits = 0;
  if (!diagnostic_read_number(reader, kDiagnosticMaxU64, bits)) return false;
  out = std::bit_cast<double>(bits);
  return true;
}

bool diagnostic_read_return(json::Reader& reader, PhaseReturnFailure& out) {
  static constexpr std::array<std::string_view, 2> kFields{"stage", "lane"};
  return wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    if (i == 1) return diagnostic_read_number(reader, kDiagnosticMaxU64, out.lane);
    std::size_t stage = 0;
    if (!diagnostic_read_name(reader, kDiagnosticStageNames, stage)) return false;
    out.stage = static_cast<synth::PhaseReturnStage>(stage);
    return true;
  });
}

bool diagnostic_read_bound(json::Reader& reader, MomentFailureStage& out) {
  return diagnostic_read_variant(
      reader,
      [&](const std::string& name) {
        if (name != "output") return false;
        out.stage = MomentFailureStage::Output{};
        return true;
      },
      [&](const std::string& name) {
        if (name == "return") {
          MomentFailureStage::Return stage;
          if (!diagnostic_read_return(reader, stage.failure)) return false;
          out.stage = stage;
          return true;
        }
        if (name != "prefilter") return false;
        static constexpr std::array<std::string_view, 1> kFields{"interval"};
        MomentFailureStage::Prefilter stage;
        if (!wire::read_keyed_object(reader, kFields, [&](std::size_t) {
              return diagnostic_read_number(reader, kDiagnosticMaxU64, stage.interval_index);
            })) {
          return false;
        }
        out.stage = stage;
        return true;
      });
}

bool diagnostic_read_phase_data(json::Reader& reader, const std::string& name, PhaseFailure& out) {
  if (name == "lookup_rate_mismatch") {
    static constexpr std::array<std::string_view, 2> kFields{"expected_bits", "actual_bits"};
    PhaseFailure::LookupRateMismatch value;
    if (!wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
          return diagnostic_read_bits(reader, i == 0 ? value.expected : value.actual);
        })) {
      return false;
    }
    out.error = value;
    return true;
  }
  if (name == "integration") {
    static constexpr std::array<std::string_view, 5> kFields{"failure", "interval", "begin_bits",
                                                             "end_bits", "work"};
    PhaseFailure::Integration value;
    auto& error = value.error;
    if (!wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
          switch (i) {
            case 0: {
              std::size_t failure = 0;
              if (!diagnostic_read_name(reader, kDiagnosticIntegrationNames, failure)) return false;
              error.failure = static_cast<synth::PhaseMixtureFailure>(failure);
              return true;
            }
            case 1:
              return diagnostic_read_number(reader, kDiagnosticMaxU64, error.interval_index);
            case 2:
              return diagnostic_read_bits(reader, error.begin);
            case 3:
              return diagnostic_read_bits(reader, error.end);
            default:
              return diagnostic_read_phase_work(reader, error.work);
          }
        })) {
      return false;
    }
    out.error = value;
    return true;
  }
  if (name == "prefilter") {
    static constexpr std::array<std::string_view, 2> kFields{"interval", "work"};
    PhaseFailure::Prefilter value;
    if (!wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
          return i == 0 ? diagnostic_read_number(reader, kDiagnosticMaxU64, value.interval_index)
                        : diagnostic_read_phase_work(reader, value.work);
        })) {
      return false;
    }
    out.error = value;
    return true;
  }
  if (name == "return") {
    static constexpr std::array<std::string_view, 2> kFields{"failure", "work"};
    PhaseFailure::Return value;
    if (!wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
          return i == 0 ? diagnostic_read_return(reader, value.failure)
                        : diagnostic_read_phase_work(reader, value.work);
        })) {
      return false;
    }
    out.error = value;
    return true;
  }
  if (name == "bounds") {
    static constexpr std::array<std::string_view, 2> kFields{"failure", "work"};
    PhaseFailure::Bounds value;
    if (!wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
          return i == 0 ? diagnostic_read_bound(reader, value.failure)
                        : diagnostic_read_phase_work(reader, value.work);
        })) {
      return false;
    }
    out.error = value;
    return true;
  }
  return false;
}

bool diagnostic_read_phase(json::Reader& reader, PhaseFailure& out) {
  return diagnostic_read_variant(
      reader,
      [&](const std::string& name) {
        if (name != "unsupported_arithmetic") return false;
        out.error = PhaseFailure::UnsupportedArithmetic{};
        return true;
      },
      [&](const std::string& name) { return diagnostic_read_phase_data(reader, name, out); });
}

bool diagnostic_read_cause(json::Reader& reader, synth::SourceFault& out) {
  out.node_fault.reset();
  return diagnostic_read_variant(
      reader,
      [&](const std::string& name) {
        if (name == "nonfinite_sample") {
          out.cause = SourceFaultCause::NonfiniteSample;
        } else if (name == "work_overflow") {
          out.cause = SourceFaultCause::WorkOverflow;
        } else if (name == "source_rejected") {
          out.cause = SourceFaultCause::SourceRejected;
        } else {
          return false;
        }
        return true;
      },
      [&](const std::string& name) {
        std::size_t index = 0;
        if (name == "phase") {
          PhaseFailure phase;
          if (!diagnostic_read_phase(reader, phase)) return false;
          out.cause = SourceFaultCause::Phase;
          out.node_fault = synth::NodeFault::moment(phase);
          return true;
        }
        if (name == "wavetable_preparation") {
          if (!diagnostic_read_name(reader, kDiagnosticPreparationNames, index)) return false;
          out.cause = SourceFaultCause::WavetablePreparation;
          out.node_fault =
              synth::NodeFault::preparation(static_cast<synth::PreparationFailure>(index));
          return true;
        }
        if (name != "source_program" ||
            !diagnostic_read_name(reader, kDiagnosticProgramNames, index))
          return false;
        constexpr std::array<SourceFaultCause, 3> kPrograms{
            SourceFaultCause::SourceProgramEventCapacity,
            SourceFaultCause::SourceProgramExternalCommand,
            SourceFaultCause::SourceProgramCursorCommit};
        out.cause = kPrograms[index];
        return true;
      });
}

bool diagnostic_read_fault(json::Reader& reader, synth::RenderFault& out) {
  static constexpr std::array<std::string_view, 8> kFields{
      "offset", "track", "generation", "tail_slot", "voice", "node", "lane", "cause"};
  constexpr std::uint32_t kOptional = (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6);
  return wire::read_keyed_object(
      reader, kFields,
      [&](std::size_t i) {
        switch (i) {
          case 0:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, out.offset);
          case 1:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, out.track);
          case 2:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, out.generation);
          case 3:
            return diagnostic_read_optional(reader, out.tail_slot);
          case 4:
            return diagnostic_read_optional(reader, out.source.voice);
          case 5:
            return diagnostic_read_optional(reader, out.source.node);
          case 6:
            return diagnostic_read_optional(reader, out.source.lane);
          default:
            return diagnostic_read_cause(reader, out.source);
        }
      },
      kOptional);
}

bool diagnostic_read_session(json::Reader& reader, SessionRevision& out) {
  auto revision = wire::SessionText::read(reader);
  if (revision) out = *revision;
  return revision.has_value();
}

bool diagnostic_read_render_work(json::Reader& reader, synth::RenderWork& out) {
  static constexpr std::array<std::string_view, 2> kFields{"values", "overflowed"};
  return wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    if (i == 1) return diagnostic_read_flag(reader, out.overflowed);
    return wire::read_fixed_array<std::tuple_size_v<decltype(out.values)>>(
        reader, [&](std::size_t v) {
          return diagnostic_read_number(reader, kDiagnosticMaxU64, out.values[v]);
        });
  });
}

bool diagnostic_read_event(json::Reader& reader, std::optional<RenderDiagnosticRecord>& out) {
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::Null) {
    out.reset();
    return reader.read_null("null").has_value();
  }
  static constexpr std::array<std::string_view, 7> kFields{
      "ordinal", "scope", "requested", "completed", "committed_commands", "fault", "work"};
  RenderDiagnosticRecord record;
  synth::RenderFault fault;
  if (!wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
        switch (i) {
          case 0:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, record.ordinal);
          case 1:
            return diagnostic_read_session(reader, record.scope);
          case 2:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, record.requested);
          case 3:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, record.completed);
          case 4:
            return diagnostic_read_number(reader, kDiagnosticMaxU64, record.committed_commands);
          case 5:
            return diagnostic_read_fault(reader, fault);
          default:
            return diagnostic_read_render_work(reader, record.work);
        }
      })) {
    return false;
  }
  record.fault = fault;
  out = std::move(record);
  return true;
}

bool diagnostic_read_health(json::Reader& reader, synth_host::RenderDiagnosticHealth& out) {
  static constexpr std::array<std::string_view, 4> kFields{"ordinal", "active", "dropped",
                                                           "exhausted"};
  return wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        return diagnostic_read_number(reader, kDiagnosticMaxU64, out.ordinal);
      case 1:
        return diagnostic_read_flag(reader, out.active);
      case 2:
        return diagnostic_read_number(reader, kDiagnosticMaxU64, out.dropped);
      default:
        return diagnostic_read_flag(reader, out.exhausted);
    }
  });
}

bool diagnostic_read_events(json::Reader& reader, RenderDiagnosticSlots& out) {
  return wire::read_fixed_array<std::tuple_size_v<RenderDiagnosticSlots>>(
      reader, [&](std::size_t slot) { return diagnostic_read_event(reader, out[slot]); });
}

bool diagnostic_read_snapshot(json::Reader& reader, RenderDiagnosticSnapshot& out) {
  static constexpr std::array<std::string_view, 6> kFields{"status",   "health",  "events",
                                                           "retained", "evicted", "output_scope"};
  return wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    switch (i) {
      case 0: {
        auto status = wire::StatusText::read(reader);
        if (status) out.status = *status;
        return status.has_value();
      }
      case 1:
        return diagnostic_read_health(reader, out.health);
      case 2:
        return diagnostic_read_events(reader, out.events);
      case 3:
        return diagnostic_read_number(reader, std::numeric_limits<std::uint8_t>::max(),
                                      out.retained);
      case 4:
        return diagnostic_read_number(reader, kDiagnosticMaxU64, out.evicted);
      default:
        return scope_wire_read(reader, out.output_scope);
    }
  });
}

// --- checking --------------------------------------------------------------

bool diagnostic_status_coherent(const SessionStatus& status) {
  if (status.latest_admitted.owner != status.installed.owner) return false;
  if (status.latest_admitted.number < status.installed.number) return false;
  if (!status.last_rendered) return true;
  return status.last_rendered->owner == status.installed.owner &&
         status.last_rendered->number <= status.installed.number;
}

bool diagnostic_event_valid(const RenderDiagnosticRecord& record, const SessionStatus& status) {
  const auto progress =
      synth_host::session_status_classify(status, record.scope.owner, record.scope.number);
  if (progress == synth_host::RevisionProgress::Ahead ||
      progress == synth_host::RevisionProgress::Foreign) {
    return false;
  }
  if (!record.fault || record.requested < 1 || record.completed >= record.requested ||
      record.committed_commands != 0 || record.fault->offset != record.completed) {
    return false;
  }
  const auto& source = record.fault->source;
  return (!source.voice || *source.voice <= kDiagnosticMaxVoice) &&
         (!source.lane || *source.lane <= kDiagnosticMaxLane);
}

}  // namespace

void render_diagnostic_window_merge(RenderDiagnosticWindow& window,
                                    std::span<const RenderDiagnosticRecord> drained) {
  for (const RenderDiagnosticRecord& record : drained) {
    if (window.retained > 0 && window.slots[window.retained - 1]->ordinal >= record.ordinal) {
      continue;
    }
    if (window.retained == kRenderDiagnosticWindowSlots) {
      std::move(window.slots.begin() + 1, window.slots.end(), window.slots.begin());
      window.slots.back().reset();
      if (window.evicted != kDiagnosticMaxU64) ++window.evicted;
      window.retained = kRenderDiagnosticWindowSlots - 1;
    }
    window.slots[window.retained] = record;
    ++window.retained;
  }
}

RenderDiagnosticSnapshot render_diagnostic_collect(RenderDiagnosticWindow& window,
                                                   std::span<const RenderDiagnosticRecord> drained,
                                                   const synth_host::RenderDiagnosticHealth& health,
                                                   const SessionStatus& status,
                                                   const ScopeWire& output_scope) {
  render_diagnostic_window_merge(window, drained);
  return RenderDiagnosticSnapshot{status,          health,         window.slots,
                                  window.retained, window.evicted, output_scope};
}

RenderDiagnosticResult<void> render_diagnostic_snapshot_check(
    const RenderDiagnosticSnapshot& snapshot) {
  if (!diagnostic_status_coherent(snapshot.status)) {
    return tl::unexpected(RenderDiagnosticFailure{kIncoherentStatusText});
  }
  if (!scope_wire_valid(snapshot.output_scope)) return diagnostic_invalid();
  if (snapshot.retained > kRenderDiagnosticWindowSlots) return diagnostic_invalid();
  const auto& health = snapshot.health;
  if (health.exhausted ? health.ordinal != 0 : (health.active && health.ordinal == 0)) {
    return diagnostic_invalid();
  }
  std::uint64_t previous = 0;
  for (std::size_t slot = 0; slot < kRenderDiagnosticWindowSlots; ++slot) {
    const auto& event = snapshot.events[slot];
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
  auto bytes = bounded_write_json(render_diagnostic_writer(), [](json::Writer& writer) {
    writer.begin_object();
    writer.key("version");
    writer.unsigned_integer(kDiagnosticVersion);
    writer.key("request");
    writer.string("render_diagnostics");
    writer.end_object();
  });
  if (!bytes) return diagnostic_invalid();
  return std::move(*bytes);
}

bool render_diagnostic_request_recognise(std::string_view payload) {
  if (payload.empty() || payload.size() > kRenderDiagnosticLimit) return false;
  json::Reader reader(payload);
  static constexpr std::array<std::string_view, 2> kFields{"version", "request"};
  std::uint64_t version = 0;
  const bool read = wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    if (i == 0)
      return diagnostic_read_number(reader, std::numeric_limits<std::uint8_t>::max(), version);
    return diagnostic_read_variant(
        reader, [](const std::string& name) { return name == "render_diagnostics"; },
        [](const std::string&) { return false; });
  });
  return read && reader.finish() && version == kDiagnosticVersion;
}

RenderDiagnosticResult<std::string> render_diagnostic_answer(
    const RenderDiagnosticSnapshot& snapshot) {
  if (auto checked = render_diagnostic_snapshot_check(snapshot); !checked) {
    return tl::unexpected(checked.error());
  }
  bool written = true;
  auto bytes = bounded_write_json(render_diagnostic_writer(), [&](json::Writer& writer) {
    writer.begin_object();
    writer.key("version");
    writer.unsigned_integer(kDiagnosticVersion);
    writer.key("render_diagnostics");
    writer.begin_object();
    writer.key("status");
    wire::StatusText::write(writer, snapshot.status);
    writer.key("health");
    writer.begin_object();
    writer.key("ordinal");
    writer.unsigned_integer(snapshot.health.ordinal);
    writer.key("active");
    writer.boolean(snapshot.health.active);
    writer.key("dropped");
    writer.unsigned_integer(snapshot.health.dropped);
    writer.key("exhausted");
    writer.boolean(snapshot.health.exhausted);
    writer.end_object();
    writer.key("events");
    writer.begin_array();
    for (const auto& event : snapshot.events) {
      if (event) {
        written = diagnostic_write_event(writer, *event) && written;
      } else {
        writer.null();
      }
    }
    writer.end_array();
    writer.key("retained");
    writer.unsigned_integer(snapshot.retained);
    writer.key("evicted");
    writer.unsigned_integer(snapshot.evicted);
    writer.key("output_scope");
    scope_wire_write(writer, snapshot.output_scope);
    writer.end_object();
    writer.end_object();
  });
  if (!bytes || !written) return diagnostic_invalid();
  return std::move(*bytes);
}

RenderDiagnosticResult<RenderDiagnosticSnapshot> render_diagnostic_payload_decode(
    std::string_view payload) {
  if (payload.empty() || payload.size() > kRenderDiagnosticLimit) return diagnostic_invalid();
  json::Reader reader(payload);
  static constexpr std::array<std::string_view, 2> kFields{"version", "render_diagnostics"};
  std::uint64_t version = 0;
  RenderDiagnosticSnapshot snapshot;
  const bool read = wire::read_keyed_object(reader, kFields, [&](std::size_t i) {
    if (i == 0)
      return diagnostic_read_number(reader, std::numeric_limits<std::uint8_t>::max(), version);
    return diagnostic_read_snapshot(reader, snapshot);
  });
  if (!read || !reader.finish() || version != kDiagnosticVersion) return diagnostic_invalid();
  if (auto checked = render_diagnostic_snapshot_check(snapshot); !checked) {
    return tl::unexpected(checked.error());
  }
  return snapshot;
}

}  // namespace veltrane::plugin::bridge
