/*
 * Runs the processor side of the plugin: it builds the synth runtime, installs and saves host
 * states, negotiates the setup and renders blocks. Control calls reach owner_ and negotiated_rate_
 * under control_lock_, while renderer_ and scope_writer_ are used under render_lock_, which is
 * only ever tried here, so process() does not wait for it. Flags, rates and latencies cross
 * between the two sides as relaxed atomics. Values announced through notify() stay pending until a
 * block delivers them or a new state replaces them, and get_state() writes those still pending
 * into what it saves.
 */
#include "app/plugin/processor/processor_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/plugin/bridge/codec/host_message.hpp"
#include "app/plugin/input/sdk_block_input.hpp"
#include "app/plugin/processor/host_state_stream.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/sound/factory/initial_sound.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {
namespace {

// Both limits are inclusive and apply to the rate as the host gives it, before it is narrowed to a
// float.
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;

// Saturates instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t clamp_to_u32(std::uint64_t value) noexcept {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Round to nearest, clamped to the unsigned 32-bit range.
std::uint32_t rounded_rate_of(double rate) noexcept {
  const double rounded = std::round(rate);
  // Written as a negated comparison so that NaN also ends here and gives 0, as do negative rates
  // and rates such as 0.4 that round to zero.
  if (!(rounded > 0.0)) return 0;
  // Converting a double beyond the integer's range is undefined behaviour, so large values and
  // infinity are caught before the cast.
  if (rounded >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

// Bit 0 stands for the left channel and bit 1 for the right: only the right silent gives 2, both
// silent give 3. Negative zero compares equal to 0 and counts as silence.
vst3::uint64 silence_flags(std::span<const float> left, std::span<const float> right) noexcept {
  // NaN compares unequal to 0, so it counts as sound.
  const auto silent = [](std::span<const float> channel) {
    return std::all_of(channel.begin(), channel.end(), [](float x) { return x == 0.0f; });
  };
  return (silent(left) ? 1u : 0u) | (silent(right) ? 2u : 0u);
}

// Where the host's outputs for n > 0 frames are usable: one stereo bus of
// two aligned, non-null channels whose ranges neither wrap nor overlap.
struct StereoOutput {
  vst3::AudioBusBuffers* bus = nullptr;
  std::span<float> left;
  std::span<float> right;
};

std::optional<StereoOutput> stereo_output(const vst3::ProcessData& data, std::size_t n) noexcept {
  if (data.numOutputs != 1 || data.outputs == nullptr) return std::nullopt;
  vst3::AudioBusBuffers& bus = data.outputs[0];
  if (bus.numChannels != 2 || bus.channelBuffers32 == nullptr) return std::nullopt;
  float* left = bus.channelBuffers32[0];
  float* right = bus.channelBuffers32[1];
  if (left == nullptr || right == nullptr) return std::nullopt;
  const auto l = reinterpret_cast<std::uintptr_t>(left);
  const auto r = reinterpret_cast<std::uintptr_t>(right);
  if (l % alignof(float) != 0 || r % alignof(float) != 0) return std::nullopt;
  const std::uintptr_t bytes = n * sizeof(float);
  const std::uintptr_t top = std::numeric_limits<std::uintptr_t>::max();
  // Must come before the overlap test, whose sums could otherwise wrap and give a wrong answer.
  if (l > top - bytes || r > top - bytes) return std::nullopt;
  // The ranges are half-open, so adjacent buffers pass: for 4 frames (16 bytes) with left at 1000,
  // right at 1016 is accepted and right at 1012 is refused.
  if (l < r + bytes && r < l + bytes) return std::nullopt;
  return StereoOutput{&bus, std::span<float>(left, n), std::span<float>(right, n)};
}

// A block that did not render leaves no stale host memory behind: zeros
// from the first frame not rendered.
void silence_from(StereoOutput& out, std::size_t first) noexcept {
  // Clamped so the iterators below cannot pass the end, whatever frame count the caller reports.
  first = std::min(first, out.left.size());
  std::fill(out.left.begin() + static_cast<std::ptrdiff_t>(first), out.left.end(), 0.0f);
  std::fill(out.right.begin() + static_cast<std::ptrdiff_t>(first), out.right.end(), 0.0f);
  // Computed from the whole buffers: with 100 of 256 frames rendered, frames 100 to 255 are
  // zeroed, yet sound in the first 100 keeps the channel from being flagged silent.
  out.bus->silenceFlags = silence_flags(out.left, out.right);
}

}  // namespace

// Builds everything that can fail before a ProcessorCore exists, so its constructor has only to
// move parts in. The budget comes first because the sound, the prepared state, the runtime and the
// endpoint all draw on it. A failure at any step returns nullopt, and what was built so far is
// released by its destructors.
std::optional<ProcessorParts> processor_parts_build() {
  auto budget = storage::new_synthesis_budget({kInstanceBudgetBytes, kInstanceBudgetAllocations});
  if (!budget) return std::nullopt;
  auto sound = sound::build_initial_sound(budget);
  if (!sound) return std::nullopt;
  auto initial = synth_host::initial_host_state_automatic(sound::program_patch(*sound->patch()));
  if (!initial) return std::nullopt;
  auto prepared = synth_host::host_state_prepare_with_budget(std::move(initial->state), budget);
  if (!prepared) return std::nullopt;
  auto runtime = synth_host::host_runtime_new(std::move(*prepared), kInitialMaxBlock,
                                              static_cast<double>(kInitialSampleRate), budget);
  if (!runtime) return std::nullopt;
  auto scope = audio_device::new_output_scope(kInitialSampleRate);
  if (!scope) return std::nullopt;
  auto endpoint = bridge::bridge_endpoint_create(bridge::Role::server, budget);
  if (!endpoint) return std::nullopt;
  return ProcessorParts{std::move(budget), std::move(*runtime), std::move(*scope),
                        std::move(endpoint)};
}

ProcessorCore::ProcessorCore(ProcessorParts parts)
    : budget_(std::move(parts.budget)),
      owner_(std::move(parts.runtime.owner)),
      renderer_(std::move(parts.runtime.renderer)),
      scope_writer_(std::move(parts.scope.writer)),
      scope_reader_(std::move(parts.scope.reader)),
      endpoint_(std::move(parts.endpoint)) {
  // Published at once so latency_samples() reflects the initial runtime before any setup or state
  // arrives.
  runtime_latency_.store(clamp_to_u32(owner_.latency()), std::memory_order_relaxed);
}

// Lowers the pending flag of each parameter the host's queues have just delivered. Call it only
// once the runtime has taken the block; settling earlier would let get_state() save an older value
// if the block were then refused.
void ProcessorCore::settle_host_values(const synth_host::HostBlockInput& input) noexcept {
  const auto queues = input.queue_count();
  if (!queues) return;
  for (std::uint64_t q = 0; q < *queues; ++q) {
    const auto id = input.queue_parameter_id(q);
    const auto points = input.queue_point_count(q);
    // A queue with no points delivered no value, so its slot stays pending.
    if (!id || !points || *points == 0) continue;
    if (const auto slot = synth_host::host_parameter_slot(*id)) pending_values_.settle(*slot);
  }
}

// Reads owner_, so the caller must hold control_lock_. The two latencies are stored separately
// because setup_processing() refreshes only the runtime's share.
void ProcessorCore::store_latency(std::uint64_t output_latency) noexcept {
  runtime_latency_.store(clamp_to_u32(owner_.latency()), std::memory_order_relaxed);
  output_latency_.store(clamp_to_u32(output_latency), std::memory_order_relaxed);
}

ProcessorCore::~ProcessorCore() { endpoint_->reset(); }

std::optional<double> ProcessorCore::negotiated_rate() {
  auto guard = control_lock_.lock();
  return negotiated_rate_;
}

synth_host::SessionStatus ProcessorCore::session_status() {
  auto guard = control_lock_.lock();
  return synth_host::session_status_read(owner_);
}

synth_host::AuthoringRevision ProcessorCore::authoring_revision() {
  auto guard = control_lock_.lock();
  return owner_.authoring();
}

vst3::tresult ProcessorCore::initialize(vst3::FUnknown* context) {
  return endpoint_->initialize(context) ? vst3::kResultOk : vst3::kResultFalse;
}

// Shuts the endpoint before taking control_lock_. The active and processing flags are cleared even
// if stopping the observation fails; that failure shows only in the result.
vst3::tresult ProcessorCore::terminate() {
  endpoint_->reset();
  vst3::tresult result = vst3::kResultOk;
  {
    auto guard = control_lock_.lock();
    if (!synth_host::observation_stop(owner_)) result = vst3::kResultFalse;
  }
  active_.store(false, std::memory_order_relaxed);
  processing_.store(false, std::memory_order_relaxed);
  return result;
}

vst3::tresult ProcessorCore::connect(vst3::IConnectionPoint* other) {
  return endpoint_->connect_greet(other) ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult ProcessorCore::disconnect(vst3::IConnectionPoint* other) {
  // A connection the endpoint does not release leaves the observation running.
  if (!endpoint_->disconnect(other)) return vst3::kResultFalse;
  // The editor that chose what to observe is gone.
  auto guard = control_lock_.lock();
  return synth_host::observation_stop(owner_) ? vst3::kResultOk : vst3::kResultFalse;
}

// Tries the message as a host value first, which is recorded as pending without taking a lock.
// Everything else goes to the endpoint, which hands request payloads to serve_request.
vst3::tresult ProcessorCore::notify(vst3::IMessage* message) {
  if (const auto value = bridge::host_value_receive(message)) {
    const auto slot = synth_host::host_parameter_slot(value->id);
    // An id that maps to no control slot is refused here and is not passed on to the endpoint.
    if (!slot) return vst3::kInvalidArgument;
    pending_values_.set(*slot, value->value);
    return vst3::kResultOk;
  }
  auto served = endpoint_->server_receive(
      message, [this](std::string_view payload) { return serve_request(payload); });
  return served ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult ProcessorCore::set_active(bool state) {
  active_.store(state, std::memory_order_relaxed);
  // Deactivating also ends processing, but activating does not start it: process() renders only
  // with both flags set, so set_processing(true) is still needed.
  if (!state) processing_.store(false, std::memory_order_relaxed);
  return vst3::kResultOk;
}

// Decodes the stream before locking, so malformed input is refused without touching the current
// state and control_lock_ is not held while the host's stream is read.
vst3::tresult ProcessorCore::set_state(vst3::IBStream* stream) {
  auto streamed = host_state_stream_read(stream);
  if (!streamed) return streamed.error();
  auto guard = control_lock_.lock();
  // The new state is prepared for the block size and rate already in force; a state does not
  // change the setup.
  const synth_host::ProcessingSetup setup = owner_.setup();
  // Installing prepares the state (its patch compiled against the instance's
  // budget); what fails there is kResultFalse, as the controller answers the
  // same preparation's failure.
  auto installed = synth_host::host_state_install(
      owner_, std::move(streamed->state), setup.max_block, static_cast<double>(setup.sample_rate));
  if (!installed) return vst3::kResultFalse;
  // Follows the install because it reads the latency of the session now in owner_.
  store_latency(streamed->output_latency);
  // Old pending values would otherwise overwrite the new state at the next save. A failed install
  // returns earlier and keeps them.
  pending_values_.clear();
  return vst3::kResultOk;
}

vst3::tresult ProcessorCore::get_state(vst3::IBStream* stream) {
  std::string text;
  {
    auto guard = control_lock_.lock();
    synth_host::collect_retired(owner_);
    auto state = synth_host::host_state_snapshot(owner_);
    if (!state) return vst3::kResultFalse;
    // What the host set since the audio side last took its changes.
    pending_values_.apply(*state);
    auto encoded = synth_host::host_state_encode_json(*state);
    if (!encoded) return vst3::kResultFalse;
    text = std::move(*encoded);
  }
  // The text is complete by now, so the write to the host's stream runs with control_lock_
  // released.
  return state_stream_write(
      stream, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

vst3::uint32 ProcessorCore::latency_samples() const noexcept {
  // Added in 64 bits because each part may already sit at the 32-bit maximum; the sum is then
  // clamped.
  const std::uint64_t total = std::uint64_t{runtime_latency_.load(std::memory_order_relaxed)} +
                              output_latency_.load(std::memory_order_relaxed);
  return clamp_to_u32(total);
}

// Changes block size and rate, and is refused while active. All argument checks run before the
// lock, and the stored figures change only after the new session is in place, so a failed call
// leaves the old setup in force.
vst3::tresult ProcessorCore::setup_processing(const vst3::ProcessSetup& setup) {
  if (active_.load(std::memory_order_relaxed)) return vst3::kInvalidArgument;
  if (setup.symbolicSampleSize != vst3::kSample32) return vst3::kInvalidArgument;
  const double rate = setup.sampleRate;
  // The finiteness test is needed because NaN would pass both range comparisons.
  if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate) {
    return vst3::kInvalidArgument;
  }
  if (setup.maxSamplesPerBlock <= 0) return vst3::kInvalidArgument;
  const auto block = static_cast<std::uint64_t>(setup.maxSamplesPerBlock);
  // The runtime works with the rate rounded to float precision, so that value is both validated
  // and installed: 44100.1 becomes 44100.1015625, while 48000 is unchanged. negotiated_rate_ keeps
  // the host's exact double.
  const auto rate32 = static_cast<double>(static_cast<float>(rate));
  if (!synth_host::processing_setup_validate(block, rate32)) return vst3::kInvalidArgument;

  auto guard = control_lock_.lock();
  auto encoded = synth_host::host_state_encode(owner_);
  if (!encoded) return vst3::kResultFalse;
  // The state, bindings and values carry over; only the setup changes.
  if (!synth_host::host_session_replace(owner_, *encoded, block, rate32)) {
    return vst3::kResultFalse;
  }
  runtime_latency_.store(clamp_to_u32(owner_.latency()), std::memory_order_relaxed);
  negotiated_rate_ = rate;
  rounded_rate_.store(rounded_rate_of(rate), std::memory_order_relaxed);
  // process() refuses blocks longer than this, which keeps them within the size the session was
  // prepared for.
  max_block_.store(setup.maxSamplesPerBlock, std::memory_order_relaxed);
  return vst3::kResultOk;
}

// Starting only raises the flag. Stopping also resets the renderer and scope, so the next start
// does not carry on from old sound.
vst3::tresult ProcessorCore::set_processing(bool state) {
  if (state) {
    processing_.store(true, std::memory_order_relaxed);
    return vst3::kResultOk;
  }
  {
    auto guard = render_lock_.try_lock_healthy();
    // If a block holds the lock, or an earlier error poisoned it, nothing is reset and processing_
    // stays set.
    if (!guard) return vst3::kResultFalse;
    synth_host::renderer_reset(renderer_);
    audio_device::output_scope_reset(scope_writer_);
  }
  processing_.store(false, std::memory_order_relaxed);
  return vst3::kResultOk;
}

// Validates the block, then either applies a zero-frame flush or renders to the stereo output.
// Once the output is known to be usable, every path that does not fill it writes zeros. Exceptions
// are caught inside because the function is noexcept and an escaping one would end the host
// process.
vst3::tresult ProcessorCore::process(vst3::ProcessData& data) noexcept {
  if (data.numSamples < 0 || data.symbolicSampleSize != vst3::kSample32 || data.numInputs != 0 ||
      data.numSamples > max_block_.load(std::memory_order_relaxed)) {
    return vst3::kInvalidArgument;
  }
  // Before the outputs are looked at: a bad event list fails a flush too.
  auto input = sdk_block_input_capture(data);
  if (!input) return vst3::kInvalidArgument;
  const auto n = static_cast<std::size_t>(data.numSamples);

  // A flush carries parameter changes without audio. It needs no output buses and ignores the
  // active and processing flags, so changes also arrive while the plugin is stopped.
  if (n == 0) {
    try {
      auto guard = render_lock_.try_lock_healthy();
      if (!guard) return vst3::kResultFalse;
      // Reset comes before the render so that this block's own input acts on the fresh renderer
      // and is not wiped by it.
      if (input->requests_reset()) synth_host::renderer_reset(renderer_);
      const auto applied = synth_host::host_render_block(renderer_, {}, {}, *input);
      if (applied) settle_host_values(*input);
      return applied ? vst3::kResultOk : vst3::kInvalidArgument;
    } catch (...) {
      return vst3::kResultFalse;
    }
  }

  auto out = stereo_output(data, n);
  if (!out) return vst3::kInvalidArgument;

  if (active_.load(std::memory_order_relaxed) && processing_.load(std::memory_order_relaxed)) {
    // An internal error unwinds through the guard, which poisons the render
    // lock: later blocks are silent until the instance is replaced.
    try {
      // A failed try is not an error in itself: control falls through to the silent ending below.
      if (auto guard = render_lock_.try_lock_healthy()) {
        if (input->requests_reset()) synth_host::renderer_reset(renderer_);
        const auto rendered =
            synth_host::host_render_block(renderer_, out->left, out->right, *input);
        vst3::tresult result = vst3::kResultOk;
        if (!rendered) {
          // Only a SourceRender error says how many frames were completed. Any other error is
          // treated as a refused block: full silence, and the host's values stay pending.
          const auto* short_render =
              std::get_if<synth_host::HostError::SourceRender>(&rendered.error().kind);
          if (short_render == nullptr) {
            silence_from(*out, 0);
            return vst3::kInvalidArgument;
          }
          // Keeps the frames rendered before the stop. The block then goes on to settle its values
          // and feed the scope like a full one, but returns kResultFalse.
          silence_from(*out, static_cast<std::size_t>(short_render->completed_frames));
          result = vst3::kResultFalse;
        }
        settle_host_values(*input);
        (void)audio_device::output_scope_capture_write(
            scope_writer_, out->left, out->right, rounded_rate_.load(std::memory_order_relaxed));
        // After a full render this is the only place the flags are set.
        out->bus->silenceFlags = silence_flags(out->left, out->right);
        return result;
      }
    } catch (...) {
      silence_from(*out, 0);
      return vst3::kResultFalse;
    }
  }
  // Reached when the plugin is not active and processing, or when the render lock could not be
  // taken.
  silence_from(*out, 0);
  out->bus->silenceFlags = 3;
  return vst3::kResultFalse;
}

}  // namespace veltrane::plugin
