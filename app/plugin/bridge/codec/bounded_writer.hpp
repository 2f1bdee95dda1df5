// The size-limited output of every bridge encoder: a JSON writer's sink that
// refuses, whole, the first write that would cross its limit, so an oversized
// document never leaves a truncated result behind.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json/bounded_sink.hpp"

namespace veltrane::plugin::bridge {

inline constexpr std::size_t kEnvelopeLimit = 0x8800000;
// 512 bytes under the envelope's, room for the frame around the payload.
inline constexpr std::size_t kEditorPayloadLimit = 0x87FFE00;
inline constexpr std::size_t kObservationLimit = 65536;
inline constexpr std::size_t kRenderDiagnosticLimit = 65536;

inline constexpr std::string_view kEditorTransportSizeLimitText = "editor transport size limit";
inline constexpr std::string_view kObservationSizeLimitText = "observation transport size limit";
inline constexpr std::string_view kRenderDiagnosticSizeLimitText = "render diagnostic size limit";

using BoundedWriter = json::BoundedSink;
using json::bounded_write_json;

inline BoundedWriter editor_transport_writer(std::size_t limit) {
  return BoundedWriter(limit, kEditorTransportSizeLimitText);
}
inline BoundedWriter observation_writer() {
  return BoundedWriter(kObservationLimit, kObservationSizeLimitText);
}
inline BoundedWriter render_diagnostic_writer() {
  return BoundedWriter(kRenderDiagnosticLimit, kRenderDiagnosticSizeLimitText);
}

}  // namespace veltrane::plugin::bridge
