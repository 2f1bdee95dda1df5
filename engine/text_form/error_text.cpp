/*
 * Turns typed errors from storage, synthesis, sound design, audio codecs and projects into text.
 * The `write_text` overloads write a structured diagnostic into the caller's `TextWriter` and call
 * one another for nested errors, so the output nests the way the errors do. The `error_value`
 * overloads join a display message, that same diagnostic and, where there is one, a shared cause;
 * a null pointer stands for no cause. `acceptance_error_line` then prints the diagnostic alone. No
 * state is kept between calls, and the order of calls on the writer is the order of the output.
 */
#include "engine/text_form/error_text.hpp"

#include <array>
#include <string_view>
#include <variant>

#include "core/base/overloaded.hpp"
#include "core/storage/storage_fields.hpp"
#include "engine/text_form/command_text.hpp"
#include "engine/text_form/record_text.hpp"
#include "engine/text_form/text_names.hpp"

namespace veltrane::engine {

namespace error_text_detail {

// Name( value ) around a value with its own text form.
template <class T>
void write_wrapping(TextWriter& out, std::string_view name, const T& value) {
  // The static type of `value` picks the `write_text` overload, so a nested error brings its own
  // wrappers along. A `MappingContinuationError` holding a storage layout error comes out as
  // Resource around Layout around the layout error's name. The open and close calls must stay
  // paired, with the value between them.
  out.open_wrapper(name);
  write_text(out, value);
  out.close_wrapper();
}

// Same shape as `write_wrapping`, but for plain text. The text goes through `quoted`, which keeps
// a free-form message distinct from the bare names that payload-free cases write.
void write_wrapped_text(TextWriter& out, std::string_view name, std::string_view text) {
  out.open_wrapper(name);
  out.quoted(text);
  out.close_wrapper();
}

void write_storage_size(TextWriter& out, const storage::StorageSize& size) {
  write_record(out, size);
}

// Both storage error overloads share this, so a limit reads the same in either. It is written as a
// bare record, whereas a layout error gets a Layout wrapper.
void write_limit_exceeded(TextWriter& out, const storage::LimitExceeded& error) {
  write_record(out, error);
}

// Takes the two numbers instead of an error object because `EffectControlError` and
// `TrackReplacementError` each declare a StaleGeneration type of their own. Both arguments have
// the same type, so swapping expected and actual at a call would compile and print the wrong way
// round.
void write_stale_generation(TextWriter& out, std::uint64_t expected, std::uint64_t actual) {
  RecordText(out, "StaleGeneration")
      .integer("expected", expected)
      .integer("actual", actual)
      .close();
}

// Gives a complete diagnostic through a writer of its own, so nothing from another record can mix
// in. The text is taken from the writer as an rvalue, which is why the writer must not be used
// after the return expression.
template <class T>
std::string diagnostic_of(const T& value) {
  TextWriter writer;
  write_text(writer, value);
  return std::move(writer).text();
}

// Moves the value into a const heap object. Holders of the pointer share one cause instead of
// copying it, and none of them can change it through that pointer.
std::shared_ptr<const ErrorValue> shared(ErrorValue value) {
  return std::make_shared<const ErrorValue>(std::move(value));
}

// A nested error whose owner gives no cause of its own: message and text.
template <class T>
std::shared_ptr<const ErrorValue> leaf_cause(std::string message, const T& error) {
  // No third argument is passed, so the cause chain ends here even when `error` wraps a further
  // error. The inner detail is then found only in the diagnostic, which `write_text` still nests
  // in full.
  return shared(ErrorValue(std::move(message), diagnostic_of(error)));
}

// A nested error known only by its display: the text is its diagnostic.
std::shared_ptr<const ErrorValue> text_cause(const std::string& display) {
  // The same words serve twice: unquoted as the display message and quoted as the diagnostic.
  TextWriter writer;
  writer.quoted(display);
  return shared(ErrorValue(display, std::move(writer).text()));
}

// Pairs the code's own message with the form from `write_io_error_text`. For a system or generic
// code the number is therefore in the diagnostic, while the message holds the library's wording.
std::shared_ptr<const ErrorValue> io_cause(const std::error_code& code) {
  TextWriter writer;
  write_io_error_text(writer, code);
  return shared(ErrorValue(code.message(), std::move(writer).text()));
}

}  // namespace error_text_detail

using error_text_detail::write_wrapped_text;
using error_text_detail::write_wrapping;

// --- Nested errors ----------------------------------------------------------

void write_io_error_text(TextWriter& out, const std::error_code& code) {
  // Error categories compare by identity, so this picks out exactly the two standard categories
  // whose values are written as errno. A generic code with value 2 gives a System record with
  // errno 2, and a default-constructed code gives errno 0, since it belongs to the system
  // category. For other categories a number means little without knowing the category, so the
  // message is written instead.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    RecordText(out, "System").integer("errno", code.value()).close();
    return;
  }
  write_wrapped_text(out, "Text", code.message());
}

