/*
 * Turns a VST3 stream into a host state in three steps: raw bytes, decoded JSON, planned output
 * latency. A failure at any step gives the same kInvalidArgument.
 */
#include "app/plugin/processor/host_state_stream.hpp"

#include <string_view>

#include "app/plugin/processor/state_stream.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/state_json.hpp"

namespace veltrane::plugin {

tl::expected<StreamedHostState, vst3::tresult> host_state_stream_read(vst3::IBStream* stream) {
  const auto bytes = state_stream_read(stream);
  if (!bytes) return tl::unexpected(vst3::kInvalidArgument);
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto state = synth_host::host_state_decode_json(text);
  if (!state) return tl::unexpected(vst3::kInvalidArgument);
  // Reads the latency from the state before the return moves that state into the result.
  const auto latency = synth_host::host_state_output_latency(*state);
  if (!latency) return tl::unexpected(vst3::kInvalidArgument);
  return StreamedHostState{std::move(*state), *latency};
}

}  // namespace veltrane::plugin
