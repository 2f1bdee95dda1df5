// A loaded performance waiting for the engine worker to replay it, and the
// storage text of a performance whose scene assets the pool never admitted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::synth {
struct PerformanceProject;
}

namespace veltrane::engine {

// How the replay starts; handed to the worker untouched.
struct ReplayOptions {
  // The observed form: an observation reader and the saved-control
  // endpoint.
  bool observed = true;
  // The first node's outputs are observed from the start.
  bool default_taps = false;
  // The saved document the performance was compiled from, its revision and
  // the owner identity its first saved-control command presents.
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::shared_ptr<const void> owner;
};

struct PendingReplay {
  ReplayOptions options;
  std::shared_ptr<const synth::PerformanceProject> performance;
  std::uint64_t request_id = 0;
  // An observation source or an observed-output selection was set when the
  // replay was asked for.
  bool keep_observation = false;
};

// None when there is no pool or every sample, wavetable and spectrum source
// of the performance's scenes belongs to it; otherwise the storage text.
std::optional<std::string> unadmitted_performance_assets(
    const synth::PerformanceProject& performance,
    const std::shared_ptr<storage::SynthesisBudget>& pool);

}  // namespace veltrane::engine
