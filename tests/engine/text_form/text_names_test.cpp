/*
 * Checks the names that text_name gives to enum values against the identifiers in the enum
 * declarations, which are read from the compiler's own spelling of a template argument. For each
 * enum type in a tuple, one test walks the values from 0 up to base::kEnumCount and compares the
 * two names. Another test checks that values past the end throw. The last runs the text forms that
 * contain these enums and searches their output for each name.
 */
#include "engine/text_form/text_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/text_form/error_text.hpp"
#include "engine/text_form/settings_text.hpp"

namespace veltrane::engine {
namespace {

// The identifier a value is declared with, as the compiler spells the
// template argument: "... V = veltrane::synth::NotePriority::HighestKey; ..." (GCC)
// or "... [V = veltrane::synth::NotePriority::HighestKey]" (clang).
template <auto V>
std::string declared_name() {
  // This GCC and clang extension includes the template arguments in the text, which the standard
  // __func__ does not promise.
  const std::string_view signature = __PRETTY_FUNCTION__;
  // The 4 is the length of "V = ", so the view starts at the value itself.
  std::string_view value = signature.substr(signature.find("V = ") + 4);
  // Cuts at whichever end mark comes first: the semicolon where GCC goes on to list more, or the
  // closing bracket.
  value = value.substr(0, value.find_first_of(";]"));
  // Keeps what follows the last colon, so "veltrane::synth::NotePriority::HighestKey" becomes
  // "HighestKey". With no colon, npos + 1 wraps to 0 and the whole text is kept.
  return std::string(value.substr(value.rfind(':') + 1));
}

template <class E, std::size_t... I>
std::vector<std::string> declared_names(std::index_sequence<I...>) {
  return {declared_name<static_cast<E>(I)>()...};
}

// The one value written by another name than its own.
template <class E>
std::string written_name(E value, std::string declared) {
  // The constexpr test drops the comparison for other enum types, where comparing with a
  // FrameClockError would not compile.
  if constexpr (std::is_same_v<E, audio_device::FrameClockError>) {
    if (value == audio_device::FrameClockError::PublisherDisconnected) return "Disconnected";
  }
  return declared;
}

using Named =
    std::tuple<json::ErrorKind, storage::StorageLayoutError, fx::EffectGraphError::Kind,
               synth::SceneError::Kind, synth::RecordingError, synth::ScheduledCommandError,
               audio_device::FrameClockError, synth::EngineBuildError::Kind, sound::CandidateError,
               synth::OfflineError::Kind, synth::SpectralPartialField, synth::GlobalControlId,
               synth::NotePriority, synth::LegatoVelocity, synth::GlideApplication, synth::Waveform,
               synth::FmAlgorithm, synth::LoopMode>;

// Each value is written by the name it is declared with, so a table that
// lists its names out of order (or repeats one) is caught here.
TEST(EngineTextNames, EveryValueIsWrittenByItsDeclaredName) {
  // The tuple serves only to carry the types. Its elements are value-initialized and their values
  // are not looked at, so covering another enum means adding its type to Named.
  std::apply(
      [](auto... values) {
        const auto check = [](auto value) {
          using E = decltype(value);
          // Must be a compile-time constant, because it is the length of the index sequence that
          // selects the template arguments.
          constexpr std::size_t count = base::kEnumCount<E>;
          const std::vector<std::string> declared =
              declared_names<E>(std::make_index_sequence<count>());
          // Starts empty for each enum, so different enums may share a name but two values of one
          // enum may not.
          std::set<std::string_view> seen;
          for (std::size_t i = 0; i < count; ++i) {
            const E value = static_cast<E>(i);
            const std::string_view name = text_name(value);
            EXPECT_EQ(name, written_name(value, declared[i]));
            // The second member of insert's result is false when the name was already in the set.
            EXPECT_TRUE(seen.insert(name).second) << name;
          }
        };
        (check(values), ...);
      },
      Named{});
}

TEST(EngineTextNames, AValueOutsideItsEnumerationIsAnInternalError) {
  // The literal 2 stands just past the last loop mode, so it has to move if a mode is added. The
  // control id below follows its count by itself.
  EXPECT_THROW(text_name(static_cast<synth::LoopMode>(2)), base::InternalError);
  EXPECT_THROW(text_name(static_cast<synth::GlobalControlId>(synth::kGlobalControlCount)),
               base::InternalError);
}

// Writes each value of E through the given callback and looks for the field label followed by the
// value's name, such as "priority: HighestKey". Only that part is compared, so the rest of the
// record may change without touching these checks.
template <class E, class Write>
void expect_each_value_written(Write write, std::string_view field) {
  for (std::size_t i = 0; i < base::kEnumCount<E>; ++i) {
    const E value = static_cast<E>(i);
    // A fresh writer for each value keeps the text of an earlier one from satisfying the search.
    TextWriter out;
    write(out, value);
    const std::string expected = std::string(field) + std::string(text_name(value));
    EXPECT_NE(out.text().find(expected), std::string::npos) << out.text() << " lacks " << expected;
  }
}

// The forms that write these values reach every name of the table.
TEST(EngineTextNames, EveryFormWritesEveryValue) {
  // The generic parameter lets one lambda pick the write_text overload for each enum type. These
  // values are written on their own, so the field label is empty.
  const auto bare = [](TextWriter& out, auto value) { write_text(out, value); };
  expect_each_value_written<synth::GlobalControlId>(bare, "");
  expect_each_value_written<storage::StorageLayoutError>(bare, "");
  expect_each_value_written<synth::RecordingError>(bare, "");
  expect_each_value_written<synth::ScheduledCommandError>(bare, "");
  expect_each_value_written<audio_device::FrameClockError>(bare, "");
  expect_each_value_written<sound::CandidateError>(bare, "");
  // From here on the value is placed in a config that is otherwise default, and the label ties the
  // name to its field.
  expect_each_value_written<synth::NotePriority>(
      [](TextWriter& out, synth::NotePriority v) {
        synth::MonoConfig mono;
        mono.priority = v;
        write_text(out, mono);
      },
      "priority: ");
  expect_each_value_written<synth::LegatoVelocity>(
      [](TextWriter& out, synth::LegatoVelocity v) {
        synth::MonoConfig mono;
        mono.velocity = v;
        write_text(out, mono);
      },
      "velocity: ");
  expect_each_value_written<synth::GlideApplication>(
      [](TextWriter& out, synth::GlideApplication v) {
        synth::MonoConfig mono;
        mono.glide_application = v;
        write_text(out, mono);
      },
      "glide_application: ");
  expect_each_value_written<synth::Waveform>(
      [](TextWriter& out, synth::Waveform v) {
        synth::SubtractiveConfig config;
        config.osc1.waveform = v;
        // Goes through InstrumentParams, so the choice of model is exercised along with the field.
        write_text(out, synth::InstrumentParams{config});
      },
      "waveform: ");
  expect_each_value_written<synth::FmAlgorithm>(
      [](TextWriter& out, synth::FmAlgorithm v) {
        synth::FmConfig config;
        config.algorithm = v;
        write_text(out, synth::InstrumentParams{config});
      },
      "algorithm: ");
  expect_each_value_written<synth::LoopMode>(
      [](TextWriter& out, synth::LoopMode v) {
        synth::SamplerConfig config;
        config.loop_mode = v;
        write_text(out, synth::InstrumentParams{config});
      },
      "loop_mode: ");
}

}  // namespace
}  // namespace veltrane::engine
