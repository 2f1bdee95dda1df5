// The size-limited output of every bridge encoder: a JSON writer's sink that
// refuses, whole, the first write that would cross its limit, so an oversized
// document never leaves a truncated result behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>

#include "core/json/writer.hpp"

namespace veltrane::plugin::bridge {

inline constexpr std::size_t kEnvelopeLimit = 0x8800000;
// 512 bytes under the envelope's, room for the frame around the payload.
inline constexpr std::size_t kEditorPayloadLimit = 0x87FFE00;
inline constexpr std::size_t kObservationLimit = 65536;
inline constexpr std::size_t kRenderDiagnosticLimit = 65536;

inline constexpr std::string_view kEditorTransportSizeLimitText = "editor transport size limit";
inline constexpr std::string_view kObservationSizeLimitText = "observation transport size limit";
inline constexpr std::string_view kRenderDiagnosticSizeLimitText = "render diagnostic size limit";

class BoundedWriter final : public json::WriterSink {
 public:
  BoundedWriter(std::size_t limit, std::string_view refusal) : limit_(limit), refusal_(refusal) {}

  // n written, or the refusal message; a refused write appends nothing.
  tl::expected<std::size_t, std::string_view> write(const char* bytes, std::size_t n);
  tl::expected<std::size_t, std::string_view> write(std::string_view bytes) {
    return write(bytes.data(), bytes.size());
  }
  bool take(std::string_view piece) override { return write(piece).has_value(); }

  bool refused() const noexcept { return refused_; }
  std::size_t length() const noexcept { return data_.size(); }
  std::size_t limit() const noexcept { return limit_; }
  std::string_view refusal() const noexcept { return refusal_; }
  // The finished bytes, or the refusal message when any write was refused.
  tl::expected<std::string, std::string_view> finish() &&;

 private:
  std::string data_;
  std::size_t limit_;
  std::string_view refusal_;
  bool refused_ = false;
};

BoundedWriter editor_transport_writer(std::size_t limit);
BoundedWriter observation_writer();
BoundedWriter render_diagnostic_writer();

// Writes one compact JSON document through `fill(json::Writer&)` into
// `sink`; the bytes, or the sink's refusal message, also when `fill` answers
// a failed status.
template <class Fill>
tl::expected<std::string, std::string_view> bounded_write_json(BoundedWriter sink, Fill&& fill) {
  std::string buffer;
  json::Writer writer(buffer, json::WriterOptions{.compact = true}, &sink);
  bool filled = true;
  if constexpr (std::is_void_v<decltype(fill(writer))>) {
    fill(writer);
  } else {
    filled = fill(writer).has_value();
  }
  writer.flush();
  if (!filled) return tl::unexpected(sink.refusal());
  return std::move(sink).finish();
}

}  // namespace veltrane::plugin::bridge
