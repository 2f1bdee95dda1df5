/*
 * Builds tempo documents and moves them to and from the tempo file's bytes. Writing puts the map's
 * JSON, or "null", and the encoded automation file into one envelope. Reading opens the envelope,
 * decodes the map, passes the second part to the supplied automation reader, and then builds the
 * document as for a new one. The file therefore stores no baked performance: the bake runs again
 * on each open with a map.
 */
#include "core/synth/tempo_map/tempo_file.hpp"

#include <algorithm>
#include <string_view>

#include "core/synth/tempo_map/tempo_json.hpp"

namespace veltrane::synth {
namespace {

constexpr std::string_view kNoTempoMap = "null";

std::span<const std::uint8_t> text_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

tl::unexpected<MusicalTimeError> automation_failure(std::string message) {
  return musical_time_failure({MusicalTimeError::Automation{std::move(message)}});
}

}  // namespace

// `automation` must not be null, as both paths dereference it. The map is validated inside the
// bake, and a failure there returns before any document is built.
MusicalTimeResult<TempoDocument> tempo_document_new(SharedTempoFileAutomation automation,
                                                    std::optional<TempoAutomation> tempo) {
  if (!tempo) return tempo_document_without_tempo(std::move(automation));
  auto baked = tempo_bake_musical_time(*tempo, automation->automated_performance());
  if (!baked) return tl::unexpected(baked.error());
  TempoDocument document;
  document.tempo = std::move(tempo);
  document.automation = std::move(automation);
  document.performance = std::make_shared<PerformanceProject>(std::move(*baked));
  return document;
}

TempoDocument tempo_document_without_tempo(SharedTempoFileAutomation automation) {
  TempoDocument document;
  // The performance is copied before `automation` is moved from, because it is read through that
  // pointer.
  document.performance = std::make_shared<PerformanceProject>(automation->automated_performance());
  document.automation = std::move(automation);
  return document;
}

PerformanceProject tempo_document_into_performance(TempoDocument document) {
  // The document's other references go with it. A project is three shared
  // parts, so the copy costs the same as a move and is safe whoever made the
  // shared record.
  const std::shared_ptr<const PerformanceProject> performance = std::move(document.performance);
  document = TempoDocument{};
  return *performance;
}

MusicalTimeResult<std::vector<std::uint8_t>> write_tempo_file(const TempoDocument& document) {
  std::string first(kNoTempoMap);
  if (document.tempo) {
    auto json = encode_tempo_json(*document.tempo);
    if (!json) return tl::unexpected(json.error());
    first = std::move(*json);
  }
  auto second = document.automation->encode_automation_file();
  if (!second) return automation_failure(std::move(second.error()));
  // The envelope call reads `first` and `second` as borrowed bytes, so both must stay alive until
  // it returns.
  return write_document_envelope(kTempoFileMagic, kTempoFileVersion, text_bytes(first), *second,
                                 kMaxTempoFileBytes);
}

MusicalTimeResult<TempoDocument> read_tempo_file(std::span<const std::uint8_t> bytes,
                                                 const TempoFileAutomationReader& automation) {
  return read_tempo_file(bytes, automation, nullptr);
}

MusicalTimeResult<TempoDocument> read_tempo_file(
    std::span<const std::uint8_t> bytes, const TempoFileAutomationReader& automation,
    const std::shared_ptr<storage::SynthesisBudget>& pool) {
  auto parts =
      open_document_envelope(bytes, kTempoFileMagic, kTempoFileVersion, kMaxTempoFileBytes);
  if (!parts) return tl::unexpected(parts.error());
  std::optional<TempoAutomation> tempo;
  // The match is byte for byte; "null" with a space added goes to the decoder instead of meaning
  // no map.
  if (!std::ranges::equal(parts->first, text_bytes(kNoTempoMap))) {
    auto decoded = decode_tempo_json(parts->first);
    if (!decoded) return tl::unexpected(decoded.error());
    // Only the canonical spelling is accepted: the map written again must
    // give the same bytes.
    auto canonical = encode_tempo_json(*decoded);
    // For example, a point with "bpm" before "beat" decodes, but the encoder writes "beat" first,
    // so the bytes differ and the file is refused.
    if (!canonical || !std::ranges::equal(text_bytes(*canonical), parts->first)) {
      return musical_time_failure({MusicalTimeError::InvalidDocument{}});
    }
    tempo = std::move(*decoded);
  }
  auto opened = automation(parts->second, pool);
  if (!opened) return automation_failure(std::move(opened.error()));
  // Errors of the bake surface here, so a file whose parts both read well can still fail to open.
  return tempo_document_new(std::move(*opened), std::move(tempo));
}

}  // namespace veltrane::synth
