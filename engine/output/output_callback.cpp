/*
 * Renders the engine's sound into device buffers of several sample formats from the audio
 * callback. The render state is built beforehand, parked in a handover record and claimed through
 * an atomic flag by the callback that first needs it. Each buffer is then rendered in chunks into
 * left and right float scratch buffers, which are converted and interleaved into the device's
 * format. Beside this, a watch on the spacing of callbacks decides when the device counts as
 * delivering, and that is published only after rendering.
 */
#include "engine/output/output_callback.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/base/numeric.hpp"
#include "core/base/time_units.hpp"
#include "engine/output/sample_conversion.hpp"
#include "platform/audio/thread_priority.hpp"

namespace veltrane::engine::output {
namespace {

using audio::SampleFormat;
using base::HostInstant;

// Calls `body` with the buffer's typed pointer; the format is decided once.
template <class Body>
void with_typed_buffer(const audio::DeviceBuffer& buffer, Body&& body) {
  void* data = buffer.data;
  switch (buffer.format) {
    case SampleFormat::I8:
      return body(static_cast<std::int8_t*>(data));
    case SampleFormat::I16:
      return body(static_cast<std::int16_t*>(data));
    case SampleFormat::I32:
      return body(static_cast<std::int32_t*>(data));
    case SampleFormat::I64:
      return body(static_cast<std::int64_t*>(data));
    case SampleFormat::U8:
      return body(static_cast<std::uint8_t*>(data));
    case SampleFormat::U16:
      return body(static_cast<std::uint16_t*>(data));
    case SampleFormat::U32:
      return body(static_cast<std::uint32_t*>(data));
    case SampleFormat::U64:
      return body(static_cast<std::uint64_t*>(data));
    case SampleFormat::F32:
      return body(static_cast<float*>(data));
    case SampleFormat::F64:
      return body(static_cast<double*>(data));
  }
}

template <class Sample>
void fill_typed(Sample* out, std::size_t total, RenderState& state,
                std::optional<base::HostInstant> estimate, std::uint32_t stream_sample_rate) {
  // Promotion acts on the calling thread, so it has to happen here, inside the audio callback, and
  // not where the state is built. Clearing the mark lets later buffers skip it.
  if (state.promote_pending == 1) {
    state.promote_pending = 0;
    promote_audio_thread_priority(state.buffer_frames, state.sample_rate);
    state.promote_pending = 0;
  }
  // Bounded by both scratch buffers, so a render cannot write past their ends however large the
  // device buffer is.
  const std::size_t chunk =
      std::min<std::uint64_t>(state.chunk_frames, std::min(state.left.size(), state.right.size()));
  // A zero chunk has to leave here, because the overflow test below divides by it.
  if (chunk == 0) {
    std::fill(out, out + total, silence_value<Sample>());
    return;
  }
  const std::uint64_t channels = std::max<std::uint64_t>(state.channels, 1);
  // Samples per chunk: 512 frames of 2 channels make 1024. If the product would not fit in 64
  // bits, the whole buffer is taken as one chunk.
  std::uint64_t chunk_samples = total;
  if (channels <= std::numeric_limits<std::uint64_t>::max() / chunk) {
    chunk_samples = std::max<std::uint64_t>(chunk * channels, 1);
  }
  const double rate = std::max(stream_sample_rate, 1u);
  synth::RenderSource& source = *state.prepared.source;
  std::optional<audio_device::OutputScopeWriter>& scope = state.prepared.scope;
  std::size_t position = 0;
  // Only the last chunk can be short, so chunk k starts exactly k * chunk frames into the buffer.
  // With 512 frames at 48000 Hz, chunk 2 is estimated 1024 / 48000 s, about 21.3 ms, after the
  // first.
  for (std::uint64_t k = 0; position < total; ++k) {
    const std::size_t m = std::min<std::uint64_t>(chunk_samples, total - position);
    const std::size_t frames = m / channels;
    if (frames >= 1) {
      std::optional<base::HostInstant> chunk_estimate;
      if (estimate) {
        chunk_estimate = base::add_seconds(
            *estimate, static_cast<double>(k) * static_cast<double>(chunk) / rate);
      }
      // Passed on even when empty, so that the source is told about a missing estimate before it
      // renders.
      source.set_playback_estimate(chunk_estimate);
      const std::span rendered_left(state.left.data(), frames);
      const std::span rendered_right(state.right.data(), frames);
      source.render(rendered_left, rendered_right);
      // A refused scope write loses one picture, never audio.
      if (scope) (void)scope->capture_write(rendered_left, rendered_right, state.sample_rate);
    }
    Sample* at = out + position;
    const float* left = state.left.data();
    const float* right = state.right.data();
    // Mono is the average of both sides, so 0.8 and 0.4 give 0.6. Halving the sum keeps two
    // full-scale sides within range.
    if (channels == 1) {
      for (std::size_t j = 0; j < frames; ++j) {
        at[j] = convert_sample<Sample>(sanitize_sample((left[j] + right[j]) * 0.5f));
      }
    } else {
      for (std::size_t j = 0; j < frames; ++j) {
        Sample* frame = at + j * channels;
        frame[0] = convert_sample<Sample>(sanitize_sample(left[j]));
        frame[1] = convert_sample<Sample>(sanitize_sample(right[j]));
        // Channels past the first two carry no signal, but they must be written because the device
        // buffer may hold old data.
        for (std::uint64_t c = 2; c < channels; ++c) frame[c] = convert_sample<Sample>(0.0f);
      }
    }
    // A trailing partial frame is silence.
    std::fill(at + frames * channels, at + m, silence_value<Sample>());
    // Advances by the whole chunk, including a partial frame, so the loop ends even when fewer
    // samples than one frame remain.
    position += m;
  }
}

}  // namespace

// The scratch buffers get their full size here, so the audio thread does not have to grow them.
// The chunk length equals that size, and a channel count of zero is raised to one.
std::shared_ptr<OutputHandover> make_output_handover(PreparedOutput prepared,
                                                     std::uint32_t buffer_frames,
                                                     std::uint16_t channels,
                                                     std::uint32_t sample_rate,
                                                     bool raise_priority) {
  auto handover = std::make_shared<OutputHandover>();
  RenderState& state = handover->state;
  state.prepared = std::move(prepared);
  state.left.assign(buffer_frames, 0.0f);
  state.right.assign(buffer_frames, 0.0f);
  state.channels = std::max<std::uint64_t>(channels, 1);
  state.chunk_frames = buffer_frames;
  state.promote_pending = raise_priority ? 1 : 0;
  state.buffer_frames = buffer_frames;
  state.sample_rate = sample_rate;
  return handover;
}

void write_silence(const audio::DeviceBuffer& buffer) noexcept {
  with_typed_buffer(buffer, [&](auto* out) {
    using Sample = std::remove_pointer_t<decltype(out)>;
    std::fill(out, out + buffer.samples, silence_value<Sample>());
  });
}

// The driver's two times may come from another clock, so only their difference is used, added to
// the host's time. Called at 10.9 s and played at 11.1 s, the parts are 1 s and -800,000,000 ns,
// which borrow to 0 s and 200,000,000 ns. With the host at 50.95 s the nanoseconds carry over, and
// the result is 51.15 s.
std::optional<base::HostInstant> driver_playback_estimate(base::HostInstant now,
                                                          const audio::CallbackInfo& info) {
  if (!info.playback) return std::nullopt;
  const base::HostInstant played = *info.playback;
  const base::HostInstant called = info.callback;
  const bool earlier = played.seconds < called.seconds || (played.seconds == called.seconds &&
                                                           played.nanoseconds < called.nanoseconds);
  if (earlier) return std::nullopt;
  std::uint64_t seconds = played.seconds - called.seconds;
  std::int64_t nanos = std::int64_t{played.nanoseconds} - called.nanoseconds;
  // A negative part means the seconds differ by at least one, because earlier playback has already
  // been ruled out. The borrow therefore cannot wrap below zero.
  if (nanos < 0) {
    nanos += std::int64_t{base::kNanosecondsPerSecond};
    --seconds;
  }
  // A delay of exactly two seconds is accepted; one nanosecond more gives no estimate.
  if (seconds > 2 || (seconds == 2 && nanos != 0)) return std::nullopt;
  std::uint64_t total_nanos = now.nanoseconds + static_cast<std::uint64_t>(nanos);
  std::uint64_t carry = total_nanos / base::kNanosecondsPerSecond;
  total_nanos %= base::kNanosecondsPerSecond;
  // Written as a subtraction because the sum itself could wrap. The seconds are at most 2 here and
  // the carry is small, so the right side cannot.
  if (now.seconds > std::numeric_limits<std::uint64_t>::max() - seconds - carry) {
    return std::nullopt;
  }
  return base::HostInstant{now.seconds + seconds + carry, static_cast<std::uint32_t>(total_nanos)};
}

void fill_device_buffer(const audio::DeviceBuffer& buffer, RenderState& state,
                        std::optional<base::HostInstant> estimate,
                        std::uint32_t stream_sample_rate) {
  with_typed_buffer(buffer, [&](auto* out) {
    fill_typed(out, buffer.samples, state, estimate, stream_sample_rate);
  });
}

// Tells steady playback from callbacks fired in a quick burst. A gap of at least half a buffer
// counts, a shorter one sets the count back to 0, and enough counted gaps in a row mean delivery.
// For 480 frames at 48000 Hz the limit is 5 ms, so a gap of 9 ms counts and one of 1 ms starts
// over. Once reached, the result stays true.
bool watch_delivery(DeliveryWatch& watch, base::HostInstant callback, std::uint64_t frames,
                    std::uint32_t sample_rate) noexcept {
  if (watch.delivering) return true;
  const std::uint64_t now = base::saturating_add<std::uint64_t>(
      base::saturating_mul<std::uint64_t>(callback.seconds, base::kNanosecondsPerSecond),
      callback.nanoseconds);
  if (watch.started) {
    // A callback time that runs backwards gives a gap of zero; the unsigned subtraction would
    // otherwise wrap to a huge gap and count as paced.
    const std::uint64_t gap = now >= watch.last_nanos ? now - watch.last_nanos : 0;
    const double half_buffer =
        static_cast<double>(frames) * 0.5e9 / static_cast<double>(std::max(sample_rate, 1u));
    watch.paced = static_cast<double>(gap) >= half_buffer ? watch.paced + 1 : 0;
    watch.delivering = watch.paced >= kPacedCallbacksToDeliver;
  }
  // The first callback has nothing to be compared with, so it only leaves its time for the next
  // one.
  watch.started = true;
  watch.last_nanos = now;
  return watch.delivering;
}

void OutputCallback::operator()(const audio::DeviceBuffer& buffer,
                                const audio::CallbackInfo& info) noexcept {
  // Published after the buffer is rendered, so the frame clock has this
  // callback's anchor by the time anyone sees the device deliver.
  const bool newly_delivering =
      !delivery_.delivering &&
      watch_delivery(delivery_, info.callback, buffer.samples / channels_, stream_sample_rate_);
  const bool rendered = storage::render_at_audio_boundary(
      std::span(static_cast<std::byte*>(buffer.data),
                buffer.samples * audio::sample_bytes(buffer.format)),
      status_->faults, [&] {
        if (!state_) {
          std::uint8_t expected = 0;
          // Only the caller that turns the flag from 0 to 1 may move the state out. Any other
          // claimant finds 1, keeps no state and writes silence.
          if (handover_->taken.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            // Moving leaves the shared record's source empty, so releasing
            // the record never releases the program a second time.
            state_.emplace(std::move(handover_->state));
          }
        }
        if (!state_) {
          write_silence(buffer);
          return;
        }
        fill_device_buffer(buffer, *state_, driver_playback_estimate(base::monotonic_now(), info),
                           stream_sample_rate_);
      });
  // A render that raised an internal error leaves zero bytes, which is not
  // silence for the unsigned formats.
  if (!rendered) write_silence(buffer);
  // Stored at most once by this object, because after delivery has been seen the test at the top
  // no longer consults the watch.
  if (newly_delivering) status_->delivering.store(true, std::memory_order_release);
}

void promote_audio_thread_priority(std::uint32_t buffer_frames,
                                   std::uint32_t sample_rate) noexcept {
  // Kept per thread because priority belongs to the thread: if the device moves its callbacks to a
  // new thread, that thread starts unregistered.
  thread_local bool registered = false;
  if (registered) return;
  const audio::PriorityOutcome outcome =
      audio::promote_current_thread(buffer_frames, std::max(sample_rate, 8000u));
  // A refusal leaves the mark unset, so another call on this thread tries again.
  registered = outcome != audio::PriorityOutcome::Refused;
}

}  // namespace veltrane::engine::output