// The record is named after the error's kind, and its fields appear in the order of the chained
// calls.
void write_text(TextWriter& out, const json::Error& error) {
  RecordText(out, text_name(error.kind()))
      .quoted("message", error.message())
      .with("position",
            [&] {
              // This return leaves only the lambda, so the record is still closed afterwards. A
              // present position is enclosed by `open_some` and `close_some`, which must both run
              // on that path; an absent one writes just the none form.
              if (!error.position()) return out.none();
              out.open_some();
              RecordText(out, "Position")
                  .integer("offset", error.position()->offset)
                  .integer("line", error.position()->line)
                  .integer("column", error.position()->column)
                  .close();
              out.close_some();
            })
      .close();
}

void write_text(TextWriter& out, storage::StorageLayoutError error) { out.name(text_name(error)); }

// The visitor has no catch-all branch, and the same holds for the other `std::visit` calls in the
// `write_text` overloads. An alternative added to one of these variants without a matching branch
// stops the build instead of printing something vague.
void write_text(TextWriter& out, const storage::SynthesisReservationError& error) {
  std::visit(
      base::Overloaded{
          [&](storage::StorageLayoutError e) { write_wrapping(out, "Layout", e); },
          [&](const storage::LimitExceeded& e) { error_text_detail::write_limit_exceeded(out, e); },
      },
      error.kind);
}

// The first two branches repeat those of the reservation error, so a layout or limit fault has the
// same text whichever of the two types carries it. The remaining alternatives write nothing but
// their name.
void write_text(TextWriter& out, const storage::SynthesisStorageError& error) {
  std::visit(
      base::Overloaded{
          [&](storage::StorageLayoutError e) { write_wrapping(out, "Layout", e); },
          [&](const storage::LimitExceeded& e) { error_text_detail::write_limit_exceeded(out, e); },
          [&](const storage::UnsupportedInstrument&) { out.name("UnsupportedInstrument"); },
          [&](const storage::UnadmittedAssets&) { out.name("UnadmittedAssets"); },
          [&](const storage::UnadmittedPreparation&) { out.name("UnadmittedPreparation"); },
      },
      error.kind);
}

// Three kinds carry a payload, and each accessor is called only under its own kind. Other kinds
// fall to the default and print the name from `text_name`. A kind added later with a payload would
// therefore compile and lose that payload in the text until it gets a case here.
void write_text(TextWriter& out, const fx::EffectGraphError& error) {
  using K = fx::EffectGraphError::Kind;
  switch (error.kind()) {
    case K::Storage:
      return write_wrapping(out, "Storage", error.storage_error());
    case K::Resource:
      return write_wrapping(out, "Resource", error.resource_error());
    case K::Invalid:
      return write_wrapped_text(out, "Invalid", error.message());
    default:
      return out.name(text_name(error.kind()));
  }
}

// Only the fractional case has data to show: an error with ticks 7 writes an UnsupportedFractional
// record whose ticks field is 7. The others are bare names.
void write_text(TextWriter& out, const synth::SourceTransportError& error) {
  using E = synth::SourceTransportError;
  std::visit(base::Overloaded{
                 [&](const E::Overflow&) { out.name("Overflow"); },
                 [&](const E::InvalidEpochOrder&) { out.name("InvalidEpochOrder"); },
                 [&](const E::UnsupportedFractional& e) {
                   RecordText(out, "UnsupportedFractional").integer("ticks", e.ticks).close();
                 },
                 [&](const E::FrameCapacityExceeded&) { out.name("FrameCapacityExceeded"); },
             },
             error.kind);
}

// The label strings are written out by hand, separately from the C++ type names. Renaming an
// alternative leaves the output as it was, and editing a string changes the output even though no
// type changed.
void write_text(TextWriter& out, const synth::EffectControlError& error) {
  using E = synth::EffectControlError;
  std::visit(base::Overloaded{
                 [&](const E::Resource& e) { write_wrapping(out, "Resource", e.error); },
                 [&](const E::WrongEngine&) { out.name("WrongEngine"); },
                 [&](const E::StaleGeneration& e) {
                   error_text_detail::write_stale_generation(out, e.expected, e.actual);
                 },
                 [&](const E::InvalidTopology&) { out.name("InvalidTopology"); },
                 [&](const E::UnknownParameter&) { out.name("UnknownParameter"); },
                 [&](const E::InvalidValue&) { out.name("InvalidValue"); },
                 [&](const E::InvalidCount&) { out.name("InvalidCount"); },
                 [&](const E::DuplicateParameter&) { out.name("DuplicateParameter"); },
                 [&](const E::AlreadyCommitted&) { out.name("AlreadyCommitted"); },
             },
             error.kind);
}

