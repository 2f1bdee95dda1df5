#include "app/plugin/view/frame_surface.hpp"

#include <cstring>

namespace veltrane::plugin::view {

std::optional<FrameSurfaceDescriptor> frame_surface_descriptor_read(const void* parent) {
  if (parent == nullptr) return std::nullopt;
  // The version and size come first, so nothing past them is read from a
  // record that says it is shorter.
  std::uint32_t head[2];
  std::memcpy(head, parent, sizeof head);
  if (head[0] != 1 || head[1] < sizeof(FrameSurfaceDescriptor)) return std::nullopt;
  FrameSurfaceDescriptor descriptor;
  std::memcpy(&descriptor, parent, sizeof descriptor);
  if (descriptor.present == nullptr || descriptor.poll_input == nullptr ||
      descriptor.reserved == nullptr || descriptor.cursor == nullptr) {
    return std::nullopt;
  }
  return descriptor;
}

}  // namespace veltrane::plugin::view
