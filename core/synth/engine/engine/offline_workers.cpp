#include "core/synth/engine/engine/offline_workers.hpp"

namespace veltrane::synth {

std::string fmt_offline_error(const OfflineError& error) {
  switch (error.kind) {
    case OfflineError::Kind::Workers:
      return "could not create offline workers: " + error.workers;
    case OfflineError::Kind::InvalidThreads:
      return "offline worker count must be 0 (automatic) or 1..=16";
    case OfflineError::Kind::AlreadyRendering:
      break;
  }
  return "offline execution must be prepared before the first engine render";
}

}  // namespace veltrane::synth
