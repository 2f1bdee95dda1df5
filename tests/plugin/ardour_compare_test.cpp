// The outside check of timing with a headless Ardour: one MIDI region plays
// on a Veltrane track and on a track with Ardour's own ACE Reasonable Synth,
// each track is exported alone, and the notes start at the same frames, so
// the latency the plug-in reports is the delay it has. A second region
// bends a held note and holds it with the sustain pedal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/pitch.hpp"
#include "tests/support/riff_wave.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"

namespace veltrane::test::vst3_host::compare {
namespace {

namespace fs = std::filesystem;

constexpr double kA4 = 440.0;
// Runs of a track, and how far from the region's times its notes may start
// for the run to count.
constexpr int kSteadyAttempts = 4;
constexpr std::size_t kSteadySlack = 16;

// Exports one track of the comparison session; the left channel, or none
// after a failure that has been reported.
std::optional<std::vector<float>> render(const ArdourWorkspace& workspace, const char* play,
                                         const char* region, int rate, std::uint64_t frames) {
  const fs::path fixtures = VT_ARDOUR_FIXTURES;
  const fs::path session = workspace.root() / "session";
  const fs::path out = workspace.root() / "export";
  // Ardour 7.3 now and then corrupts its heap in an export or as it tears
  // the session down; a run it ends by a signal before the export is done
  // is made again.
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    std::error_code error;
    fs::remove_all(session, error);
    fs::remove_all(out, error);
    fs::create_directories(out, error);
    auto run = workspace.run_lua(
        fixtures / "compare.lua",
        {std::string("VT_ARDOUR_PLAY=") + play, std::string("VT_ARDOUR_REGION=") + region,
         "VT_ARDOUR_RATE=" + std::to_string(rate), "VT_ARDOUR_FRAMES=" + std::to_string(frames),
         "VT_ARDOUR_SESSION=" + session.string(), "VT_ARDOUR_EXPORT=" + out.string()});
    if (!run) {
      ADD_FAILURE() << run.error();
      return std::nullopt;
    }
    const bool exported = run->standard_output.find("export done") != std::string::npos;
    if (!exported && run->exit_status >= 128 && attempt < kAttempts) continue;
    if (!exported || (run->exit_status != 0 && run->exit_status < 128)) {
      ADD_FAILURE() << play << " " << region << " at " << rate << ": exit " << run->exit_status
                    << "\n"
                    << run->standard_output << run->standard_error;
      return std::nullopt;
    }
    auto audio = read_riff_wave_file((out / (std::string(play) + ".wav")).string());
    if (!audio) {
      ADD_FAILURE() << audio.error();
      return std::nullopt;
    }
    EXPECT_EQ(audio->sample_rate, static_cast<std::uint32_t>(rate));
    EXPECT_EQ(audio->channels.size(), 2u);
    if (audio->channels.empty() || audio->channels[0].size() != frames) {
      ADD_FAILURE() << "exported frames: "
                    << (audio->channels.empty() ? 0 : audio->channels[0].size());
      return std::nullopt;
    }
    return std::move(audio->channels[0]);
  }
}

// The first frame within 0.1 s of `seconds` whose magnitude passes 1e-4.
std::optional<std::size_t> onset(const std::vector<float>& x, double seconds, int rate) {
  const auto from = static_cast<std::size_t>(std::lround((seconds - 0.1) * rate));
  const auto to = std::min(x.size(), static_cast<std::size_t>(std::lround((seconds + 0.1) * rate)));
  for (std::size_t i = from; i < to; ++i) {
    if (std::fabs(x[i]) > 1e-4f) return i;
  }
  return std::nullopt;
}

std::span<const float> window(const std::vector<float>& x, double from, double to, int rate) {
  const auto a = static_cast<std::size_t>(from * rate);
  const auto b = static_cast<std::size_t>(to * rate);
  return std::span<const float>(x.data() + a, b - a);
}

double rms(std::span<const float> x) {
  double sum = 0.0;
  for (const float s : x) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

class ArdourCompare : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VT_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
    auto made = ArdourWorkspace::make(VT_VST3_BUNDLE);
    ASSERT_TRUE(made.has_value()) << made.error();
    workspace_.emplace(std::move(*made));
    const fs::path fixtures = VT_ARDOUR_FIXTURES;
    const fs::path presets = workspace_->root() / "config" / "ardour7" / "export";
    std::error_code error;
    fs::create_directories(presets, error);
    fs::copy_file(fixtures / "float_wav.preset", presets / "float_wav.preset", error);
    ASSERT_FALSE(error) << error.message();
    fs::copy_file(fixtures / "veltrane_pass_midi.lua",
                  workspace_->scripts_folder() / "veltrane_pass_midi.lua", error);
    ASSERT_FALSE(error) << error.message();
    auto scan = workspace_->scan();
    ASSERT_TRUE(scan.has_value()) << scan.error();
    ASSERT_EQ(scan->exit_status, 0) << scan->standard_error;
  }

