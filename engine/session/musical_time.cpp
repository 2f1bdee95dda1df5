/*
 * Takes a clock change from the session to the audio engine and back, and checks and applies the
 * routing of live MIDI input. On the session side a change applies at once when no audio runs;
 * otherwise it stays pending until a completion with the same request id settles it. On the worker
 * side one slot holds one change: accepting fills it, the first successful submit sends the
 * command, later submits read its receipt, and an outcome or a stop empties it. The routing
 * functions keep no state; they check a routing, describe it to the engine and filter single
 * messages by it.
 */
#include "engine/session/musical_time.hpp"

#include <fmt/core.h>

#include <utility>

namespace veltrane::engine {
namespace {

constexpr std::string_view kInvalidPrefix = "invalid musical time: ";
constexpr std::string_view kStoppedFirst = "Audio stopped before applying the clock change";

std::string invalid_musical_time(std::string_view reason) {
  return fmt::format("{}{}", kInvalidPrefix, reason);
}

// Position and tempo are optional, so an absent one keeps its former value: a change that holds
// only tempo 90 leaves quarter_notes alone. The playing flag is always taken over. Clearing the
// status text removes the message of an earlier failure.
void apply_clock_change(SessionMusicalClock& clock, const MusicalTime& change,
                        std::uint64_t request_id, bool by_engine, std::uint64_t frame) {
  if (change.quarter_notes) clock.quarter_notes = change.quarter_notes;
  if (change.tempo_bpm) clock.tempo_bpm = change.tempo_bpm;
  clock.playing = change.playing;
  clock.last_settled_request = request_id;
  clock.applied_by_engine = by_engine;
  clock.applied_frame = frame;
  clock.status_text.reset();
}

// Frame 0 goes with a failure because nothing was applied. The id is read from the request, so
// this must run before empty_slot zeroes it.
MusicalTimeCompletion failure(const MusicalTimeRequest& request, std::string text) {
  return MusicalTimeCompletion{std::move(text), 0, request.request_id};
}

// Transient refusals leave the request outstanding for the next pass.
bool retry_later(synth::ScheduledCommandError error) noexcept {
  return error == synth::ScheduledCommandError::QueueFull ||
         error == synth::ScheduledCommandError::ProducerBusy ||
         error == synth::ScheduledCommandError::ReceiptCapacityFull;
}

// An absent change is what marks the slot as free; the other two members are reset so that no old
// receipt or id meets the next request.
void empty_slot(MusicalTimeRequest& slot) {
  slot.change.reset();
  slot.receipt.reset();
  slot.request_id = 0;
}

}  // namespace

bool midi_routing_enabled(const MidiRouting& routing) noexcept {
  // Names the two active modes rather than testing against Disabled, so a value outside the
  // enumeration counts as off.
  return routing.mode == MidiRoutingMode::OneChannel || routing.mode == MidiRoutingMode::Mpe;
}

std::optional<synth::MusicalClockError> musical_time_error(const MusicalTime& change) noexcept {
  // The engine's clock refuses exactly what the session must refuse.
  synth::MusicalClockState probe;
  // The change is tried on a fresh clock that is then thrown away, so the verdict depends on the
  // change alone and not on where the running clock stands.
  auto checked = synth::apply_musical_clock_change(probe, change);
  if (!checked) return checked.error();
  return std::nullopt;
}

tl::expected<void, std::string_view> validate_musical_time(const MusicalTime& change) noexcept {
  if (auto error = musical_time_error(change)) {
    return tl::unexpected(synth::musical_clock_error_text(*error));
  }
  return {};
}

tl::expected<void, std::string> request_session_musical_time(SessionMusicalClock& clock,
                                                             std::uint64_t request_id,
                                                             const MusicalTime& change,
                                                             bool audio_running) {
  // Both refusals come before any write, so a refused request leaves the clock and its status text
  // as they were. An invalid change is reported as invalid even while another is pending.
  if (auto valid = validate_musical_time(change); !valid) {
    return tl::unexpected(invalid_musical_time(valid.error()));
  }
  if (clock.pending) return tl::unexpected(std::string(kClockChangePendingText));
  clock.status_text.reset();
  if (audio_running) {
    // The visible position, tempo and playing flag keep their old values until the engine's
    // completion arrives; only the pending fields change here.
    clock.pending = true;
    clock.pending_change = change;
    clock.pending_request = request_id;
  } else {
    apply_clock_change(clock, change, request_id, false, 0);
  }
  return {};
}

void complete_session_musical_time(SessionMusicalClock& clock,
                                   const MusicalTimeCompletion& completion) {
  // Drops completions that no longer belong to the pending request. If request 7 was failed by a
  // stop and request 8 is now pending, a late completion for 7 must not settle 8.
  if (!clock.pending || completion.request_id != clock.pending_request) return;
  clock.pending = false;
  clock.pending_change.reset();
  if (const auto* text = std::get_if<std::string>(&completion.outcome)) {
    // A failed request counts as settled too, but the clock values stay as they were before it.
    clock.last_settled_request = completion.request_id;
    clock.status_text = *text;
    return;
  }
  apply_clock_change(clock, std::get<MusicalTime>(completion.outcome), completion.request_id, true,
                     completion.frame);
}

// Frees the clock for a new request after the audio has stopped. With pending cleared, a
// completion that still arrives for the old request is ignored.
void fail_pending_musical_time_on_stop(SessionMusicalClock& clock) {
  if (!clock.pending) return;
  clock.pending = false;
  clock.pending_change.reset();
  clock.last_settled_request = clock.pending_request;
  clock.status_text = std::string(kStoppedFirst);
}

SessionMusicalClock clone_session_musical_clock(const SessionMusicalClock& clock) { return clock; }

tl::expected<void, std::string> accept_musical_time_request(MusicalTimeRequest& slot,
                                                            const MusicalTime& change,
                                                            std::uint64_t request_id) {
  if (auto valid = validate_musical_time(change); !valid) {
    return tl::unexpected(invalid_musical_time(valid.error()));
  }
  // Overwriting the slot would lose the earlier request's id and receipt, and its sender would
  // never get a completion.
  if (slot.change) {
    return tl::unexpected(std::string("Previous clock request still owns its completion"));
  }
  slot.change = change;
  slot.request_id = request_id;
  slot.receipt.reset();
  return {};
}

std::optional<MusicalTimeCompletion> submit_musical_time_request(
    MusicalTimeRequest& slot, synth::ScheduleProducer& producer) {
  if (!slot.change) return std::nullopt;
  // The receipt tells the two phases apart: without one the command still has to be sent, with one
  // it must not be sent again.
  if (!slot.receipt) {
    // Due at the scheduler's current position: the next block applies it.
    synth::ScheduledCommand command{synth::EngineCommand{*slot.change},
                                    producer.statistics().position};
    auto submitted = producer.submit_tracked(command);
    if (!submitted) {
      // The slot stays filled without a receipt, so the next call submits again at the position
      // the scheduler has reached by then.
      if (retry_later(submitted.error())) return std::nullopt;
      auto completion =
          failure(slot, std::string(synth::fmt_scheduled_command_error(submitted.error())));
      empty_slot(slot);
      return completion;
    }
    slot.receipt.emplace(std::move(*submitted));
  }
  auto completion = musical_time_completion_from_receipt(slot, slot.receipt->status());
  if (completion) empty_slot(slot);
  return completion;
}

std::optional<MusicalTimeCompletion> finish_musical_time_request_on_stop(MusicalTimeRequest& slot) {
  if (!slot.change) {
    empty_slot(slot);
    return std::nullopt;
  }
  std::optional<MusicalTimeCompletion> completion;
  // A change the engine applied just before the stop is still reported as applied with its frame.
  // Only one that was never submitted, or whose receipt is still pending, becomes a failure.
  if (slot.receipt) completion = musical_time_completion_from_receipt(slot, slot.receipt->status());
  if (!completion) completion = failure(slot, std::string(kStoppedFirst));
  empty_slot(slot);
  return completion;
}

std::optional<MusicalTimeCompletion> musical_time_completion_from_receipt(
    const MusicalTimeRequest& request, const synth::ReceiptStatus& status) {
  using Kind = synth::ReceiptStatus::Kind;
  switch (status.kind) {
    case Kind::Pending:
      return std::nullopt;
    case Kind::Applied:
      if (!request.change) return std::nullopt;
      // The receipt supplies only the frame; the change and id come from the request, so the slot
      // may be emptied only after this.
      return MusicalTimeCompletion{*request.change, status.frame, request.request_id};
    case Kind::Refused:
      return failure(request, "Clock change was cancelled before application");
    case Kind::ConsumerStopped:
      return failure(request, std::string(kStoppedFirst));
  }
  return std::nullopt;
}

std::optional<MidiRoutingError> midi_routing_error(const MidiRouting& routing) noexcept {
  switch (routing.mode) {
    case MidiRoutingMode::Disabled:
      return std::nullopt;
    case MidiRoutingMode::OneChannel:
      if (routing.first >= 16) return MidiRoutingError{MidiRoutingErrorKind::ChannelOutOfRange};
      return std::nullopt;
    case MidiRoutingMode::Mpe: {
      const unsigned lower = routing.first;
      const unsigned upper = routing.second;
      const bool both = lower > 0 && upper > 0;
      // Of the 16 channels each MPE zone needs one as its manager. A single zone can therefore
      // have 15 members, but two zones share 14: 7 and 7 pass, 8 and 7 make 15 and are refused.
      if (lower > 15 || upper > 15 || (both && lower + upper > 14)) {
        return MidiRoutingError{MidiRoutingErrorKind::MpeMembersOutOfRange, routing.first,
                                routing.second};
      }
      return std::nullopt;
    }
  }
  // A mode byte outside the three is never stored; treat it as disabled.
  return std::nullopt;
}

std::string midi_routing_error_text(const MidiRoutingError& error) {
  switch (error.kind) {
    case MidiRoutingErrorKind::ChannelOutOfRange:
      return "MIDI channel must be between 1 and 16";
    case MidiRoutingErrorKind::MpeMembersOutOfRange:
      return fmt::format("invalid MPE member counts: lower {}, upper {}", unsigned{error.lower},
                         unsigned{error.upper});
  }
  return {};
}

tl::expected<std::optional<MpeInputLayout>, std::string> check_midi_channel(
    const MidiRouting& routing) {
  if (auto error = midi_routing_error(routing)) {
    return tl::unexpected(midi_routing_error_text(*error));
  }
  switch (routing.mode) {
    case MidiRoutingMode::OneChannel:
      // The chosen channel does not appear in the layout because filter_midi_by_routing has moved
      // its messages to channel 0.
      return std::optional<MpeInputLayout>(MpeInputLayout{1, 0, 0, 1, 2});
    case MidiRoutingMode::Mpe:
      return std::optional<MpeInputLayout>(MpeInputLayout{routing.first, routing.second, 0, 1, 2});
    case MidiRoutingMode::Disabled:
      break;
  }
  return std::optional<MpeInputLayout>();
}

std::optional<synth::MidiEvent> filter_midi_by_routing(const MidiRouting& routing,
                                                       const synth::MidiEvent& message) {
  // MPE messages keep their channels, since the channel tells which note a message belongs to.
  if (routing.mode == MidiRoutingMode::Mpe) return message;
  if (routing.mode != MidiRoutingMode::OneChannel) return std::nullopt;
  const auto* channel_message = std::get_if<synth::MidiChannelMessage>(&message.event);
  if (channel_message == nullptr) return std::nullopt;
  using M = synth::MidiChannelMessage;
  // The visitor rewrites the channel, so it works on a copy of the caller's message.
  synth::MidiChannelMessage moved = *channel_message;
  const bool passes = std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, M::PolyPressure> || std::is_same_v<T, M::ProgramChange>) {
          return false;
        } else {
          // With routing.first at 4, a note on channel index 4 is delivered on 0 and one on index
          // 5 is dropped.
          if (m.channel != routing.first) return false;
          if constexpr (std::is_same_v<T, M::ControlChange>) {
            // Of the control changes only these pass: modulation wheel (1), sustain pedal (64),
            // controller 74, and the channel mode messages for all sound off (120), controller
            // reset (121) and all notes off (123).
            switch (m.controller) {
              case 1:
              case 64:
              case 74:
              case 120:
              case 121:
              case 123:
                break;
              default:
                return false;
            }
          }
          m.channel = 0;
          return true;
        }
      },
      moved.message);
  if (!passes) return std::nullopt;
  return synth::MidiEvent{moved};
}

}  // namespace veltrane::engine
