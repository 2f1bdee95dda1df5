/*
 * Turns the host's event list and parameter queues into the runtime's records, one item at a time.
 * sdk_block_input_capture must run first: it reads both counts, copies the transport and keeps the
 * raw host pointers, so the result is usable only while the process call's data lives. The reads
 * then test the event or queue index against the captured count, ask the host for the item and
 * check what came back before passing it on. requests_reset walks the same event list on its own,
 * without the conversion that event applies.
 */
#include "app/plugin/input/sdk_block_input.hpp"

#include <limits>

#include "app/plugin/expression/note_expressions.hpp"

namespace veltrane::plugin {
namespace {

using synth_host::BlockReadResult;

// The host calls take a signed 32-bit index, so 2147483647 is the largest that can be passed.
constexpr std::uint64_t kMaxSdkIndex = std::numeric_limits<vst3::int32>::max();

// Compared unsigned, so a negative channel or pitch fails the same check.
bool valid_address(vst3::int16 channel, vst3::int16 pitch) noexcept {
  // A channel of -1 becomes 65535 and is refused, as is 16; channel 15 with pitch 127 is the
  // highest address let through.
  return static_cast<std::uint16_t>(channel) < 16 && static_cast<std::uint16_t>(pitch) < 128;
}

// Sets only the offset and the kind. The caller must already have refused a negative sampleOffset,
// as event does, since -1 would become a huge unsigned offset.
SdkEvent base_event(const vst3::Event& event, SdkEventKind kind) noexcept {
  SdkEvent out;
  out.offset = static_cast<std::uint64_t>(event.sampleOffset);
  out.kind = kind;
  return out;
}

BlockReadResult<SdkEvent> convert_event(const vst3::Event& event) noexcept {
  switch (event.type) {
    case vst3::Event::kNoteOnEvent: {
      const vst3::NoteOnEvent& on = event.noteOn;
      if (!valid_address(on.channel, on.pitch)) return tl::unexpected(kInvalidNoteAddressText);
      SdkEvent out = base_event(event, SdkEventKind::NoteOn);
      out.channel = static_cast<std::uint8_t>(on.channel);
      out.pitch = static_cast<std::uint8_t>(on.pitch);
      // The id goes on unchanged, including the SDK's -1 for a note without one.
      out.note_id = on.noteId;
      out.a = on.tuning;
      out.b = on.velocity;
      return out;
    }
    case vst3::Event::kNoteOffEvent: {
      // Release velocity and tuning play no part in a release.
      const vst3::NoteOffEvent& off = event.noteOff;
      if (!valid_address(off.channel, off.pitch)) return tl::unexpected(kInvalidNoteAddressText);
      SdkEvent out = base_event(event, SdkEventKind::NoteOff);
      out.channel = static_cast<std::uint8_t>(off.channel);
      out.pitch = static_cast<std::uint8_t>(off.pitch);
      out.note_id = off.noteId;
      return out;
    }
    case vst3::Event::kPolyPressureEvent: {
      const vst3::PolyPressureEvent& pressure = event.polyPressure;
      if (!valid_address(pressure.channel, pressure.pitch)) {
        return tl::unexpected(kInvalidPressureAddressText);
      }
      SdkEvent out = base_event(event, SdkEventKind::Pressure);
      out.channel = static_cast<std::uint8_t>(pressure.channel);
      out.pitch = static_cast<std::uint8_t>(pressure.pitch);
      out.note_id = pressure.noteId;
      out.a = pressure.pressure;
      return out;
    }
    case vst3::Event::kNoteExpressionValueEvent: {
      const vst3::NoteExpressionValueEvent& expression = event.noteExpressionValue;
      auto mapped = note_expression_value_from_sdk(expression.typeId, expression.value);
      if (!mapped) return tl::unexpected(mapped.error());
      // An empty optional is not an error: the event is passed on as Ignored, while an error from
      // the mapping fails the read.
      if (!mapped->has_value()) return base_event(event, SdkEventKind::Ignored);
      // The SDK's expression event carries a note id but no channel or pitch, so the id alone ties
      // the value to a note.
      return synth_host::make_note_expression(static_cast<std::uint64_t>(event.sampleOffset), 0, 0,
                                              expression.noteId, (*mapped)->kind, (*mapped)->value);
    }
    default:
      // Data events and every type the instrument does not play.
      return base_event(event, SdkEventKind::Ignored);
  }
}

}  // namespace

tl::expected<SdkBlockInput, std::string_view> sdk_block_input_capture(
    const vst3::ProcessData& data) noexcept {
  SdkBlockInput input;
  vst3::int32 queues = 0;
  vst3::int32 events = 0;
  // A null pointer for either source means no items: its count stays 0 and the block is still
  // accepted.
  if (data.inputParameterChanges != nullptr) {
    queues = data.inputParameterChanges->getParameterCount();
  }
  if (data.inputEvents != nullptr) events = data.inputEvents->getEventCount();
  // Tested while still signed: after the casts below, a count of -1 would read as 4294967295
  // items.
  if (queues < 0 || events < 0) return tl::unexpected(kNegativeQueueCountText);
  if (data.processContext != nullptr) {
    const vst3::ProcessContext& context = *data.processContext;
    SdkTransport transport;
    // Position and tempo hold a value only when the host sets their flags; otherwise the field
    // keeps its default in SdkTransport. Playing is itself a flag and needs no such test.
    if ((context.state & vst3::ProcessContext::kProjectTimeMusicValid) != 0) {
      transport.position = context.projectTimeMusic;
    }
    if ((context.state & vst3::ProcessContext::kTempoValid) != 0) transport.tempo = context.tempo;
    transport.playing = (context.state & vst3::ProcessContext::kPlaying) != 0;
    input.transport_ = transport;
  }
  input.parameter_changes_ = data.inputParameterChanges;
  input.events_ = data.inputEvents;
  input.queue_count_ = static_cast<std::uint32_t>(queues);
  input.event_count_ = static_cast<std::uint32_t>(events);
  return input;
}

BlockReadResult<SdkEvent> SdkBlockInput::event(std::uint64_t index) const noexcept {
  // The count came from a non-negative int32, so an index below it survives the cast for getEvent
  // unchanged.
  if (index >= event_count_) return tl::unexpected(kEventIndexOverflowText);
  if (events_ == nullptr) return tl::unexpected(kMissingEventListText);
  vst3::Event event{};
  if (events_->getEvent(static_cast<vst3::int32>(index), &event) != vst3::kResultOk) {
    return tl::unexpected(kEventReadFailedText);
  }
  // One event input bus: an event for any other fails, whatever its type.
  if (event.sampleOffset < 0 || event.busIndex != 0) return tl::unexpected(kEventReadFailedText);
  return convert_event(event);
}

// The lookup shared by the three queue reads. The pointer belongs to the host and is fetched anew
// on each call.
BlockReadResult<vst3::IParamValueQueue*> SdkBlockInput::queue(std::uint64_t index) const noexcept {
  if (index >= queue_count_) return tl::unexpected(kQueueIndexOutsideText);
  if (parameter_changes_ == nullptr) return tl::unexpected(kMissingParameterChangesText);
  vst3::IParamValueQueue* found =
      parameter_changes_->getParameterData(static_cast<vst3::int32>(index));
  if (found == nullptr) return tl::unexpected(kNullQueueText);
  return found;
}

BlockReadResult<std::uint32_t> SdkBlockInput::queue_parameter_id(
    std::uint64_t index) const noexcept {
  auto found = queue(index);
  if (!found) return tl::unexpected(found.error());
  return (*found)->getParameterId();
}

BlockReadResult<std::uint64_t> SdkBlockInput::queue_point_count(
    std::uint64_t index) const noexcept {
  auto found = queue(index);
  if (!found) return tl::unexpected(found.error());
  const vst3::int32 count = (*found)->getPointCount();
  // Checked before widening, which would turn -1 into an enormous unsigned count.
  if (count < 0) return tl::unexpected(kNegativePointCountText);
  return static_cast<std::uint64_t>(count);
}

BlockReadResult<SdkAutomationPoint> SdkBlockInput::queue_point(std::uint64_t index,
                                                               std::uint64_t point) const noexcept {
  // Keeps the cast below from wrapping: 2147483648 would turn negative. The point is not compared
  // with the queue's point count, so one past the end is left for getPoint to refuse.
  if (point > kMaxSdkIndex) return tl::unexpected(kPointIndexOverflowText);
  auto found = queue(index);
  if (!found) return tl::unexpected(found.error());
  vst3::int32 offset = 0;
  vst3::ParamValue value = 0.0;
  if ((*found)->getPoint(static_cast<vst3::int32>(point), &offset, &value) != vst3::kResultOk ||
      offset < 0) {
    return tl::unexpected(kPointReadFailedText);
  }
  return SdkAutomationPoint{static_cast<std::uint64_t>(offset), value};
}

bool SdkBlockInput::requests_reset() const noexcept {
  if (events_ == nullptr) return false;
  for (std::uint32_t i = 0; i < event_count_; ++i) {
    vst3::Event event{};
    if (events_->getEvent(static_cast<vst3::int32>(i), &event) != vst3::kResultOk) continue;
    if (event.busIndex != 0 || event.type != vst3::Event::kLegacyMIDICCOutEvent) continue;
    // midiCCOut shares a union with the other event kinds, so it may be read only after the type
    // test above.
    const vst3::uint8 controller = event.midiCCOut.controlNumber;
    // One match answers for the whole block; the event's sample offset plays no part.
    if (controller == vst3::kCtrlAllSoundsOff || controller == vst3::kCtrlAllNotesOff) return true;
  }
  return false;
}

}  // namespace veltrane::plugin
