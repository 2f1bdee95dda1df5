// The variation recipe reader, both written forms, and the saved-recipe
// decoding that refuses with the tolerance message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/sound/variation/variation_recipe.hpp"
#include "tests/fuzz/sound/variation_readers_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::sound;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The flag changes the writer only; the same reader has to take back both layouts.
  for (const bool compact : {true, false}) {
    check_reader_round_trip(
        bytes, [](std::string_view text) { return decode_variation_recipe_json(text); },
        [compact](const VariationRecipe& recipe) {
          return encode_variation_recipe_json(recipe, compact);
        });
  }
  // Holds the input as raw text, so an input that is no recipe still gets this far and is judged
  // by the call below.
  const SavedVariationRecipe saved{SavedVariationRecipe::Raw{std::string(bytes)}};
  const auto candidate = saved_recipe_candidate(saved);
  // Looks for the phrase anywhere in the message, so the reason before it may vary. A candidate
  // that is returned is not examined further.
  if (!candidate && fmt_sound_design_error(candidate.error())
                            .find("; the saved sound can still "
                                  "be applied") == std::string::npos) {
    std::abort();
  }
  return 0;
}
