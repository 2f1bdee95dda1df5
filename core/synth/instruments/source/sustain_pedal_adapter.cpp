/*
 * Sits in front of an instrument and, while the pedal is down, turns each release into a table
 * entry that becomes a real release when the pedal lifts. Plain keys use one flag per key,
 * identified notes one slot per note id, and pedal_down_ decides for both whether a release is
 * held or sent on. When the constructor finds that the inner source handles the pedal, the tables
 * and pedal_down_ stay unused. Starting a note again takes back its held end, and all_notes_off,
 * all_sound_off and reset_voices drop the held entries before they reach the inner source.
 */
#include "core/synth/instruments/source/sustain_pedal_adapter.hpp"

#include <algorithm>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"

namespace veltrane::synth {
namespace {

// The result indexes deferred_key_offs_, which has 128 entries: key 200 becomes 127 and stays
// inside the table. The template argument is needed because the literal 127 is an int and std::min
// takes two values of one type.
constexpr std::uint8_t clamp_key(std::uint8_t key) noexcept {
  return std::min<std::uint8_t>(key, 127);
}

}  // namespace

SustainPedalAdapter::SustainPedalAdapter(std::unique_ptr<InstrumentSource> inner)
    : inner_(std::move(inner)) {
  // Must come before the next line, which calls through the pointer. The other methods rely on
  // this check and use inner_ untested.
  base::ensure(inner_ != nullptr, "sustain adapter wraps a source");
  inner_handles_pedal_ = inner_->handles_sustain_pedal();
}

std::unique_ptr<SustainPedalAdapter> new_sustain_adapter(std::unique_ptr<InstrumentSource> inner) {
  return std::make_unique<SustainPedalAdapter>(std::move(inner));
}

// Drops the held ends without delivering them and takes the pedal as up, so later releases go
// straight to the inner source until the next pedal-down.
void SustainPedalAdapter::clear_deferred() noexcept {
  deferred_identity_offs_.fill(std::nullopt);
  deferred_key_offs_.fill(false);
  pedal_down_ = false;
}

void SustainPedalAdapter::forget_deferred(NoteId id) noexcept {
  for (auto& entry : deferred_identity_offs_) {
    // An empty slot never compares equal to an id, so just a slot that holds this id is freed.
    if (entry == id) entry.reset();
  }
}

// Shared by Off events and by starts whose velocity byte is 0. With the pedal up, the result is
// the inner source's own answer.
bool SustainPedalAdapter::note_end(NoteId id) {
  if (!pedal_down_) return inner_->identified_note({IdentifiedNoteEvent::Off{id}});
  return defer_note_end(id);
}

bool SustainPedalAdapter::defer_note_end(NoteId id) {
  // Ending a note the source no longer plays would only hold a dead entry.
  if (!inner_->is_note_id_active(id)) return false;
  const auto held = std::find(deferred_identity_offs_.begin(), deferred_identity_offs_.end(), id);
  // A second end for the same note takes no second slot, so lifting the pedal sends a single Off
  // for it.
  if (held != deferred_identity_offs_.end()) return true;
  auto empty =
      std::find(deferred_identity_offs_.begin(), deferred_identity_offs_.end(), std::nullopt);
  // A held note can stop being active while the pedal is down, and its entry is cleared out just
  // when all 64 slots are taken. If 3 of the 64 are no longer active, this pass frees 3 slots and
  // the new id takes the first of them. Since the table is full here, each entry has a value and
  // may be dereferenced.
  if (empty == deferred_identity_offs_.end()) {
    for (auto& entry : deferred_identity_offs_) {
      if (!inner_->is_note_id_active(*entry)) entry.reset();
    }
    empty = std::find(deferred_identity_offs_.begin(), deferred_identity_offs_.end(), std::nullopt);
  }
  if (empty == deferred_identity_offs_.end()) {
    // No room to hold it: ending the note now beats a note that hangs once
    // the pedal lifts.
    return inner_->identified_note({IdentifiedNoteEvent::Off{id}});
  }
  *empty = id;
  return true;
}

bool SustainPedalAdapter::identified_note(const IdentifiedNoteEvent& event) {
  if (inner_handles_pedal_) return inner_->identified_note(event);
  const auto start = [&](const NoteStart& note) {
    if (velocity_byte(note.velocity) == 0) return note_end(note.id);
    // The start goes to the inner source first: if it is refused, the earlier note's held end must
    // stay in the table, or that note would not be released when the pedal lifts.
    if (!inner_->identified_note(event)) return false;
    // Struck again: its held end no longer applies.
    forget_deferred(note.id);
    return true;
  };
  // The generic last lambda takes the event kinds not named before it and forwards them. Overload
  // resolution prefers the three exact, non-template lambdas, so their kinds never reach it.
  return std::visit(base::Overloaded{
                        [&](const IdentifiedNoteEvent::On& on) { return start(on.start); },
                        [&](const IdentifiedNoteEvent::OnChannel& on) { return start(on.start); },
                        [&](const IdentifiedNoteEvent::Off& off) { return note_end(off.id); },
                        [&](const auto&) { return inner_->identified_note(event); },
                    },
                    event.event);
}

void SustainPedalAdapter::note_on(std::uint8_t key, float detune_cents, float velocity) {
  const std::uint8_t k = clamp_key(key);
  if (velocity_byte(velocity) != 0) {
    // Without this, a key released under the pedal and struck again would be cut off when the
    // pedal lifts, even with the key still held. For key 60 the order on, off (held), on, pedal up
    // leaves the second note sounding.
    deferred_key_offs_[k] = false;
    inner_->note_on(k, detune_cents, velocity);
  } else if (inner_handles_pedal_ || !pedal_down_) {
    inner_->note_off(k);
  } else {
    deferred_key_offs_[k] = true;
  }
}

void SustainPedalAdapter::note_off(std::uint8_t key) {
  const std::uint8_t k = clamp_key(key);
  if (inner_handles_pedal_ || !pedal_down_) {
    inner_->note_off(k);
  } else {
    // A flag rather than a count: several releases of one key under the pedal become one note_off
    // when it lifts.
    deferred_key_offs_[k] = true;
  }
}

void SustainPedalAdapter::set_sustain_pedal(bool down) {
  // pedal_down_ is not updated on this path, so it stays false and pedal_down() does not show the
  // position the inner source was given.
  if (inner_handles_pedal_) {
    inner_->set_sustain_pedal(down);
    return;
  }
  // A repeated message for the same position ends here, and the inner source hears just the
  // changes.
  if (down == pedal_down_) return;
  if (down) {
    pedal_down_ = true;
    inner_->set_sustain_pedal(true);
    return;
  }
  for (std::size_t key = 0; key < kKeys; ++key) {
    if (!deferred_key_offs_[key]) continue;
    deferred_key_offs_[key] = false;
    // Calls the inner source directly. This object's own note_off would put the key back into the
    // table, because pedal_down_ is still true during the walk.
    inner_->note_off(static_cast<std::uint8_t>(key));
  }
  // A copy, so that what the inner source does with each end cannot disturb
  // the walk.
  const auto held = deferred_identity_offs_;
  deferred_identity_offs_.fill(std::nullopt);
  // The walk follows slot order, which need not be the order in which the ends arrived, since a
  // freed slot is reused by a later note.
  for (const auto& entry : held) {
    if (entry) inner_->identified_note({IdentifiedNoteEvent::Off{*entry}});
  }
  pedal_down_ = false;
  // The inner source hears of the lift last, after the held keys and notes have been ended.
  inner_->set_sustain_pedal(false);
}

// Speaks for the inner source: false means that the adapter does the holding.
bool SustainPedalAdapter::handles_sustain_pedal() const { return inner_handles_pedal_; }

void SustainPedalAdapter::all_notes_off() {
  // Cleared first, so that a later pedal-up finds no old entry that could end a note started after
  // this call.
  clear_deferred();
  inner_->all_notes_off();
}

void SustainPedalAdapter::all_sound_off() {
  clear_deferred();
  inner_->all_sound_off();
}

void SustainPedalAdapter::reset_voices() {
  clear_deferred();
  inner_->reset_voices();
}

// Plain forwards.

std::optional<GlobalControlState> SustainPedalAdapter::global_controls() const {
  return inner_->global_controls();
}
bool SustainPedalAdapter::prepare_staged_storage() { return inner_->prepare_staged_storage(); }
tl::expected<void, storage::SynthesisReservationError>
SustainPedalAdapter::try_prepare_staged_storage() {
  return inner_->try_prepare_staged_storage();
}
// The renderer belongs to the inner source, so staged frames bypass the adapter while note and
// pedal events still pass through it.
StagedBlockRender* SustainPedalAdapter::staged_renderer() { return inner_->staged_renderer(); }
tl::expected<ProbeAnswer<float>, ProbeRefusal> SustainPedalAdapter::probe_signals(
    const ProbeRequest& request) {
  return inner_->probe_signals(request);
}
tl::expected<ProbeAnswer<double>, ProbeRefusal> SustainPedalAdapter::probe_signals_precise(
    const ProbeRequest& request) {
  return inner_->probe_signals_precise(request);
}
const WorkModel* SustainPedalAdapter::work_model() const { return inner_->work_model(); }
MappingInstallResult SustainPedalAdapter::preflight_mapping_install(
    const PreparedMappingInstall& install) {
  return inner_->preflight_mapping_install(install);
}
MappingInstallResult SustainPedalAdapter::install_mapping(PreparedMappingInstall& install) {
  return inner_->install_mapping(install);
}
bool SustainPedalAdapter::accepts_modular_updates() const {
  return inner_->accepts_modular_updates();
}
bool SustainPedalAdapter::set_channel_expression(const Expression& expression) {
  return inner_->set_channel_expression(expression);
}
bool SustainPedalAdapter::supports_identified_notes() const {
  return inner_->supports_identified_notes();
}
// A note whose end is held can still be active here, because the inner source has not been told of
// that end. defer_note_end depends on this to tell live entries from dead ones.
bool SustainPedalAdapter::is_note_id_active(NoteId id) const {
  return inner_->is_note_id_active(id);
}
float SustainPedalAdapter::latency_frames() const { return inner_->latency_frames(); }
bool SustainPedalAdapter::mono_voice_sounding() const { return inner_->mono_voice_sounding(); }
void SustainPedalAdapter::apply_settings(const InstrumentSettings& settings) {
  inner_->apply_settings(settings);
}
void SustainPedalAdapter::render(std::span<float> left, std::span<float> right) {
  inner_->render(left, right);
}
void SustainPedalAdapter::set_musical_clock(const MusicalClockState& clock) {
  inner_->set_musical_clock(clock);
}
bool SustainPedalAdapter::wants_voice_workers() const { return inner_->wants_voice_workers(); }
std::uint64_t SustainPedalAdapter::attach_voice_workers(std::shared_ptr<VoiceWorkerPool> pool) {
  // Moved on, so the adapter keeps no share in the pool and the inner source alone decides how
  // long to hold it.
  return inner_->attach_voice_workers(std::move(pool));
}
VoiceWorkerReport SustainPedalAdapter::voice_worker_report() const {
  return inner_->voice_worker_report();
}
void SustainPedalAdapter::render_with_workers(std::span<float> left, std::span<float> right) {
  inner_->render_with_workers(left, right);
}
// Held releases do not enter into this: the answer depends on what the inner source is still
// playing, not on whether the tables are empty.
bool SustainPedalAdapter::is_idle() const { return inner_->is_idle(); }
std::uint64_t SustainPedalAdapter::active_voices() const { return inner_->active_voices(); }
bool SustainPedalAdapter::is_key_sounding(std::uint8_t key) const {
  return inner_->is_key_sounding(key);
}
bool SustainPedalAdapter::retrigger_reuses_voice() const {
  return inner_->retrigger_reuses_voice();
}

}  // namespace veltrane::synth