void write_text(TextWriter& out, const synth::MappingContinuationError& error) {
  using E = synth::MappingContinuationError;
  // The storage error sits directly in this variant, so it is passed on itself and not through an
  // `error` member as in the neighbouring overloads. Its label is Resource, not the name of its
  // type.
  std::visit(
      base::Overloaded{
          [&](const storage::SynthesisStorageError& e) { write_wrapping(out, "Resource", e); },
          [&](const E::UnsupportedInstrument&) { out.name("UnsupportedInstrument"); },
          [&](const E::IncompatibleTopology&) { out.name("IncompatibleTopology"); },
          [&](const E::WrongSource&) { out.name("WrongSource"); },
          [&](const E::IncompatibleRuntime&) { out.name("IncompatibleRuntime"); },
          [&](const E::InvalidControls&) { out.name("InvalidControls"); },
      },
      error.kind);
}

// Alternatives that hold another error wrap it and leave the inner text to that error's overload;
// those with numbers become records, and the rest are bare names. An unknown track 3, for
// instance, is an UnknownTrack record with track 3, and a group of 9 tracks against a maximum of 8
// shows both numbers.
void write_text(TextWriter& out, const synth::TrackReplacementError& error) {
  using E = synth::TrackReplacementError;
  std::visit(
      base::Overloaded{
          [&](const E::EffectControls& e) { write_wrapping(out, "EffectControls", e.error); },
          [&](const E::InvalidEffectControlBinding&) { out.name("InvalidEffectControlBinding"); },
          [&](const E::SourceProgramRefused&) { out.name("SourceProgramRefused"); },
          [&](const E::Mapping& e) { write_wrapping(out, "Mapping", e.error); },
          [&](const E::Resource& e) { write_wrapping(out, "Resource", e.error); },
          [&](const E::VoiceWorkersUnavailable&) { out.name("VoiceWorkersUnavailable"); },
          [&](const E::InvalidPolicy&) { out.name("InvalidPolicy"); },
          [&](const E::AlreadyRunning&) { out.name("AlreadyRunning"); },
          [&](const E::UnknownTrack& e) {
            RecordText(out, "UnknownTrack").integer("track", e.track).close();
          },
          [&](const E::LatencyExceeded& e) {
            // These two values are floats and go through `f32`, unlike the integer limits in the
            // group size record below.
            RecordText(out, "LatencyExceeded")
                .f32("samples", e.samples)
                .f32("maximum", e.maximum)
                .close();
          },
          [&](const E::WrongEngine&) { out.name("WrongEngine"); },
          [&](const E::StaleGeneration& e) {
            error_text_detail::write_stale_generation(out, e.expected, e.actual);
          },
          [&](const E::GenerationExhausted&) { out.name("GenerationExhausted"); },
          [&](const E::MpeUnsupported&) { out.name("MpeUnsupported"); },
          [&](const E::UnmodelledGraph&) { out.name("UnmodelledGraph"); },
          [&](const E::TailCapacity&) { out.name("TailCapacity"); },
          [&](const E::Superseded&) { out.name("Superseded"); },
          [&](const E::InvalidGroupSize& e) {
            RecordText(out, "InvalidGroupSize")
                .integer("tracks", e.tracks)
                .integer("maximum", e.maximum)
                .close();
          },
          [&](const E::DuplicateTrack& e) {
            RecordText(out, "DuplicateTrack").integer("track", e.track).close();
          },
          [&](const E::IncompatibleEffectState&) { out.name("IncompatibleEffectState"); },
      },
      error.kind);
}

