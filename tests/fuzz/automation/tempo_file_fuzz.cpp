// Any bytes as a tempo file. The trailing digest is rewritten first, so
// inputs reach the envelope and the tempo JSON behind it. The automation part
// is kept as it stands over a short fixed performance, so an accepted map is
// baked, and a file that opens is written back to exactly the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/tempo_map/tempo_file.hpp"

namespace {

using namespace veltrane;

// Half a second at 48 kHz with a musical-time command in the middle.
const synth::PerformanceProject& fixed_performance() {
  static const synth::PerformanceProject project = [] {
    synth::SceneTimeline timeline;
    timeline.sources.push_back(synth::make_scene_source(synth::FmConfig{}, 0, 1.0f, std::nullopt));
    auto scene = std::make_shared<const synth::ColdScene>(
        synth::encode_scene_document(48000, timeline, synth::SceneEngineSettings{}).value());
    std::vector<synth::RecordedCommand> commands{
        {synth::MusicalTime{std::nullopt, std::nullopt, true}, 12000, 0}};
    auto take = synth::validate_recorded_take({0, 24000, 1, 1, 48000, 0, true}, std::move(commands))
                    .value();
    return synth::assemble_validated_performance_project(std::move(scene), std::move(take),
                                                         std::nullopt)
        .value();
  }();
  return project;
}

class KeptAutomation final : public synth::TempoFileAutomation {
 public:
  explicit KeptAutomation(std::span<const std::uint8_t> bytes)
      : bytes_(bytes.begin(), bytes.end()) {}
  tl::expected<std::vector<std::uint8_t>, std::string> encode_automation_file() const override {
    return bytes_;
  }
  const synth::PerformanceProject& automated_performance() const override {
    return fixed_performance();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 32) {
    const auto sum = digest::sha256(std::span(bytes.data(), bytes.size() - 32));
    std::copy(sum.begin(), sum.end(), bytes.end() - 32);
  }
  const synth::TempoFileAutomationReader keep = [](std::span<const std::uint8_t> part,
                                                   const std::shared_ptr<storage::SynthesisBudget>&)
      -> tl::expected<synth::SharedTempoFileAutomation, std::string> {
    return std::make_shared<const KeptAutomation>(part);
  };
  const auto read = synth::read_tempo_file(bytes, keep);
  if (!read) {
    if (synth::fmt_musical_clock_error(read.error()).empty()) std::abort();
    return 0;
  }
  const auto written = synth::write_tempo_file(*read);
  if (!written || *written != bytes) std::abort();
  return 0;
}
