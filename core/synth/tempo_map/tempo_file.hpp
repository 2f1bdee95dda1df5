// The tempo file (".kztempo"): a document envelope whose first part is the
// tempo map's canonical JSON, or "null" for none, and whose second part is the
// performance's automation file as its own writer makes it. Opening one
// yields a `TempoDocument`: the optional map, the automation document with
// its automated performance, and the performance that plays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/tempo_map/document_envelope.hpp"
#include "core/synth/tempo_map/tempo_automation.hpp"

namespace veltrane::synth {

inline constexpr DocumentMagic kTempoFileMagic{'K', 'Z', 'T', 'E', 'M', 'P', 'O', '\n'};
inline constexpr std::uint32_t kTempoFileVersion = 1;
// 257 MiB: the automation file's ceiling plus the tempo map's.
inline constexpr std::uint64_t kMaxTempoFileBytes = 269484032;

// The automation document a tempo file carries, as the tempo file uses it.
// The automation library implements it over its opened document; a failure
// is that document's error, by its text.
class TempoFileAutomation {
 public:
  virtual ~TempoFileAutomation() = default;
  // The automation file exactly as its writer makes it.
  virtual tl::expected<std::vector<std::uint8_t>, std::string> encode_automation_file() const = 0;
  // The performance after its automation bake.
  virtual const PerformanceProject& automated_performance() const = 0;
};

using SharedTempoFileAutomation = std::shared_ptr<const TempoFileAutomation>;

// Reads an automation file and builds its automated performance with its
// stored quantum; scenes go into the pool when one is given.
using TempoFileAutomationReader =
    std::function<tl::expected<SharedTempoFileAutomation, std::string>(
        std::span<const std::uint8_t>, const std::shared_ptr<storage::SynthesisBudget>&)>;

// Immutable once built; editing the map builds a new one.
struct TempoDocument {
  // None is a distinct state: no tempo map at all.
  std::optional<TempoAutomation> tempo;
  SharedTempoFileAutomation automation;
  // The automated performance after the tempo bake, or a copy of it when
  // there is no map.
  std::shared_ptr<const PerformanceProject> performance;
};

MusicalTimeResult<TempoDocument> tempo_document_new(SharedTempoFileAutomation automation,
                                                    std::optional<TempoAutomation> tempo);
TempoDocument tempo_document_without_tempo(SharedTempoFileAutomation automation);
// The document's performance; its other references are released.
PerformanceProject tempo_document_into_performance(TempoDocument document);

MusicalTimeResult<std::vector<std::uint8_t>> write_tempo_file(const TempoDocument& document);
// Nothing is parsed before the size and digest pass; a first part that is
// not exactly "null" or the map's canonical JSON is InvalidDocument.
MusicalTimeResult<TempoDocument> read_tempo_file(std::span<const std::uint8_t> bytes,
                                                 const TempoFileAutomationReader& automation);
MusicalTimeResult<TempoDocument> read_tempo_file(
    std::span<const std::uint8_t> bytes, const TempoFileAutomationReader& automation,
    const std::shared_ptr<storage::SynthesisBudget>& pool);

}  // namespace veltrane::synth
