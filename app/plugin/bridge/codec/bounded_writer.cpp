/*
 * Collects output up to a byte limit and remembers a refused write, so that finish reports the
 * refusal in place of the text.
 */
#include "app/plugin/bridge/codec/bounded_writer.hpp"

namespace veltrane::plugin::bridge {

tl::expected<std::size_t, std::string_view> BoundedWriter::write(const char* bytes, std::size_t n) {
  // Guards the unsigned subtraction, which would wrap to a huge remainder if the data were already
  // over the limit.
  const std::size_t remaining = data_.size() <= limit_ ? limit_ - data_.size() : 0;
  if (n > remaining) {
    // Stays set even if a later, smaller write fits.
    refused_ = true;
    return tl::unexpected(refusal_);
  }
  data_.append(bytes, n);
  return n;
}

tl::expected<std::string, std::string_view> BoundedWriter::finish() && {
  if (refused_) return tl::unexpected(refusal_);
  return std::move(data_);
}

BoundedWriter editor_transport_writer(std::size_t limit) {
  return BoundedWriter(limit, kEditorTransportSizeLimitText);
}

BoundedWriter observation_writer() {
  return BoundedWriter(kObservationLimit, kObservationSizeLimitText);
}

BoundedWriter render_diagnostic_writer() {
  return BoundedWriter(kRenderDiagnosticLimit, kRenderDiagnosticSizeLimitText);
}

}  // namespace veltrane::plugin::bridge
