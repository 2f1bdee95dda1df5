// The private frame surface an embedding host describes in attached()'s
// parent pointer: a little-endian record of at least 48 bytes whose first
// 48 the view copies.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::plugin::view {

struct FrameSurfaceDescriptor {
  std::uint32_t version = 0;
  std::uint32_t size = 0;
  void* context = nullptr;
  void* present = nullptr;
  void* poll_input = nullptr;
  void* reserved = nullptr;  // must be set; never called
  void* cursor = nullptr;
};
static_assert(sizeof(FrameSurfaceDescriptor) == 48);

// The copied descriptor; none for a null pointer, a version other than 1, a
// size below 48 or a null callback.
std::optional<FrameSurfaceDescriptor> frame_surface_descriptor_read(const void* parent);

}  // namespace veltrane::plugin::view
