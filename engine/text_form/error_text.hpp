// The diagnostic text of the engine's error kinds (the kind's name with its
// payload, in the engine text form) and the general error value an error is
// handed on as: its message, its diagnostic text and the error that caused
// it, if any. An acceptance run that fails prints "Error: " and the
// diagnostic text.
#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/pcm/audio_codec_error.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/engine/engine/offline_workers.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/text_form/text_writer.hpp"

namespace veltrane::engine {

// The error kinds handed on as general error values.
void write_text(TextWriter& out, const pcm::AudioCodecError& error);
void write_text(TextWriter& out, const sound::SoundDesignError& error);
void write_text(TextWriter& out, const sound::VariationError& error);
void write_text(TextWriter& out, const sound::CreationError& error);
// The editing session's error.
void write_text(TextWriter& out, const sound::AuthoringError& error);
// The candidate error of variation and creation.
void write_text(TextWriter& out, sound::CandidateError error);
void write_text(TextWriter& out, const synth::PatchDocumentError& error);
void write_text(TextWriter& out, const synth::PerformanceProjectError& error);
void write_text(TextWriter& out, const synth::SceneError& error);
void write_text(TextWriter& out, synth::RecordingError error);
// The offline render's error.
void write_text(TextWriter& out, const synth::OfflineError& error);
void write_text(TextWriter& out, synth::ScheduledCommandError error);
// The frame clock's observation error.
void write_text(TextWriter& out, audio_device::FrameClockError error);

// Nested errors, their kind and then their fields in declaration order.
// An I/O error is System { errno: N } when the operating system raised it
// (no system text, so the line reads the same on every machine and locale)
// and Text("...") with the project's own text otherwise.
void write_io_error_text(TextWriter& out, const std::error_code& code);
void write_text(TextWriter& out, const json::Error& error);
void write_text(TextWriter& out, const fx::EffectGraphError& error);
void write_text(TextWriter& out, storage::StorageLayoutError error);
void write_text(TextWriter& out, const storage::SynthesisReservationError& error);
void write_text(TextWriter& out, const storage::SynthesisStorageError& error);
void write_text(TextWriter& out, const synth::SourceTransportError& error);
void write_text(TextWriter& out, const synth::EffectControlError& error);
void write_text(TextWriter& out, const synth::MappingContinuationError& error);
void write_text(TextWriter& out, const synth::TrackReplacementError& error);
void write_text(TextWriter& out, const synth::EngineBuildError& error);
void write_text(TextWriter& out, const synth::ObservationError& error);
void write_text(TextWriter& out, const synth::ProbeRefusal& refusal);

// An error handed on whole: copies share the cause chain.
class ErrorValue {
 public:
  ErrorValue(std::string message, std::string diagnostic,
             std::shared_ptr<const ErrorValue> cause = nullptr)
      : message_(std::move(message)),
        diagnostic_(std::move(diagnostic)),
        cause_(std::move(cause)) {}

  // The one sentence the user sees.
  const std::string& message() const noexcept { return message_; }
  // The kind and its payload in the engine text form.
  const std::string& diagnostic() const noexcept { return diagnostic_; }
  // The error that caused this one, or null.
  const ErrorValue* cause() const noexcept { return cause_.get(); }

 private:
  std::string message_;
  std::string diagnostic_;
  std::shared_ptr<const ErrorValue> cause_;
};

// An I/O error reports its system error as cause, an offline render's
// worker failure the pool's error, and a kind that wraps another error
// reports that error; recording, schedule and observation errors never
// carry a cause.
ErrorValue error_value(const pcm::AudioCodecError& error);
ErrorValue error_value(const sound::SoundDesignError& error);
ErrorValue error_value(const sound::VariationError& error);
ErrorValue error_value(const sound::CreationError& error);
ErrorValue error_value(const sound::AuthoringError& error);
ErrorValue error_value(sound::CandidateError error);
ErrorValue error_value(const synth::PatchDocumentError& error);
ErrorValue error_value(const synth::PerformanceProjectError& error);
ErrorValue error_value(const synth::SceneError& error);
ErrorValue error_value(synth::RecordingError error);
ErrorValue error_value(const synth::OfflineError& error);
ErrorValue error_value(synth::ScheduledCommandError error);
ErrorValue error_value(audio_device::FrameClockError error);

// "Error: " and the diagnostic text, as a failed acceptance run prints it.
std::string acceptance_error_line(const ErrorValue& error);

}  // namespace veltrane::engine