// The message is always written, while the work detail is optional and may be one of two shapes. A
// build error without work detail still has the field, with the none form as its value, so the set
// of fields does not vary.
void write_text(TextWriter& out, const synth::EngineBuildError& error) {
  RecordText(out, text_name(error.kind))
      .quoted("message", error.message)
      .with("work",
            [&] {
              // Returns from the lambda alone; the enclosing record is closed after it.
              if (!error.work) return out.none();
              out.open_some();
              std::visit(
                  base::Overloaded{
                      [&](const synth::GraphWorkViolation& v) {
                        // The two shapes are deliberately unlike in the output: a violation is a
                        // GraphWorkViolation record inside a Violation wrapper, while an
                        // unmodelled track is a record with no wrapper. The dimension is written
                        // as a bare name, not as quoted text.
                        out.open_wrapper("Violation");
                        RecordText(out, "GraphWorkViolation")
                            .with("dimension",
                                  [&] { out.name(synth::graph_work_dimension_name(v.dimension)); })
                            .integer("limit", v.limit)
                            .integer("proposed", v.proposed)
                            .close();
                        out.close_wrapper();
                      },
                      [&](const synth::UnmodelledTrack& t) {
                        RecordText(out, "UnmodelledTrack").integer("track", t.track).close();
                      },
                  },
                  error.work->kind);
              // Has to follow the visit, since it closes what `open_some` opened around whichever
              // shape was written.
              out.close_some();
            })
      .close();
}

// Only an unknown tap carries data, the index that was refused; index 5 gives an UnknownTap record
// with index 5. `ObservationError` puts a refusal inside its Probe wrapper.
void write_text(TextWriter& out, const synth::ProbeRefusal& refusal) {
  using R = synth::ProbeRefusal;
  std::visit(base::Overloaded{
                 [&](const R::UnsupportedInstrument&) { out.name("UnsupportedInstrument"); },
                 [&](const R::EmptySelection&) { out.name("EmptySelection"); },
                 [&](const R::UnknownTap& r) {
                   RecordText(out, "UnknownTap").integer("index", r.index).close();
                 },
                 [&](const R::VoiceUnavailable&) { out.name("VoiceUnavailable"); },
                 [&](const R::AwaitingRender&) { out.name("AwaitingRender"); },
                 [&](const R::ActivationExhausted&) { out.name("ActivationExhausted"); },
             },
             refusal.kind);
}

// A rate mismatch shows both rates, expected first, while a changed graph shows only the actual
// value because no expected one is carried. A probe refusal is handed on as a nested value.
void write_text(TextWriter& out, const synth::ObservationError& error) {
  using E = synth::ObservationError;
  std::visit(base::Overloaded{
                 [&](const E::InvalidPolicy&) { out.name("InvalidPolicy"); },
                 [&](const E::InvalidRate&) { out.name("InvalidRate"); },
                 [&](const E::SampleRateMismatch& e) {
                   RecordText(out, "SampleRateMismatch")
                       .integer("expected", e.expected)
                       .integer("actual", e.actual)
                       .close();
                 },
                 [&](const E::RequestExhausted&) { out.name("RequestExhausted"); },
                 [&](const E::Disconnected&) { out.name("Disconnected"); },
                 [&](const E::NoSelection&) { out.name("NoSelection"); },
                 [&](const E::TrackUnavailable&) { out.name("TrackUnavailable"); },
                 [&](const E::GraphChanged& e) {
                   RecordText(out, "GraphChanged").integer("actual", e.actual).close();
                 },
                 [&](const E::ClockDiscontinuity&) { out.name("ClockDiscontinuity"); },
                 [&](const E::ClockAlreadyStarted&) { out.name("ClockAlreadyStarted"); },
                 [&](const E::SourceUnavailable&) { out.name("SourceUnavailable"); },
                 [&](const E::Probe& e) { write_wrapping(out, "Probe", e.refusal); },
             },
             error.kind);
}

// --- The error kinds --------------------------------------------------------

void write_text(TextWriter& out, const pcm::AudioCodecError& error) {
  std::visit(
      base::Overloaded{
          [&](const pcm::CodecIoError& e) {
            // The wrapper is opened by hand because a `std::error_code` is written by
            // `write_io_error_text`, which is not a `write_text` overload, so `write_wrapping`
            // cannot reach it. A generic code 2 reads as IoError around a System record with errno
            // 2.
            out.open_wrapper("IoError");
            write_io_error_text(out, e.code);
            out.close_wrapper();
          },
          [&](const pcm::DecodeError& e) { write_wrapped_text(out, "DecodeError", e.text); },
          [&](const pcm::EncodeError& e) { write_wrapped_text(out, "EncodeError", e.text); },
          [&](const pcm::UnsupportedChannelLayout& e) {
            write_wrapped_text(out, "UnsupportedChannelLayout", e.text);
          },
          [&](const pcm::InvalidInput& e) { write_wrapped_text(out, "InvalidInput", e.text); },
          [&](const pcm::LimitExceeded& e) {
            // The byte or count fields go through `unsigned_wide` by way of `with`, whose callback
            // writes the field's value straight to the same writer, between the field's name and
            // the next field.
            RecordText(out, "LimitExceeded")
                .quoted("label", e.label)
                .with("actual", [&] { out.unsigned_wide(e.actual); })
                .with("maximum", [&] { out.unsigned_wide(e.maximum); })
                .close();
          },
          [&](const pcm::AllocationFailed& e) {
            RecordText(out, "AllocationFailed")
                .quoted("context", e.context)
                .with("requested_bytes", [&] { out.unsigned_wide(e.requested_bytes); })
                .close();
          },
          [&](const pcm::BackendUnavailable& e) {
            write_wrapped_text(out, "BackendUnavailable", e.text);
          },
      },
      error.kind);
}

