// The error value of the host state and the host runtime. `Invalid` carries
// a static text so that the audio thread can raise it without allocating;
// the other variants wrap the error of the area that failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/json/error.hpp"
#include "core/synth/engine/engine/engine_settings.hpp"
#include "core/synth/engine/engine/render_fault.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/phase/render_work.hpp"

namespace veltrane::synth_host {

struct MusicalTimeError {
  struct Overflow {
    friend bool operator==(const Overflow&, const Overflow&) = default;
  };
  struct InvalidEpochOrder {
    friend bool operator==(const InvalidEpochOrder&, const InvalidEpochOrder&) = default;
  };
  struct UnsupportedFractional {
    std::uint64_t ticks = 0;
    friend bool operator==(const UnsupportedFractional&, const UnsupportedFractional&) = default;
  };
  struct FrameCapacityExceeded {
    friend bool operator==(const FrameCapacityExceeded&, const FrameCapacityExceeded&) = default;
  };
  std::variant<Overflow, InvalidEpochOrder, UnsupportedFractional, FrameCapacityExceeded> kind;
};

struct HostError {
  struct SourceRender {
    std::uint64_t completed_frames = 0;
    synth::RenderFault fault;
    synth::RenderWork work;
  };
  struct Invalid {
    std::string_view text;  // static storage
  };
  struct MusicalTime {
    MusicalTimeError error;
  };
  struct Patch {
    synth::PatchDocumentError error;
  };
  struct Json {
    json::Error error;
  };
  // The effect graph's error, or the engine's when a runtime is built.
  struct Engine {
    std::variant<fx::EffectGraphError, synth::EngineBuildError> error;
  };
  struct Observation {
    synth::ObservationError error;
  };

  std::variant<SourceRender, Invalid, MusicalTime, Patch, Json, Engine, Observation> kind;

  static HostError invalid(std::string_view static_text) noexcept {
    return HostError{Invalid{static_text}};
  }
  static HostError json(json::Error error) { return HostError{Json{std::move(error)}}; }

  // The text of `Invalid`; empty for the other variants.
  std::string_view invalid_text() const noexcept;
};

// The display text of any variant.
std::string host_error_text(const HostError& error);

template <class T>
using HostResult = tl::expected<T, HostError>;
using HostStatus = tl::expected<void, HostError>;

}  // namespace veltrane::synth_host
