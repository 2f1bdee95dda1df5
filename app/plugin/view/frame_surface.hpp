// The private frame surface an embedding host describes in attached()'s
// parent pointer: a little-endian record of at least 48 bytes whose first
// 48 the view copies. The view presents finished frames through it, polls
// the host's input records from it and tells it the pointer's shape.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/input/input_event.hpp"

namespace veltrane::ui {
enum class CursorIcon : std::uint8_t;
}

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

// The callbacks' forms. Present: width × height pixels, row by row from the
// top, red, green, blue and alpha bytes. Poll: at most `capacity` records
// written, their count returned. Cursor: one of the codes below.
using FrameSurfacePresent = void (*)(void* context, const std::uint8_t* pixels, std::uint32_t width,
                                     std::uint32_t height);
struct EmbeddedInputRecord;
using FrameSurfacePollInput = std::uint32_t (*)(void* context, EmbeddedInputRecord* records,
                                                std::uint32_t capacity);
using FrameSurfaceCursor = void (*)(void* context, std::uint32_t code);

// The copied descriptor; none for a null pointer, a version other than 1, a
// size below 48 or a null callback.
std::optional<FrameSurfaceDescriptor> frame_surface_descriptor_read(const void* parent);

// Shared by the view and the runtime of one attachment: a detach clears it,
// and nothing is presented or sent to the host after that.
struct FrameSurfaceBinding {
  std::atomic<bool> alive{true};
};

// One input record of the embedding host.
struct EmbeddedInputRecord {
  std::uint32_t type = 0;
  std::uint32_t value = 0;
  // Bit 0 shift, 1 ctrl, 2 alt, 3 command.
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  float x = 0.0f;
  float y = 0.0f;
};
static_assert(sizeof(EmbeddedInputRecord) == 24);

namespace embedded_records {
inline constexpr std::uint32_t kPointerMoved = 1;
inline constexpr std::uint32_t kButtonPressed = 2;
inline constexpr std::uint32_t kButtonReleased = 3;
inline constexpr std::uint32_t kPointerGone = 4;
inline constexpr std::uint32_t kWheel = 5;
inline constexpr std::uint32_t kKeyPressed = 6;
inline constexpr std::uint32_t kKeyReleased = 7;
inline constexpr std::uint32_t kText = 8;
inline constexpr std::uint32_t kAppearance = 10;
inline constexpr std::uint32_t kLanguage = 12;
}  // namespace embedded_records

inline constexpr std::uint32_t kEmbeddedPollCapacity = 64;
inline constexpr int kEmbeddedPollBatches = 4;

// What one frame's records asked for: the GUI's events, and the appearance
// and interface language the host reported (the last of each).
struct EmbeddedInput {
  std::vector<input::InputEvent> events;
  std::optional<bool> dark;
  std::optional<std::uint8_t> language;
  input::Modifiers modifiers;
};

// The records as GUI events, positions (in the surface's pixels) divided by
// `scale` into points. Records that cannot be translated are dropped.
void embedded_records_translate(std::span<const EmbeddedInputRecord> records, float scale,
                                EmbeddedInput& into);

// Polls the host while the binding is alive: batches of 64, at most four,
// until one comes back short.
EmbeddedInput embedded_input_translate(const FrameSurfaceDescriptor& descriptor,
                                       const FrameSurfaceBinding& binding, float scale);

// The code the host is sent for a pointer shape: 1 pointing hand, 2 text,
// 3 vertical resize, 4 horizontal resize, 6 grabbing, 0 any other.
std::uint32_t frame_surface_cursor_code(ui::CursorIcon icon) noexcept;

}  // namespace veltrane::plugin::view
