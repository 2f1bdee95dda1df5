// The opened automation document of a performance entry: the project, its
// lanes and quantum and the automated performance they bake into, as the
// tempo file carries it. Control side only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/tempo_map/tempo_file.hpp"

namespace veltrane::sound {

class PerformanceAutomation final : public synth::TempoFileAutomation {
 public:
  explicit PerformanceAutomation(synth::AutomatedPerformance opened) : opened_(std::move(opened)) {}

  // The automation file of the project, lanes and quantum.
  tl::expected<std::vector<std::uint8_t>, std::string> encode_automation_file() const override;
  const synth::PerformanceProject& automated_performance() const override { return opened_.baked; }

  const synth::AutomatedPerformance& opened() const noexcept { return opened_; }

 private:
  synth::AutomatedPerformance opened_;
};

using SharedPerformanceAutomation = std::shared_ptr<const PerformanceAutomation>;

// Opens the automation file a tempo file carries as a `PerformanceAutomation`.
synth::TempoFileAutomationReader performance_automation_reader();

// The entry's opened automation document, or null when the document holds
// none or one some other reader made.
const PerformanceAutomation* performance_entry_automation(
    const synth::TempoDocument& document) noexcept;

}  // namespace veltrane::sound
