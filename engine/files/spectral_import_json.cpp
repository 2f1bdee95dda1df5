/*
 * Parses nested JSON with one reader per level: the outer array calls the frame reader for each
 * element, and that calls the partial reader. All levels share one json::Reader whose position
 * moves forward, so their calls must follow the order of the text. Each level runs its body in a
 * lambda and hands the outcome to the matching end call, so a failure inside still passes through
 * the closing step.
 */
#include "engine/files/spectral_import_json.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/json/reader.hpp"

namespace veltrane::engine {
namespace {

// The order is binding: a name's position here is the index that spectral_import_member turns into
// a field. "level" is at 1 and lands in partial.level, so reordering one without the other would
// store values in the wrong field.
constexpr std::array<std::string_view, 3> kSpectralImportMembers{"ratio", "level", "phase"};
constexpr std::string_view kSpectralImportPartialText = "struct SpectralPartial";
constexpr std::string_view kSpectralImportSequenceText = "a sequence";

// The index must be below 3; the default case stands for index 2. The pointer is into the caller's
// partial.
float* spectral_import_member(synth::SpectralPartial& partial, std::size_t index) {
  switch (index) {
    case 0:
      return &partial.ratio;
    case 1:
      return &partial.level;
    default:
      return &partial.phase;
  }
}

json::Result<synth::SpectralPartial> read_spectral_import_partial(json::Reader& reader) {
  if (auto begun = reader.begin_object(kSpectralImportPartialText); !begun) {
    return tl::unexpected(std::move(begun.error()));
  }
  synth::SpectralPartial partial;
  std::array<bool, kSpectralImportMembers.size()> seen{};
  auto status = [&]() -> json::Status {
    for (;;) {
      auto key = reader.next_key();
      if (!key) return tl::unexpected(std::move(key.error()));
      // An empty key marks the end of the object, not an error.
      if (!*key) break;
      std::size_t index = 0;
      // A name that matches nothing runs the index to 3, the array's size, which the next test
      // reports as an unknown field.
      while (index < kSpectralImportMembers.size() && kSpectralImportMembers[index] != **key) {
        ++index;
      }
      if (index == kSpectralImportMembers.size()) {
        return tl::unexpected(json::unknown_field(**key, kSpectralImportMembers.data(),
                                                  kSpectralImportMembers.size()));
      }
      // Tested before the value is read, so a repeated member can never overwrite the first one.
      if (seen[index]) return tl::unexpected(json::duplicate_field(kSpectralImportMembers[index]));
      seen[index] = true;
      auto value = reader.read_binary32();
      if (!value) return tl::unexpected(std::move(value.error()));
      *spectral_import_member(partial, index) = *value;
    }
    // Missing members are reported in table order, not text order: an object holding only "phase"
    // is refused for "ratio".
    for (std::size_t index = 0; index < seen.size(); ++index) {
      if (!seen[index]) return tl::unexpected(json::missing_field(kSpectralImportMembers[index]));
    }
    return {};
  }();
  // Called on success and on failure alike, so the partial is returned only if both the body and
  // the closing succeeded.
  if (auto ended = reader.end_object(std::move(status)); !ended) {
    return tl::unexpected(std::move(ended.error()));
  }
  return partial;
}

// An array whose elements `read_element` reads and appends.
template <class Element, class ReadElement>
json::Result<std::vector<Element>> read_spectral_import_array(json::Reader& reader,
                                                              ReadElement read_element) {
  if (auto begun = reader.begin_array(kSpectralImportSequenceText); !begun) {
    return tl::unexpected(std::move(begun.error()));
  }
  std::vector<Element> elements;
  auto status = [&]() -> json::Status {
    for (;;) {
      auto more = reader.next_element();
      if (!more) return tl::unexpected(std::move(more.error()));
      // An empty array ends here at once and succeeds, so both [] and [[]] are accepted as far as
      // form goes.
      if (!*more) return {};
      auto element = read_element(reader);
      if (!element) return tl::unexpected(std::move(element.error()));
      elements.push_back(std::move(*element));
    }
  }();
  if (auto ended = reader.end_array(std::move(status)); !ended) {
    return tl::unexpected(std::move(ended.error()));
  }
  return elements;
}

json::Result<std::vector<synth::SpectralPartial>> read_spectral_import_frame(json::Reader& reader) {
  return read_spectral_import_array<synth::SpectralPartial>(reader, read_spectral_import_partial);
}

}  // namespace

json::Result<SpectralImportFrames> read_spectral_import_json(std::string_view text) {
  json::Reader reader(text);
  auto frames = read_spectral_import_array<std::vector<synth::SpectralPartial>>(
      reader, read_spectral_import_frame);
  if (!frames) return tl::unexpected(std::move(frames.error()));
  // Only the outermost caller may finish the reader, as the text has to end after the whole array.
  if (auto finished = reader.finish(); !finished)
    return tl::unexpected(std::move(finished.error()));
  return std::move(*frames);
}

}  // namespace veltrane::engine
