// The musical clock the user sets (position, tempo, playing) and the MIDI
// routing of the live input: their checks, the session's view of the clock
// with its one pending change, the engine worker's slot that carries a change
// to the audio engine as a tracked command and reads back its outcome, and
// the filter that applies the routing to incoming MIDI messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/musical_clock/musical_clock.hpp"

namespace veltrane::engine {

using synth::MusicalTime;

// The engine worker's one outstanding clock change.
struct MusicalTimeRequest {
  // Absent when the slot is empty.
  std::optional<MusicalTime> change;
  std::uint64_t request_id = 0;
  // Held once the command has been submitted.
  std::optional<synth::CommandReceipt> receipt;
};

struct MusicalTimeCompletion {
  // The applied change, or the failure text.
  std::variant<MusicalTime, std::string> outcome;
  // The frame at which the engine applied the change.
  std::uint64_t frame = 0;
  std::uint64_t request_id = 0;
};

// The session's view of the clock; a copy goes into every session snapshot.
struct SessionMusicalClock {
  std::optional<double> quarter_notes;
  std::optional<double> tempo_bpm = 120.0;
  // The engine's clock runs from its start unless told otherwise.
  bool playing = true;
  // Set when the last change was applied by the audio engine at
  // `applied_frame`, clear when it was applied directly.
  bool applied_by_engine = false;
  std::uint64_t applied_frame = 0;
  std::uint64_t last_settled_request = 0;
  // The last failure, shown to the user.
  std::optional<std::string> status_text;
  bool pending = false;
  std::optional<MusicalTime> pending_change;
  std::uint64_t pending_request = 0;
};

enum class MidiRoutingMode : std::uint8_t { Disabled = 0, OneChannel = 1, Mpe = 2 };

// One channel: `first` is the channel index 0..15 (shown as 1..16). MPE:
// `first` and `second` are the lower and upper zone member counts.
struct MidiRouting {
  MidiRoutingMode mode = MidiRoutingMode::Disabled;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  friend bool operator==(const MidiRouting&, const MidiRouting&) = default;
};

bool midi_routing_enabled(const MidiRouting& routing) noexcept;

// The engine's MPE input description for the live sound's three tracks.
struct MpeInputLayout {
  std::uint8_t lower_members = 0;
  std::uint8_t upper_members = 0;
  std::uint8_t input = 0;
  std::uint8_t lower_track = 1;
  std::uint8_t upper_track = 2;
  friend bool operator==(const MpeInputLayout&, const MpeInputLayout&) = default;
};

// What the engine's clock would refuse in the change, if anything.
std::optional<synth::MusicalClockError> musical_time_error(const MusicalTime& change) noexcept;
// "quarter-note position outside the supported finite range" or "tempo must
// be finite and in (0, 1000000] BPM"; callers prefix "invalid musical time: ".
tl::expected<void, std::string_view> validate_musical_time(const MusicalTime& change) noexcept;

inline constexpr std::string_view kClockChangePendingText = "Waiting for the previous clock change";

// Session side; the caller holds the session lock.
tl::expected<void, std::string> request_session_musical_time(SessionMusicalClock& clock,
                                                             std::uint64_t request_id,
                                                             const MusicalTime& change,
                                                             bool audio_running);
void complete_session_musical_time(SessionMusicalClock& clock,
                                   const MusicalTimeCompletion& completion);
void fail_pending_musical_time_on_stop(SessionMusicalClock& clock);
SessionMusicalClock clone_session_musical_clock(const SessionMusicalClock& clock);

// Engine worker side.
tl::expected<void, std::string> accept_musical_time_request(MusicalTimeRequest& slot,
                                                            const MusicalTime& change,
                                                            std::uint64_t request_id);
// Nothing while the request is still outstanding (or the slot is empty).
std::optional<MusicalTimeCompletion> submit_musical_time_request(MusicalTimeRequest& slot,
                                                                 synth::ScheduleProducer& producer);
std::optional<MusicalTimeCompletion> finish_musical_time_request_on_stop(MusicalTimeRequest& slot);
std::optional<MusicalTimeCompletion> musical_time_completion_from_receipt(
    const MusicalTimeRequest& request, const synth::ReceiptStatus& status);

// Why a routing cannot be used: a channel index past 15, or MPE zone member
// counts that do not fit the 15 member channels.
enum class MidiRoutingErrorKind : std::uint8_t { ChannelOutOfRange, MpeMembersOutOfRange };
struct MidiRoutingError {
  MidiRoutingErrorKind kind = MidiRoutingErrorKind::ChannelOutOfRange;
  // The member counts of an MPE refusal.
  std::uint8_t lower = 0;
  std::uint8_t upper = 0;
  friend bool operator==(const MidiRoutingError&, const MidiRoutingError&) = default;
};
std::optional<MidiRoutingError> midi_routing_error(const MidiRouting& routing) noexcept;
std::string midi_routing_error_text(const MidiRoutingError& error);

// No layout when disabled; one channel gives lower 1, upper 0.
tl::expected<std::optional<MpeInputLayout>, std::string> check_midi_channel(
    const MidiRouting& routing);
// The message to deliver, moved to channel index 0 for one-channel routing.
std::optional<synth::MidiEvent> filter_midi_by_routing(const MidiRouting& routing,
                                                       const synth::MidiEvent& message);

}  // namespace veltrane::engine
