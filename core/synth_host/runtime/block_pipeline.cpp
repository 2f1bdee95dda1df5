/*
 * Renders one host block by alternating between applying changes at a frame and rendering up to
 * the next frame where something can change. On each pass the cursors turn queue points into
 * values: some go straight to the engine, while global and channel values are collected in pending
 * arrays that apply_pending then works through. The session's slots hold the current value of each
 * control and are what new values are compared with. The block must have passed validation and the
 * cursors must be started beforehand, since broken assumptions end in an internal check, not in a
 * returned error.
 */
#include "core/synth_host/runtime/block_pipeline.hpp"

#include <algorithm>
#include <bit>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/render/render_segment.hpp"

namespace veltrane::synth_host {
namespace {

HostError read_error(std::string_view text) { return HostError::invalid(text); }

// Compares bit patterns, not numbers: 0.0 and -0.0 count as different, and a NaN equals itself.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Narrows both sides first, so a double 0.1 and the same value after a trip through float (about
// 0.1000000015) count as equal.
bool same_binary32(double a, double b) noexcept {
  return std::bit_cast<std::uint32_t>(static_cast<float>(a)) ==
         std::bit_cast<std::uint32_t>(static_cast<float>(b));
}

void send_params(synth::SynthEngine& engine, const synth::ModularParamChange& change) {
  synth::engine_apply_command(engine, synth::EngineCommand{synth::engine_command::Params{
                                          0, synth::InstrumentParams{change}}});
}

// The engine update of an exposed slot's live control for plain value `p`,
// made only when the cursor's last update differs.
void dispatch_live_control(Session& session, ParameterQueueCursor& cursor,
                           const LiveControl& control, double p, PendingGlobals& globals) {
  // The first evaluation of a cursor counts as a change whatever its value, because last_sent
  // means nothing until sent is set.
  const bool changed = !cursor.sent || !same_bits(cursor.last_sent, p);
  if (const auto* global = std::get_if<Target::Global>(&control.target.kind)) {
    if (changed) {
      base::ensure(global_control_is_hot(global->id), "hot global target");
      // Globals wait here so that several moving in the same frame reach the engine as one
      // command.
      globals[hot_global_position(global->id)] = PendingControl{true, p};
    }
  } else if (std::holds_alternative<Target::Parameter>(control.target.kind)) {
    const auto update = live_control_parameter_update(control, p);
    base::ensure(update.has_value(), "parameter control");
    if (changed) send_params(session.engine, *update);
  } else if (std::holds_alternative<Target::Macro>(control.target.kind)) {
    const auto update = live_control_macro_update(control, p);
    base::ensure(update.has_value(), "Macro control");
    if (changed) send_params(session.engine, *update);
  } else {
    base::ensure(control.effect.has_value(), "effect descriptor");
    const auto adapted = fx::adapt_descriptor_to_rate(*control.effect, session.setup.sample_rate);
    base::ensure(adapted.has_value(), "validated rate/domain");
    // The range depends on the sample rate, so the clamp uses the adapted limits. Only the engine
    // gets the clamped value; the cursor and the slot record keep p as it was.
    const double value = std::clamp(p, adapted->minimum, adapted->maximum);
    const auto& key = std::get<Target::OutputEffect>(control.target.kind).key;
    if (changed) {
      synth::engine_apply_command(session.engine,
                                  synth::EngineCommand{synth::engine_command::EffectParameter{
                                      synth::EffectBus{synth::EffectBus::Master{}}, key, value}});
    }
  }
  cursor.sent = true;
  cursor.last_sent = p;
}

}  // namespace

// Closes the gap that PlayMode leaves in the numbering: ids below it keep their number and ids
// above it move down by one. If PlayMode were 5, id 4 would stay at 4 and id 6 would become 5.
// apply_pending walks the array in the same order.
std::size_t hot_global_position(GlobalControlId id) {
  const auto index = static_cast<std::size_t>(id);
  base::ensure(id != GlobalControlId::PlayMode && index < synth::kGlobalControlCount,
               "hot global target");
  return index < static_cast<std::size_t>(GlobalControlId::PlayMode) ? index : index - 1;
}

HostStatus apply_parameter_cursors(Session& session, std::span<ParameterQueueCursor> cursors,
                                   std::uint64_t frame, const HostBlockInput& input,
                                   PendingGlobals& globals, PendingChannels& channels) {
  for (ParameterQueueCursor& cursor : cursors) {
    if (!cursor.active) continue;
    const auto slot = host_parameter_slot(cursor.parameter_id);
    // validate_host_block refuses ids without a slot, so a missing slot here means the block was
    // not validated.
    base::ensure(slot.has_value(), "validated parameter");
    // Null for channel and sustain slots, and also for an exposed slot that the registry has no
    // control for.
    const LiveControl* control =
        *slot < kExposedSlots ? registry_control_at(session.registry, *slot) : nullptr;
    // Sustain switches and stepped controls jump at their points; everything else ramps between
    // them.
    const bool hold =
        *slot >= kFirstSustainSlot || (control != nullptr && live_control_is_stepped(*control));
    const auto value = parameter_cursor_value(cursor, input, frame, hold);
    if (!value) return tl::unexpected(read_error(value.error()));
    const double v = *value;
    // Hosts keep a slot's normalized value at binary32 precision and send it
    // back unchanged (a parameter replay, a refresh after restartComponent).
    // Such a value names the slot's current value: it leaves that value, its
    // exact bits and its absence from the document as they are. (A channel
    // control's or pedal's exact value is applied as before: it changes
    // nothing.)
    const double own = session.slots[*slot].normalized;
    if (same_binary32(v, own) && (*slot < kFirstChannelControlSlot || !same_bits(v, own))) {
      continue;
    }
    if (*slot >= kFirstChannelControlSlot) {
      // The slot record is left alone here. apply_pending hands it to the function that applies
      // the value, after the globals have been sent.
      channels[*slot - kFirstChannelControlSlot] = PendingControl{true, v};
      continue;
    }
    ControlValueRecord record;
    if (control == nullptr) {
      // With no control there is no plain range to map to, so the plain value is the normalized
      // one rounded to binary32, and nothing goes to the engine.
      record = ControlValueRecord{static_cast<double>(static_cast<float>(v)), v, true};
    } else {
      const double p = live_control_plain_value(*control, v);
      dispatch_live_control(session, cursor, *control, p, globals);
      record = ControlValueRecord{p, v, true};
    }
    session.slots[*slot] = record;
    host_slot_value_store(*session.tracker, session.mirror->bank().catalog(), *slot, record);
  }
  return {};
}

namespace {

HostStatus apply_pending(Session& session, const synth::GlobalControlState& before,
                         const PendingGlobals& globals, const PendingChannels& channels,
                         NoteCommandSink& sink) {
  std::size_t position = 0;
  for (std::size_t id = 0; id < synth::kGlobalControlCount; ++id) {
    const auto global = static_cast<GlobalControlId>(id);
    // PlayMode has no pending entry, so it is skipped without advancing position; otherwise each
    // later global would read its neighbour's value.
    if (global == GlobalControlId::PlayMode) continue;
    const PendingControl& entry = globals[position++];
    if (entry.pending) synth::accept_global_control_update(session.globals, global, entry.value);
  }
  // Accepted updates may leave the globals as they were, and then no command is sent.
  if (!synth::global_controls_equal(session.globals, before)) {
    send_params(session.engine, synth::ModularParamChange{session.globals});
  }
  for (std::uint32_t k = 0; k < channels.size(); ++k) {
    if (!channels[k].pending) continue;
    const double v = channels[k].value;
    // Entry 7 is slot 1031: kind 7 % 5 = 2 on channel 7 / 5 = 1. Entries from 80 on are sustain
    // switches, so entry 83 is channel 3. An error stops the loop with the earlier entries already
    // applied.
    ControlValueRecord& record = session.slots[kFirstChannelControlSlot + k];
    HostStatus applied;
    if (k < kChannelControlSlots) {
      applied =
          apply_channel_control(session.channels, session.notes, record,
                                static_cast<ChannelControlKind>(k % kChannelControlsPerChannel),
                                static_cast<std::uint8_t>(k / kChannelControlsPerChannel), v, sink);
    } else {
      applied = apply_sustain_value(session.damper, session.notes, record,
                                    static_cast<std::uint8_t>(k - kChannelControlSlots), v, sink);
    }
    if (!applied) return applied;
  }
  return {};
}

}  // namespace

HostResult<synth::RenderWork> render_host_segments(Session& session, std::span<float> left,
                                                   std::span<float> right,
                                                   const HostBlockInput& input,
                                                   std::span<ParameterQueueCursor> cursors) {
  const std::uint64_t n = left.size();
  synth::RenderWork work{};
  EngineNoteSink sink(session.engine);
  const auto event_count = input.event_count();
  if (!event_count) return tl::unexpected(read_error(event_count.error()));
  std::uint64_t next_event = 0;
  std::uint64_t s = 0;
  for (;;) {
    const synth::GlobalControlState before = session.globals;
    PendingGlobals globals{};
    PendingChannels channels{};
    if (auto applied = apply_parameter_cursors(session, cursors, s, input, globals, channels);
        !applied) {
      return tl::unexpected(std::move(applied.error()));
    }
    if (auto applied = apply_pending(session, before, globals, channels, sink); !applied) {
      return tl::unexpected(std::move(applied.error()));
    }
    std::optional<std::uint64_t> upcoming;
    while (next_event < *event_count) {
      const auto event = input.event(next_event);
      if (!event) return tl::unexpected(read_error(event.error()));
      // Events are sorted by offset, so the first one that is not at s lies ahead and bounds the
      // segment.
      if (event->offset != s) {
        upcoming = event->offset;
        break;
      }
      if (auto applied = apply_note_event(session.notes, *event, sink); !applied) {
        return tl::unexpected(std::move(applied.error()));
      }
      ++next_event;
    }
    // The exit comes after the changes are applied, because points and events may sit at offset n,
    // one past the last frame. They take effect for the next block, and an empty block still
    // applies what it holds at offset 0.
    if (s == n) return work;
    const bool active =
        std::any_of(cursors.begin(), cursors.end(), [](const auto& c) { return c.active; });
    // With n = 64, s = 10 and an event at 40, the segment ends at 11 while a cursor is active and
    // at 40 otherwise. The cursors have already run for s, so one that used its last point at this
    // frame no longer forces single frames.
    std::uint64_t e = active ? s + 1 : n;
    if (upcoming) e = std::min(e, *upcoming);
    const auto rendered = synth::engine_render_segment(session.engine, left, right, s, e, {}, work);
    base::ensure(rendered.has_value(), "empty host segment command list");
    if (rendered->status == synth::BlockOutcome::Status::Completed) {
      s = e;
      continue;
    }
    // Both counts are relative to the segment and are shifted to the block: with s = 32, 5
    // completed frames and a fault at 2, silence starts at frame 37 and the fault is reported at
    // 34.
    const std::uint64_t stopped = s + rendered->completed;
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(stopped), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(stopped), right.end(), 0.0f);
    synth::RenderFault fault = rendered->fault.value_or(synth::RenderFault{});
    fault.offset += s;
    return tl::unexpected(HostError{HostError::SourceRender{stopped, fault, work}});
  }
}

}  // namespace veltrane::synth_host
