// Any text: decoding never crashes, and a patch that reads is written to
// text that reads back to the same patch (unless the writer refuses a
// non-finite number that an out-of-range binary32 field read as infinity).
// Every patch that reads is also compiled, without and with a budget: each
// refusal is a value with its text, and dropping the program gives the
// budget back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace {

void compile_decoded(const veltrane::synth::Patch& patch) {
  using namespace veltrane;
  const auto unbudgeted = synth::compile_patch(patch);
  if (!unbudgeted && synth::fmt_patch_document_error(unbudgeted.error()).empty()) std::abort();

  const auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    const auto budgeted = synth::compile_patch(patch, nullptr, budget);
    // Only the budget itself may refuse what compiles without one.
    if (budgeted.has_value() != unbudgeted.has_value() &&
        (budgeted ||
         !std::holds_alternative<synth::PatchDocumentError::Storage>(budgeted.error().kind))) {
      std::abort();
    }
    if (budgeted && budget->retained().bytes < (*budgeted)->storage_size.bytes) std::abort();
  }
  if (!(budget->retained() == storage::StorageSize{})) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto patch = decode_patch_json(text);
  if (!patch) {
    // Every refusal has its display text.
    if (fmt_patch_document_error(patch.error()).empty()) std::abort();
    return 0;
  }
  compile_decoded(*patch);
  auto written = encode_patch_json(*patch);
  if (!written) {
    const auto* refusal = std::get_if<PatchDocumentError::Json>(&written.error().kind);
    if (refusal == nullptr || refusal->error.message() != kNonFiniteNumberRefused) std::abort();
    return 0;
  }
  auto again = decode_patch_json(*written);
  if (!again || !(*again == *patch)) std::abort();
  return 0;
}
