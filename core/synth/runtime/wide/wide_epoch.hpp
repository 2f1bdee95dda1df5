// One sub-sample of a voice that carries binary64 signals: the wide twin of
// the binary32 sub-step, every node through the wide node dispatch. Four
// forms: with or without the carrier's ring, each ordinary or checked (the
// checked one runs adapted nodes through the checked node step and may end
// in a node fault). Audio thread; allocates nothing.
#pragma once

#include <variant>

#include "core/synth/runtime/modular_voice.hpp"

namespace veltrane::synth {

struct WideEpochResult {
  struct Rendered {
    float left = 0.0f;
    float right = 0.0f;
  };
  struct Faulted {
    NodeId node = 0;
    NodeFault cause;
  };
  std::variant<Rendered, Faulted> outcome;
};

WideEpochResult wide_epoch(ModularVoice& voice, CheckedSourceContext* context);
WideEpochResult wide_epoch_checked(ModularVoice& voice, CheckedSourceContext* context);
WideEpochResult wide_epoch_with_transport(ModularVoice& voice, CheckedSourceContext* context);
WideEpochResult wide_epoch_with_transport_checked(ModularVoice& voice,
                                                  CheckedSourceContext* context);

}  // namespace veltrane::synth
