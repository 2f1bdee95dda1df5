// Render sources for the output tests.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/output/output_callback.hpp"

namespace veltrane::engine::output::test {

// Fills frame i of a render with left(i) and right(i), counting frames across
// renders, and keeps the frame counts and estimates it was given. The record
// is reserved up front so rendering allocates nothing.
class ScriptedSource : public synth::RenderSource {
 public:
  using Signal = std::function<float(std::size_t frame)>;
  ScriptedSource(Signal left, Signal right) : left_(std::move(left)), right_(std::move(right)) {
    renders.reserve(64);
    estimates.reserve(64);
  }

  void set_playback_estimate(std::optional<base::HostInstant> estimate) noexcept override {
    pending_ = estimate;
  }
  void render(std::span<float> left, std::span<float> right) override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = left_(frame_ + i);
      right[i] = right_(frame_ + i);
    }
    frame_ += left.size();
    if (renders.size() < renders.capacity()) {
      renders.push_back(left.size());
      estimates.push_back(pending_);
    }
  }

  std::vector<std::size_t> renders;
  std::vector<std::optional<base::HostInstant>> estimates;

 private:
  Signal left_;
  Signal right_;
  std::size_t frame_ = 0;
  std::optional<base::HostInstant> pending_;
};

}  // namespace veltrane::engine::output::test
