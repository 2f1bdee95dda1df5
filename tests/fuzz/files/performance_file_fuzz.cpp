// Any bytes as a performance file the editor opens: a tempo file, an
// automation file or a project, picked by the magic. The digests of the file
// and of the documents inside it are rewritten first, so inputs reach the
// structure behind them. Opening never crashes and every refusal has its
// text; a file that opens is of the kind its magic names, holds the opened
// automation and the performance it plays, and its document is written back
// to exactly the input. Opened into a budget as well, dropping what opened
// gives the budget back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/performance_file.hpp"
#include "tests/fuzz/support/document_seals.hpp"

namespace {

using namespace veltrane;

engine::PerformanceFileKind kind_by_magic(const std::vector<std::uint8_t>& bytes) {
  if (fuzz::starts_with(bytes, synth::kTempoFileMagic)) return engine::PerformanceFileKind::Tempo;
  if (fuzz::starts_with(bytes, synth::kAutomationMagic)) {
    return engine::PerformanceFileKind::Automation;
  }
  return engine::PerformanceFileKind::Project;
}

std::vector<std::uint8_t> written_back(const engine::EditablePerformance& opened) {
  switch (opened.kind) {
    case engine::PerformanceFileKind::Tempo: {
      auto bytes = synth::write_tempo_file(opened.clock);
      if (!bytes) std::abort();
      return std::move(*bytes);
    }
    case engine::PerformanceFileKind::Automation: {
      auto bytes = synth::encode_automation_document(
          opened.automation->project, opened.automation->lanes, opened.automation->quantum);
      if (!bytes) std::abort();
      return std::move(*bytes);
    }
    case engine::PerformanceFileKind::Project:
      break;
  }
  auto bytes = synth::encode_performance_project(opened.automation->project);
  if (!bytes) std::abort();
  return std::move(*bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  fuzz::reseal_performance_file(bytes);
  {
    const auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
    { const auto opened = engine::read_performance_bytes(bytes, budget); }
    if (!(budget->retained() == storage::StorageSize{})) std::abort();
  }
  const auto opened = engine::read_performance_bytes(bytes);
  if (!opened) {
    if (opened.error().empty()) std::abort();
    return 0;
  }
  if (opened->kind != kind_by_magic(bytes) || opened->automation == nullptr ||
      opened->clock.automation == nullptr || opened->clock.performance == nullptr) {
    std::abort();
  }
  if (written_back(*opened) != bytes) std::abort();
  return 0;
}
