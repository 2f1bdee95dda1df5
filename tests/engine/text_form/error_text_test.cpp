/*
 * Fixes the text written for the errors of the audio file, sound, patch, project, recording,
 * scheduling and clock code, and the chain of causes that error_value builds from them. Case
 * functions return pairs of written and expected text, gathered per area, and one test walks
 * through them all. Further tests wrap errors in each other and follow message, diagnostic and
 * cause from the outer error inwards. The diagnostic names kinds and payloads, while the message
 * is the sentence for the user, so the two are checked separately.
 */
#include "engine/text_form/error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "engine/text_form/command_text.hpp"

namespace veltrane::engine {
namespace {

// An I/O error of the project's own, with a fixed text.
class ProjectIoCategory final : public std::error_category {
 public:
  // The category name is not expected anywhere in the written text; for a foreign category only
  // the message counts.
  const char* name() const noexcept override { return "project-io"; }
  // Ignores the error number, so whatever code is paired with this category gives the same text.
  std::string message(int) const override { return "Choose a regular sound file"; }
};
// An std::error_code keeps only a pointer to its category, and categories are compared by address.
// One object with static lifetime therefore has to serve the codes made with it.
const ProjectIoCategory kProjectIo;

// Holds the finished text, not the error, so text_form runs while the tables are being built. This
// lets errors of unrelated types share one list.
struct ErrorCase {
  std::string written;
  std::string expected;
};

// Node 3 and Cutoff are repeated in kCutoffKeyText, which the expected texts splice in; change the
// two together.
synth::ParameterKey cutoff_key() {
  return synth::ParameterKey{3, synth::ParameterId::fixed(synth::ParameterKind::Cutoff)};
}
constexpr const char* kCutoffKeyText = "ParameterKey { node: NodeId(3), parameter: Cutoff }";

// Its message, "missing node 4", appears in the expected text at several nesting depths, from
// Invalid(...) up to Creation(Compile { ... }).
synth::PatchDocumentError invalid_patch() {
  return synth::PatchDocumentError::invalid_patch("missing node 4");
}

json::Error positioned_json_error() {
  json::Error error = json::custom_error("duplicate parameter");
  error.place(json::Position{10, 2, 3});
  return error;
}

// I/O errors take one of two forms. Codes of the system category, and those made from std::errc,
// are written as their errno; a code of any other category is written as the text of its message.
// Text payloads are quoted and escaped, so a quote inside becomes \" and a tab becomes \t.
std::vector<ErrorCase> audio_file_cases() {
  using pcm::AudioCodecError;
  // The cast has to come before the shift, because shifting a plain int by 64 bits is undefined.
  // Three times this value is 55340232221128654848, which no 64-bit integer holds, so the case
  // proves that the byte count is kept and printed at full width.
  const unsigned __int128 huge = static_cast<unsigned __int128>(1) << 64;
  // The errno numbers are taken from the macros, since their values may differ between platforms.
  return {
      {text_form(
           AudioCodecError{pcm::CodecIoError{std::error_code(ENOENT, std::system_category())}}),
       "IoError(System { errno: " + std::to_string(ENOENT) + " })"},
      {text_form(AudioCodecError{pcm::CodecIoError{std::make_error_code(std::errc::io_error)}}),
       "IoError(System { errno: " + std::to_string(EIO) + " })"},
      {text_form(AudioCodecError{pcm::CodecIoError{std::error_code(1, kProjectIo)}}),
       R"(IoError(Text("Choose a regular sound file")))"},
      {text_form(AudioCodecError{pcm::DecodeError{"bad \"fmt \" chunk"}}),
       R"(DecodeError("bad \"fmt \" chunk"))"},
      {text_form(AudioCodecError{pcm::EncodeError{"disk\tfull"}}), R"(EncodeError("disk\tfull"))"},
      {text_form(AudioCodecError{pcm::UnsupportedChannelLayout{"5.1"}}),
       R"(UnsupportedChannelLayout("5.1"))"},
      {text_form(AudioCodecError{pcm::InvalidInput{"empty"}}), R"(InvalidInput("empty"))"},
      {text_form(AudioCodecError{pcm::LimitExceeded{"channel count", 70000, 65536}}),
       R"(LimitExceeded { label: "channel count", actual: 70000, maximum: 65536 })"},
      {text_form(AudioCodecError{pcm::AllocationFailed{"decoded samples", huge * 3}}),
       R"(AllocationFailed { context: "decoded samples", requested_bytes: 55340232221128654848 })"},
      {text_form(AudioCodecError{pcm::BackendUnavailable{"no decoder"}}),
       R"(BackendUnavailable("no decoder"))"},
  };
}

// The written names often differ from the type names, so the expected texts cannot be derived from
// the code. For variations, Rejected becomes Invalid, CandidateLimit becomes Selection and
// Authoring becomes Design. For creation, Message becomes Invalid, Batch becomes Selection and
// Sealing becomes Compile.
std::vector<ErrorCase> sound_cases() {
  using sound::AuthoringError;
  using sound::CreationError;
  using sound::SoundDesignError;
  using sound::variation_rejected;
  using sound::VariationError;
  // Reused as a payload in the variation and design cases, where it must read StaleTransaction
  // inside whatever wraps it.
  const AuthoringError stale{AuthoringError::StaleTransaction{}};
  return {
      // The editing session.
      {text_form(AuthoringError{AuthoringError::Invalid{"..."}}), R"(Invalid("..."))"},
      {text_form(stale), "StaleTransaction"},
      {text_form(AuthoringError{AuthoringError::Patch{invalid_patch()}}),
       R"(Patch(Invalid("missing node 4")))"},
      {text_form(AuthoringError{AuthoringError::Effects{fx::EffectGraphError::unequal_channels()}}),
       "Effects(UnequalChannels)"},
      // Variation.
      {text_form(VariationError{VariationError::Rejected{"no targets"}}),
       R"(Invalid("no targets"))"},
      {text_form(VariationError{VariationError::CandidateLimit{sound::CandidateError::Count}}),
       "Selection(Count)"},
      {text_form(VariationError{VariationError::Authoring{stale}}), "Design(StaleTransaction)"},
      {text_form(VariationError{VariationError::TargetFailure{cutoff_key(), "outside"}}),
       std::string("Target(") + kCutoffKeyText + R"(, "outside"))"},
      {text_form(VariationError{VariationError::CandidateBuild{3, stale}}),
       "Candidate { index: 3, source: StaleTransaction }"},
      // Creation.
      {text_form(CreationError{CreationError::Message{"empty prompt"}}),
       R"(Invalid("empty prompt"))"},
      {text_form(CreationError{CreationError::Batch{sound::CandidateError::Budget}}),
       "Selection(Budget)"},
      {text_form(CreationError{CreationError::Batch{sound::CandidateError::Missing}}),
       "Selection(Missing)"},
      {text_form(CreationError{
           CreationError::Sealing{2, AuthoringError{AuthoringError::Patch{invalid_patch()}}}}),
       R"(Compile { index: 2, source: Patch(Invalid("missing node 4")) })"},
      // Sound design.
      {text_form(SoundDesignError{SoundDesignError::Invalid{"bad name"}}),
       R"(Invalid("bad name"))"},
      {text_form(SoundDesignError{SoundDesignError::Patch{invalid_patch()}}),
       R"(Patch(Invalid("missing node 4")))"},
      {text_form(SoundDesignError{SoundDesignError::Json{json::custom_error("unknown")}}),
       R"(Json(Custom { message: "unknown", position: None }))"},
      {text_form(SoundDesignError{SoundDesignError::Design{stale}}), "Design(StaleTransaction)"},
      {text_form(SoundDesignError{SoundDesignError::Variation{variation_rejected("no targets")}}),
       R"(Variation(Invalid("no targets")))"},
      {text_form(SoundDesignError{SoundDesignError::Candidate{sound::CandidateError::Count}}),
       "Candidate(Count)"},
      {text_form(SoundDesignError{
           SoundDesignError::Creation{CreationError{CreationError::Message{"empty"}}}}),
       R"(Creation(Invalid("empty")))"},
      {text_form(
           SoundDesignError{SoundDesignError::Effects{fx::EffectGraphError::invalid("loop")}}),
       R"(Effects(Invalid("loop")))"},
  };
}

// Here too the text uses other names than the types: InvalidParameter is written as Parameter, its
// wide form as Parameter64, and Storage as Resource. The wide case uses 1e300, which is beyond the
// range of a float, so narrowing the value on the way would be seen.
std::vector<ErrorCase> patch_cases() {
  using synth::PatchDocumentError;
  using E = PatchDocumentError;
  // The order is required, retained, limits, each as bytes and then allocations. Six different
  // numbers make a swapped pair visible in the text.
  const storage::LimitExceeded limit{{10, 1}, {20, 2}, {30, 3}};
  return {
      {text_form(invalid_patch()), R"(Invalid("missing node 4"))"},
      {text_form(PatchDocumentError{E::InvalidParameter{cutoff_key(), 1.5f}}),
       std::string("Parameter { key: ") + kCutoffKeyText + ", value: 1.5 }"},
      {text_form(PatchDocumentError{E::InvalidParameterWide{cutoff_key(), 1e300}}),
       std::string("Parameter64 { key: ") + kCutoffKeyText + ", value: 1e300 }"},
      {text_form(PatchDocumentError::json_error(positioned_json_error())),
       R"(Json(Custom { message: "duplicate parameter", position: Some(Position { offset: 10, line: 2, column: 3 }) }))"},
      {text_form(PatchDocumentError::invalid_tuning("bad scale")), R"(Tuning("bad scale"))"},
      {text_form(PatchDocumentError{E::InvalidSpectralFrame{std::string("no frames")}}),
       R"(Spectrum("no frames"))"},
      {text_form(PatchDocumentError{E::InvalidSpectralFrame{
           E::InvalidSpectralFrame::Partial{synth::SpectralPartialField::Level, 3, 7}}}),
       "Spectrum(Partial { field: Level, frame: 3, partial: 7 })"},
      {text_form(PatchDocumentError{E::InvalidSampledSource{"no sample"}}),
       R"(Sample("no sample"))"},
      {text_form(PatchDocumentError{
           E::SourceTransport{{synth::SourceTransportError::UnsupportedFractional{5}}}}),
       "Transport(UnsupportedFractional { ticks: 5 })"},
      {text_form(PatchDocumentError{E::SourceTransport{{synth::SourceTransportError::Overflow{}}}}),
       "Transport(Overflow)"},
      {text_form(PatchDocumentError{E::Storage{limit}}),
       "Resource(LimitExceeded { required: StorageSize { bytes: 10, allocations: 1 }, retained: "
       "StorageSize { bytes: 20, allocations: 2 }, limits: ResourceLimits { maximum_bytes: 30, "
       "maximum_allocations: 3 } })"},
      {text_form(PatchDocumentError{E::Storage{storage::StorageLayoutError::CapacityOverflow}}),
       "Resource(Layout(CapacityOverflow))"},
      {text_form(PatchDocumentError{E::Storage{storage::UnadmittedAssets{}}}),
       "Resource(UnadmittedAssets)"},
  };
}

// Project errors mostly wrap errors of other parts, so these cases check that the wrapper's name
// stands outside and the inner error is written in full within it. Errors with a payload are
// listed one by one; scene kinds that are a bare name are added by the loop at the end.
std::vector<ErrorCase> project_cases() {
  using synth::PerformanceProjectError;
  using synth::SceneError;
  using E = PerformanceProjectError;
  using K = SceneError::Kind;
  // Carries both a message and a structured violation, and the policy case expects both in the
  // text: the message first, then the violation with limit 10 and proposed 20.
  const synth::EngineBuildError build{
      synth::EngineBuildError::Kind::Work, "work exceeded",
      synth::WorkError{synth::GraphWorkViolation{synth::GraphWorkDimension::GraphSamples, 10, 20}}};
  std::vector<ErrorCase> cases = {
      {text_form(PerformanceProjectError{E::InvalidFile{}}), "InvalidFile"},
      {text_form(PerformanceProjectError{E::UnsupportedVersion{}}), "UnsupportedVersion"},
      {text_form(PerformanceProjectError{E::TooLarge{}}), "TooLarge"},
      {text_form(PerformanceProjectError{E::BaselineMismatch{}}), "BaselineMismatch"},
      {text_form(PerformanceProjectError{E::Scene{SceneError::of(K::AssetMismatch)}}),
       "Scene(AssetMismatch)"},
      {text_form(PerformanceProjectError{E::Effects{fx::EffectGraphError::too_large()}}),
       "Effects(TooLarge)"},
      {text_form(PerformanceProjectError{
           E::EffectControls{{synth::EffectControlError::StaleGeneration{1, 2}}}}),
       "EffectControls(StaleGeneration { expected: 1, actual: 2 })"},
      {text_form(PerformanceProjectError{E::Recording{synth::RecordingError::StillRecording}}),
       "Recording(StillRecording)"},
      {text_form(PerformanceProjectError{
           E::Replacement{{synth::TrackReplacementError::LatencyExceeded{300.5f, 256.0f}}}}),
       "Replacement(LatencyExceeded { samples: 300.5, maximum: 256.0 })"},
      {text_form(PerformanceProjectError{E::Replacement{{synth::TrackReplacementError::Mapping{
           {synth::MappingContinuationError::WrongSource{}}}}}}),
       "Replacement(Mapping(WrongSource))"},
      {text_form(PerformanceProjectError{E::Background{"worker stopped"}}),
       R"(Background("worker stopped"))"},
      {text_form(
           PerformanceProjectError{E::Observation{{synth::ObservationError::GraphChanged{7}}}}),
       "Observation(GraphChanged { actual: 7 })"},
      {text_form(PerformanceProjectError{
           E::Observation{{synth::ObservationError::Probe{{synth::ProbeRefusal::UnknownTap{4}}}}}}),
       "Observation(Probe(UnknownTap { index: 4 }))"},
      {text_form(SceneError::invalid_description("no tracks")),
       R"(InvalidDescription("no tracks"))"},
      {text_form(SceneError::policy_error(build)),
       R"(Policy(Work { message: "work exceeded", work: Some(Violation(GraphWorkViolation { dimension: GraphSamples, limit: 10, proposed: 20 })) }))"},
      {text_form(SceneError::io("Choose a regular sound file")),
       R"(Io(Text("Choose a regular sound file")))"},
      {text_form(synth::OfflineError{synth::OfflineError::Kind::Workers, "no threads"}),
       R"(Workers("no threads"))"},
      {text_form(synth::OfflineError{synth::OfflineError::Kind::InvalidThreads, ""}),
       "InvalidThreads"},
      {text_form(synth::OfflineError{synth::OfflineError::Kind::AlreadyRendering, ""}),
       "AlreadyRendering"},
  };
  // The place in this array is the numeric value of the scene error kind, since the loop casts the
  // index. The names must follow the order of the enumeration: index 0 has to be written
  // InvalidSampleRate and index 6 UnsupportedSource.
  const char* const scene_units[] = {
      "InvalidSampleRate",    "TooLarge",      "InvalidFile",      "UnsupportedVersion",
      "MissingExternalAsset", "AssetMismatch", "UnsupportedSource"};
  // Runs over the names given, so a kind added to the enumeration is covered only once its name is
  // added to the array.
  for (std::size_t i = 0; i < std::size(scene_units); ++i) {
    cases.push_back({text_form(SceneError::of(static_cast<K>(i))), scene_units[i]});
  }
  return cases;
}

// Covers three enumerations without payloads by casting an array index to the enumeration. The
// order of the names is therefore part of the check: an enumerator inserted in the middle shifts
// the later values and makes their pairs fail until its text is inserted at the same place.
std::vector<ErrorCase> unit_kind_cases() {
  std::vector<ErrorCase> cases;
  // Has 14 names, so indexes 0 to 13 are cast; index 2, for example, must be written
  // StillRecording and index 13 RenderFault.
  const char* const recording[] = {"InvalidSampleRate",  "InvalidCapacity", "StillRecording",
                                   "UnreadCommands",     "InvalidTake",     "IncompleteTake",
                                   "TooLarge",           "InvalidFile",     "UnsupportedVersion",
                                   "SampleRateMismatch", "FrameOutOfRange", "ReplayCapacity",
                                   "ReplacementRefused", "RenderFault"};
  for (std::size_t i = 0; i < std::size(recording); ++i) {
    cases.push_back({text_form(static_cast<synth::RecordingError>(i)), recording[i]});
  }
  const char* const schedule[] = {"QueueFull",          "ProducerBusy",        "Disconnected",
                                  "OrderExhausted",     "EpochExhausted",      "BatchTooLarge",
                                  "BatchFrameMismatch", "ReceiptCapacityFull", "EmptyTrackedBatch"};
  for (std::size_t i = 0; i < std::size(schedule); ++i) {
    cases.push_back({text_form(static_cast<synth::ScheduledCommandError>(i)), schedule[i]});
  }
  // These are the written forms, not always the enumerator names: PublisherDisconnected is written
  // as Disconnected, the same word that a scheduling error uses.
  const char* const observation[] = {"InvalidSampleRate",
                                     "InvalidPolicy",
                                     "NotReady",
                                     "Disconnected",
                                     "Busy",
                                     "InvalidAnchor",
                                     "CounterExhausted",
                                     "PlaybackUnavailable",
                                     "StaleObservation",
                                     "FutureObservation",
                                     "HorizonExceeded",
                                     "FrameOutOfRange",
                                     "InstantOutOfRange"};
  for (std::size_t i = 0; i < std::size(observation); ++i) {
    cases.push_back({text_form(static_cast<audio_device::FrameClockError>(i)), observation[i]});
  }
  return cases;
}

TEST(EngineErrorText, EveryKindWithItsPayload) {
  // The groups are temporaries in an initializer list, which the range-based for keeps alive until
  // the loop ends.
  for (const auto& group :
       {audio_file_cases(), sound_cases(), patch_cases(), project_cases(), unit_kind_cases()}) {
    for (const ErrorCase& c : group) {
      // Uses EXPECT rather than ASSERT, so one run reports the wrong texts of all groups together.
      EXPECT_EQ(c.written, c.expected);
    }
  }
}

// A sound-design error that wraps a variation, candidate or creation error
// writes that error's own kind and payload, however deep it nests.
TEST(EngineErrorText, SoundDesignErrorsWriteTheirNestedErrors) {
  using sound::AuthoringError;
  using sound::CandidateError;
  using sound::CreationError;
  using sound::SoundDesignError;
  using sound::VariationError;
  const AuthoringError no_candidates{AuthoringError::Invalid{"no candidates"}};
  const AuthoringError stale{AuthoringError::StaleTransaction{}};
  // Takes the error by value and moves it into the wrapper, so the rows of the table can pass
  // temporaries. The matching helper for creation errors works the same way.
  const auto variation = [](VariationError error) {
    return SoundDesignError{SoundDesignError::Variation{std::move(error)}};
  };
  const auto creation = [](CreationError error) {
    return SoundDesignError{SoundDesignError::Creation{std::move(error)}};
  };
  // Rows keep the error itself, unlike ErrorCase, because the loop passes it on two ways. The
  // payloads include a quote and a line break to show that text is escaped once, however many
  // wrappers surround it. The index 255 must be written as a number and not as a character.
  const struct {
    SoundDesignError error;
    std::string text;
  } cases[] = {
      {variation(VariationError{VariationError::CandidateBuild{3, no_candidates}}),
       R"(Variation(Candidate { index: 3, source: Invalid("no candidates") }))"},
      {variation(VariationError{VariationError::CandidateLimit{CandidateError::Budget}}),
       "Variation(Selection(Budget))"},
      {variation(VariationError{VariationError::Authoring{stale}}),
       "Variation(Design(StaleTransaction))"},
      {variation(VariationError{VariationError::TargetFailure{cutoff_key(), "a \"wide\" range"}}),
       std::string("Variation(Target(") + kCutoffKeyText + R"(, "a \"wide\" range")))"},
      {creation(CreationError{CreationError::Sealing{255, stale}}),
       "Creation(Compile { index: 255, source: StaleTransaction })"},
      {creation(CreationError{
           CreationError::Sealing{1, AuthoringError{AuthoringError::Patch{invalid_patch()}}}}),
       R"(Creation(Compile { index: 1, source: Patch(Invalid("missing node 4")) }))"},
      {creation(CreationError{CreationError::Batch{CandidateError::Missing}}),
       "Creation(Selection(Missing))"},
      {creation(CreationError{CreationError::Message{"line\nbreak"}}),
       R"(Creation(Invalid("line\nbreak")))"},
      {SoundDesignError{SoundDesignError::Candidate{CandidateError::Missing}},
       "Candidate(Missing)"},
      {SoundDesignError{SoundDesignError::Candidate{CandidateError::Budget}}, "Candidate(Budget)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_form(c.error), c.text);
    // Sends the same error through error_value and expects the same text behind the prefix "Error:
    // ", so the direct and the wrapped way cannot drift apart.
    EXPECT_EQ(acceptance_error_line(error_value(c.error)), "Error: " + c.text);
  }

