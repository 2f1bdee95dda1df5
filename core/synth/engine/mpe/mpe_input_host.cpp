/*
 * Checks the configured MPE inputs, builds their receivers and published records, and gives
 * readers consistent snapshots of those records. Installation validates, plans, reserves and
 * allocates before it moves the results into the engine, so an error return leaves the engine as
 * it was. Receivers and records sit in arrays indexed by input number, with gaps for numbers not
 * in use. Later on, a record's writer and its readers coordinate through a sequence counter
 * instead of a lock.
 */
#include "core/synth/engine/mpe/mpe_input_host.hpp"

#include <fmt/format.h>

#include <bitset>
#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

namespace {

// The frame clock's rule: a reader gives up after this many torn reads.
constexpr int kReadAttempts = 8;

// One past the highest input number, not the number of inputs: inputs 0 and 3 need four slots, and
// an empty list needs none. The sum is an int, so input 255 gives 256 instead of wrapping.
std::uint64_t slot_count(const std::vector<MpeInputConfig>& inputs) noexcept {
  std::uint64_t highest = 0;
  for (const MpeInputConfig& input : inputs)
    highest = std::max<std::uint64_t>(highest, input.input + 1);
  return highest;
}

EngineBuildError host_error(EngineBuildError::Kind kind, std::string message) {
  return EngineBuildError{kind, std::move(message), std::nullopt};
}

// Seven byte-sized fields share one word, and the shifts must match those in unpack. Member counts
// of 3 and 2 fill the low two bytes as 0x0203.
std::uint64_t pack_shape(const MpeInputTelemetry& t) noexcept {
  return std::uint64_t{t.zones.lower} | std::uint64_t{t.zones.upper} << 8 |
         std::uint64_t{t.ranges.lower_manager} << 16 | std::uint64_t{t.ranges.lower_members} << 24 |
         std::uint64_t{t.ranges.upper_manager} << 32 | std::uint64_t{t.ranges.upper_members} << 40 |
         std::uint64_t{t.exhausted} << 48;
}

MpeInputTelemetry unpack(std::uint64_t shape, std::uint64_t keys, std::uint64_t rejected,
                         std::uint64_t unmatched) noexcept {
  const auto byte = [&](int at) { return static_cast<std::uint8_t>(shape >> at); };
  MpeInputTelemetry t;
  t.zones = {byte(0), byte(8)};
  t.ranges = {byte(16), byte(24), byte(32), byte(40)};
  t.exhausted = byte(48) != 0;
  t.keys = keys;
  t.rejected = rejected;
  t.unmatched = unmatched;
  return t;
}

}  // namespace

MpeInputSpec mpe_input_spec_from_config(const MpeInputConfig& config) noexcept {
  return MpeInputSpec{config.input, config.lower_track, config.upper_track,
                      MpeZones{config.lower_members, config.upper_members}};
}

tl::expected<void, std::string> validate_mpe_inputs(
    const std::vector<MpeInputConfig>& inputs, const std::function<bool(std::uint8_t)>& qualifies) {
  std::bitset<16> seen;
  std::bitset<256> used;
  for (const MpeInputConfig& input : inputs) {
    const unsigned number = input.input;
    // The range test guards the 16-bit set below, whose operator[] must not be given a larger
    // index.
    if (number > 15) return tl::unexpected(fmt::format("MPE input {} is outside 0..16", number));
    if (seen[number]) {
      return tl::unexpected(fmt::format("MPE input {} is configured more than once", number));
    }
    seen[number] = true;
    for (const std::uint8_t track : {input.lower_track, input.upper_track}) {
      if (!qualifies(track)) {
        return tl::unexpected(fmt::format(
            "MPE input {} track {} does not support independent notes and global expression",
            number, track));
      }
    }
    // A second pass, so that a track that does not qualify is reported ahead of a shared one. It
    // also refuses an input that names one track for both zones, whatever its member counts.
    for (const std::uint8_t track : {input.lower_track, input.upper_track}) {
      if (used[track]) {
        return tl::unexpected(
            fmt::format("MPE track {} is shared by multiple zones or inputs", track));
      }
      used[track] = true;
    }
  }
  return {};
}

tl::expected<storage::StorageSize, storage::StorageLayoutError> mpe_input_host_storage(
    const std::vector<MpeInputConfig>& inputs) noexcept {
  // The arrays scale with the slot count and the receivers with the inputs: for inputs 0 and 3,
  // four pointers, four records and two receivers.
  const std::uint64_t m = slot_count(inputs);
  const std::uint64_t n = inputs.size();
  constexpr std::uint64_t kReceiverBytes =
      sizeof(MpeReceiver) + kMpeHistoryCounters * sizeof(std::uint64_t);
  auto slots = storage::array_storage_size(m, sizeof(std::unique_ptr<MpeReceiver>));
  auto states = storage::array_storage_size(m, sizeof(MpeInputStateRecord));
  if (!slots) return tl::unexpected(slots.error());
  if (!states) return tl::unexpected(states.error());
  if (n > std::numeric_limits<std::uint64_t>::max() / kReceiverBytes) {
    return tl::unexpected(storage::StorageLayoutError::CapacityOverflow);
  }
  // Each receiver and its history are two allocations.
  return storage::checked_sum({*slots, storage::StorageSize{n * kReceiverBytes, 2 * n}, *states});
}

