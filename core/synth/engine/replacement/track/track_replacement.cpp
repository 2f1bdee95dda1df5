/*
 * Builds replacement groups from instrument specs or from patches to a running modular program,
 * and turns errors into user text. Both preparation functions first bound the group size, then
 * build one member per entry, stamp it with the handle, stream and track, and append it to a group
 * that the caller receives only if every entry succeeds. A failure on the way returns an error and
 * destroys the members already built. The handle is only read here, and it supplies the limits,
 * budget and sample rate for every check. The remaining functions attach effects or controls to a
 * finished group, mark it superseded, or test whether a continuation group still fits a session.
 */
#include "core/synth/engine/replacement/track/track_replacement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/base/overloaded.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/runtime/mapping/mapping_install.hpp"

namespace veltrane::synth {

namespace {

using Error = TrackReplacementError;

// The bare unexpected converts to an expected of any value type, so functions returning a member,
// a group or nothing share this one helper.
tl::unexpected<Error> refuse(Error error) { return tl::unexpected(std::move(error)); }

// The shortest decimal that reads back as the same float, written without
// an exponent: users see latencies as sample counts.
std::string plain_float(float value) {
  std::string shortest = fmt::format("{}", value);
  const std::size_t e = shortest.find('e');
  // Text without an exponent is already in the wanted form. Leaving here also keeps the code below
  // from computing an offset from npos.
  if (!std::isfinite(value) || e == std::string::npos) return shortest;
  const int exponent = std::atoi(shortest.c_str() + e + 1);
  std::string mantissa = shortest.substr(0, e);
  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  // Digits d0.d1d2... times 10^exponent.
  const std::size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  if (dot != std::string::npos) digits.erase(dot, 1);
  // Number of digits that belong before the decimal point. For 1.5e-05 the digits are 15 and point
  // is -4, giving "0." plus four zeros plus 15, which is 0.000015. For 1e+20 point is 21 with one
  // digit, so twenty zeros are appended.
  const int point = 1 + exponent;
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (static_cast<std::size_t>(point) >= digits.size()) {
    return sign + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
         digits.substr(static_cast<std::size_t>(point));
}

// Only an instance failure of a modular plan keeps its own storage error. The other plan kinds
// collapse into UnadmittedPreparation, so their detail does not reach the caller.
Error construction_error(const InstrumentConstructionError& error) {
  return std::visit(
      base::Overloaded{[](const InstrumentConstructionError::NonModularWithinBudget&) {
                         return Error{Error::Resource{storage::UnsupportedInstrument{}}};
                       },
                       [](const ModularHostPlanError& plan) {
                         if (plan.kind == ModularHostPlanError::Kind::Instance) {
                           return Error{Error::Resource{plan.instance}};
                         }
                         return Error{Error::Resource{storage::UnadmittedPreparation{}}};
                       },
                       [](const storage::SynthesisStorageError& storage) {
                         return Error{Error::Resource{storage}};
                       }},
      error.kind);
}

// Runs the checks that need only the handle before constructing, and those that ask the instrument
// about itself afterwards. The source stays owned by a local pointer until the end, so any refusal
// in between frees it.
tl::expected<PreparedMember, Error> build_source_member(const ReplacementHandle& handle,
                                                        const SourceRef& ref) {
  const std::uint64_t t = ref.track;
  if (t >= handle.track_count) return refuse(Error{Error::UnknownTrack{t}});
  auto built =
      construct_instrument_within_budget(ref.instrument, handle.sample_rate, handle.budget, false);
  if (!built) return refuse(construction_error(built.error()));
  std::unique_ptr<InstrumentSource> source = std::move(*built);
  // A latency that is not a finite count within the ceiling would leave the
  // alignment unable to bring the source in line.
  const float latency = source->latency_frames();
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  // With a ceiling of 64, both 0 and 64 pass, while -1, 64.5 and NaN do not.
  if (!(latency >= 0.0f && latency <= handle.latency_ceiling)) {
    return refuse(Error{Error::LatencyExceeded{latency, handle.latency_ceiling}});
  }
  // A track beyond the end of the flags counts as one without MPE. An MPE track needs both
  // capabilities; having one of them is not enough.
  if (t < handle.mpe_tracks.size() && handle.mpe_tracks[t] &&
      !(source->supports_identified_notes() && source->accepts_modular_updates())) {
    return refuse(Error{Error::MpeUnsupported{}});
  }
  // The model is copied by value, so the member's copy does not depend on the source's storage. A
  // source without a model is not refused here; the member just carries an empty optional.
  std::optional<GraphWork> work;
  if (const WorkModel* model = source->work_model()) work = *model;
  if (handle.voice_workers != nullptr && !attach_worker_slot(*handle.voice_workers, *source)) {
    return refuse(Error{Error::VoiceWorkersUnavailable{}});
  }
  // The alignment is built for this source's own latency but within the handle's reservation,
  // which exceeds the ceiling checked above.
  auto alignment = build_alignment(latency, handle.latency_reservation, handle.budget);
  if (!alignment) return refuse(Error{Error::Resource{alignment.error()}});

  PreparedMember member;
  member.expected_generation = ref.expected_generation;
  member.kind = SourceMember{std::move(work), std::move(*alignment), std::move(source),
                             gain_smoother_new(1.0, kGainSmoothingMs, handle.sample_rate)};
  return member;
}

// Accepts 1 up to tail_capacity members: with a capacity of 4, sizes 0 and 5 are refused. Running
// this first also bounds the pairwise duplicate scans in both preparation functions.
tl::expected<void, Error> check_group_size(const ReplacementHandle& handle, std::size_t count) {
  if (count == 0 || count > handle.tail_capacity) {
    return refuse(Error{Error::InvalidGroupSize{count, handle.tail_capacity}});
  }
  return {};
}

void stamp(PreparedMember& member, const std::shared_ptr<const ReplacementHandle>& handle,
           std::uint64_t stream, std::uint64_t track) {
  // The member starts out as not admitted with an error as its result, so it cannot read as
  // committed until something later writes a success. The shared handle is stored so that its
  // identity can be compared at commit, and it stays alive as long as the member does.
  member.placement = MemberPlacement::NotAdmitted;
  member.result = Error{Error::TailCapacity{}};
  member.stream = stream;
  member.track = track;
  member.handle = handle;
}

}  // namespace

// Errors of the same kind are equal when their texts are equal. Two LatencyExceeded errors that
// both hold NaN therefore match, which a comparison of the floats would deny. A payload field
// missing from the text has no influence on equality.
bool operator==(const TrackReplacementError& a, const TrackReplacementError& b) {
  if (a.kind.index() != b.kind.index()) return false;
  return fmt_track_replacement_error(a) == fmt_track_replacement_error(b);
}

// There is no catch-all handler, so a new error kind needs its own entry here. Since equality
// compares these strings, changing what a text includes also changes which errors count as equal.
std::string fmt_track_replacement_error(const TrackReplacementError& error) {
  return std::visit(
      base::Overloaded{
          [](const Error::EffectControls& controls) -> std::string {
            return fmt_effect_control_error(controls.error);
          },
          [](const Error::InvalidEffectControlBinding&) -> std::string {
            return "source publication has incompatible effects or recording owners";
          },
          [](const Error::IncompatibleEffectState&) -> std::string {
            return "source publication has incompatible retained effect state";
          },
          [](const Error::SourceProgramRefused&) -> std::string {
            return "source program publication or ownership preflight refused the group";
          },
          [](const Error::Mapping& mapping) -> std::string {
            return std::string(error_text(mapping.error));
          },
          [](const Error::Resource& resource) -> std::string {
            return std::string(storage::error_text(resource.error));
          },
          [](const Error::VoiceWorkersUnavailable&) -> std::string {
            return "replacement background voice workers could not be prepared";
          },
          [](const Error::InvalidPolicy&) -> std::string {
            return "invalid replacement latency reservation or tail capacity";
          },
          [](const Error::AlreadyRunning&) -> std::string {
            return "track replacement must be enabled before rendering, sounding notes or "
                   "publishing telemetry";
          },
          [](const Error::UnknownTrack& e) -> std::string {
            return fmt::format("track {} does not exist", e.track);
          },
          [](const Error::LatencyExceeded& e) -> std::string {
            return fmt::format("instrument latency {} exceeds reserved native ceiling {}",
                               plain_float(e.samples), plain_float(e.maximum));
          },
          [](const Error::WrongEngine&) -> std::string {
            return "replacement belongs to another engine stream";
          },
          [](const Error::StaleGeneration& e) -> std::string {
            return fmt::format("track generation differs: expected {}, actual {}", e.expected,
                               e.actual);
          },
          [](const Error::GenerationExhausted&) -> std::string {
            return "track replacement generation is exhausted";
          },
          [](const Error::MpeUnsupported&) -> std::string {
            return "prepared instrument does not support this track's MPE input";
          },
          [](const Error::UnmodelledGraph&) -> std::string {
            return "prepared instrument has no graph work model under the active budget";
          },
          [](const Error::TailCapacity&) -> std::string {
            return "no reserved old-tail slot is available";
          },
          [](const Error::Superseded&) -> std::string {
            return "a newer pending replacement superseded this request";
          },
          [](const Error::InvalidGroupSize& e) -> std::string {
            return fmt::format("replacement group has {} tracks; expected 1..={}", e.tracks,
                               e.maximum);
          },
          [](const Error::DuplicateTrack& e) -> std::string {
            return fmt::format("replacement group repeats track {}", e.track);
          }},
      error.kind);
}

// The result needs an explicit start value that is an error, matching the default placement of
// NotAdmitted. Members can be moved but not copied, because they own their instrument or mapping
// install through unique pointers.
PreparedMember::PreparedMember() : result(Error{Error::TailCapacity{}}) {}
PreparedMember::PreparedMember(PreparedMember&&) noexcept = default;
PreparedMember& PreparedMember::operator=(PreparedMember&&) noexcept = default;
PreparedMember::~PreparedMember() = default;

void set_replacement_effects(PreparedReplacement& group,
                             std::unique_ptr<EffectReplacement> effects) {
  group.effects = std::move(effects);
}

// The group is taken by value, so a refusal destroys it together with its prepared instruments; a
// caller cannot retry with the same group. A null group gets the same error instead of being
// dereferenced.
tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError> attach_effect_controls(
    std::unique_ptr<PreparedReplacement> group, std::shared_ptr<EffectControls> controls) {
  if (group == nullptr || group->effects || group->controls) {
    return tl::unexpected(Error{Error::InvalidEffectControlBinding{}});
  }
  group->controls = std::move(controls);
  return group;
}

// Overwrites whatever result each member held, so the whole group reports the same reason.
// Placement and generations are left as they were.
void PreparedReplacement::mark_superseded() {
  for (PreparedMember& member : members) member.result = Error{Error::Superseded{}};
}

tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError>
prepare_replacement_from_source_refs(const std::shared_ptr<const ReplacementHandle>& handle,
                                     std::uint64_t stream, std::span<const SourceRef> refs) {
  base::ensure(handle != nullptr, "replacement handle");
  if (auto size = check_group_size(*handle, refs.size()); !size) return refuse(size.error());
  // Every duplicate is refused before any instrument is built.
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // Compares each track with the earlier ones: for tracks 3, 5, 3 the third entry meets the
    // first and track 3 is reported. As this precedes the range check, a repeated unknown track is
    // reported as a duplicate.
    for (std::size_t j = 0; j < i; ++j) {
      if (refs[j].track == refs[i].track)
        return refuse(Error{Error::DuplicateTrack{refs[i].track}});
    }
  }
  auto group = std::make_unique<PreparedReplacement>();
  group->members.reserve(refs.size());
  for (const SourceRef& ref : refs) {
    auto member = build_source_member(*handle, ref);
    if (!member) return refuse(std::move(member.error()));
    // Stamping has to come before the move into the group, since the local member is left
    // moved-from afterwards.
    stamp(*member, handle, stream, ref.track);
    group->members.push_back(std::move(*member));
  }
  return group;
}

tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError>
prepare_replacement_from_track_patches(const std::shared_ptr<const ReplacementHandle>& handle,
                                       std::uint64_t stream, std::span<const TrackPatch> patches) {
  base::ensure(handle != nullptr, "replacement handle");
  if (auto size = check_group_size(*handle, patches.size()); !size) return refuse(size.error());
  auto group = std::make_unique<PreparedReplacement>();
  group->members.reserve(patches.size());
  // Checks and installs are interleaved here, one patch at a time, so a bad later patch is found
  // only after earlier installs were prepared. The range check comes before the duplicate check,
  // so a repeated unknown track is reported as unknown, unlike in the source path.
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const TrackPatch& patch = patches[i];
    const std::uint64_t t = patch.track;
    if (t >= handle->track_count) return refuse(Error{Error::UnknownTrack{t}});
    // Without an installed modular source the track has nothing to continue, which is reported as
    // a wrong source.
    if (!patch.installed_source) {
      return refuse(Error{Error::Mapping{{MappingContinuationError::WrongSource{}}}});
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (patches[j].track == t) return refuse(Error{Error::DuplicateTrack{t}});
    }
    // The rebind checks take both programs as given; an empty one is refused
    // here rather than stopping the program.
    if (!patch.installed_source->program) {
      return refuse(Error{Error::Mapping{{MappingContinuationError::WrongSource{}}}});
    }
    if (!patch.program) {
      return refuse(Error{Error::Mapping{{MappingContinuationError::IncompatibleTopology{}}}});
    }
    auto install = prepare_mapping_install(
        patch.installed_source->program, patch.program, handle->sample_rate, patch.voices,
        patch.installed_source->staged, handle->budget, patch.assets);
    if (!install) return refuse(Error{Error::Mapping{install.error()}});
    PreparedMember member;
    // A continuation always carries an expected generation, whereas a source ref may leave it
    // empty. replacement_matches_session relies on it being present.
    member.expected_generation = patch.expected_generation;
    member.kind = ContinuationMember{std::move(*install)};
    stamp(member, handle, stream, t);
    group->members.push_back(std::move(member));
  }
  return group;
}

bool replacement_matches_session(const PreparedReplacement& group,
                                 const ReplacementSessionView& session) {
  // all_of is true for an empty range, so without this test an empty group would match every
  // session.
  if (group.members.empty()) return false;
  return std::all_of(group.members.begin(), group.members.end(), [&](const PreparedMember& m) {
    // One failing member rejects the group, and any new-source member fails. The optional and the
    // track bound are tested before they are used. With session generations 4 and 7, a
    // continuation on track 1 expecting 7 fits, one expecting 6 is stale, and track 2 is out of
    // range.
    return m.stream == session.stream && m.is_continuation() && m.expected_generation &&
           m.track < session.generations.size() &&
           *m.expected_generation == session.generations[m.track];
  });
}

}  // namespace veltrane::synth
