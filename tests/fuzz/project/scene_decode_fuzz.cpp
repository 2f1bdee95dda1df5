// Any bytes read as a scene document: reading never crashes, and a scene
// that reads writes back, at the schema the file declares, to exactly the
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/synth/project/scene/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::span<const std::uint8_t> input(data, size);
  SceneDecodeContext context;
  auto scene = decode_scene_document(input, context);
  if (!scene) return 0;
  std::uint32_t schema = 0;
  std::memcpy(&schema, data + 16, 4);
  auto written =
      write_scene_file(scene->sample_rate, scene->timeline, scene->engine_settings, schema);
  if (!written || written->bytes.size() != size ||
      std::memcmp(written->bytes.data(), data, size) != 0 || *scene->document != written->bytes) {
    std::abort();
  }
  return 0;
}
