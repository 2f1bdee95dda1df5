// The host state a processor state stream carries, read the one way both of
// its readers need: the processor's setState before it installs the state,
// and the controller's setComponentState before it mirrors it. A state one
// of them refuses, the other refuses with the same result.
#pragma once

#include <cstdint>
#include <tl/expected.hpp>

#include "core/synth_host/host_state/state.hpp"
#include "platform/vst3/plugin_base.hpp"

namespace veltrane::plugin {

struct StreamedHostState {
  synth_host::State state;
  std::uint64_t output_latency = 0;
};

// The stream's document decoded and validated as a host state, with the
// latency of its output effects. kInvalidArgument when nothing is read, the
// document is not a valid host state or its effects' latency cannot be
// planned.
tl::expected<StreamedHostState, vst3::tresult> host_state_stream_read(vst3::IBStream* stream);

}  // namespace veltrane::plugin
