/*
 * Writes a tempo map as JSON with a fixed key order and reads it back strictly. One function per
 * object reads its keys in whatever order they come, refusing repeated, unknown and missing ones,
 * and the readers nest from the map to its points and sampling. They check the shape only; ranges,
 * version and quantum are left to validate_tempo_automation, which runs before encoding and after
 * decoding. A shape error becomes InvalidDocument, whereas a validation error keeps its own kind.
 */
#include "core/synth/tempo_map/tempo_json.hpp"

#include <optional>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrane::synth {
namespace {

// These spellings are part of the file format and must match curve_named, or a written map could
// not be read back.
std::string_view curve_name(rhythm::TempoCurve curve) noexcept {
  switch (curve) {
    case rhythm::TempoCurve::Step:
      return "step";
    case rhythm::TempoCurve::Linear:
      return "linear";
    case rhythm::TempoCurve::Exponential:
      return "exponential";
  }
  return "step";
}

// The match is exact and case-sensitive: "Linear" gives no curve, and the caller refuses the text.
std::optional<rhythm::TempoCurve> curve_named(std::string_view name) noexcept {
  if (name == "step") return rhythm::TempoCurve::Step;
  if (name == "linear") return rhythm::TempoCurve::Linear;
  if (name == "exponential") return rhythm::TempoCurve::Exponential;
  return std::nullopt;
}

// Any reader failure: the text is not a tempo map.
json::Error tempo_shape_error() { return json::Error(json::ErrorKind::Custom, "tempo map shape"); }

// Each key exactly once; unknown keys refused.
struct SeenKeys {
  // One bit per key. The objects with three keys use bits 1, 2 and 4, so a complete one ends at 7.
  unsigned mask = 0;
  bool first(unsigned bit) noexcept {
    if ((mask & bit) != 0) return false;
    mask |= bit;
    return true;
  }
};

json::Result<rhythm::TempoPoint> read_tempo_point(json::Reader& reader) {
  if (auto begun = reader.begin_object("a tempo point"); !begun)
    return tl::unexpected(begun.error());
  rhythm::TempoPoint point;
  SeenKeys seen;
  json::Status status;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return tl::unexpected(key.error());
    if (!*key) break;
    // A repeated key fails `first`, matches no other branch and so ends in the final else, the
    // same as an unknown key.
    if (**key == "beat" && seen.first(1)) {
      auto value = reader.read_binary64();
      if (!value) return tl::unexpected(value.error());
      point.beat = *value;
    } else if (**key == "bpm" && seen.first(2)) {
      auto value = reader.read_binary64();
      if (!value) return tl::unexpected(value.error());
      point.bpm = *value;
    } else if (**key == "curve" && seen.first(4)) {
      auto name = reader.read_string();
      if (!name) return tl::unexpected(name.error());
      const auto curve = curve_named(*name);
      if (!curve) return tl::unexpected(tempo_shape_error());
      point.curve = *curve;
    } else {
      return tl::unexpected(tempo_shape_error());
    }
  }
  // Catches missing keys: a point with only "beat" and "bpm" stops at 1 + 2 = 3 and is refused, so
  // the default curve is never filled in silently.
  if (seen.mask != 7) status = tl::unexpected(tempo_shape_error());
  if (auto ended = reader.end_object(status); !ended) return tl::unexpected(ended.error());
  return point;
}

json::Result<TempoSampling> read_tempo_sampling(json::Reader& reader) {
  if (auto begun = reader.begin_object("tempo sampling"); !begun)
    return tl::unexpected(begun.error());
  TempoSampling sampling;
  bool seen = false;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return tl::unexpected(key.error());
    if (!*key) break;
    // With a single key a flag is enough. The test covers both an unknown name and a second
    // "quantum_frames".
    if (**key != "quantum_frames" || seen) return tl::unexpected(tempo_shape_error());
    auto value = reader.read_unsigned(0xFFFFFFFFu, "u32");
    if (!value) return tl::unexpected(value.error());
    // Zero is accepted here and refused later by validation, which reports it as InvalidSampling
    // and not as a broken document.
    sampling.quantum_frames = static_cast<std::uint32_t>(*value);
    seen = true;
  }
  json::Status status;
  if (!seen) status = tl::unexpected(tempo_shape_error());
  if (auto ended = reader.end_object(status); !ended) return tl::unexpected(ended.error());
  return sampling;
}

