/*
 * Moves an automation document between tempo-file bytes and its opened form. The reader opens the
 * bytes into a shared `PerformanceAutomation`, and the encoder writes back its project, lanes and
 * quantum without passing on the baked performance.
 */
#include "core/sound/performance/performance_automation.hpp"

#include <utility>

#include "core/synth/automation/automation_file.hpp"

namespace veltrane::sound {

tl::expected<std::vector<std::uint8_t>, std::string> PerformanceAutomation::encode_automation_file()
    const {
  auto bytes = synth::encode_automation_document(opened_.project, opened_.lanes, opened_.quantum);
  if (!bytes) return tl::unexpected(synth::automation_error_message(bytes.error()));
  return std::move(*bytes);
}

synth::TempoFileAutomationReader performance_automation_reader() {
  return
      [](std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& pool)
          -> tl::expected<synth::SharedTempoFileAutomation, std::string> {
        auto opened = synth::open_automation_performance(bytes, pool);
        if (!opened) return tl::unexpected(synth::automation_error_message(opened.error()));
        return std::make_shared<const PerformanceAutomation>(std::move(*opened));
      };
}

const PerformanceAutomation* performance_entry_automation(
    const synth::TempoDocument& document) noexcept {
  // The cast yields null both for a null `automation` pointer and for an object of another class,
  // so callers need only one check.
  return dynamic_cast<const PerformanceAutomation*>(document.automation.get());
}

}  // namespace veltrane::sound
