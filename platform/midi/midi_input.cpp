#include "platform/midi/midi_input.hpp"

#include <RtMidi.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/midi/library_form.hpp"

namespace veltrane::midi_port {

namespace {

constexpr const char* kClientName = "Veltrane";
constexpr const char* kPortName = "Veltrane MIDI input";

}  // namespace

struct MidiInputPort::State {
  // What the library reports through its error callback instead of printing:
  // while listing or opening, any report fails the operation; while a port is
  // open, reports wait for `take_warnings`.
  struct Reports {
    std::mutex lock;
    std::vector<std::string> texts;

    std::optional<std::string> take_first() {
      std::lock_guard<std::mutex> held(lock);
      if (texts.empty()) return std::nullopt;
      std::string first = std::move(texts.front());
      texts.clear();
      return first;
    }
  };

  Reports reports;
  std::unique_ptr<RtMidiIn> input;
  MidiInputCallback callback = nullptr;
  void* context = nullptr;
  // The library gives each message's time as seconds since the one before.
  // Their exact sum is kept and rounded once per message: summing rounded
  // deltas would drift.
  double elapsed_seconds = 0.0;
};

namespace {

// The library names its own function before each report
// ("MidiInAlsa::openPort: ..."): the user reads only the sentence, begun
// with a capital.
std::string readable_report(std::string_view text) {
  if (const std::size_t scope = text.find("::"); scope != std::string_view::npos) {
    const std::size_t colon = text.find(": ", scope + 2);
    const std::string_view name = text.substr(0, colon);
    const bool is_name = colon != std::string_view::npos &&
                         name.find_first_not_of(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_:") ==
                             std::string_view::npos;
    if (is_name) text.remove_prefix(colon + 2);
  }
  std::string out(text);
  if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() -= 'a' - 'A';
  return out;
}

void on_library_report(RtMidiError::Type, const std::string& text, void* user) {
  auto* reports = static_cast<MidiInputPort::State::Reports*>(user);
  std::lock_guard<std::mutex> held(reports->lock);
  reports->texts.push_back(readable_report(text));
}

void on_library_message(double delta_seconds, std::vector<unsigned char>* message, void* user) {
  auto* state = static_cast<MidiInputPort::State*>(user);
  if (message == nullptr) return;
  if (delta_seconds > 0.0) state->elapsed_seconds += delta_seconds;
  const double micros = std::round(state->elapsed_seconds * 1e6);
  constexpr double kLimit = 18446744073709549568.0;  // largest binary64 below 2^64
  const std::uint64_t timestamp = micros >= kLimit ? std::numeric_limits<std::uint64_t>::max()
                                                   : static_cast<std::uint64_t>(micros);
  state->callback(state->context, timestamp,
                  std::span<const std::uint8_t>(message->data(), message->size()));
}

// A library client with the error callback installed; constructing one is the
// only call that still throws.
tl::expected<void, std::string> open_client(MidiInputPort::State& state) {
  try {
    state.input = std::make_unique<RtMidiIn>(form::input_api(), kClientName);
  } catch (const RtMidiError&) {
    // The only failure here is the system's MIDI service itself (no
    // /dev/snd/seq, as in a container): there is no MIDI input at all.
    return tl::unexpected(std::string(form::unavailable_text()));
  }
  state.input->setErrorCallback(&on_library_report, &state.reports);
  return {};
}

tl::expected<std::vector<MidiInputPortListing>, std::string> list_with(
    MidiInputPort::State& state) {
  std::vector<MidiInputPortListing> ports;
  const unsigned count = state.input->getPortCount();
  if (auto report = state.reports.take_first()) return tl::unexpected(std::move(*report));
  for (unsigned i = 0; i < count; ++i) {
    std::string name = state.input->getPortName(i);
    if (auto report = state.reports.take_first()) return tl::unexpected(std::move(*report));
    ports.push_back(split_midi_port_name(name));
  }
  return ports;
}

}  // namespace

MidiInputPort::MidiInputPort(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
MidiInputPort::MidiInputPort(MidiInputPort&&) noexcept = default;
MidiInputPort& MidiInputPort::operator=(MidiInputPort&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
MidiInputPort::~MidiInputPort() { close(); }

void MidiInputPort::close() noexcept {
  if (!state_) return;
  try {
    // Joins the library's input thread before the client goes.
    state_->input->closePort();
    state_->input.reset();
  } catch (...) {
    state_->input.release();
  }
  state_.reset();
}

std::vector<std::string> MidiInputPort::take_warnings() {
  if (!state_) return {};
  std::lock_guard<std::mutex> held(state_->reports.lock);
  return std::exchange(state_->reports.texts, {});
}

MidiInputPortListing split_midi_port_name(std::string_view reported) {
  const std::size_t space = reported.rfind(' ');
  if (space == std::string_view::npos) {
    return MidiInputPortListing{std::string(reported), std::string(reported)};
  }
  return MidiInputPortListing{std::string(reported.substr(space + 1)),
                              std::string(reported.substr(0, space))};
}

tl::expected<std::vector<MidiInputPortListing>, std::string> list_midi_input_ports() {
  if (form::lists_no_ports()) return std::vector<MidiInputPortListing>{};
  MidiInputPort::State state;
  if (auto opened = open_client(state); !opened) return tl::unexpected(opened.error());
  return list_with(state);
}

tl::expected<MidiInputPort, std::string> open_midi_input_port(std::string_view id,
                                                              MidiInputCallback callback,
                                                              void* context) {
  auto state = std::make_unique<MidiInputPort::State>();
  state->callback = callback;
  state->context = context;
  if (auto opened = open_client(*state); !opened) return tl::unexpected(opened.error());
  auto ports = list_with(*state);
  if (!ports) return tl::unexpected(std::move(ports.error()));
  std::optional<unsigned> index;
  for (std::size_t i = 0; i < ports->size(); ++i) {
    if ((*ports)[i].id == id) {
      index = static_cast<unsigned>(i);
      break;
    }
  }
  if (!index) return tl::unexpected("no MIDI input port with id " + std::string(id));
  state->input->ignoreTypes(true, true, true);
  state->input->setCallback(&on_library_message, state.get());
  state->input->openPort(*index, kPortName);
  if (auto report = state->reports.take_first())
    return tl::unexpected(form::open_failure_text(std::move(*report), *index));
  if (!state->input->isPortOpen())
    return tl::unexpected(std::string("MIDI input port did not open"));
  return MidiInputPort(std::move(state));
}

}  // namespace veltrane::midi_port
