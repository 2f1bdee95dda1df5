/*
 * Reads the embedding host's surface record, turns the input records polled from it into GUI
 * events, and maps pointer shapes to the host's codes. The record is copied and checked first;
 * polling then takes its callback and context from that copy. Each polled batch passes through the
 * translator into one EmbeddedInput, so events keep the host's order across batches while
 * modifiers, appearance and language keep the last value seen. The binding's alive flag is looked
 * at before each batch, so a detach ends the polling.
 */
#include "app/plugin/view/frame_surface.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "app/plugin/view/key_translation.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "platform/vst3/x11/native_child.hpp"

namespace veltrane::plugin::view {
namespace {

// Key codes 1 to 35 of the key records.
constexpr std::array<input::Key, 35> kSurfaceKeys = {input::keys::kDown,
                                                     input::keys::kLeft,
                                                     input::keys::kRight,
                                                     input::keys::kUp,
                                                     input::keys::kEscape,
                                                     input::keys::kTab,
                                                     input::keys::kBackspace,
                                                     input::keys::kEnter,
                                                     input::keys::kSpace,
                                                     input::keys::kInsert,
                                                     input::keys::kDelete,
                                                     input::keys::kHome,
                                                     input::keys::kEnd,
                                                     input::keys::kPageUp,
                                                     input::keys::kPageDown,
                                                     '-',
                                                     '=',
                                                     '.',
                                                     input::keys::kComma,
                                                     '0',
                                                     '1',
                                                     '2',
                                                     '3',
                                                     '4',
                                                     '5',
                                                     '6',
                                                     '7',
                                                     '8',
                                                     '9',
                                                     input::keys::kA,
                                                     input::keys::kC,
                                                     input::keys::kV,
                                                     input::keys::kX,
                                                     input::keys::kY,
                                                     input::keys::kZ};

}  // namespace

// A record that says 40 bytes is refused. One that says 56 is taken, and its last 8 bytes are left
// unread.
std::optional<FrameSurfaceDescriptor> frame_surface_descriptor_read(const void* parent) {
  if (parent == nullptr) return std::nullopt;
  // The version and size come first, so nothing past them is read from a
  // record that says it is shorter.
  std::uint32_t head[2];
  // Copying bytes makes no demand on the pointer's alignment. Any non-null parent must have at
  // least these 8 bytes readable.
  std::memcpy(head, parent, sizeof head);
  if (head[0] != 1 || head[1] < sizeof(FrameSurfaceDescriptor)) return std::nullopt;
  FrameSurfaceDescriptor descriptor;
  std::memcpy(&descriptor, parent, sizeof descriptor);
  // A null context is accepted, since it is only handed back to the host's own callbacks.
  if (descriptor.present == nullptr || descriptor.poll_input == nullptr ||
      descriptor.reserved == nullptr || descriptor.cursor == nullptr) {
    return std::nullopt;
  }
  return descriptor;
}

// Appends to `into` without clearing it, so several batches can build up one frame's input.
void embedded_records_translate(std::span<const EmbeddedInputRecord> records, float scale,
                                EmbeddedInput& into) {
  namespace kinds = embedded_records;
  // At a scale of 2 a position of 300 pixels becomes 150 points. A scale of zero, below zero or
  // NaN fails the comparison and leaves positions as they are.
  const float points = scale > 0.0f ? 1.0f / scale : 1.0f;
  for (const EmbeddedInputRecord& record : records) {
    // Taken from every record before its type is looked at, so even a dropped or unknown record
    // updates the modifiers the frame ends with.
    input::Modifiers& held = into.modifiers;
    held.shift = (record.modifiers & 1u) != 0;
    held.ctrl = (record.modifiers & 2u) != 0;
    held.alt = (record.modifiers & 4u) != 0;
    held.command = (record.modifiers & 8u) != 0;
    held.mac_cmd = false;
    const input::Vec2 at{record.x * points, record.y * points};
    switch (record.type) {
      case kinds::kPointerMoved:
        into.events.push_back(input::PointerMoved{at});
        break;
      case kinds::kButtonPressed:
      case kinds::kButtonReleased: {
        // Buttons 0, 1 and 2 are known; a higher value drops this record and the loop goes on with
        // the next.
        if (record.value > 2) break;
        const input::PointerButton button = record.value == 0   ? input::PointerButton::Primary
                                            : record.value == 1 ? input::PointerButton::Secondary
                                                                : input::PointerButton::Middle;
        into.events.push_back(
            input::PointerButtonEvent{at, button, record.type == kinds::kButtonPressed, held});
        break;
      }
      case kinds::kPointerGone:
        into.events.push_back(input::PointerGone{});
        break;
      case kinds::kWheel:
        // Here x and y count wheel lines, not pixels, so they are multiplied by the points of a
        // line and not by the surface scale.
        into.events.push_back(input::ScrollEvent{
            {record.x * x11::kPointsPerWheelLine, record.y * x11::kPointsPerWheelLine}, held});
        break;
      case kinds::kKeyPressed:
      case kinds::kKeyReleased: {
        // Key 1 is the table's first entry and 35 its last. Refusing 0 keeps the unsigned `key -
        // 1` below from wrapping round, and 36 would read past the table.
        if (record.key < 1 || record.key > kSurfaceKeys.size()) break;
        input::KeyEvent key;
        key.key = kSurfaceKeys[record.key - 1];
        key.pressed = record.type == kinds::kKeyPressed;
        key.modifiers = held;
        into.events.push_back(key);
        break;
      }
      case kinds::kText: {
        const char32_t c = record.key;
        // Surrogates and values above 0x10ffff are not Unicode scalar values and have no valid
        // UTF-8 form.
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) break;
        std::string text;
        append_utf8(text, c);
        into.events.push_back(input::TextEvent{std::move(text)});
        break;
      }
      case kinds::kAppearance:
        // Either field can ask for dark: value 1 does, and so does value 0 with x at 1.0. Value 0
        // with x at 0.5 is light.
        into.dark = record.value != 0 || record.x > 0.5f;
        break;
      case kinds::kLanguage:
        // A number outside 1 to 9 still counts as a report and sets language 0; it does not leave
        // the earlier one in place.
        into.language =
            record.value >= 1 && record.value <= 9 ? static_cast<std::uint8_t>(record.value) : 0;
        break;
      default:
        break;
    }
  }
}

