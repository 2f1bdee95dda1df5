// Any bytes as the stream a host hands the controller's setState: only the
// framed five bytes of the controller's own blob are accepted, nothing of
// the controller changes either way, and getState still writes the blob.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/plugin/controller/edit_controller.hpp"
#include "tests/fuzz/plugin/fuzz_host.hpp"

namespace {

using namespace veltrane;

plugin::EditController& controller() {
  static plugin::EditController* made = [] {
    vst3::FUnknown* unknown = plugin::new_edit_controller();
    if (unknown == nullptr) std::abort();
    return static_cast<plugin::EditController*>(static_cast<vst3::IEditController*>(unknown));
  }();
  return *made;
}

const std::vector<std::uint8_t> kFramedBlob = {5, 0, 0, 0, 'V', 'T', 'U', 'I', 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plugin::EditController& edit = controller();
  const std::uint64_t generation = edit.core().generation.load();
  fuzz_host::ByteStream stream(std::vector<std::uint8_t>(data, data + size));
  const vst3::tresult result = edit.setState(&stream);
  const bool blob =
      size >= kFramedBlob.size() && std::equal(kFramedBlob.begin(), kFramedBlob.end(), data);
  if (result != (blob ? vst3::kResultOk : vst3::kInvalidArgument)) std::abort();
  if (edit.core().generation.load() != generation) std::abort();

  fuzz_host::ByteStream written;
  if (edit.getState(&written) != vst3::kResultOk || written.bytes() != kFramedBlob) std::abort();
  return 0;
}