void write_text(TextWriter& out, sound::CandidateError error) { out.name(text_name(error)); }

void write_text(TextWriter& out, const synth::PatchDocumentError& error) {
  using E = synth::PatchDocumentError;
  // Several labels differ from the type names here: InvalidPatch prints Invalid,
  // InvalidParameterWide prints Parameter64 and Storage prints Resource. The strings are the
  // output format, so bringing them in line with the types would change the text.
  std::visit(
      base::Overloaded{
          [&](const E::InvalidPatch& e) { write_wrapped_text(out, "Invalid", e.message); },
          [&](const E::InvalidParameter& e) {
            RecordText(out, "Parameter").value("key", e.key).f32("value", e.value).close();
          },
          [&](const E::InvalidParameterWide& e) {
            // Kept apart from the branch above so that a double is written with `f64` and not
            // narrowed to a float first. The different record names also tell a reader which width
            // was refused.
            RecordText(out, "Parameter64").value("key", e.key).f64("value", e.value).close();
          },
          [&](const E::Json& e) { write_wrapping(out, "Json", e.error); },
          // The tuning, spectrum and sample errors reach the patch error as
          // their messages (a spectrum error may name the bad partial).
          [&](const E::InvalidTuning& e) { write_wrapped_text(out, "Tuning", e.message); },
          [&](const E::InvalidSpectralFrame& e) {
            // The fault is itself a variant, either a message or a located partial. The wrapper is
            // opened before the inner visit and closed after it, so both forms end up inside
            // Spectrum. A fault at frame 1, partial 3 becomes a Partial record holding the field
            // name and those two numbers.
            out.open_wrapper("Spectrum");
            std::visit(base::Overloaded{
                           [&](const std::string& message) { out.quoted(message); },
                           [&](const E::InvalidSpectralFrame::Partial& p) {
                             RecordText(out, "Partial")
                                 .with("field", [&] { out.name(text_name(p.field)); })
                                 .integer("frame", p.frame)
                                 .integer("partial", p.partial)
                                 .close();
                           },
                       },
                       e.fault);
            out.close_wrapper();
          },
          [&](const E::InvalidSampledSource& e) { write_wrapped_text(out, "Sample", e.message); },
          [&](const E::SourceTransport& e) { write_wrapping(out, "Transport", e.error); },
          [&](const E::Storage& e) { write_wrapping(out, "Resource", e.error); },
      },
      error.kind);
}

// Patch and effect errors are nested whole, so their own labels appear inside Patch or Effects. A
// stale transaction has no payload and is just its name.
void write_text(TextWriter& out, const sound::AuthoringError& error) {
  using E = sound::AuthoringError;
  std::visit(base::Overloaded{
                 [&](const E::Invalid& e) { write_wrapped_text(out, "Invalid", e.message); },
                 [&](const E::StaleTransaction&) { out.name("StaleTransaction"); },
                 [&](const E::Patch& e) { write_wrapping(out, "Patch", e.error); },
                 [&](const E::Effects& e) { write_wrapping(out, "Effects", e.error); },
             },
             error.kind);
}

// Labels again part from the type names: Rejected prints Invalid, CandidateLimit prints Selection,
// Authoring prints Design and CandidateBuild prints Candidate.
void write_text(TextWriter& out, const sound::VariationError& error) {
  using E = sound::VariationError;
  std::visit(base::Overloaded{
                 [&](const E::Rejected& e) { write_wrapped_text(out, "Invalid", e.message); },
                 [&](const E::CandidateLimit& e) { write_wrapping(out, "Selection", e.error); },
                 [&](const E::Authoring& e) { write_wrapping(out, "Design", e.error); },
                 [&](const E::TargetFailure& e) {
                   // This wrapper holds two values, a key and a message, so the separator between
                   // them is written by hand with `raw`. The key uses its own text form and the
                   // message is quoted.
                   out.open_wrapper("Target");
                   write_text(out, e.key);
                   out.raw(", ");
                   out.quoted(e.message);
                   out.close_wrapper();
                 },
                 [&](const E::CandidateBuild& e) {
                   // The member `number` is printed under the field name index, and the build's
                   // own error follows as source.
                   RecordText(out, "Candidate")
                       .integer("index", e.number)
                       .value("source", e.error)
                       .close();
                 },
             },
             error.kind);
}

