/*
 * Turns import actions into background import jobs: a payload becomes an open dialog with a
 * matching file filter and a typed engine request, and the chosen path goes with that request into
 * the one authoring job the state can hold. The single-file import and the Scala pair end in the
 * same start function, which refuses while that job exists. Refusals and progress travel through
 * the status message, and a cancelled dialog leaves it as it was. An action kind with no handler
 * throws.
 */
#include "app/program_state/sources/source_import_actions.hpp"

#include <string>
#include <utility>
#include <variant>

#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/state/app_action.hpp"
#include "core/base/internal_error.hpp"
#include "engine/lanes/lane_jobs.hpp"

namespace veltrane::app {
namespace {

using Tag = SourceImportPayload::Tag;
using Request = engine::SourceImportRequest;

// The dialog's answer: a path, nothing on a cancel, or nothing with the
// status line telling why no dialog could be shown.
std::optional<std::filesystem::path> ask_for_file(AppState& state,
                                                  const desktop::OpenDialogRequest& request) {
  // An absent dialog callback is treated as a failed answer, so both cases share the error path
  // below.
  desktop::OpenDialogAnswer answer =
      state.open_dialog ? state.open_dialog(request)
                        : desktop::OpenDialogAnswer{tl::unexpect, "none was installed"};
  if (!answer) {
    state.status_message.assign(kNoOpenDialogPrefix);
    state.status_message.append(answer.error());
    return std::nullopt;
  }
  // The inner optional passes through unchanged: a cancel comes out as nullopt, with the status
  // message untouched.
  return std::move(*answer);
}

desktop::OpenDialogRequest titled_request(std::string_view title, std::string_view filter,
                                          std::string_view extension) {
  desktop::OpenDialogRequest request;
  request.title = std::string(title);
  request.filters.push_back({std::string(filter), {std::string(extension)}});
  return request;
}

}  // namespace

// `ScalaScale` leaves the switch and shares the final return, so a tag outside the enumerators
// also yields a plain scale request instead of running off the end of the function.
engine::SourceImportRequest source_import_request(const SourceImportPayload& payload) {
  switch (payload.tag) {
    case Tag::Sample: {
      Request::Sample sample;
      sample.replace = payload.replace;
      sample.bank = payload.bank;
      sample.root_frequency = payload.root_frequency;
      // Edge and reduction arrive as numbers: 1 picks `Periodic` or `BalancedF64`, and other
      // values fall back, so an edge of 0 and one of 7 both give `Clamp`.
      sample.edge = payload.edge == 1 ? synth::SampleEdge::Periodic : synth::SampleEdge::Clamp;
      sample.reduction = payload.reduction == 1 ? synth::SampleReduction::BalancedF64
                                                : synth::SampleReduction::OrderedF64;
      return Request{sample};
    }
    case Tag::Wavetable: {
      Request::Wavetable wavetable;
      wavetable.replace = payload.replace;
      wavetable.bank = payload.bank;
      wavetable.frame_size = payload.frame_size;
      switch (payload.channel) {
        case SourceImportPayload::Channel::Right:
          wavetable.channel = sound::WavetableChannel::Right;
          break;
        case SourceImportPayload::Channel::Mean:
          wavetable.channel = sound::WavetableChannel::Mix;
          break;
        case SourceImportPayload::Channel::Left:
          wavetable.channel = sound::WavetableChannel::Left;
          break;
      }
      return Request{wavetable};
    }
    case Tag::Spectrum:
      return Request{Request::Spectrum{payload.replace, payload.bank}};
    case Tag::ScalaScale:
      break;
    case Tag::ScalaScaleWithMapping:
      return Request{Request::ScalaScaleWithMapping{payload.mapping_path}};
    case Tag::KeyboardMapping:
      return Request{Request::KeyboardMapping{}};
    case Tag::TuningJson:
      return Request{Request::TuningJson{}};
  }
  return Request{Request::ScalaScale{}};
}

desktop::OpenDialogRequest source_import_dialog_request(const SourceImportPayload& payload) {
  desktop::OpenDialogRequest request;
  switch (payload.tag) {
    case Tag::Sample:
    case Tag::Wavetable:
      // "aiff" stays: the decoder reads it.
      request.filters.push_back({"Audio source", {"wav", "flac", "aiff", "mp3", "ogg"}});
      break;
    case Tag::Spectrum:
    case Tag::TuningJson:
      request.filters.push_back({"JSON", {"json"}});
      break;
    // A scale with a mapping still asks for the scale file here, because the payload already
    // carries the mapping's path.
    case Tag::ScalaScale:
    case Tag::ScalaScaleWithMapping:
      request.filters.push_back({"Scala scale", {"scl"}});
      break;
    case Tag::KeyboardMapping:
      request.filters.push_back({"Scala keyboard mapping", {"kbm"}});
      break;
  }
  return request;
}

void start_source_import_dialog(AppState& state, const SourceImportPayload& payload) {
  const std::optional<std::filesystem::path> path =
      ask_for_file(state, source_import_dialog_request(payload));
  if (!path) return;
  // On success the start function has already set the status, so only a refusal overwrites it
  // here.
  if (auto refused = start_source_import_job(state, *path, source_import_request(payload))) {
    state.status_message = std::move(*refused);
  }
}

void start_scala_import(AppState& state) {
  const std::optional<std::filesystem::path> scale =
      ask_for_file(state, titled_request(kSelectScaleTitle, "SCL", "scl"));
  if (!scale) return;
  std::optional<std::filesystem::path> mapping =
      ask_for_file(state, titled_request(kSelectMappingTitle, "KBM", "kbm"));
  // Both files are chosen before anything starts, so cancelling the second dialog also drops the
  // scale and no job is spawned.
  if (!mapping) return;
  if (auto refused = start_source_import_job(
          state, *scale, Request{Request::ScalaScaleWithMapping{std::move(*mapping)}})) {
    state.status_message = std::move(*refused);
  }
}

std::optional<std::string> start_source_import_job(AppState& state,
                                                   const std::filesystem::path& path,
                                                   engine::SourceImportRequest request) {
  // This check has to come first: the `emplace` below would otherwise replace the job that is
  // still held, and its result would no longer reach the state.
  if (state.authoring_job) return std::string(kImportBusyText);
  // The transaction begins on the GUI thread and is moved into the job, so the import works from
  // the sound as it stands now; later edits make its result stale.
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(*state.sound, kImportSourceLabel);
  state.authoring_job.emplace(AuthoringJob{
      engine::spawn_source_import_lane_job(
          state.lanes, kSourceImportLane,
          engine::SourceImportLaneJob{std::move(transaction), path, std::move(request)}),
      std::nullopt,
      {}});
  state.status_message = std::string(kPreparingSourceText);
  return std::nullopt;
}

void apply_source_import_action(AppState& state, const AppAction& action) {
  switch (action.kind()) {
    case AppActionKind::ImportSourceFile:
      start_source_import_dialog(state,
                                 app_action_payload<AppActionKind::ImportSourceFile>(action));
      return;
    case AppActionKind::ImportScalaTuning:
      start_scala_import(state);
      return;
    default:
      throw base::InternalError("no source import handler for app action kind " +
                                std::to_string(action.kind_byte()));
  }
}

}  // namespace veltrane::app
