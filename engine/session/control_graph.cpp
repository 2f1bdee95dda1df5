#include "engine/session/control_graph.hpp"

#include <fmt/core.h>

#include <bit>
#include <cstring>
#include <utility>
#include <variant>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_kind_row.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::engine {
namespace {

std::string refusal_text(std::uint64_t design, std::string_view reason) {
  return fmt::format("Design {} refused: {}. Previous audio design remains active.", design,
                     reason);
}

// The hand-off reports a refusal by its outcome alone.
std::string_view effect_refusal_reason(synth::EffectReplacementOutcome outcome) {
  switch (outcome) {
    case synth::EffectReplacementOutcome::WrongStream:
      return "effect replacement belongs to another audio engine";
    case synth::EffectReplacementOutcome::GenerationExhausted:
      return "effect generation identities exhausted";
    case synth::EffectReplacementOutcome::IncompatibleState:
      return "effect runtime cannot take over the running effect state";
    case synth::EffectReplacementOutcome::Undecided:
      break;
  }
  return "effect replacement was returned undecided";
}

bool retry_later(synth::ScheduledCommandError error, bool tracked) {
  using E = synth::ScheduledCommandError;
  return error == E::QueueFull || error == E::ProducerBusy ||
         (tracked && error == E::ReceiptCapacityFull);
}

std::vector<synth::ScheduledCommand> stamped(const synth::ScheduleProducer& producer,
                                             std::span<const synth::EngineCommand> commands) {
  const std::uint64_t stamp = producer.statistics().position;
  std::vector<synth::ScheduledCommand> batch;
  batch.reserve(commands.size());
  for (const synth::EngineCommand& command : commands) batch.push_back({command, stamp});
  return batch;
}

bool refused_for_tail_capacity(const synth::PreparedReplacement& group) {
  for (const synth::PreparedMember& member : group.members) {
    const auto* error = std::get_if<synth::TrackReplacementError>(&member.result);
    if (error == nullptr || !error->is<synth::TrackReplacementError::TailCapacity>()) return false;
  }
  return true;
}

void commit_installed_tracks(ControlGraph& graph, ControlGraphSound sound) {
  graph.installed_patch = sound.patch.clone();
  graph.current_patch = std::move(sound.patch);
  graph.effects = std::move(sound.effects);
  graph.design = sound.design;
  graph.status.reset();
  // Prepared replacements kept in the sound go with it.
}

bool float_bits_equal(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

std::vector<std::uint64_t> installed_track_generations(const synth::EngineTelemetry& identity) {
  std::vector<std::uint64_t> generations(identity.track_capabilities.size());
  if (identity.track_counters == nullptr) return {};
  for (std::size_t t = 0; t < generations.size(); ++t) {
    generations[t] = identity.track_counters[t].load(std::memory_order_acquire);
  }
  return generations;
}

ControlGraph new_control_graph(synth::ScheduleProducer commands, ControlGraphEngineHandles engine,
                               ControlGraphSound sound, std::vector<std::uint64_t> tracks,
                               float rate) {
  ControlGraph graph{
      .effects = std::move(sound.effects),
      .tracks = std::move(tracks),
      .receipts = {},
      .pending_effects = std::nullopt,
      .queued_sound = std::nullopt,
      .pending_tracks = std::nullopt,
      .live_routes = false,
      .status = std::nullopt,
      .commands = std::move(commands),
      .engine = std::move(engine),
      .current_patch = sound.patch.clone(),
      .installed_patch = std::move(sound.patch),
      .effect_channel = std::nullopt,
      .design = sound.design,
      .graph_binding = nullptr,
      .rate = rate,
  };
  return graph;
}

ControlGraph new_single_track_control_graph(synth::ScheduleProducer commands,
                                            ControlGraphEngineHandles engine,
                                            ControlGraphSound sound, float rate) {
  return new_control_graph(std::move(commands), std::move(engine), std::move(sound), {0}, rate);
}

ControlGraph with_effect_channel(ControlGraph graph, synth::EffectHandoffHandle channel) {
  graph.effect_channel = std::move(channel);
  return graph;
}

ControlGraph with_graph_binding(ControlGraph graph,
                                std::shared_ptr<synth::EffectSessionBinding> binding) {
  graph.graph_binding = std::move(binding);
  return graph;
}

tl::expected<bool, std::string> drain_control_graph_receipts(ControlGraph& graph) {
  using Kind = synth::ReceiptStatus::Kind;
  while (!graph.receipts.empty()) {
    switch (graph.receipts.front().status().kind) {
      case Kind::Applied:
        graph.receipts.pop_front();
        continue;
      case Kind::Pending:
        return false;
      case Kind::Refused:
        return tl::unexpected(
            std::string("Audio parameter batch was cancelled before application"));
      case Kind::ConsumerStopped:
        break;
    }
    return tl::unexpected(std::string("Audio stopped before applying the parameter batch"));
  }
  return true;
}

tl::expected<void, std::string> apply_control_graph_edit(ControlGraph& graph) {
  if (auto drained = drain_control_graph_receipts(graph); !drained) {
    return tl::unexpected(std::move(drained.error()));
  }

  if (graph.effect_channel) {
    std::optional<std::unique_ptr<synth::EffectReplacement>> answer;
    synth::effect_handoff_collect(
        *graph.effect_channel, [&](std::unique_ptr<synth::EffectReplacement> returned) {
          if (graph.pending_effects && returned->request == graph.pending_effects->generation) {
            answer = std::move(returned);
          }
        });
    if (answer) {
      ControlGraphSound sound = std::move(*graph.pending_effects);
      graph.pending_effects.reset();
      if ((*answer)->status == synth::EffectReplacementStatus::Installed) {
        graph.effects = sound.effects;
        graph.queued_sound = std::move(sound);
      } else {
        graph.status = refusal_text(sound.design, effect_refusal_reason((*answer)->outcome));
      }
    }
  }

  std::unique_ptr<synth::PreparedReplacement> answered;
  synth::collect_replacements(
      graph.engine.track_mailbox, [&](std::unique_ptr<synth::PreparedReplacement> returned) {
        if (graph.pending_tracks && returned.get() == graph.pending_tracks->group) {
          answered = std::move(returned);
        }
      });
  if (answered) {
    base::ensure(!answered->members.empty(), "nonempty admitted group");
    PendingTrackReplacement pending = std::move(*graph.pending_tracks);
    graph.pending_tracks.reset();
    if (refused_for_tail_capacity(*answered)) {
      // Published again from the kept group once the old tails make room.
      pending.sound.prepared_tracks = std::move(answered);
      graph.queued_sound = std::move(pending.sound);
    } else if (const auto* error =
                   std::get_if<synth::TrackReplacementError>(&answered->members.front().result)) {
      graph.status = refusal_text(pending.sound.design, synth::fmt_track_replacement_error(*error));
    } else {
      commit_installed_tracks(graph, std::move(pending.sound));
    }
  }

  if (graph.pending_tracks) {
    const std::vector<std::uint64_t> installed =
        graph.engine.engine_identity ? installed_track_generations(*graph.engine.engine_identity)
                                     : std::vector<std::uint64_t>();
    bool all_installed = true;
    for (const TrackTarget& target : graph.pending_tracks->targets) {
      if (target.track >= installed.size() || installed[target.track] != target.generation) {
        all_installed = false;
        break;
      }
    }
    if (all_installed) {
      PendingTrackReplacement pending = std::move(*graph.pending_tracks);
      graph.pending_tracks.reset();
      commit_installed_tracks(graph, std::move(pending.sound));
    }
  }
  return {};
}

tl::expected<bool, std::string> send_control_graph_commands(
    ControlGraph& graph, std::span<const synth::EngineCommand> commands) {
  const std::vector<synth::ScheduledCommand> batch = stamped(graph.commands, commands);
  auto sent = graph.commands.submit_batch(batch);
  if (sent) return true;
  if (retry_later(sent.error(), false)) return false;
  return tl::unexpected(std::string(synth::fmt_scheduled_command_error(sent.error())));
}

tl::expected<bool, std::string> submit_tracked_commands(
    ControlGraph& graph, std::span<const synth::EngineCommand> commands) {
  if (commands.empty()) return true;
  const std::vector<synth::ScheduledCommand> batch = stamped(graph.commands, commands);
  auto sent = graph.commands.submit_batch_tracked(batch);
  if (!sent) {
    if (retry_later(sent.error(), true)) return false;
    return tl::unexpected(std::string(synth::fmt_scheduled_command_error(sent.error())));
  }
  graph.receipts.push_back(std::move(*sent));
  return true;
}

bool control_graph_is_settled(const ControlGraph& graph) {
  if (graph.pending_effects || graph.queued_sound) return false;
  for (const synth::CommandReceipt& receipt : graph.receipts) {
    if (receipt.status().kind != synth::ReceiptStatus::Kind::Applied) return false;
  }
  return true;
}

std::optional<AcceptedAudioSound> accept_audio_sound_for_graph(const ControlGraph& graph) {
  if (!graph.effect_channel) return std::nullopt;
  auto sealed = sound::seal_sound_document(graph.current_patch.clone(), graph.effects);
  if (!sealed) base::internal_error("the running sound seals");
  return AcceptedAudioSound{
      graph.tracks,
      std::make_shared<const sound::SealedSoundDocument>(std::move(*sealed)),
      *graph.effect_channel,
      graph.installed_patch.clone(),
      ControlGraphEngineHandles{graph.engine.track_mailbox, graph.engine.engine_identity},
      graph.design,
      graph.graph_binding,
  };
}

std::string describe_control_graph_status(const ControlGraph& graph) {
  if (graph.status) return *graph.status;
  if (graph.pending_effects) return "Updating output effects";
  if (!graph.pending_tracks) return "Audio running";
  return graph.live_routes ? "Updating live routes" : "Installing graph for new notes";
}

bool effect_documents_structurally_equal(const fx::EffectDocument& a, const fx::EffectDocument& b) {
  if (a.schema_version != b.schema_version || a.output != b.output ||
      a.nodes.size() != b.nodes.size()) {
    return false;
  }
  for (std::size_t n = 0; n < a.nodes.size(); ++n) {
    const fx::EffectNodeSpec& x = a.nodes[n];
    const fx::EffectNodeSpec& y = b.nodes[n];
    if (x.id != y.id || !fx::effect_kind_settings_equal(x.kind, y.kind)) return false;
    if (x.inputs.size() != y.inputs.size()) return false;
    for (std::size_t i = 0; i < x.inputs.size(); ++i) {
      if (x.inputs[i].source != y.inputs[i].source ||
          !float_bits_equal(x.inputs[i].gain, y.inputs[i].gain)) {
        return false;
      }
    }
    if (x.parameters.size() != y.parameters.size()) return false;
    for (const auto& [key, value] : x.parameters) {
      const auto other = y.parameters.find(key);
      if (other == y.parameters.end() || !float_bits_equal(value, other->second)) return false;
    }
  }
  return true;
}

EngineDescription describe_single_track_engine(const synth::SharedProgram& patch) {
  EngineDescription description;
  synth::TrackSpec track;
  track.instrument.instrument =
      synth::InstrumentSpec{synth::ModularInstrumentSpec{patch.clone()}, 0};
  track.gain = 1.0f;
  description.spec.tracks.push_back(std::move(track));
  return description;
}

tl::expected<EngineDescription, std::string> describe_sound_engine(
    const synth::SharedProgram& patch, const MidiRouting& routing) {
  auto layout = check_midi_channel(routing);
  if (!layout) return tl::unexpected(std::move(layout.error()));
  EngineDescription description = describe_single_track_engine(patch);
  if (midi_routing_enabled(routing)) {
    for (int copy = 0; copy < 2; ++copy) {
      synth::TrackSpec track;
      track.instrument.instrument =
          synth::InstrumentSpec{synth::ModularInstrumentSpec{patch.clone()}, 0};
      track.gain = 1.0f;
      description.spec.tracks.push_back(std::move(track));
    }
    description.mpe = *layout;
    if (*layout) {
      const MpeInputLayout& mpe = **layout;
      description.config.mpe_inputs.push_back(synth::MpeInputConfig{
          mpe.lower_members, mpe.upper_members, mpe.input, mpe.lower_track, mpe.upper_track});
    }
  }
  return description;
}

tl::expected<EngineDescription, std::string> describe_sound_engine_with_effects(
    const sound::SealedSoundDocument& sound, const MidiRouting& routing) {
  auto description = describe_sound_engine(sound.patch(), routing);
  if (!description) return description;
  description->config.effects = fx::effects_setup_from_master_document(*sound.effects());
  return description;
}

}  // namespace veltrane::engine
