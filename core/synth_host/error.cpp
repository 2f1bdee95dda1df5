/*
 * Builds display text for a host error by visiting nested variants: host_error_text dispatches on
 * the area that failed and hands the payload to that area's formatter, or to musical_time_text for
 * timing errors. The visitors have no catch-all, so a new alternative needs its own lambda here
 * before the code compiles. invalid_text is the way to reach the static text without building a
 * string.
 */
#include "core/synth_host/error.hpp"

#include <fmt/format.h>

#include "core/base/overloaded.hpp"

namespace veltrane::synth_host {

// get_if gives null for the other alternatives, so nothing is thrown or allocated here. The view
// may outlive the error, because Invalid refers to static storage.
std::string_view HostError::invalid_text() const noexcept {
  if (const auto* invalid = std::get_if<Invalid>(&kind)) return invalid->text;
  return {};
}

namespace {

std::string musical_time_text(const MusicalTimeError& error) {
  // std::visit needs the same return type from each alternative, hence the explicit std::string on
  // lambdas that return a literal.
  return std::visit(
      base::Overloaded{
          [](const MusicalTimeError::Overflow&) -> std::string { return "musical time overflow"; },
          [](const MusicalTimeError::InvalidEpochOrder&) -> std::string {
            return "invalid musical time epoch order";
          },
          [](const MusicalTimeError::UnsupportedFractional& fractional) -> std::string {
            return fmt::format("unsupported fractional musical time of {} ticks", fractional.ticks);
          },
          [](const MusicalTimeError::FrameCapacityExceeded&) -> std::string {
            return "musical time frame capacity exceeded";
          },
      },
      error.kind);
}

}  // namespace

std::string host_error_text(const HostError& error) {
  return std::visit(
      base::Overloaded{
          [](const HostError::SourceRender& render) -> std::string {
            return fmt::format("source rendering stopped after {} host frames: {}",
                               render.completed_frames,
                               synth::source_fault_message(render.fault.source));
          },
          [](const HostError::Invalid& invalid) -> std::string {
            return std::string(invalid.text);
          },
          [](const HostError::MusicalTime& time) { return musical_time_text(time.error); },
          [](const HostError::Patch& patch) {
            return synth::fmt_patch_document_error(patch.error);
          },
          [](const HostError::Json& json) { return json.error.text(); },
          [](const HostError::Engine& engine) {
            // The payload is itself a variant, so a second visit chooses between the effect graph
            // formatter and the message a build error already carries.
            return std::visit(
                base::Overloaded{
                    [](const fx::EffectGraphError& effect) {
                      return fx::fmt_effect_graph_error(effect);
                    },
                    [](const synth::EngineBuildError& build) { return build.message; },
                },
                engine.error);
          },
          [](const HostError::Observation& observation) {
            return synth::observation_error_text(observation.error);
          },
      },
      error.kind);
}

}  // namespace veltrane::synth_host