// Message prints as Invalid, Batch as Selection and Sealing as Compile. The Compile record gives
// the candidate's number as index before the error that stopped it.
void write_text(TextWriter& out, const sound::CreationError& error) {
  using E = sound::CreationError;
  std::visit(base::Overloaded{
                 [&](const E::Message& e) { write_wrapped_text(out, "Invalid", e.message); },
                 [&](const E::Batch& e) { write_wrapping(out, "Selection", e.error); },
                 [&](const E::Sealing& e) {
                   RecordText(out, "Compile")
                       .integer("index", e.candidate)
                       .value("source", e.error)
                       .close();
                 },
             },
             error.kind);
}

// Apart from Invalid, which holds only a message, each alternative adds one wrapper around a
// nested error. The text below that wrapper comes from the nested error's overload, so a change
// there shows up here too.
void write_text(TextWriter& out, const sound::SoundDesignError& error) {
  using E = sound::SoundDesignError;
  std::visit(base::Overloaded{
                 [&](const E::Invalid& e) { write_wrapped_text(out, "Invalid", e.message); },
                 [&](const E::Patch& e) { write_wrapping(out, "Patch", e.error); },
                 [&](const E::Json& e) { write_wrapping(out, "Json", e.error); },
                 [&](const E::Design& e) { write_wrapping(out, "Design", e.error); },
                 [&](const E::Variation& e) { write_wrapping(out, "Variation", e.error); },
                 [&](const E::Candidate& e) { write_wrapping(out, "Candidate", e.error); },
                 [&](const E::Creation& e) { write_wrapping(out, "Creation", e.error); },
                 [&](const E::Effects& e) { write_wrapping(out, "Effects", e.error); },
             },
             error.kind);
}

void write_text(TextWriter& out, const synth::SceneError& error) {
  using K = synth::SceneError::Kind;
  switch (error.kind) {
    case K::InvalidDescription:
      return write_wrapped_text(out, "InvalidDescription", error.detail);
    case K::Policy:
      // A Policy error must carry its build error, and the check stands before the dereference on
      // the next line. `error_value` for scene errors passes through here as well, because it
      // builds its diagnostic with this overload.
      if (!error.policy) base::internal_error("a scene policy error carries its build error");
      return write_wrapping(out, "Policy", *error.policy);
    case K::Io:
      // The scene's I/O failures carry the project's own text.
      out.open_wrapper("Io");
      // Gives Io around Text around the detail. The inner Text part has the same shape that
      // `write_io_error_text` gives codes outside the system and generic categories.
      write_wrapped_text(out, "Text", error.detail);
      return out.close_wrapper();
    default:
      return out.name(text_name(error.kind));
  }
}

void write_text(TextWriter& out, synth::RecordingError error) { out.name(text_name(error)); }

// The first four alternatives concern the project file as a whole and print as names. Background
// has only a message, so it is quoted, while the others wrap a typed error.
void write_text(TextWriter& out, const synth::PerformanceProjectError& error) {
  using E = synth::PerformanceProjectError;
  std::visit(
      base::Overloaded{
          [&](const E::InvalidFile&) { out.name("InvalidFile"); },
          [&](const E::UnsupportedVersion&) { out.name("UnsupportedVersion"); },
          [&](const E::TooLarge&) { out.name("TooLarge"); },
          [&](const E::BaselineMismatch&) { out.name("BaselineMismatch"); },
          [&](const E::Scene& e) { write_wrapping(out, "Scene", e.error); },
          [&](const E::Effects& e) { write_wrapping(out, "Effects", e.error); },
          [&](const E::EffectControls& e) { write_wrapping(out, "EffectControls", e.error); },
          [&](const E::Recording& e) { write_wrapping(out, "Recording", e.error); },
          [&](const E::Replacement& e) { write_wrapping(out, "Replacement", e.error); },
          [&](const E::Background& e) { write_wrapped_text(out, "Background", e.message); },
          [&](const E::Observation& e) { write_wrapping(out, "Observation", e.error); },
      },
      error.kind);
}

void write_text(TextWriter& out, const synth::OfflineError& error) {
  // Workers is the one kind with a text of its own to show, so it is handled before the general
  // name lookup.
  if (error.kind == synth::OfflineError::Kind::Workers) {
    return write_wrapped_text(out, "Workers", error.workers);
  }
  out.name(text_name(error.kind));
}