json::Result<TempoAutomation> read_tempo_automation(json::Reader& reader) {
  if (auto begun = reader.begin_object("a tempo map"); !begun) return tl::unexpected(begun.error());
  TempoAutomation automation;
  // Replaces the struct's default, which is the current version, so that only a version read from
  // the text can pass validation.
  automation.schema_version = 0;
  SeenKeys seen;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return tl::unexpected(key.error());
    if (!*key) break;
    if (**key == "schema_version" && seen.first(1)) {
      // Any u32 is taken at this stage, so a well-formed text with version 2 is reported as
      // UnsupportedVersion.
      auto value = reader.read_unsigned(0xFFFFFFFFu, "u32");
      if (!value) return tl::unexpected(value.error());
      automation.schema_version = static_cast<std::uint32_t>(*value);
    } else if (**key == "points" && seen.first(2)) {
      if (auto begun = reader.begin_array("tempo points"); !begun) {
        return tl::unexpected(begun.error());
      }
      json::Status status;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(more.error());
        if (!*more) break;
        // One past the map's limit is enough for validation to refuse.
        if (automation.points.size() > rhythm::kMaxTempoPoints) {
          // The size is tested before the push, so the list can hold one point more than the limit
          // but never two. This bounds the memory that an overlong array can take.
          return tl::unexpected(tempo_shape_error());
        }
        auto point = read_tempo_point(reader);
        if (!point) return tl::unexpected(point.error());
        automation.points.push_back(*point);
      }
      if (auto ended = reader.end_array(status); !ended) return tl::unexpected(ended.error());
    } else if (**key == "sampling" && seen.first(4)) {
      auto sampling = read_tempo_sampling(reader);
      if (!sampling) return tl::unexpected(sampling.error());
      automation.sampling = *sampling;
    } else {
      return tl::unexpected(tempo_shape_error());
    }
  }
  json::Status status;
  if (seen.mask != 7) status = tl::unexpected(tempo_shape_error());
  if (auto ended = reader.end_object(status); !ended) return tl::unexpected(ended.error());
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return automation;
}

}  // namespace

// Validating first means that an invalid map is never written. The order of the calls below is the
// canonical key order: read_tempo_file encodes again and compares bytes, so changing it would make
// existing files with a map unreadable.
MusicalTimeResult<std::string> encode_tempo_json(const TempoAutomation& automation) {
  if (auto map = validate_tempo_automation(automation); !map) return tl::unexpected(map.error());
  std::string text;
  json::Writer writer(text, json::WriterOptions{true, {}});
  writer.begin_object();
  writer.key("schema_version");
  writer.unsigned_integer(automation.schema_version);
  writer.key("points");
  writer.begin_array();
  for (const rhythm::TempoPoint& point : automation.points) {
    writer.begin_object();
    writer.key("beat");
    writer.binary64(point.beat);
    writer.key("bpm");
    writer.binary64(point.bpm);
    writer.key("curve");
    writer.string(curve_name(point.curve));
    writer.end_object();
  }
  writer.end_array();
  writer.key("sampling");
  writer.begin_object();
  writer.key("quantum_frames");
  writer.unsigned_integer(automation.sampling.quantum_frames);
  writer.end_object();
  writer.end_object();
  // The same ceiling as in decode_tempo_json, so the encoder returns no text that the decoder
  // would refuse for its size.
  if (text.size() > kMaxTempoJsonBytes) {
    return musical_time_failure({MusicalTimeError::LimitExceeded{}});
  }
  return text;
}

MusicalTimeResult<TempoAutomation> decode_tempo_json(std::span<const std::uint8_t> text) {
  // Tested before parsing, so an oversized text costs no work.
  if (text.size() > kMaxTempoJsonBytes) {
    return musical_time_failure({MusicalTimeError::LimitExceeded{}});
  }
  json::Reader reader(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  auto automation = read_tempo_automation(reader);
  // The reader's own error is dropped here; callers learn only that the document is invalid.
  if (!automation) return musical_time_failure({MusicalTimeError::InvalidDocument{}});
  // The map built by this check is discarded, as only its verdict is needed.
  if (auto map = validate_tempo_automation(*automation); !map) return tl::unexpected(map.error());
  return std::move(*automation);
}

}  // namespace veltrane::synth