tl::expected<void, EngineBuildError> engine_midi_input_host_new(
    SynthEngine& engine, const std::vector<MpeInputConfig>& inputs) {
  EngineTelemetry& telemetry = *engine.telemetry;
  const auto& capabilities = telemetry.track_capabilities;
  auto valid = validate_mpe_inputs(inputs, [&](std::uint8_t track) {
    return track < capabilities.size() && capabilities[track].independent_notes &&
           capabilities[track].global_expression;
  });
  if (!valid) return tl::unexpected(host_error(EngineBuildError::Kind::MpeInput, valid.error()));
  auto plan = mpe_input_host_storage(inputs);
  if (!plan) {
    return tl::unexpected(host_error(EngineBuildError::Kind::SynthesisStorage,
                                     std::string(storage::error_text(plan.error()))));
  }
  const std::uint64_t m = slot_count(inputs);
  std::optional<storage::SynthesisReservation> reservation;
  // Without a budget, or with nothing to store, the host is installed without a reservation.
  if (engine.budget && plan->bytes > 0) {
    auto reserved = storage::try_reserve_synthesis_resources(engine.budget, *plan);
    if (!reserved) {
      return tl::unexpected(host_error(EngineBuildError::Kind::SynthesisStorage,
                                       std::string(storage::error_text(reserved.error()))));
    }
    reservation = std::move(*reserved);
  }

  std::vector<std::unique_ptr<MpeReceiver>> receivers(m);
  auto states = m > 0 ? std::make_unique<MpeInputStateRecord[]>(m) : nullptr;
  for (const MpeInputConfig& input : inputs) {
    auto receiver = std::make_unique<MpeReceiver>(mpe_input_spec_from_config(input),
                                                  build_pitch_history(kMpeHistoryCounters));
    MpeInputStateRecord& state = states[input.input];
    state.present = true;
    state.config = input;
    // Publishing here gives readers a full snapshot from the first moment the telemetry is shared.
    publish_mpe_input_state(state, receiver->telemetry());
    receivers[input.input] = std::move(receiver);
  }

  std::optional<storage::SynthesisReservation> state_reservation;
  if (reservation) {
    // The records belong to the telemetry and the receivers to the engine, so the reservation is
    // divided the same way. The size needs no check, as the same call succeeded while planning.
    auto states_size = storage::array_storage_size(m, sizeof(MpeInputStateRecord));
    auto split = storage::split_synthesis_reservation(*reservation, *states_size);
    if (!split) base::internal_error("MPE input state storage is part of the host's reservation");
    state_reservation = std::move(*split);
  }
  // The assignments below are plain writes, so there must be no other holder of the telemetry that
  // could read it meanwhile.
  if (engine.telemetry.use_count() != 1) {
    base::internal_error("constructor telemetry has not been published");
  }
  engine.mpe_receivers = std::move(receivers);
  engine.mpe_reservation = std::move(reservation);
  telemetry.mpe_inputs = std::move(states);
  telemetry.mpe_input_count = m;
  telemetry.mpe_input_reservation = std::move(state_reservation);
  return {};
}

// Expects one writer per record: the counter is loaded and stored in separate steps, so two
// writers could leave it wrong. It goes from 4 to 5 while the words change and to 6 when they are
// done.
void publish_mpe_input_state(MpeInputStateRecord& record,
                             const MpeInputTelemetry& snapshot) noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  const std::uint64_t sequence = record.sequence.load(relaxed);
  record.sequence.store(sequence + 1, relaxed);
  // Keeps the odd counter ahead of the words: a reader that picks up a new word will then see that
  // the counter changed.
  std::atomic_thread_fence(std::memory_order_release);
  record.words[0].store(pack_shape(snapshot), relaxed);
  record.words[1].store(snapshot.keys, relaxed);
  record.words[2].store(snapshot.rejected, relaxed);
  record.words[3].store(snapshot.unmatched, relaxed);
  record.sequence.store(sequence + 2, std::memory_order_release);
}

tl::expected<MpeInputState, MpeInputStateError> read_mpe_input_state(
    const EngineTelemetry& telemetry, std::uint8_t input) noexcept {
  if (input >= telemetry.mpe_input_count || !telemetry.mpe_inputs[input].present) {
    return tl::unexpected(MpeInputStateError::Absent);
  }
  const MpeInputStateRecord& record = telemetry.mpe_inputs[input];
  constexpr auto relaxed = std::memory_order_relaxed;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const std::uint64_t before = record.sequence.load(std::memory_order_acquire);
    // An odd count means a write is under way; the retry uses up an attempt.
    if (before % 2 != 0) continue;
    const std::uint64_t shape = record.words[0].load(relaxed);
    const std::uint64_t keys = record.words[1].load(relaxed);
    const std::uint64_t rejected = record.words[2].load(relaxed);
    const std::uint64_t unmatched = record.words[3].load(relaxed);
    // Keeps the word loads ahead of the second counter load; without it a torn set could pass as
    // unchanged.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (record.sequence.load(relaxed) != before) continue;
    // The configuration is set before the telemetry is shared and publishing leaves it alone, so
    // it needs no counter check.
    return MpeInputState{record.config, unpack(shape, keys, rejected, unmatched)};
  }
  return tl::unexpected(MpeInputStateError::Busy);
}

}  // namespace veltrane::synth