void write_text(TextWriter& out, synth::ScheduledCommandError error) { out.name(text_name(error)); }

void write_text(TextWriter& out, audio_device::FrameClockError error) {
  out.name(text_name(error));
}

// --- General error values -----------------------------------------------------

using error_text_detail::diagnostic_of;
using error_text_detail::leaf_cause;
using error_text_detail::shared;
using error_text_detail::text_cause;

// Only an I/O failure gets a cause; for other kinds the pointer stays null. The cause's diagnostic
// is the same text that the outer diagnostic shows inside its IoError wrapper, so with errno 2
// both contain the System record.
ErrorValue error_value(const pcm::AudioCodecError& error) {
  std::shared_ptr<const ErrorValue> cause;
  if (const auto* io = std::get_if<pcm::CodecIoError>(&error.kind)) {
    cause = error_text_detail::io_cause(io->code);
  }
  return ErrorValue(pcm::fmt_audio_codec_error(error), diagnostic_of(error), std::move(cause));
}

// A candidate error is a plain value with nothing nested, so no cause is passed. The message is
// made into a `std::string` that the result can own.
ErrorValue error_value(sound::CandidateError error) {
  return ErrorValue(std::string(sound::candidate_error_message(error)), diagnostic_of(error));
}

ErrorValue error_value(const synth::PatchDocumentError& error) {
  using E = synth::PatchDocumentError;
  // `std::visit` needs one return type from all branches, so the empty case spells out a null
  // `shared_ptr` instead of returning `nullptr`. The typed branches win over the `auto` one for
  // their own alternatives. Patch, parameter and spectral frame faults reach the `auto` branch and
  // have no cause, and an alternative added later would land there without any compile error.
  std::shared_ptr<const ErrorValue> cause =
      std::visit(base::Overloaded{
                     [](const E::Json& e) { return leaf_cause(e.error.text(), e.error); },
                     [](const E::InvalidTuning& e) { return text_cause(e.message); },
                     [](const E::InvalidSampledSource& e) { return text_cause(e.message); },
                     [](const E::SourceTransport& e) {
                       return leaf_cause(synth::fmt_source_transport_error(e.error), e.error);
                     },
                     [](const E::Storage& e) {
                       return leaf_cause(std::string(storage::error_text(e.error)), e.error);
                     },
                     [](const auto&) { return std::shared_ptr<const ErrorValue>(); },
                 },
                 error.kind);
  return ErrorValue(synth::fmt_patch_document_error(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(const sound::AuthoringError& error) {
  using E = sound::AuthoringError;
  // A patch error goes through its own `error_value`, so a cause it has stays reachable one step
  // further down. An effect graph error becomes a leaf, and the chain stops there.
  std::shared_ptr<const ErrorValue> cause =
      std::visit(base::Overloaded{
                     [](const E::Patch& e) { return shared(error_value(e.error)); },
                     [](const E::Effects& e) {
                       return leaf_cause(fx::fmt_effect_graph_error(e.error), e.error);
                     },
                     [](const auto&) { return std::shared_ptr<const ErrorValue>(); },
                 },
                 error.kind);
  return ErrorValue(sound::fmt_authoring_error(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(const sound::VariationError& error) {
  using E = sound::VariationError;
  // Rejected and TargetFailure have only text of their own and so no cause. For a failed candidate
  // build the cause describes the inner error alone; the candidate's number remains in the outer
  // diagnostic.
  std::shared_ptr<const ErrorValue> cause =
      std::visit(base::Overloaded{
                     [](const E::CandidateLimit& e) { return shared(error_value(e.error)); },
                     [](const E::Authoring& e) { return shared(error_value(e.error)); },
                     [](const E::CandidateBuild& e) { return shared(error_value(e.error)); },
                     [](const auto&) { return std::shared_ptr<const ErrorValue>(); },
                 },
                 error.kind);
  return ErrorValue(sound::fmt_variation_error(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(const sound::CreationError& error) {
  using E = sound::CreationError;
  // Batch and Sealing both continue the chain through `error_value`. The plain message case has
  // nothing beneath it and takes the null branch.
  std::shared_ptr<const ErrorValue> cause =
      std::visit(base::Overloaded{
                     [](const E::Batch& e) { return shared(error_value(e.error)); },
                     [](const E::Sealing& e) { return shared(error_value(e.error)); },
                     [](const auto&) { return std::shared_ptr<const ErrorValue>(); },
                 },
                 error.kind);
  return ErrorValue(sound::fmt_creation_error(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(const sound::SoundDesignError& error) {
  using E = sound::SoundDesignError;
  // Unlike the neighbouring `error_value` visitors, this one names each alternative, including
  // Invalid, which has no cause. An alternative added to the variant therefore has to be given a
  // cause, or an explicit lack of one, before the code builds.
  std::shared_ptr<const ErrorValue> cause =
      std::visit(base::Overloaded{
                     [](const E::Invalid&) { return std::shared_ptr<const ErrorValue>(); },
                     [](const E::Patch& e) { return shared(error_value(e.error)); },
                     [](const E::Json& e) { return leaf_cause(e.error.text(), e.error); },
                     [](const E::Design& e) { return shared(error_value(e.error)); },
                     [](const E::Variation& e) { return shared(error_value(e.error)); },
                     [](const E::Candidate& e) { return shared(error_value(e.error)); },
                     [](const E::Creation& e) { return shared(error_value(e.error)); },
                     [](const E::Effects& e) {
                       return leaf_cause(fx::fmt_effect_graph_error(e.error), e.error);
                     },
                 },
                 error.kind);
  return ErrorValue(sound::fmt_sound_design_error(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(const synth::SceneError& error) {
  using K = synth::SceneError::Kind;
  std::shared_ptr<const ErrorValue> cause;
  // An absent policy only leaves the cause empty at this point, but `diagnostic_of` below still
  // runs the check in `write_text`, so the rule that a Policy error carries its build error holds
  // here too.
  if (error.kind == K::Policy && error.policy) {
    cause = leaf_cause(error.policy->message, *error.policy);
  } else if (error.kind == K::Io) {
    // Builds the same Text wrapper that the outer diagnostic has inside Io, while the cause's
    // message is the detail unquoted. An InvalidDescription error also has a detail, but it gets
    // no cause.
    TextWriter io;
    write_wrapped_text(io, "Text", error.detail);
    cause = shared(ErrorValue(error.detail, std::move(io).text()));
  }
  return ErrorValue(synth::scene_error_message(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(synth::RecordingError error) {
  return ErrorValue(std::string(synth::fmt_recording_error(error)), diagnostic_of(error));
}

ErrorValue error_value(const synth::PerformanceProjectError& error) {
  using E = synth::PerformanceProjectError;
  // Scene and recording errors continue through their own `error_value`. Effect, control,
  // replacement and observation errors become leaves, so an error nested inside a track
  // replacement shows in the diagnostic text but not as a further cause. The four payload-free
  // alternatives fall to the last branch and have none.
  std::shared_ptr<const ErrorValue> cause =
      std::visit(base::Overloaded{
                     [](const E::Scene& e) { return shared(error_value(e.error)); },
                     [](const E::Effects& e) {
                       return leaf_cause(fx::fmt_effect_graph_error(e.error), e.error);
                     },
                     [](const E::EffectControls& e) {
                       return leaf_cause(synth::fmt_effect_control_error(e.error), e.error);
                     },
                     [](const E::Recording& e) { return shared(error_value(e.error)); },
                     [](const E::Replacement& e) {
                       return leaf_cause(synth::fmt_track_replacement_error(e.error), e.error);
                     },
                     [](const E::Background& e) { return text_cause(e.message); },
                     [](const E::Observation& e) {
                       return leaf_cause(synth::observation_error_text(e.error), e.error);
                     },
                     [](const auto&) { return std::shared_ptr<const ErrorValue>(); },
                 },
                 error.kind);
  return ErrorValue(synth::fmt_performance_project_error(error), diagnostic_of(error),
                    std::move(cause));
}

ErrorValue error_value(const synth::OfflineError& error) {
  std::shared_ptr<const ErrorValue> cause;
  // The workers' text is the only thing known about the failure, so it becomes the cause's message
  // and, quoted, its diagnostic. Other kinds leave the cause null.
  if (error.kind == synth::OfflineError::Kind::Workers) cause = text_cause(error.workers);
  return ErrorValue(synth::fmt_offline_error(error), diagnostic_of(error), std::move(cause));
}

ErrorValue error_value(synth::ScheduledCommandError error) {
  return ErrorValue(std::string(synth::fmt_scheduled_command_error(error)), diagnostic_of(error));
}

ErrorValue error_value(audio_device::FrameClockError error) {
  return ErrorValue(std::string(audio_device::fmt_frame_clock_error(error)), diagnostic_of(error));
}

// Prints the outer diagnostic only: neither the display message nor the cause chain is read.
// Nested errors still appear, because `write_text` has already placed them inside that diagnostic.
// No line break is added, so ending the line is up to the caller.
std::string acceptance_error_line(const ErrorValue& error) {
  return "Error: " + error.diagnostic();
}

}  // namespace veltrane::engine