  std::optional<ArdourWorkspace> workspace_;
};

// Ardour compensates the latency a plug-in reports; when the plug-in's
// output really is that late, its notes start where the zero-latency
// synthesizer's do.
TEST_F(ArdourCompare, NotesStartWithArdoursOwnSynthesizerAtEveryRate) {
  const double starts[] = {0.5, 2.0, 3.5, 5.0};
  std::string unchecked;
  for (const int rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    const auto frames = static_cast<std::uint64_t>(6 * rate);
    // On a loaded machine Ardour now and then exports a track with all its
    // notes a few hundred frames after the region's times (seen: 207 and 272
    // frames, on either track). Such a run is made again; a track whose notes
    // all start within a few frames of the region's times is kept. The
    // reference failing every time leaves the rate unchecked; the plug-in's
    // track failing every time is its fault.
    const auto steady = [&](const char* play, std::string& late) {
      std::optional<std::vector<float>> kept;
      for (int attempt = 0; attempt < kSteadyAttempts && !kept; ++attempt) {
        kept = render(*workspace_, play, "notes", rate, frames);
        if (!kept) break;
        for (const double start : starts) {
          const auto b = onset(*kept, start, rate);
          const auto due = static_cast<std::size_t>(std::lround(start * rate));
          if (!b || *b > due + kSteadySlack || *b + kSteadySlack < due) {
            late += std::to_string(start) + " s at " + (b ? std::to_string(*b) : "none") +
                    " (due " + std::to_string(due) + ") ";
            kept.reset();
            break;
          }
        }
      }
      return kept;
    };
    std::string our_late;
    std::string their_late;
    const auto ours = steady("veltrane", our_late);
    const auto theirs = steady("ace", their_late);
    if (!ours) {
      if (!our_late.empty())
        ADD_FAILURE() << "the plug-in's notes were off in every run: " << our_late;
      continue;
    }
    if (!theirs) {
      if (!their_late.empty()) unchecked += std::to_string(rate) + ": " + their_late;
      continue;
    }
    std::string found;
    for (const double start : starts) {
      const auto a = onset(*ours, start, rate);
      const auto b = onset(*theirs, start, rate);
      ASSERT_TRUE(a && b) << start << " s: " << a.has_value() << b.has_value();
      found += std::to_string(*a) + "/" + std::to_string(*b) + " ";
      EXPECT_LE(std::max(*a, *b) - std::min(*a, *b), 2u) << start << " s: " << *a << " " << *b;
    }
    ::testing::Test::RecordProperty("onsets_" + std::to_string(rate), found);
  }
  if (!unchecked.empty()) {
    GTEST_SKIP() << "Ardour's own synthesizer started late in every run, so these rates had no "
                    "reference: "
                 << unchecked;
  }
}

// The region's pitch bend reaches the plug-in through its MIDI controller
// mapping and moves the note by the two-semitone bend range; its sustain
// pedal holds the released note until the pedal rises.
TEST_F(ArdourCompare, BendAndSustainFromARegionPlayAsTheEventsSay) {
  constexpr int kRate = 48000;
  const auto ours = render(*workspace_, "veltrane", "expression", kRate, 6 * kRate);
  ASSERT_TRUE(ours.has_value());
  const double bent = kA4 * std::exp2(2.0 / 12.0);
  const double before = fundamental_frequency(window(*ours, 0.8, 1.4, kRate), kRate, kA4);
  const double during = fundamental_frequency(window(*ours, 1.7, 2.4, kRate), kRate, bent);
  const double after = fundamental_frequency(window(*ours, 2.7, 2.95, kRate), kRate, kA4);
  ::testing::Test::RecordProperty("bend_cents", std::to_string(cents(before, kA4)) + " " +
                                                    std::to_string(cents(during, bent)) + " " +
                                                    std::to_string(cents(after, kA4)));
  EXPECT_NEAR(cents(before, kA4), 0.0, 5.0);
  EXPECT_NEAR(cents(during, bent), 0.0, 5.0);
  EXPECT_NEAR(cents(after, kA4), 0.0, 5.0);
  // Released at 3 s under the pedal, which rises at 4 s.
  const double held = rms(window(*ours, 3.2, 3.9, kRate));
  const double playing = rms(window(*ours, 0.8, 1.4, kRate));
  EXPECT_GT(held, playing * 0.1);
  EXPECT_LT(rms(window(*ours, 4.6, 5.5, kRate)), playing * 1e-3);
}

}  // namespace
}  // namespace veltrane::test::vst3_host::compare