EmbeddedInput embedded_input_translate(const FrameSurfaceDescriptor& descriptor,
                                       const FrameSurfaceBinding& binding, float scale) {
  EmbeddedInput input;
  const auto poll = reinterpret_cast<FrameSurfacePollInput>(descriptor.poll_input);
  std::array<EmbeddedInputRecord, kEmbeddedPollCapacity> records{};
  // Four batches of 64 limit one call to 256 records, so a host that keeps filling the buffer
  // cannot hold up the frame.
  for (int batch = 0; batch < kEmbeddedPollBatches; ++batch) {
    if (!binding.alive.load()) break;
    // The host's count is capped at the buffer's size, or the span below could reach past the
    // array.
    const std::uint32_t written = std::min(
        poll(descriptor.context, records.data(), kEmbeddedPollCapacity), kEmbeddedPollCapacity);
    embedded_records_translate(std::span(records.data(), written), scale, input);
    // A short batch means the host has no more for now. With 70 records the polls bring 64 and 6;
    // with exactly 64 a second poll is needed to learn that nothing is left.
    if (written < kEmbeddedPollCapacity) break;
  }
  return input;
}

// Code 5 is not produced, and a shape without a case here is sent as 0.
std::uint32_t frame_surface_cursor_code(ui::CursorIcon icon) noexcept {
  switch (icon) {
    case ui::CursorIcon::Hand:
      return 1;
    case ui::CursorIcon::Text:
      return 2;
    case ui::CursorIcon::ResizeVertical:
      return 3;
    case ui::CursorIcon::ResizeHorizontal:
      return 4;
    case ui::CursorIcon::Grabbing:
      return 6;
    default:
      return 0;
  }
}

}  // namespace veltrane::plugin::view