  // The wrapped error is the cause, with its own message and text; the
  // message the user sees is the nested error's.
  const SoundDesignError candidate =
      variation(VariationError{VariationError::CandidateBuild{3, no_candidates}});
  // The chain has three links here: the sound design error, then the variation error Candidate {
  // index: 3, ... }, then the authoring error Invalid(...).
  const ErrorValue value = error_value(candidate);
  EXPECT_EQ(value.message(), "variation candidate 3: " + sound::fmt_authoring_error(no_candidates));
  // cause() returns null at the end of a chain, so it is asserted before it is dereferenced; an
  // EXPECT would go on and crash.
  ASSERT_NE(value.cause(), nullptr);
  EXPECT_EQ(value.cause()->diagnostic(),
            R"(Candidate { index: 3, source: Invalid("no candidates") })");
  // The outer wrapper adds nothing to the message and only shows in the diagnostic.
  EXPECT_EQ(value.cause()->message(), value.message());
  ASSERT_NE(value.cause()->cause(), nullptr);
  EXPECT_EQ(value.cause()->cause()->diagnostic(), R"(Invalid("no candidates"))");
  // A candidate error is a plain kind without a payload, yet it still becomes a cause when
  // wrapped. Its own diagnostic is Count, without the Candidate(...) around it.
  const ErrorValue batch =
      error_value(SoundDesignError{SoundDesignError::Candidate{CandidateError::Count}});
  // Spells out the permitted range, so changing the limit on candidates means changing this text.
  EXPECT_EQ(batch.message(), "candidate count must be within 1..8");
  ASSERT_NE(batch.cause(), nullptr);
  EXPECT_EQ(batch.cause()->diagnostic(), "Count");
}

TEST(EngineErrorValue, AFailedRunPrintsTheDiagnosticText) {
  // An enumeration value is accepted directly, without a struct around it.
  EXPECT_EQ(acceptance_error_line(error_value(synth::RecordingError::StillRecording)),
            "Error: StillRecording");
  // Shows both texts of one error: the line for a failed run lists the fields by name, while the
  // message puts the same 70000 and 65536 into a sentence.
  const ErrorValue limit =
      error_value(pcm::AudioCodecError{pcm::LimitExceeded{"channel count", 70000, 65536}});
  EXPECT_EQ(acceptance_error_line(limit),
            R"(Error: LimitExceeded { label: "channel count", actual: 70000, maximum: 65536 })");
  EXPECT_EQ(limit.message(), "audio channel count exceeds its limit (70000 > 65536)");
  // A label and two numbers are payload, not an error of their own, so the chain ends at once.
  EXPECT_EQ(limit.cause(), nullptr);
}

TEST(EngineErrorValue, CausesAsEachKindReportsThem) {
  // The number and the message are both taken from this code, so the expectations hold whatever
  // text the platform gives for it.
  const std::error_code missing(ENOENT, std::system_category());
  // The wrapped system error becomes the cause: its diagnostic is the errno form without the
  // IoError(...) around it, its message is the one of the error code, and nothing follows it.
  const ErrorValue io = error_value(pcm::AudioCodecError{pcm::CodecIoError{missing}});
  ASSERT_NE(io.cause(), nullptr);
  EXPECT_EQ(io.cause()->diagnostic(), "System { errno: " + std::to_string(ENOENT) + " }");
  EXPECT_EQ(io.cause()->message(), missing.message());
  EXPECT_EQ(io.cause()->cause(), nullptr);

  // The text of a Workers error is exposed as a cause, unlike the text payloads checked further
  // down. Another kind of the same type has none, so the cause depends on the kind and not on the
  // type.
  const ErrorValue workers =
      error_value(synth::OfflineError{synth::OfflineError::Kind::Workers, "no threads"});
  ASSERT_NE(workers.cause(), nullptr);
  EXPECT_EQ(workers.cause()->message(), "no threads");
  EXPECT_EQ(error_value(synth::OfflineError{synth::OfflineError::Kind::InvalidThreads, ""}).cause(),
            nullptr);

  // Enumeration errors have nothing inside them, so their chain is just the error itself.
  EXPECT_EQ(error_value(synth::RecordingError::RenderFault).cause(), nullptr);
  EXPECT_EQ(error_value(synth::ScheduledCommandError::QueueFull).cause(), nullptr);
  EXPECT_EQ(error_value(audio_device::FrameClockError::PublisherDisconnected).cause(), nullptr);
  EXPECT_EQ(error_value(audio_device::FrameClockError::PublisherDisconnected).diagnostic(),
            "Disconnected");

  // A wrapped error is the cause, and its own cause follows it.
  using sound::AuthoringError;
  // Nests three errors: a design error around an authoring error around a patch error. Walking the
  // causes must remove one wrapper from the diagnostic at each step.
  const sound::SoundDesignError design{
      sound::SoundDesignError::Design{AuthoringError{AuthoringError::Patch{invalid_patch()}}}};
  const ErrorValue chain = error_value(design);
  EXPECT_EQ(chain.diagnostic(), R"(Design(Patch(Invalid("missing node 4"))))");
  ASSERT_NE(chain.cause(), nullptr);
  EXPECT_EQ(chain.cause()->diagnostic(), R"(Patch(Invalid("missing node 4")))");
  // The number 3 is the place of the Design alternative within the kind. Putting an alternative
  // before it changes what this reads, so the index has to move along.
  EXPECT_EQ(chain.cause()->message(), sound::fmt_authoring_error(std::get<3>(design.kind).error));
  ASSERT_NE(chain.cause()->cause(), nullptr);
  EXPECT_EQ(chain.cause()->cause()->diagnostic(), R"(Invalid("missing node 4"))");
  // Each link formats its message with the function of its own type: the authoring formatter for
  // the middle link and the patch formatter for the innermost.
  EXPECT_EQ(chain.cause()->cause()->message(), synth::fmt_patch_document_error(invalid_patch()));
  // The innermost error holds only the text "missing node 4", so the chain stops there.
  EXPECT_EQ(chain.cause()->cause()->cause(), nullptr);

  // A text payload is no cause.
  EXPECT_EQ(error_value(AuthoringError{AuthoringError::Invalid{"x"}}).cause(), nullptr);
  // A failed target carries a parameter key and a text, and neither of them is an error that could
  // be followed.
  EXPECT_EQ(error_value(sound::VariationError{
                            sound::VariationError::TargetFailure{cutoff_key(), "outside"}})
                .cause(),
            nullptr);

  // For an Io scene error the text does count as a cause. The chain goes from the project error to
  // Io(Text(...)) and on to Text(...), which keeps its Text wrapper as the last diagnostic.
  const ErrorValue scene = error_value(synth::PerformanceProjectError{
      synth::PerformanceProjectError::Scene{synth::SceneError::io("Choose a regular sound file")}});
  ASSERT_NE(scene.cause(), nullptr);
  EXPECT_EQ(scene.cause()->diagnostic(), R"(Io(Text("Choose a regular sound file")))");
  ASSERT_NE(scene.cause()->cause(), nullptr);
  EXPECT_EQ(scene.cause()->cause()->diagnostic(), R"(Text("Choose a regular sound file"))");

  // Copies share the chain.
  const ErrorValue copy = chain;
  // Compares the addresses of the causes and not their texts. A copy that cloned the chain would
  // hold equal texts and still fail here.
  EXPECT_EQ(copy.cause(), chain.cause());
}

}  // namespace
}  // namespace veltrane::engine
